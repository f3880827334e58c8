/*
 * Lets a test play the part of the speech recognizer. The engine copies its script into each
 * analyzer it makes and keeps a raw pointer to it, so a test can still reach a pipeline after the
 * caller has taken ownership. Results leave an analyzer through the handler given to start, from
 * append or from a direct call to emit.
 */
#pragma once
// A dictation engine for tests: every locale is supported and installed, and
// each pipeline hands out results when the test says so, or from a script
// keyed by how much audio it has been fed.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/speech/DictationEngine.h"

namespace mivela::test {

struct ScriptedResult {
  // Entries must be in ascending order of time, because append looks only at the front of the
  // script.
  double atSeconds = 0;  // of audio fed
  std::string text;
  bool isFinal = false;
};

struct ScriptedAnalyzer final : DictationAnalyzer {
  std::vector<ScriptedResult> script;
  ResultHandler onResult;
  double secondsFed = 0;
  int finalizes = 0;
  bool inputFinished = false;

  std::optional<AudioFormat> bestAvailableAudioFormat() const override { return AudioFormat{16000, 1}; }
  std::optional<std::string> setContext(const std::vector<std::string>&) override { return std::nullopt; }
  void start(ResultHandler handler, DictationDone done) override {
    onResult = std::move(handler);
    // The completion runs inside start, before it returns, so callers meet the synchronous case
    // here.
    done(std::nullopt);
  }
  void append(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    // Divides by the 16000 Hz offered in bestAvailableAudioFormat: a buffer of 1600 frames adds
    // 0.1 s.
    secondsFed += buffer->frameLength() / 16000.0;
    while (!script.empty() && script.front().atSeconds <= secondsFed) {
      // A copy, since the erase on the next line would leave a reference to the front entry
      // dangling.
      const ScriptedResult next = script.front();
      script.erase(script.begin());
      emit(next.text, next.isFinal);
    }
  }
  void finishInput() override { inputFinished = true; }
  void finalize(DictationDone done) override {
    ++finalizes;
    done(std::nullopt);
  }
  void finalizeAndFinishThroughEndOfInput(DictationDone done) override { done(std::nullopt); }
  void emit(const std::string& text, bool isFinal) {
    // Before start there is no handler, and the result is dropped rather than kept for later.
    if (onResult) onResult({text, isFinal});
  }
};

struct ScriptedEngine final : DictationEngine {
  std::vector<ScriptedResult> script;  // given to every new pipeline
  // Not owned: each pointer is valid only while the caller keeps the analyzer it was given.
  std::vector<ScriptedAnalyzer*> made;
  std::vector<std::string> locales;

  std::optional<std::string> supportedLocale(const std::string& locale) override { return locale; }
  std::unique_ptr<DictationAnalyzer> makeAnalyzer(const std::string& locale, const DictationOptions&) override {
    auto analyzer = std::make_unique<ScriptedAnalyzer>();
    analyzer->script = script;
    made.push_back(analyzer.get());
    locales.push_back(locale);
    return analyzer;
  }
};

struct InstalledAssets final : AssetInventory {
  Status status(const std::string&) override { return Status::installed; }
  RequestResult installationRequest(const std::string&) override { return {}; }
  std::optional<std::string> reserve(const std::string&) override { return std::nullopt; }
  std::vector<std::string> reservedLocales() override { return {}; }
  void release(const std::string&) override {}
};

}  // namespace mivela::test
