#pragma once
// The local Kokoro voice's synthesis engine: the sherpa-onnx offline engine
// in the programs (KokoroEngine::create), a stand-in in tests. Used on the
// voice's synthesis queue only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mivela {

class KokoroEngine {
 public:
  struct Audio {
    std::vector<float> samples;
    int sampleRate = 0;
  };

  enum class Failure { modelMissing, modelChanged, creationFailed };
  struct Loaded {
    std::unique_ptr<KokoroEngine> engine;  // null on failure
    Failure failure = Failure::creationFailed;
    std::string reason;  // for the log
  };

  virtual ~KokoroEngine() = default;
  virtual int sampleRate() const = 0;
  virtual int numSpeakers() const = 0;
  // Synthesises the whole text; nothing when the engine gives no audio.
  virtual std::optional<Audio> generate(const std::string& text, int speakerId, float speed) = 0;

  // The sherpa-onnx engine over the model folder `modelDirectory`:
  // modelMissing without "model.int8.onnx", modelChanged when its files
  // differ from the record of their installation, creationFailed when the library
  // cannot be loaded (or is not release 1.13.8), the token table is unusable
  // (the library would end the process on it) or the library refuses the
  // files. Long espeak-ng data paths are reached through a link in
  // `linkFolder`, a folder private to the user.
  static Loaded create(const std::filesystem::path& modelDirectory, const std::filesystem::path& linkFolder);

  // The espeak-ng data folder to hand to the library: `path` itself when it
  // is at most 140 bytes long, else the link "espeak-ng-data" in
  // `linkFolder` pointing at it (made or re-pointed as needed; `path` when
  // that fails).
  static std::filesystem::path espeakDataPath(const std::filesystem::path& path,
                                              const std::filesystem::path& linkFolder);
};

}  // namespace mivela
