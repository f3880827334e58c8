#pragma once
// Dictation: one turn at a time from the dictation shortcut until it is
// stopped. Microphone buffers go to the on-device transcriber (and, with
// cloud speech-to-text on, into one WAV file per spoken segment); volatile
// results become the preview, final results the text of the segment; two
// seconds without a result close the segment. Closed segments are committed
// strictly in spoken order: at once, or after the cloud has had up to 12 s
// to replace the segment's local text. While the program itself speaks, the
// microphone is muted. Main thread only; every timer runs on the main queue,
// whose clock times it.
//
// Every piece of background work (timers, refinement, cloud requests, the
// tail of a stop) carries the number of the turn it belongs to and does
// nothing to a later turn.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mivela/core/SpeechCustomConfig.h"
#include "mivela/platform/Cancellable.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Published.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/SpeechTranscriberManager.h"

namespace mivela {

class AudioDataStream;
class AudioInputEngine;
class AudioPlayerManager;
class MainQueue;
class SegmentCommitQueue;
class SpeechRecorder;
class UserDefaults;
class VoiceSegmentAudioWriter;
class WorkItem;

struct VoiceInputManagerOptions {
  MainQueue* mainQueue = nullptr;  // null: MainQueue::shared(); its clock times everything
  // "voiceRetentionTime" and "voiceInputLanguage"; null: the shared defaults.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // The capture input; null: AudioInputEngine::makeDefault().
  std::shared_ptr<AudioInputEngine> audioInput = nullptr;
  // Required: the on-device transcriber, outliving the manager.
  SpeechTranscriberManager* transcriber = nullptr;
  // Folder of the segment files; empty: the writer's default folder.
  std::filesystem::path segmentDirectory = {};
  // The speech-to-text settings, read anew at every test of the cloud path;
  // null: SpeechConfigStorage::shared().load().
  std::function<SpeechCustomConfig()> loadSpeechConfig = nullptr;
  // One cloud transcription; null: CustomSpeechManager::shared().
  std::function<std::shared_ptr<HttpTask>(const std::filesystem::path&, const SpeechCustomConfig&, std::string,
                                          CustomSpeechManager::Completion)>
      transcribe = nullptr;
  // Asks whether recording is allowed and answers once; null: allowed (the
  // system has no record permission of its own).
  std::function<void(std::function<void(bool granted)>)> requestRecordPermission = nullptr;
  // Installs the speech router's start and finish handlers; null:
  // InterpretationSpeaker::shared()'s onSpeakStart and onSpeakFinish.
  std::function<void(std::function<void()> onStart, std::function<void()> onFinish)> bindSpeechOutput = nullptr;
  // Stops the speech router; null: InterpretationSpeaker::shared().stop().
  std::function<void()> stopSpeechOutput = nullptr;
  // The pronunciation player: capture is muted while it plays, and a stop
  // stops it. Null: none.
  AudioPlayerManager* player = nullptr;
};

class VoiceInputManager : public std::enable_shared_from_this<VoiceInputManager> {
 public:
  static constexpr std::chrono::seconds kSilenceTimeout{2};
  static constexpr std::chrono::seconds kCloudTimeout{12};
  static constexpr int kMaxSuppressedFinals = 3;
  static constexpr std::chrono::seconds kSuppressionWindow{1};
  static constexpr std::chrono::seconds kRefinementWait{1};
  static constexpr std::chrono::milliseconds kRefinementPoll{50};
  static constexpr double kDefaultRetentionSeconds = 10;
  static constexpr std::string_view kRetentionTimeKey = "voiceRetentionTime";
  static constexpr std::string_view kInputLanguageKey = "voiceInputLanguage";
  static constexpr std::string_view kDefaultLanguage = "zh_CN";

  static std::shared_ptr<VoiceInputManager> make(VoiceInputManagerOptions options);
  // The program's manager over the sherpa-onnx dictation engine and the
  // default capture input; created on first use.
  static VoiceInputManager& shared();
  // The program's manager when shared() has made it, else null (making it
  // opens the audio system).
  static VoiceInputManager* sharedIfMade();
  ~VoiceInputManager();
  VoiceInputManager(const VoiceInputManager&) = delete;
  VoiceInputManager& operator=(const VoiceInputManager&) = delete;

  // ---- Operations (main thread) ----
  // Starts a turn; while one records, only restarts the idle timer.
  void startRecording();
  // Ends the turn, in any state: closes the segment being spoken, stops
  // speech output and capture, then in the background waits for the last
  // refinement and the cloud, completes the turn and deletes its files.
  void stop();
  void pauseRecording();
  void resumeRecording();
  // The user typed: commits everything held at once and pauses; the turn's
  // text ends without onTurnComplete.
  void pauseForTyping();
  // Drops the segment being spoken; queued segments stay, recording goes on.
  void discardCurrentText();
  // Drops up to three late final results of audio already closed, arriving
  // within the next second.
  void suppressStaleFinals();
  // Closes the current segment now; `allowCloud` lets it go to the cloud.
  void finalizeSegment(bool allowCloud);
  // For the voice settings: makes sure the model of `locale` is there.
  void ensureModel(const std::string& locale, std::function<void(bool)> done = {});
  void refreshInstalledLocales(const std::vector<std::string>& locales);
  // Mutes capture while `player` plays and stops it with every stop; for a
  // program whose pronunciation player is made after the manager. Null
  // detaches.
  void attachPlayer(AudioPlayerManager* player);

  // ---- Published state ----
  Published<bool> isRecording{false};
  Published<bool> isPaused{false};
  Published<std::optional<std::string>> errorMessage{std::nullopt};
  Published<DictationModelState> modelState{DictationModelState::of(DictationModelState::Case::notInstalled)};
  Published<std::optional<std::string>> downloadingLocaleIdentifier{std::nullopt};
  Published<std::set<std::string>> installedLocaleIdentifiers{};
  const std::string& latestText() const { return latestText_; }

  // ---- Callbacks, set by the owner ----
  std::function<void(const std::string&)> onVolatileText;
  std::function<void(const std::string&)> onFinalText;
  std::function<void(const std::string&)> onTurnComplete;

  // ---- For tests and diagnostics ----
  bool isMuted() const;
  bool isCaptureRunning() const;
  // The text of the segment being spoken.
  std::string combinedText() const;
  const std::string& accumulatedFinalText() const { return accumulatedFinalText_; }
  std::size_t inFlightCloudCount() const { return cloudTasks_.size(); }
  std::uint64_t turn() const { return turn_; }
  // The segment writer's folder.
  const std::filesystem::path& segmentDirectory() const;

 private:
  struct CloudTask;
  struct RefineTask;
  struct PrepareTask;

  explicit VoiceInputManager(VoiceInputManagerOptions options);
  void wire();

  bool isCloudPathActive() const;
  std::string inputLanguage() const;
  bool isSuppressingResults();
  void handleVolatileResult(const std::string& text);
  void handleFinalResult(const std::string& text);
  void restartIdleTimer();
  void scheduleSilenceFinalization();
  void finishCurrentSegment(std::function<void()> completion);
  void runRefinement(std::shared_ptr<RefineTask> task, Clock::Uptime deadline);
  void afterRefinement(std::function<void()> then);
  std::shared_ptr<PrepareTask> prepareModel();
  void runRecordingTask(std::uint64_t turn);
  void drainStream(std::uint64_t turn);
  void failStart(std::uint64_t turn, std::string message);
  void completeTurnIfIdle();
  void updateMute();
  void stopBackground(std::uint64_t turn, bool waitsForRefinement);
  void awaitCloudTasks(std::uint64_t turn, std::function<void()> then);

  // Commit queue.
  void enqueueLocalResult(const std::string& text);
  void startCloudTranscription(const std::filesystem::path& file, const std::string& localText);
  void finishCloudTask(const std::shared_ptr<CloudTask>& task, std::string text);
  void commitFinalText(const std::string& text);
  void commitReadyCloudResults();
  void flushAllCloudResults();
  void cancelCloudTasks();
  void refreshPreview();

  VoiceInputManagerOptions options_;
  MainQueue& mainQueue_;
  std::shared_ptr<UserDefaults> defaults_;
  SpeechTranscriberManager& transcriber_;
  std::unique_ptr<SpeechRecorder> recorder_;
  std::unique_ptr<VoiceSegmentAudioWriter> segmentWriter_;
  std::vector<Cancellable> subscriptions_;
  Cancellable playerSubscription_;

  std::string latestText_;
  std::string currentPartialText_;
  std::string accumulatedFinalText_;
  int suppressedFinalsExpected_ = 0;
  Clock::Uptime suppressDeadline_{};
  bool isFinishing_ = false;
  bool isTurnEnding_ = false;
  std::string turnCommittedText_;

  // The number of the current turn; every start takes the next.
  std::uint64_t turn_ = 0;
  std::shared_ptr<WorkItem> idleTimerTask_;
  std::shared_ptr<WorkItem> silenceFinalizationTask_;
  std::shared_ptr<RefineTask> refineTask_;
  std::shared_ptr<PrepareTask> prepareTask_;
  // The running recording task belongs to this turn; none: no task.
  std::optional<std::uint64_t> recordingTurn_;
  std::shared_ptr<AudioDataStream> stream_;
  bool recordsSegments_ = false;
  bool speakerSpeaking_ = false;
  bool playerPlaying_ = false;

  // The order in which closed segments go into the text.
  std::unique_ptr<SegmentCommitQueue> commitQueue_;
  // The cloud request and time limit of each segment that awaits its
  // result, by the segment's number in the queue.
  std::map<std::int64_t, std::shared_ptr<CloudTask>> cloudTasks_;
};

}  // namespace mivela
