/*
 * Runs dictation in numbered turns. Captured buffers are drained into the transcriber, whose
 * partial and final texts build up one open segment; a pause in results, a stop or a pause request
 * closes it. A closed segment is committed with its local text or sent as an audio file to the
 * cloud service, with the local text as fallback, and the commit queue holds later text behind
 * segments still waiting. Committed text goes out piece by piece through onFinalText and, once the
 * turn ends with the queue empty and no refinement running, as a whole through onTurnComplete.
 * Most delayed callbacks hold a weak pointer, and those tied to a turn compare its number with
 * turn_, so late answers are dropped.
 */
#include "mivela/speech/VoiceInputManager.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "mivela/core/SharedUserDefaults.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/PropertyValue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/WorkItem.h"
#include "AudioDataStream.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/SherpaDictationEngine.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"
#include "SegmentCommitQueue.h"
#include "SpeechRecorder.h"
#include "VoiceSegmentAudioWriter.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

namespace fs = std::filesystem;

namespace {

// White space and line breaks, including the no-break and ideographic spaces.
std::string trimmed(std::string_view text) { return unicode_text::trimmedWithWideSpaces(text); }

void logVoice(const std::string& line) { logLine("[VoiceInputManager] " + line); }

}  // namespace

// One segment's cloud transcription raced against the time limit: whichever
// of the request and the timer ends first decides, the other is cancelled.
struct VoiceInputManager::CloudTask {
  // Identifies the segment both in cloudTasks_ and in the commit queue, so a result can be
  // resolved to its place.
  std::int64_t sequence = 0;
  fs::path file;
  // The transcriber's own text, committed when the request fails, times out or returns only white
  // space.
  std::string localText;
  std::shared_ptr<HttpTask> request;
  std::shared_ptr<WorkItem> timeout;
  // Set by whichever side finishes first; the request's and the timer's callbacks both test it, so
  // a segment is resolved only once.
  bool ended = false;
  // Run once the task has ended (by a result or by a cancel).
  std::vector<std::function<void()>> onEnd;
};

// Gives the transcriber up to a second to turn the partial text into a final.
struct VoiceInputManager::RefineTask {
  // The value of turn_ when the refinement began; if turn_ has moved on, the segment is no longer
  // this task's to finalize.
  std::uint64_t turn = 0;
  std::function<void()> completion;
  // Completions of later calls to finishCurrentSegment that joined this refinement instead of
  // starting a second one.
  std::vector<std::function<void()>> waiters;
  // The pending poll, kept so that the destructor can cancel it.
  std::shared_ptr<WorkItem> sleep;
};

// The transcriber's set-up for one language, awaited by every turn that
// asks for the same language while it runs or after it succeeded.
struct VoiceInputManager::PrepareTask {
  std::string language;
  // Tells a caller whether to use the stored failure at once or to join the waiters, which run
  // only when set-up ends.
  bool done = false;
  std::optional<TranscriberFailure> failure;
  std::vector<std::function<void(const std::optional<TranscriberFailure>&)>> waiters;
};

// Construction takes two steps because wire() calls weak_from_this(), which yields nothing until a
// shared_ptr owns the object.
std::shared_ptr<VoiceInputManager> VoiceInputManager::make(VoiceInputManagerOptions options) {
  std::shared_ptr<VoiceInputManager> manager(new VoiceInputManager(std::move(options)));
  manager->wire();
  return manager;
}

namespace {
// Stays null until shared() has run, so sharedIfMade() can look for the manager without creating
// the engine and its models.
VoiceInputManager* madeShared = nullptr;
}  // namespace

VoiceInputManager* VoiceInputManager::sharedIfMade() { return madeShared; }

VoiceInputManager& VoiceInputManager::shared() {
  static VoiceInputManager* manager = [] {
    auto* assets = new SherpaDictationAssets(
        KokoroModelDownloaderOptions{.storageBase = SherpaDictationEngine::installedModelDirectory().parent_path()});
    auto* transcriber = new SpeechTranscriberManager(SherpaDictationEngine::shared(), *assets, MainQueue::shared(),
                                                     SharedUserDefaults::shared().userDefaultsPointer(),
                                                     [](std::int64_t limit) {
                                                       return PinyinRepository::shared().topUserUnigrams(limit);
                                                     });
    // Kept for the life of the process.
    // Capture is muted while the process's pronunciation player speaks.
    auto* keeper = new std::shared_ptr<VoiceInputManager>(
        make({.transcriber = transcriber, .player = &SpeechAudioPlayerManager::shared()}));
    madeShared = keeper->get();
    return keeper->get();
  }();
  return *manager;
}

// The transcriber is dereferenced without a fallback, so the caller must supply it. A null player
// is allowed, and the options tested below receive defaults when left empty.
VoiceInputManager::VoiceInputManager(VoiceInputManagerOptions options)
    : options_(std::move(options)),
      mainQueue_(options_.mainQueue ? *options_.mainQueue : MainQueue::shared()),
      defaults_(options_.defaults ? options_.defaults : SharedUserDefaults::shared().userDefaultsPointer()),
      transcriber_(*options_.transcriber) {
  // The default is written back into options_ because isCaptureRunning() asks the same input that
  // the recorder uses.
  if (!options_.audioInput) options_.audioInput = AudioInputEngine::makeDefault();
  recorder_ = std::make_unique<SpeechRecorder>(options_.audioInput);
  commitQueue_ = std::make_unique<SegmentCommitQueue>();
  fs::path directory = options_.segmentDirectory;
  if (directory.empty()) {
    directory = VoiceSegmentAudioWriter::defaultDirectory().value_or(fs::temp_directory_path() / "VoiceSegments");
  }
  segmentWriter_ = std::make_unique<VoiceSegmentAudioWriter>(directory);
  if (!options_.loadSpeechConfig) options_.loadSpeechConfig = [] { return SpeechConfigStorage::shared().load(); };
  if (!options_.transcribe) {
    options_.transcribe = [](const fs::path& file, const SpeechCustomConfig& config, std::string language,
                             CustomSpeechManager::Completion completion) {
      return CustomSpeechManager::shared().transcribe(file, config, std::move(language), std::move(completion));
    };
  }
  if (!options_.requestRecordPermission) {
    // This default answers inside the call, so with it the steps after the permission request run
    // before runRecordingTask() returns.
    options_.requestRecordPermission = [](std::function<void(bool)> answer) { answer(true); };
  }
  if (!options_.bindSpeechOutput) {
    options_.bindSpeechOutput = [](std::function<void()> onStart, std::function<void()> onFinish) {
      InterpretationSpeaker& speaker = InterpretationSpeaker::shared();
      speaker.onSpeakStart = std::move(onStart);
      speaker.onSpeakFinish = std::move(onFinish);
    };
  }
  if (!options_.stopSpeechOutput) options_.stopSpeechOutput = [] { InterpretationSpeaker::shared().stop(); };
}

// The transcriber is held by reference and can outlive the manager, so its result callbacks are
// cleared here. Cloud tasks are cancelled while the commit queue and segment writer they use still
// exist.
VoiceInputManager::~VoiceInputManager() {
  cancelCloudTasks();
  if (idleTimerTask_) idleTimerTask_->cancel();
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  if (refineTask_ && refineTask_->sleep) refineTask_->sleep->cancel();
  recorder_->stop();
  transcriber_.onVolatileResult = nullptr;
  transcriber_.onFinalResult = nullptr;
}

// Connects the outside sources to the manager. The callbacks hold weak pointers, so none of them
// keeps the manager alive or touches it after its end.
void VoiceInputManager::wire() {
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  // Each result reaches the manager through a main-queue task of its own.
  transcriber_.onVolatileResult = [weak, queue = &mainQueue_](const std::string& text) {
    queue->post([weak, text] {
      if (auto self = weak.lock()) self->handleVolatileResult(text);
    });
  };
  transcriber_.onFinalResult = [weak, queue = &mainQueue_](const std::string& text) {
    queue->post([weak, text] {
      if (auto self = weak.lock()) self->handleFinalResult(text);
    });
  };
  subscriptions_.push_back(transcriber_.modelState.subscribe([weak](const DictationModelState& state) {
    if (auto self = weak.lock()) self->modelState = state;
  }));
  subscriptions_.push_back(
      transcriber_.downloadingLocaleIdentifier.subscribe([weak](const std::optional<std::string>& locale) {
        if (auto self = weak.lock()) self->downloadingLocaleIdentifier = locale;
      }));
  subscriptions_.push_back(
      transcriber_.installedLocaleIdentifiers.subscribe([weak](const std::set<std::string>& locales) {
        if (auto self = weak.lock()) self->installedLocaleIdentifiers = locales;
      }));
  // Our own speech must not be dictated: capture is muted while the speech
  // router speaks and while the pronunciation player plays.
  options_.bindSpeechOutput(
      [weak] {
        if (auto self = weak.lock()) {
          self->speakerSpeaking_ = true;
          self->updateMute();
        }
      },
      [weak] {
        if (auto self = weak.lock()) {
          self->speakerSpeaking_ = false;
          self->updateMute();
        }
      });
  attachPlayer(options_.player);
}

void VoiceInputManager::attachPlayer(AudioPlayerManager* player) {
  // The old subscription goes first, so the previous player can no longer change playerPlaying_
  // after the flag is reset for the new one.
  playerSubscription_.cancel();
  options_.player = player;
  playerPlaying_ = false;
  if (player) {
    std::weak_ptr<VoiceInputManager> weak = weak_from_this();
    playerSubscription_ = player->isPlaying.subscribe([weak](const bool& playing) {
      if (auto self = weak.lock()) {
        self->playerPlaying_ = playing;
        self->updateMute();
      }
    });
  }
  // Needed with a null player too: if the old player was playing, capture would otherwise stay
  // muted.
  updateMute();
}

// Both sources are combined, so when the player ends while the speaker still talks, capture stays
// muted until the speaker ends as well.
void VoiceInputManager::updateMute() { recorder_->setMuted(speakerSpeaking_ || playerPlaying_); }

bool VoiceInputManager::isMuted() const { return recorder_->isMuted(); }

bool VoiceInputManager::isCaptureRunning() const { return options_.audioInput->isRunning(); }

const fs::path& VoiceInputManager::segmentDirectory() const { return segmentWriter_->directory(); }

// ---- Settings ----

bool VoiceInputManager::isCloudPathActive() const { return options_.loadSpeechConfig().isCustomAPIEnabled; }

// Read afresh on each call, so a changed setting is picked up by the next model preparation or
// cloud request.
std::string VoiceInputManager::inputLanguage() const {
  if (auto language = defaults_->stringForKey(kInputLanguageKey)) return *language;
  return std::string(kDefaultLanguage);
}

// ---- Results ----

std::string VoiceInputManager::combinedText() const {
  // Finals come before the partial, joined by one space: finals "good morning " and partial
  // "every" give "good morning every". If one side is blank, the other is returned alone.
  const std::string finals = trimmed(accumulatedFinalText_);
  const std::string partial = trimmed(currentPartialText_);
  if (!finals.empty() && !partial.empty()) return finals + " " + partial;
  return finals.empty() ? partial : finals;
}

// Partial results are ignored while a stale final is still expected. The deadline bounds this:
// once it is reached the count drops to zero, so a final that never arrives cannot block later
// speech.
bool VoiceInputManager::isSuppressingResults() {
  if (suppressedFinalsExpected_ <= 0) return false;
  if (mainQueue_.clock()->uptime() >= suppressDeadline_) {
    suppressedFinalsExpected_ = 0;
    return false;
  }
  return true;
}

void VoiceInputManager::handleVolatileResult(const std::string& text) {
  if (!*isRecording || isSuppressingResults()) return;
  // A partial replaces the one before it, whereas finals are appended in handleFinalResult().
  currentPartialText_ = text;
  latestText_ = combinedText();
  restartIdleTimer();
  refreshPreview();
  scheduleSilenceFinalization();
}

// Each final that arrives before the deadline uses up one expected stale final and is discarded.
// With a count of 2, the next two are swallowed and the third is kept.
void VoiceInputManager::handleFinalResult(const std::string& text) {
  if (suppressedFinalsExpected_ > 0) {
    if (mainQueue_.clock()->uptime() >= suppressDeadline_) {
      suppressedFinalsExpected_ = 0;
    } else {
      --suppressedFinalsExpected_;
      return;
    }
  }
  // After stop() isRecording is already false, but isFinishing_ lets in the last final that the
  // refinement is waiting for.
  if (!*isRecording && !isFinishing_) return;
  // Cleared before the test for empty text, because runRefinement() polls for an empty partial; an
  // empty final therefore ends that wait as well.
  currentPartialText_.clear();
  if (text.empty()) return;
  accumulatedFinalText_ = accumulatedFinalText_.empty() ? text : accumulatedFinalText_ + " " + text;
  latestText_ = accumulatedFinalText_;
  restartIdleTimer();
  refreshPreview();
  // A running refinement closes the segment itself at its next poll, so no silence timer is
  // needed.
  if (refineTask_) return;
  if (*isRecording) scheduleSilenceFinalization();
}

// For use when the open text is being taken or discarded now. The transcriber is still asked to
// close its utterance, and the final this produces would repeat that text, so it is counted here
// and swallowed on arrival. The count is capped and the deadline moves forward with each call.
void VoiceInputManager::suppressStaleFinals() {
  suppressedFinalsExpected_ = std::min(suppressedFinalsExpected_ + 1, kMaxSuppressedFinals);
  suppressDeadline_ = mainQueue_.clock()->uptime() + kSuppressionWindow;
  // Holds the manager until the request returns.
  auto self = shared_from_this();
  // Posted, not called, so the caller finishes clearing or committing the segment before the
  // transcriber is asked for its final.
  mainQueue_.post([self] { self->transcriber_.finalizeCurrent(); });
}

// ---- Timers ----

void VoiceInputManager::restartIdleTimer() {
  if (!*isRecording) return;
  // The setting may be stored as a real or an integer: an integer 30 becomes 30.0 seconds. A
  // missing value or one of another type leaves the default.
  double seconds = kDefaultRetentionSeconds;
  if (const auto value = defaults_->objectForKey(kRetentionTimeKey)) {
    if (const double* real = value->asReal()) seconds = *real;
    if (const std::int64_t* integer = value->asInteger()) seconds = static_cast<double>(*integer);
  }
  // The old timer is cancelled before the value is tested, so a setting of zero or less also ends
  // a countdown already running and leaves recording without an automatic stop.
  if (idleTimerTask_) idleTimerTask_->cancel();
  idleTimerTask_.reset();
  if (seconds <= 0) return;
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
  idleTimerTask_ = mainQueue_.postAfter(delay, [weak] {
    if (auto self = weak.lock()) self->stop();
  });
}

// Each new result pushes the deadline back, so the segment closes only after a full
// kSilenceTimeout without results.
void VoiceInputManager::scheduleSilenceFinalization() {
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  silenceFinalizationTask_ = mainQueue_.postAfter(kSilenceTimeout, [weak] {
    auto self = weak.lock();
    if (!self) return;
    // The handle is cleared because this item is already running; from here on it again stands
    // only for a pending timer.
    self->silenceFinalizationTask_.reset();
    self->finishCurrentSegment(nullptr);
  });
}

// ---- Segments ----

void VoiceInputManager::afterRefinement(std::function<void()> then) {
  if (!then) return;
  if (refineTask_) {
    refineTask_->waiters.push_back(std::move(then));
  } else {
    mainQueue_.post(std::move(then));
  }
}

// Closes the open segment in one of three ways: join a running refinement, finalize at once, or
// start a refinement. The completion may therefore run before this call returns or much later.
void VoiceInputManager::finishCurrentSegment(std::function<void()> completion) {
  if (refineTask_) {
    afterRefinement(std::move(completion));
    return;
  }
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  silenceFinalizationTask_.reset();
  // Refining is skipped when the cloud will transcribe the audio anyway, or when no partial is
  // left to turn into a final.
  if (isCloudPathActive() || currentPartialText_.empty()) {
    suppressStaleFinals();
    finalizeSegment(true);
    if (completion) completion();
    return;
  }
  auto task = std::make_shared<RefineTask>();
  task->turn = turn_;
  task->completion = std::move(completion);
  refineTask_ = task;
  // Unlike suppressStaleFinals(), this call wants its final: handleFinalResult() moves it into the
  // accumulated text and clears the partial, which ends the polling.
  transcriber_.finalizeCurrent();
  runRefinement(task, mainQueue_.clock()->uptime() + kRefinementWait);
}

// Polls every kRefinementPoll until the partial is empty, the fixed deadline passes or the task is
// replaced. On a timeout nothing is lost, since finalizeSegment() takes the remaining partial as
// it stands.
void VoiceInputManager::runRefinement(std::shared_ptr<RefineTask> task, Clock::Uptime deadline) {
  const bool current = refineTask_ == task && turn_ == task->turn;
  if (current && !currentPartialText_.empty() && mainQueue_.clock()->uptime() < deadline) {
    std::weak_ptr<VoiceInputManager> weak = weak_from_this();
    task->sleep = mainQueue_.postAfter(kRefinementPoll, [weak, task, deadline] {
      if (auto self = weak.lock()) self->runRefinement(task, deadline);
    });
    return;
  }
  // Must be cleared before the steps below, because completeTurnIfIdle() refuses to end a turn
  // while refineTask_ is set.
  if (refineTask_ == task) refineTask_.reset();
  // A refinement overtaken by a new turn leaves that turn's text alone.
  if (current) finalizeSegment(true);
  // Completions run even when the refinement was overtaken, so those waiting are not left hanging.
  if (task->completion) task->completion();
  for (auto& waiter : task->waiters) waiter();
}

// Takes the open text and clears it before anything is committed, so a callback that comes back in
// finds an empty segment. With allowCloud false the local text is used and the audio file deleted.
void VoiceInputManager::finalizeSegment(bool allowCloud) {
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  silenceFinalizationTask_.reset();
  const std::string text = trimmed(combinedText());
  accumulatedFinalText_.clear();
  currentPartialText_.clear();
  std::optional<fs::path> file;
  if (isCloudPathActive()) file = segmentWriter_->finishSegment();
  if (text.empty()) return;
  latestText_ = text;
  restartIdleTimer();
  if (isCloudPathActive() && allowCloud && file) {
    startCloudTranscription(*file, text);
    return;
  }
  if (file) segmentWriter_->deleteSegment(*file);
  enqueueLocalResult(text);
}

// ---- Turns ----

void VoiceInputManager::startRecording() {
  // A start during a running turn only renews the idle countdown; the turn and its text go on.
  if (*isRecording) {
    restartIdleTimer();
    return;
  }
  // Segments of the previous turn still waiting for the cloud are its text:
  // they go in now, in order (the cloud's text where it has come, else the
  // local one), and that turn completes before the new one starts.
  // So are the last words of a stopped turn still being refined: they take
  // their place behind its queued segments.
  if (refineTask_ && refineTask_->turn == turn_) finalizeSegment(false);
  if (!commitQueue_->empty()) flushAllCloudResults();
  // Dropped before completeTurnIfIdle(), which would otherwise refuse to end the old turn. The old
  // poll, if still pending, then finds it is no longer current.
  refineTask_.reset();
  completeTurnIfIdle();
  // Raised only after the previous turn has reported its text. From here on, callbacks carrying
  // the old number are ignored.
  ++turn_;
  isRecording = true;
  isPaused = false;
  errorMessage = std::nullopt;
  latestText_.clear();
  currentPartialText_.clear();
  accumulatedFinalText_.clear();
  turnCommittedText_.clear();
  isFinishing_ = false;
  isTurnEnding_ = false;
  // Stale finals expected from the old turn are forgotten, or they would swallow the first finals
  // of this one.
  suppressedFinalsExpected_ = 0;
  cancelCloudTasks();
  commitQueue_->reset();
  // A refinement of the previous turn no longer holds this one up.
  refineTask_.reset();
  // Muted only while our own speech still plays.
  updateMute();
  recorder_->setPaused(false);
  // Marks the turn whose capture is starting or running. stop() clears it while turn_ stays the
  // same, so a permission or model answer that arrives after a stop starts nothing.
  recordingTurn_ = turn_;
  runRecordingTask(turn_);
}

std::shared_ptr<VoiceInputManager::PrepareTask> VoiceInputManager::prepareModel() {
  const std::string language = inputLanguage();
  // Matches a set-up that is still running as well as one that is done, so two quick starts in one
  // language share a single setUp() call.
  if (prepareTask_ && prepareTask_->language == language) return prepareTask_;
  auto task = std::make_shared<PrepareTask>();
  task->language = language;
  prepareTask_ = task;
  transcriber_.setUp(language, [task](std::optional<TranscriberFailure> failure) {
    task->done = true;
    task->failure = std::move(failure);
    // Moved out first, so the list being walked cannot change if a waiter leads back into this
    // task.
    auto waiters = std::move(task->waiters);
    for (auto& waiter : waiters) waiter(task->failure);
  });
  return task;
}

// Undoes the recording state that startRecording() set in advance, but only if the same turn is
// still the one starting.
void VoiceInputManager::failStart(std::uint64_t turn, std::string message) {
  if (turn_ != turn || recordingTurn_ != turn) return;
  recordingTurn_.reset();
  errorMessage = std::move(message);
  isRecording = false;
  isPaused = false;
}

// The steps run in order: permission, model set-up, then the recorder. Each answer may come late,
// so the turn is checked again before the next step.
void VoiceInputManager::runRecordingTask(std::uint64_t turn) {
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  auto afterPrepare = [weak, turn](const std::optional<TranscriberFailure>& failure) {
    auto self = weak.lock();
    if (!self || self->turn_ != turn || self->recordingTurn_ != turn) return;
    if (failure) {
      // A failed set-up is not kept; otherwise each later start in this language would get the
      // same stored failure without a new try.
      self->prepareTask_.reset();
      self->failStart(turn, failure->message);
      return;
    }
    if (!*self->isRecording) return;
    // Fixed here for the whole capture, so drainStream() does not begin writing audio without a
    // started session if the setting changes midway.
    self->recordsSegments_ = self->isCloudPathActive();
    if (self->recordsSegments_) self->segmentWriter_->startSession();
    auto started = self->recorder_->start();
    if (!started.ok()) {
      if (self->recordsSegments_) self->segmentWriter_->endSession();
      self->recordsSegments_ = false;
      self->failStart(turn, started.error ? started.error->message : std::string("the audio input did not start"));
      return;
    }
    self->stream_ = started.stream;
    self->restartIdleTimer();
    MainQueue* queue = &self->mainQueue_;
    // The arrival callback only posts to the main queue, so buffers are taken and fed there.
    self->stream_->setOnArrival([weak, turn, queue] {
      queue->post([weak, turn] {
        if (auto strong = weak.lock()) strong->drainStream(turn);
      });
    });
    // Picks up buffers that arrived before the callback was set and so triggered no drain.
    self->drainStream(turn);
  };
  options_.requestRecordPermission([weak, turn, afterPrepare](bool granted) {
    auto self = weak.lock();
    if (!self || self->turn_ != turn || self->recordingTurn_ != turn) return;
    if (!granted) {
      self->failStart(turn, localizedDescription(TranscriptionError::microphonePermissionDenied));
      return;
    }
    auto prepare = self->prepareModel();
    if (prepare->done) {
      afterPrepare(prepare->failure);
    } else {
      prepare->waiters.push_back(afterPrepare);
    }
  });
}

void VoiceInputManager::drainStream(std::uint64_t turn) {
  // Drains still queued when stop() runs do nothing; stop() feeds the remaining buffers itself.
  if (turn_ != turn || recordingTurn_ != turn || !stream_) return;
  for (AudioData& data : stream_->takeAvailable()) {
    // A buffer the transcriber refuses is dropped; dictation goes on.
    (void)transcriber_.feed(data.buffer);
    if (recordsSegments_) segmentWriter_->append(data.buffer);
  }
}

void VoiceInputManager::stop() {
  if (idleTimerTask_) idleTimerTask_->cancel();
  idleTimerTask_.reset();
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  silenceFinalizationTask_.reset();
  // Set before the segment is finalized, because a direct local commit runs completeTurnIfIdle()
  // at once and must find the turn ending.
  isTurnEnding_ = true;
  // True when the last words still need refining: a refinement is already running, or a partial is
  // left on the local path. Otherwise the segment is closed right here.
  bool waits = false;
  if (refineTask_) {
    isFinishing_ = true;
    waits = true;
  } else if (isCloudPathActive()) {
    finalizeSegment(true);
  } else if (!currentPartialText_.empty()) {
    isFinishing_ = true;
    waits = true;
  } else {
    finalizeSegment(true);
  }
  options_.stopSpeechOutput();
  if (options_.player) options_.player->stop();
  // Cleared by hand, so capture is not left muted should no finish callback follow the stop.
  speakerSpeaking_ = false;
  updateMute();
  isRecording = false;
  isPaused = false;
  recordingTurn_.reset();
  recorder_->stop();
  // What the stream still holds belongs to the turn: the refinement may use it.
  if (stream_) {
    // Fed before the task posted below runs, so the transcriber has this audio before finish() is
    // called.
    for (AudioData& data : stream_->takeAvailable()) (void)transcriber_.feed(data.buffer);
    stream_.reset();
  }
  recorder_->setPaused(false);
  const std::uint64_t turn = turn_;
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  mainQueue_.post([weak, turn, waits] {
    if (auto self = weak.lock()) self->stopBackground(turn, waits);
  });
}

// Runs in up to two passes. The first waits for the refinement and calls back with false; the
// second finishes the transcriber, waits for the cloud tasks, then ends the turn and the writer's
// session.
void VoiceInputManager::stopBackground(std::uint64_t turn, bool waitsForRefinement) {
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  if (waitsForRefinement) {
    // Resumed once the refinement has finalized the last segment.
    finishCurrentSegment([weak, turn] {
      auto self = weak.lock();
      if (!self || self->turn_ != turn) return;
      // Closes the window in which handleFinalResult() accepts finals after the stop.
      self->isFinishing_ = false;
      self->stopBackground(turn, false);
    });
    return;
  }
  // A new turn has begun since: its transcriber, model and files are its own.
  if (turn_ != turn) return;
  transcriber_.finish([weak, turn] {
    auto self = weak.lock();
    if (!self || self->turn_ != turn) return;
    // The set-up is forgotten once the transcriber has finished, so the next turn calls setUp()
    // again.
    self->prepareTask_.reset();
    self->awaitCloudTasks(turn, [weak, turn] {
      auto strong = weak.lock();
      if (!strong || strong->turn_ != turn) return;
      strong->completeTurnIfIdle();
      strong->segmentWriter_->endSession();
    });
  });
}

void VoiceInputManager::awaitCloudTasks(std::uint64_t turn, std::function<void()> then) {
  if (turn_ != turn) return;
  if (cloudTasks_.empty()) {
    then();
    return;
  }
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  // Waits for one task at a time and then looks again. With two tasks open, the end of the first
  // leads to waiting on the second, or straight to the callback if that has ended too. Tasks leave
  // the map before their waiters run, so each round moves on.
  cloudTasks_.begin()->second->onEnd.push_back([weak, turn, then = std::move(then)]() mutable {
    if (auto self = weak.lock()) self->awaitCloudTasks(turn, std::move(then));
  });
}

// Called wherever one of its conditions may have become true; the call that finds all of them met
// ends the turn.
void VoiceInputManager::completeTurnIfIdle() {
  if (!isTurnEnding_ || refineTask_) return;
  if (!commitQueue_->empty()) return;
  isTurnEnding_ = false;
  // The flag and the text are taken before the callback, so a nested call cannot report the same
  // turn twice. A turn with no text ends without a report.
  const std::string text = std::exchange(turnCommittedText_, std::string());
  if (!text.empty() && onTurnComplete) onTurnComplete(text);
}

void VoiceInputManager::pauseRecording() {
  if (!*isRecording || *isPaused) return;
  isPaused = true;
  recorder_->setPaused(true);
  // A pause reports the text so far through onTurnComplete although isRecording stays true and
  // turn_ is unchanged.
  isTurnEnding_ = true;
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  finishCurrentSegment([weak] {
    if (auto self = weak.lock()) self->completeTurnIfIdle();
  });
}

void VoiceInputManager::resumeRecording() {
  if (!*isRecording || !*isPaused) return;
  // If the pause has not yet reported its text, for example because a cloud reply is outstanding,
  // that text stays with the resumed turn and is reported at its end.
  isTurnEnding_ = false;
  isPaused = false;
  recorder_->setPaused(false);
  restartIdleTimer();
}

void VoiceInputManager::pauseForTyping() {
  if (!*isRecording) return;
  // Cleared first, so the commits made by the flush below cannot trigger onTurnComplete.
  isTurnEnding_ = false;
  flushAllCloudResults();
  if (!*isPaused) {
    suppressStaleFinals();
    // Without the cloud, so the open words are not left waiting for a reply while the user types.
    finalizeSegment(false);
    isPaused = true;
    recorder_->setPaused(true);
  }
  // These pieces have already gone out through onFinalText; dropping them here keeps them out of a
  // later turn report.
  turnCommittedText_.clear();
}

// Drops only the open segment and its audio. Segments already in the commit queue stay and still
// show in the preview.
void VoiceInputManager::discardCurrentText() {
  if (!*isRecording) return;
  if (silenceFinalizationTask_) silenceFinalizationTask_->cancel();
  silenceFinalizationTask_.reset();
  // Only with text present is a stale final expected; counting one for an empty segment could
  // swallow the next real one.
  if (!combinedText().empty()) suppressStaleFinals();
  accumulatedFinalText_.clear();
  currentPartialText_.clear();
  latestText_.clear();
  if (auto file = segmentWriter_->finishSegment()) segmentWriter_->deleteSegment(*file);
  refreshPreview();
  if (commitQueue_->previewText().empty() && onVolatileText) onVolatileText("");
}

void VoiceInputManager::ensureModel(const std::string& locale, std::function<void(bool)> done) {
  transcriber_.ensureModel(locale, [done = std::move(done)] {
    if (done) done(true);
  });
}

void VoiceInputManager::refreshInstalledLocales(const std::vector<std::string>& locales) {
  transcriber_.refreshInstalledLocales(locales);
}

// ---- Commit queue ----

void VoiceInputManager::commitFinalText(const std::string& text) {
  latestText_ = text;
  // Called before completeTurnIfIdle(), so a listener gets the last piece before the whole turn's
  // text.
  if (onFinalText) onFinalText(text);
  turnCommittedText_ += text;
  completeTurnIfIdle();
}

// When the queue does not take the text, it is committed here directly; otherwise it is held
// behind the earlier segments.
void VoiceInputManager::enqueueLocalResult(const std::string& text) {
  if (!commitQueue_->holdFinal(text)) {
    commitFinalText(text);
    return;
  }
  refreshPreview();
  commitReadyCloudResults();
}

void VoiceInputManager::startCloudTranscription(const fs::path& file, const std::string& localText) {
  auto task = std::make_shared<CloudTask>();
  // The place in the queue is taken before the request starts, so text spoken later cannot
  // overtake this segment however long the reply takes.
  task->sequence = commitQueue_->enqueueAwaiting(localText);
  task->file = file;
  task->localText = localText;
  refreshPreview();
  const SpeechCustomConfig config = options_.loadSpeechConfig();
  // Registered before the request is made, since a result may arrive inside the transcribe call
  // and finishCloudTask() looks the task up here.
  cloudTasks_[task->sequence] = task;
  std::weak_ptr<VoiceInputManager> weak = weak_from_this();
  task->timeout = mainQueue_.postAfter(kCloudTimeout, [weak, task] {
    auto self = weak.lock();
    if (!self || task->ended) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  std::chrono::duration<double>(VoiceInputManager::kCloudTimeout).count());
    logVoice(std::string("Cloud STT timed out after ") + seconds + "s, falling back to local");
    self->finishCloudTask(task, task->localText);
  });
  auto request = options_.transcribe(file, config, inputLanguage(), [weak, task](CustomSpeechResult result) {
    auto self = weak.lock();
    if (!self || task->ended) return;
    std::string text = task->localText;
    if (result.ok()) {
      std::string reply = trimmed(*result.text);
      // A reply that is blank after trimming counts as no answer, and the local text stays.
      if (!reply.empty()) text = std::move(reply);
    } else {
      // The provider's reply body may quote what was said: only its shape is logged.
      const CustomSpeechError error = result.error.value_or(CustomSpeechError{});
      logVoice("Cloud STT failed, falling back to local: " + error.domain + " " + std::to_string(error.code) + " (" +
               std::to_string(error.description.size()) + " bytes)");
    }
    self->finishCloudTask(task, std::move(text));
  });
  // The result already came during the call, so there is no running request to keep or cancel.
  if (task->ended) return;
  task->request = std::move(request);
}

void VoiceInputManager::finishCloudTask(const std::shared_ptr<CloudTask>& task, std::string text) {
  if (task->ended) return;
  task->ended = true;
  if (task->timeout) task->timeout->cancel();
  // Matters when the timer won: the request is still running, and its answer is no longer wanted.
  if (task->request && !task->request->isCancelled()) task->request->cancel();
  segmentWriter_->deleteSegment(task->file);
  const auto it = cloudTasks_.find(task->sequence);
  if (it != cloudTasks_.end() && it->second == task) cloudTasks_.erase(it);
  // The result is resolved and committed before the waiters run, so awaitCloudTasks() ends the
  // turn with this text included.
  commitQueue_->resolve(task->sequence, std::move(text));
  commitReadyCloudResults();
  auto waiters = std::move(task->onEnd);
  for (auto& waiter : waiters) waiter();
}

void VoiceInputManager::cancelCloudTasks() {
  // The map is emptied first, so anything that looks at it from here on sees no open tasks.
  auto tasks = std::exchange(cloudTasks_, {});
  commitQueue_->abandonAwaiting();
  for (auto& [sequence, task] : tasks) {
    if (task->ended) continue;
    task->ended = true;
    if (task->timeout) task->timeout->cancel();
    if (task->request) task->request->cancel();
    segmentWriter_->deleteSegment(task->file);
    auto waiters = std::move(task->onEnd);
    // Posted, not run here, so they cannot act in the middle of the caller's own steps. After
    // startRecording() they then find turn_ changed and do nothing.
    for (auto& waiter : waiters) mainQueue_.post(std::move(waiter));
  }
}

// The preview is refreshed after the loop, so text that has just been committed no longer shows as
// pending.
void VoiceInputManager::commitReadyCloudResults() {
  while (const auto text = commitQueue_->takeReady()) commitFinalText(*text);
  refreshPreview();
}

// Cancelling first gives up the waiting entries, so the loop can empty the queue without any
// reply. Empty entries are skipped and not reported as text.
void VoiceInputManager::flushAllCloudResults() {
  cancelCloudTasks();
  while (const auto text = commitQueue_->takeNext()) {
    if (!text->empty()) commitFinalText(*text);
  }
}

void VoiceInputManager::refreshPreview() {
  std::string preview = commitQueue_->previewText();
  // After a stop, updates continue while segments are still queued; with none left, nothing is
  // sent.
  if (!*isRecording && preview.empty()) return;
  const std::string current = combinedText();
  if (!current.empty()) {
    // Queued text comes before the open segment: "see you" in the queue and "tomorrow" being
    // spoken show as "see you tomorrow".
    if (!preview.empty()) preview += ' ';
    preview += current;
  }
  if (onVolatileText) onVolatileText(preview);
}

}  // namespace mivela
