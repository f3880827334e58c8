#pragma once
// On-device dictation over the sherpa-onnx streaming recogniser (the same
// pinned library as the local voice) with a bilingual Chinese-English
// transducer model: hotwords from the context words, volatile results as the
// stream decodes, finals at endpoints and when a segment is finalised. The
// model is fetched through the verified download of the local voice, from a
// pinned manifest (URL, size, SHA-256) built into the program.
// Main thread; decoding runs on one queue per pipeline and posts results
// back.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mivela/speech/DictationEngine.h"
#include "mivela/speech/KokoroModelDownloader.h"

namespace mivela {

class MainQueue;

struct DictationModelManifest {
  KokoroModelManifest archive;
  std::string folder;  // the folder the archive holds
  std::string encoder, decoder, joiner, tokens;
  std::string bpeVocab;  // optional; hotwords with English words need it

  // speech/resources/dictation-model.json.
  static DictationModelManifest builtIn();
};

class SherpaDictationEngine final : public DictationEngine {
 public:
  // The model's files are looked for in `modelDirectory`.
  SherpaDictationEngine(std::filesystem::path modelDirectory, MainQueue& mainQueue,
                        DictationModelManifest manifest = DictationModelManifest::builtIn());

  // Chinese and English locales stand for themselves; others have none.
  std::optional<std::string> supportedLocale(const std::string& locale) override;
  std::unique_ptr<DictationAnalyzer> makeAnalyzer(const std::string& locale, const DictationOptions& options) override;

  // The folder of the installed model under `storageBase` (the shared
  // storage).
  static std::filesystem::path installedModelDirectory(const std::filesystem::path& storageBase);

  static constexpr double kSampleRate = 16000;

 private:
  std::filesystem::path modelDirectory_;
  MainQueue& mainQueue_;
  DictationModelManifest manifest_;
};

// The model store for the engine: one model for every supported locale,
// installed when its files are there; downloads go through the verified
// downloader (which refuses while the manifest has no digest).
class SherpaDictationAssets final : public AssetInventory {
 public:
  explicit SherpaDictationAssets(KokoroModelDownloaderOptions options,
                                 DictationModelManifest manifest = DictationModelManifest::builtIn());
  ~SherpaDictationAssets() override;

  Status status(const std::string& locale) override;
  RequestResult installationRequest(const std::string& locale) override;
  std::optional<std::string> reserve(const std::string&) override { return std::nullopt; }
  std::vector<std::string> reservedLocales() override { return {}; }
  void release(const std::string&) override {}

  KokoroModelDownloader& downloader() { return *downloader_; }

 private:
  class Request;
  DictationModelManifest manifest_;
  std::shared_ptr<KokoroModelDownloader> downloader_;
};

}  // namespace mivela
