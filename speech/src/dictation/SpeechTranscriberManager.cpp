/*
 * Runs the dictation pipeline: gets the model for a locale, builds an analyzer, feeds it converted
 * audio and passes its texts to the final or volatile callback. setUp() leads through
 * installModel() to build(); feed() then supplies audio, finalizeCurrent() closes a segment and
 * finish() ends the turn. Three guards keep late callbacks harmless: alive_ for the manager's own
 * life, generation_ for a set-up overtaken by another or by finish(), and resultsActive_ for the
 * results of a pipeline already taken down. Model state and locales are published as they change.
 */
#include "mivela/speech/SpeechTranscriberManager.h"

#include "mivela/core/Localization.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("SpeechTranscriberManager");
  return logger;
}

// Looked for inside a failure's text in installModel(), where it decides whether to free other
// locales and try again.
constexpr std::string_view kTooManyLocales = "Too many allocated locales";

}  // namespace

std::string_view descriptionKey(TranscriptionError error) {
  switch (error) {
    case TranscriptionError::microphonePermissionDenied:
      return "Speech_Err_Mic_Permission_Denied";
    case TranscriptionError::failedToSetupRecognitionStream:
      return "Speech_Err_Setup_Stream_Failed";
    case TranscriptionError::invalidAudioDataType:
      return "Speech_Err_Invalid_Audio_Format";
    // Leaves the switch for the return below, which also gives any value outside the enum a key.
    case TranscriptionError::localeNotSupported:
      break;
  }
  return "Speech_Err_Locale_Not_Supported";
}

std::string localizedDescription(TranscriptionError error) { return localizedString(descriptionKey(error)); }

SpeechTranscriberManager::SpeechTranscriberManager(DictationEngine& engine, AssetInventory& assets,
                                                   MainQueue& mainQueue, std::shared_ptr<UserDefaults> defaults,
                                                   ContextWords contextWords)
    : engine_(engine),
      assets_(assets),
      mainQueue_(mainQueue),
      defaults_(std::move(defaults)),
      contextWords_(std::move(contextWords)) {}

SpeechTranscriberManager::~SpeechTranscriberManager() {
  *alive_ = false;
  tearDown();
}

// The key's presence is tested first, so that a setting never made counts as on.
bool SpeechTranscriberManager::punctuationEnabled() const {
  if (!defaults_ || !defaults_->objectForKey(kAutoPunctuationKey)) return true;
  return defaults_->boolForKey(kAutoPunctuationKey);
}

// Closes the input while the analyzer is still there, then lowers the shared flag, so results it
// has already posted are dropped. Calling it again, or with no pipeline, does nothing.
void SpeechTranscriberManager::tearDown() {
  if (analyzer_ && inputOpen_) analyzer_->finishInput();
  inputOpen_ = false;
  if (resultsActive_) *resultsActive_ = false;
  resultsActive_.reset();
  analyzer_.reset();
}

void SpeechTranscriberManager::setUp(const std::string& locale, Done done) {
  tearDown();
  // Marks this set-up as the current one. If a second call comes while the first still waits for
  // the model, the first finds 1 against 2 below, builds nothing and reports no failure.
  const std::uint64_t generation = ++generation_;
  // When the engine knows no match, the asked locale goes on unchanged and the asset step decides
  // about it.
  const std::string chosen = engine_.supportedLocale(locale).value_or(locale);
  installModel(chosen, [this, alive = alive_, chosen, generation, done = std::move(done)](
                          const std::optional<std::string>& failure) mutable {
    if (!*alive) return;
    if (generation != generation_) {
      if (done) done(std::nullopt);
      return;
    }
    // Without its model no pipeline can be built: the reason the model is
    // not there is the failure.
    if (failure) {
      if (done) done(TranscriberFailure{*failure});
      return;
    }
    build(chosen, std::move(done));
  });
}

void SpeechTranscriberManager::build(const std::string& locale, Done done) {
  DictationOptions options;
  options.punctuation = punctuationEnabled();
  std::shared_ptr<DictationAnalyzer> analyzer = engine_.makeAnalyzer(locale, options);
  if (!analyzer) {
    const TranscriptionError error = TranscriptionError::failedToSetupRecognitionStream;
    if (done) done(TranscriberFailure{localizedDescription(error), error});
    return;
  }
  analyzer_ = analyzer;
  const std::vector<std::string> words =
      contextWords_ ? contextWords_(kContextWordLimit) : std::vector<std::string>{};
  if (auto failure = analyzer->setContext(words)) {
    if (done) done(TranscriberFailure{*failure});
    return;
  }
  // Open before the analyzer has started, so audio fed meanwhile is handed to it rather than lost.
  inputOpen_ = true;
  // A new flag for each pipeline: the old pipeline's handler keeps its own, lowered one and cannot
  // speak for the new pipeline.
  auto active = std::make_shared<bool>(true);
  resultsActive_ = active;
  auto onResult = [this, alive = alive_, active](DictationResult result) {
    if (!*alive || !*active) return;
    // The callback is looked up when the result arrives, so one that is set or replaced after
    // set-up is used.
    const auto& callback = result.isFinal ? onFinalResult : onVolatileResult;
    if (callback) callback(result.text);
  };
  analyzer->start(onResult, [alive = alive_, done = std::move(done)](
                                std::optional<std::string> failure) {
    if (!*alive) return;
    if (failure) {
      // The library's own words go to the log; the user reads the localised text.
      log().error("[SpeechTranscriberManager] The analyzer did not start: " + *failure);
      const TranscriptionError error = TranscriptionError::failedToSetupRecognitionStream;
      if (done) done(TranscriberFailure{localizedDescription(error), error});
      return;
    }
    if (done) done(std::nullopt);
  });
}

void SpeechTranscriberManager::ensureModel(const std::string& locale, std::function<void()> done) {
  // A download under way is not waited for here: its progress and outcome
  // are in the published state.
  if (downloadingLocaleIdentifier.get() == locale) {
    if (done) done();
    return;
  }
  // done runs whether or not the model could be installed; the reason for a failure is in
  // modelState.
  installModel(locale, [done = std::move(done)](const std::optional<std::string>&) {
    if (done) done();
  });
}

// done gets nullopt once the model is there, else the reason. It can run before this method
// returns, as it does for an installed model.
void SpeechTranscriberManager::installModel(const std::string& locale, ModelDone done) {
  // A download under way is joined: it ends for every one who waits for it.
  if (downloadingLocaleIdentifier.get() == locale) {
    modelWaiters_[locale].push_back(std::move(done));
    return;
  }
  if (assets_.status(locale) == AssetInventory::Status::installed) {
    auto installed = installedLocaleIdentifiers.get();
    installed.insert(locale);
    installedLocaleIdentifiers = std::move(installed);
    done(std::nullopt);
    return;
  }
  // State and waiter are in place before downloadModel() is called, because that may fail at once
  // and settle within the call.
  downloadingLocaleIdentifier = locale;
  modelState = DictationModelState::downloading(0.0);
  modelWaiters_[locale].push_back(std::move(done));
  // Ends the download for everyone who joined it. The locale is cleared and the waiters are moved
  // out before any is called, so a waiter that asks for the model again starts a new attempt
  // instead of joining the finished one or changing the list being walked.
  auto settle = [this, locale](const std::optional<std::string>& failure) {
    if (failure) {
      log().error("[SpeechTranscriberManager] The dictation model was not installed: " + *failure);
      modelState = DictationModelState::error(*failure);
    }
    downloadingLocaleIdentifier = std::nullopt;
    auto waiters = std::move(modelWaiters_[locale]);
    modelWaiters_.erase(locale);
    for (auto& waiter : waiters) waiter(failure);
  };
  downloadModel(locale, [this, alive = alive_, locale, settle](std::optional<std::string> failure) {
    if (!*alive) return;
    // Only a failure that names the limit on locales is tried again. Every other reserved locale
    // is released, then a single second attempt is made, and its outcome stands even if it is the
    // same failure.
    if (!failure || failure->find(kTooManyLocales) == std::string::npos) {
      settle(failure);
      return;
    }
    for (const std::string& reserved : assets_.reservedLocales()) {
      if (reserved != locale) assets_.release(reserved);
    }
    downloadModel(locale, [alive, settle](std::optional<std::string> again) {
      if (*alive) settle(again);
    });
  });
}

// Takes one of three ways: an error ends it, a request is run to its outcome, and with neither the
// locale is reserved and its status polled. On success modelState is ready before done is called.
void SpeechTranscriberManager::downloadModel(const std::string& locale, DictationDone done) {
  AssetInventory::RequestResult asked = assets_.installationRequest(locale);
  if (asked.error) {
    done(asked.error);
    return;
  }
  if (asked.request) {
    auto request = asked.request;
    // The completion below holds the request, which keeps it alive until the outcome; nothing else
    // here does. Progress is passed on through the main queue.
    request->downloadAndInstall(
        [this, alive = alive_, locale](double fraction) {
          mainQueue_.post([this, alive, locale, fraction] {
            // Progress that arrives after the download has ended changes nothing.
            if (*alive && downloadingLocaleIdentifier.get() == locale) {
              modelState = DictationModelState::downloading(fraction);
            }
          });
        },
        [this, alive = alive_, request, locale, done = std::move(done)](std::optional<std::string> failure) {
          if (!*alive) return;
          if (failure) {
            done(failure);
            return;
          }
          modelState = DictationModelState::of(DictationModelState::Case::ready);
          auto installed = installedLocaleIdentifiers.get();
          installed.insert(locale);
          installedLocaleIdentifiers = std::move(installed);
          done(std::nullopt);
        });
    return;
  }
  if (auto failure = assets_.reserve(locale)) {
    done(failure);
    return;
  }
  pollInstalled(locale, kInstallPolls, alive_, std::move(done));
}

// Checks first and sleeps after, so with sleepsLeft at 2 the status is read three times, at about
// 0, 1 and 2 seconds, before it gives up. The chain of timers stops when the manager is gone, and
// done is then not called.
void SpeechTranscriberManager::pollInstalled(const std::string& locale, int sleepsLeft, std::shared_ptr<bool> alive,
                                             DictationDone done) {
  if (assets_.status(locale) == AssetInventory::Status::installed) {
    modelState = DictationModelState::of(DictationModelState::Case::ready);
    auto installed = installedLocaleIdentifiers.get();
    installed.insert(locale);
    installedLocaleIdentifiers = std::move(installed);
    done(std::nullopt);
    return;
  }
  if (sleepsLeft == 0) {
    // Waiting longer would leave the settings showing a download for ever.
    done(localizedDescription(TranscriptionError::localeNotSupported));
    return;
  }
  mainQueue_.postAfter(std::chrono::seconds(1), [this, alive, locale, sleepsLeft, done = std::move(done)]() mutable {
    if (*alive) pollInstalled(locale, sleepsLeft - 1, alive, std::move(done));
  });
}

// Replaces the whole set: a locale that is not in the list, or is no longer installed, drops out.
void SpeechTranscriberManager::refreshInstalledLocales(const std::vector<std::string>& locales) {
  std::set<std::string> installed;
  for (const std::string& locale : locales) {
    if (assets_.status(locale) == AssetInventory::Status::installed) installed.insert(locale);
  }
  installedLocaleIdentifiers = std::move(installed);
}

// No pipeline or no buffer is not a failure; the audio is just ignored. Otherwise the buffer is
// converted to the format the analyzer asks for, and a failed conversion is returned to the
// caller.
std::optional<TranscriberFailure> SpeechTranscriberManager::feed(const std::shared_ptr<const AudioPCMBuffer>& buffer) {
  if (!analyzer_ || !buffer) return std::nullopt;
  const std::optional<AudioFormat> format = analyzer_->bestAvailableAudioFormat();
  if (!format) {
    const TranscriptionError error = TranscriptionError::invalidAudioDataType;
    return TranscriberFailure{localizedDescription(error), error};
  }
  AudioBufferConverter::Result converted = converter_.convert(buffer, *format);
  if (!converted.ok()) {
    return TranscriberFailure{converted.detail.empty() ? "conversion failed" : converted.detail, std::nullopt,
                              converted.error};
  }
  // Once the input is closed the converted audio is dropped without a failure.
  if (inputOpen_) analyzer_->append(std::move(converted.buffer));
  return std::nullopt;
}

void SpeechTranscriberManager::finalizeCurrent(std::function<void()> done) {
  if (!analyzer_) {
    if (done) done();
    return;
  }
  // The completion holds the analyzer, so it stays until the flush is done even if the pipeline is
  // taken down meanwhile; the Sherpa analyzer does not call back once destroyed. The input stays
  // open, and later audio goes into the next segment.
  auto analyzer = analyzer_;
  analyzer->finalize([analyzer, done = std::move(done)](std::optional<std::string>) {
    if (done) done();
  });
}

void SpeechTranscriberManager::finish(std::function<void()> done) {
  // Makes a set-up that still waits for its model out of date, so it cannot build a pipeline after
  // the turn has ended.
  ++generation_;
  if (analyzer_ && inputOpen_) analyzer_->finishInput();
  inputOpen_ = false;
  if (!analyzer_) {
    tearDown();
    if (done) done();
    return;
  }
  // The pipeline is taken down only in the completion, so that the last final texts still pass the
  // resultsActive_ check. If setUp() runs before that, those texts are dropped, but done is still
  // called.
  auto analyzer = analyzer_;
  const std::uint64_t generation = generation_;
  analyzer->finalizeAndFinishThroughEndOfInput(
      [this, alive = alive_, analyzer, generation, done = std::move(done)](std::optional<std::string>) {
        // A set-up made meanwhile owns the pipeline now: leave that one be.
        if (*alive && generation == generation_) tearDown();
        if (done) done();
      });
}

}  // namespace mivela
