#pragma once
// On-device dictation: one recognition pipeline at a time over a
// DictationEngine, fed with microphone buffers (converted to the engine's
// format), with the user's most used words as hints; volatile results go to
// onVolatileResult, final ones to onFinalResult. Also makes sure the model of
// a language is installed, through an AssetInventory, publishing its state
// for the voice settings. Main thread only; nothing blocks it.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mivela/platform/Published.h"
#include "mivela/speech/AudioBufferConverter.h"
#include "mivela/speech/DictationEngine.h"

namespace mivela {

class MainQueue;
class UserDefaults;

struct DictationModelState {
  enum class Case { downloading, error, notInstalled, ready };
  Case kind = Case::notInstalled;
  double progress = 0;  // downloading
  std::string message;  // error

  static DictationModelState downloading(double progress) { return {Case::downloading, progress, {}}; }
  static DictationModelState error(std::string message) { return {Case::error, 0, std::move(message)}; }
  static DictationModelState of(Case kind) { return {kind, 0, {}}; }
  friend bool operator==(const DictationModelState&, const DictationModelState&) = default;
};

// A failed set-up or feed: the engine's text, or one of ours.
struct TranscriberFailure {
  std::string message;
  std::optional<TranscriptionError> error = std::nullopt;
  std::optional<AudioBufferConverter::Error> conversion = std::nullopt;
};

class SpeechTranscriberManager {
 public:
  static constexpr std::string_view kAutoPunctuationKey = "voiceAutoPunctuation";
  static constexpr std::int64_t kContextWordLimit = 100;
  static constexpr int kInstallPolls = 30;
  // The user's own words, most used first, at most `limit`.
  using ContextWords = std::function<std::vector<std::string>(std::int64_t limit)>;
  using Done = std::function<void(std::optional<TranscriberFailure>)>;

  // Everything passed must outlive the manager. The main queue's clock times
  // the one-second waits for an installation.
  SpeechTranscriberManager(DictationEngine& engine, AssetInventory& assets, MainQueue& mainQueue,
                           std::shared_ptr<UserDefaults> defaults, ContextWords contextWords);
  ~SpeechTranscriberManager();
  SpeechTranscriberManager(const SpeechTranscriberManager&) = delete;
  SpeechTranscriberManager& operator=(const SpeechTranscriberManager&) = delete;

  // Tears any pipeline down, makes sure the model is there, then builds and
  // starts a new one. A set-up overtaken by a later one or by finish() ends
  // without building anything and reports no failure.
  void setUp(const std::string& locale, Done done = {});
  // Never fails to its caller: the outcome is in the published state.
  void ensureModel(const std::string& locale, std::function<void()> done = {});
  void refreshInstalledLocales(const std::vector<std::string>& locales);
  // Converts and queues one buffer; nothing happens without a pipeline.
  std::optional<TranscriberFailure> feed(const std::shared_ptr<const AudioPCMBuffer>& buffer);
  // Closes the current segment: what was heard so far becomes final.
  void finalizeCurrent(std::function<void()> done = {});
  // Ends the input and the pipeline.
  void finish(std::function<void()> done = {});

  // Whether punctuation is asked for now ("voiceAutoPunctuation"; absent
  // means on).
  bool punctuationEnabled() const;
  bool hasPipeline() const { return analyzer_ != nullptr; }

  std::function<void(const std::string&)> onVolatileResult;
  std::function<void(const std::string&)> onFinalResult;

  Published<DictationModelState> modelState{DictationModelState::of(DictationModelState::Case::notInstalled)};
  Published<std::optional<std::string>> downloadingLocaleIdentifier{std::nullopt};
  Published<std::set<std::string>> installedLocaleIdentifiers{};

 private:
  // Makes sure the model of `locale` is installed, downloading it (or
  // joining the download under way); `done` gets the failure's text, or
  // nothing once the model is there.
  using ModelDone = std::function<void(const std::optional<std::string>& failure)>;
  void installModel(const std::string& locale, ModelDone done);
  void build(const std::string& locale, Done done);
  void downloadModel(const std::string& locale, DictationDone done);
  void pollInstalled(const std::string& locale, int sleepsLeft, std::shared_ptr<bool> alive, DictationDone done);
  void tearDown();

  DictationEngine& engine_;
  AssetInventory& assets_;
  MainQueue& mainQueue_;
  std::shared_ptr<UserDefaults> defaults_;
  ContextWords contextWords_;
  AudioBufferConverter converter_;

  std::shared_ptr<DictationAnalyzer> analyzer_;
  bool inputOpen_ = false;
  // Shared with the results handler of the running pipeline; cleared to
  // stop its results (the cancelled results task).
  std::shared_ptr<bool> resultsActive_;
  std::uint64_t generation_ = 0;
  // Who waits for the model download of each locale under way.
  std::map<std::string, std::vector<ModelDone>> modelWaiters_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace mivela
