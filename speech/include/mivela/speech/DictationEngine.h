#pragma once
// What on-device dictation needs of a speech recogniser and of the store of
// its language models. SpeechTranscriberManager drives these; the sherpa-onnx
// engine implements them for real, tests with scripted fakes. Every call and
// every callback happens on the main thread; failures are the engine's own
// readable texts.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/speech/AudioPCMBuffer.h"

namespace mivela {

// The errors of voice input, each shown through its localisation key.
enum class TranscriptionError {
  microphonePermissionDenied,
  failedToSetupRecognitionStream,
  invalidAudioDataType,
  localeNotSupported,
};

std::string_view descriptionKey(TranscriptionError error);
// The text for the user, through the localisation tables.
std::string localizedDescription(TranscriptionError error);

struct DictationResult {
  std::string text;
  bool isFinal = false;
};

struct DictationOptions {
  bool punctuation = true;
};

using DictationDone = std::function<void(std::optional<std::string> error)>;

// One recognition pipeline for one locale: the recogniser, its input stream
// and its results.
class DictationAnalyzer {
 public:
  using ResultHandler = std::function<void(DictationResult)>;

  virtual ~DictationAnalyzer() = default;

  // The format `append` expects, or nothing when the analyzer offers none.
  virtual std::optional<AudioFormat> bestAvailableAudioFormat() const = 0;
  // Words to favour. Nothing on success.
  virtual std::optional<std::string> setContext(const std::vector<std::string>& contextualStrings) = 0;
  // Starts analysing; `done` runs once analysis runs (or failed). Results
  // reach `onResult` in order until the end of input, a failure of the
  // recogniser (which ends them silently) or the analyzer's destruction.
  virtual void start(ResultHandler onResult, DictationDone done) = 0;
  // Queues one buffer in bestAvailableAudioFormat(); never waits.
  virtual void append(std::shared_ptr<const AudioPCMBuffer> buffer) = 0;
  // No more input will come.
  virtual void finishInput() = 0;
  // Turns everything received so far into final results.
  virtual void finalize(DictationDone done) = 0;
  // Finalises all input and ends the results.
  virtual void finalizeAndFinishThroughEndOfInput(DictationDone done) = 0;
};

class DictationEngine {
 public:
  virtual ~DictationEngine() = default;
  // The supported locale that stands for `locale`, or nothing.
  virtual std::optional<std::string> supportedLocale(const std::string& locale) = 0;
  virtual std::unique_ptr<DictationAnalyzer> makeAnalyzer(const std::string& locale,
                                                          const DictationOptions& options) = 0;
};

// Downloads the engine's model for a locale and tells whether it is there.
class AssetInstallationRequest {
 public:
  virtual ~AssetInstallationRequest() = default;
  // `progress` gets fractions from 0 to 1 as they change; `done` runs once.
  virtual void downloadAndInstall(std::function<void(double fraction)> progress, DictationDone done) = 0;
};

class AssetInventory {
 public:
  enum class Status { unsupported, supported, downloading, installed };
  struct RequestResult {
    std::shared_ptr<AssetInstallationRequest> request;  // none: nothing to download
    std::optional<std::string> error;
  };

  virtual ~AssetInventory() = default;
  virtual Status status(const std::string& locale) = 0;
  virtual RequestResult installationRequest(const std::string& locale) = 0;
  virtual std::optional<std::string> reserve(const std::string& locale) = 0;
  virtual std::vector<std::string> reservedLocales() = 0;
  virtual void release(const std::string& locale) = 0;
};

}  // namespace mivela
