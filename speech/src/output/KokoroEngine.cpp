/*
 * Loads a Kokoro text-to-speech model from a folder through the sherpa library and wraps it as an
 * engine that turns text into samples. Loading runs the file checks before the library sees the
 * model, because some damaged files would end the process or throw through C functions. Failures
 * come back as a kind and a reason, with no engine. The finished engine owns the native handle and
 * frees it when destroyed.
 */
#include "mivela/speech/KokoroEngine.h"

#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "SherpaOnnxApi.h"
#include "mivela/platform/Log.h"
#include "InstalledModelRecord.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("KokoroTTS");
  return logger;
}

// The library ends the whole process on some broken token tables (a symbol
// listed twice), so the table is checked here first: every line is "symbol
// id" or a lone id (the space), ids and symbols unique.
bool tokensUsable(const fs::path& file, std::string& reason) {
  std::ifstream in(file);
  if (!in) {
    reason = "cannot read " + file.string();
    return false;
  }
  std::set<std::string> symbols;
  std::set<long> ids;
  std::string line;
  std::size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    // Split at the last space: "a 43" gives symbol "a" and id 43, while a lone "16" gives the
    // space symbol and id 16. A second lone id is therefore refused as a duplicate symbol.
    const auto blank = line.rfind(' ');
    const std::string symbol = blank == std::string::npos ? " " : line.substr(0, blank);
    const std::string idText = blank == std::string::npos ? line : line.substr(blank + 1);
    char* end = nullptr;
    const long id = std::strtol(idText.c_str(), &end, 10);
    // strtol stops at the first character that is no digit, so "12x" leaves end on the "x" and the
    // line is refused. The inserts both test for duplicates and remember the pair.
    if (idText.empty() || *end != '\0' || !symbols.insert(symbol).second || !ids.insert(id).second) {
      reason = file.string() + " line " + std::to_string(number) + " is not a unique \"symbol id\" pair";
      return false;
    }
  }
  if (ids.empty()) reason = file.string() + " is empty";
  return !ids.empty();
}

// An ONNX model is a protocol-buffer message whose first field is its format
// version (field 1, a varint: the byte 0x08). Anything else is refused here:
// the runtime reports such files by throwing through the library's C
// functions, which it does not survive reliably.
bool looksLikeOnnxModel(const fs::path& file, std::string& reason) {
  std::ifstream in(file, std::ios::binary);
  char first = 0;
  // Only the first byte is tested, so a file cut short further on passes here and is left to the
  // library.
  if (!in.get(first) || first != 0x08) {
    reason = file.string() + " is not an ONNX model";
    return false;
  }
  return true;
}

// Owns the handle it is given and releases it through the same library, which it holds only by
// reference and which must outlive it.
class SherpaKokoroEngine final : public KokoroEngine {
 public:
  SherpaKokoroEngine(const sherpa::Library& library, const sherpa::OfflineTts* tts) : library_(library), tts_(tts) {}
  ~SherpaKokoroEngine() override { library_.destroyOfflineTts(tts_); }

  int sampleRate() const override { return library_.sampleRate(tts_); }
  int numSpeakers() const override { return library_.numSpeakers(tts_); }

  std::optional<Audio> generate(const std::string& text, int speakerId, float speed) override {
    sherpa::GenerationConfig config{};
    config.silence_scale = 0.2f;
    config.speed = speed;
    config.sid = speakerId;
    config.reference_sample_rate = 16000;
    config.num_steps = 1;
    const sherpa::GeneratedAudio* audio = nullptr;
    try {
      audio = library_.generateWithConfig(tts_, text.c_str(), &config, nullptr, nullptr);
    } catch (const std::exception& error) {
      log().error(std::string("KokoroTTS: synthesis failed: ") + error.what());
      return std::nullopt;
    } catch (...) {
      return std::nullopt;
    }
    if (!audio) return std::nullopt;
    Audio result;
    // The samples are copied out because the library's buffer is released just below. A result
    // without samples still returns an Audio, with an empty list.
    if (audio->samples && audio->n > 0) result.samples.assign(audio->samples, audio->samples + audio->n);
    result.sampleRate = audio->sample_rate;
    library_.destroyGeneratedAudio(audio);
    return result;
  }

 private:
  const sherpa::Library& library_;
  const sherpa::OfflineTts* tts_;
};

}  // namespace

// Gives a path short enough for the data folder: up to 140 characters it is returned as it is, a
// longer one is reached through a symbolic link in linkFolder. There is one link name per
// linkFolder, so a call with another long path points it elsewhere.
fs::path KokoroEngine::espeakDataPath(const fs::path& path, const fs::path& linkFolder) {
  const std::string text = path.string();
  if (text.size() <= 140) return path;
  const fs::path link = linkFolder / "espeak-ng-data";
  std::error_code error;
  // A link that already leads to this path is reused.
  if (fs::is_symlink(link, error) && fs::read_symlink(link, error) == path && !error) return link;
  // Removes the link itself, not the folder it leads to; creating a new link fails while the name
  // is taken.
  fs::remove(link, error);
  error.clear();
  fs::create_directory_symlink(path, link, error);
  if (error) {
    log().error("KokoroTTS: failed to create espeak-ng-data symlink: " + error.message());
    // Without a link, for instance when linkFolder does not exist, the long path is still returned
    // for the library to try.
    return path;
  }
  log().info("KokoroTTS: espeak data dir too long (" + std::to_string(text.size()) + " chars), symlinked to " +
             link.string());
  return link;
}

KokoroEngine::Loaded KokoroEngine::create(const fs::path& d, const fs::path& linkFolder) {
  Loaded loaded;
  if (!fs::exists(d / "model.int8.onnx")) {
    loaded.failure = Failure::modelMissing;
    loaded.reason = "model files missing at " + d.string();
    return loaded;
  }
  // A downloaded model whose files differ from what was installed is not loaded.
  if (auto changed = InstalledModelRecord::verify(d)) {
    loaded.failure = Failure::modelChanged;
    loaded.reason = "model files differ from the installed ones: " + *changed;
    return loaded;
  }
  // Set ahead for every return below. It stays set on success too, so a caller tells success by
  // the engine, not by this field.
  loaded.failure = Failure::creationFailed;
  std::string error;
  const sherpa::Library* library = sherpa::Library::shared(&error);
  if (!library) {
    loaded.reason = error;
    return loaded;
  }
  // Both checks write their own reason, so a refusal can return at once.
  if (!looksLikeOnnxModel(d / "model.int8.onnx", loaded.reason)) return loaded;
  if (!tokensUsable(d / "tokens.txt", loaded.reason)) return loaded;

  // These strings must stay named locals: the config stores only their c_str() pointers, which
  // have to remain valid until createOfflineTts returns.
  const std::string model = (d / "model.int8.onnx").string();
  const std::string voices = (d / "voices.bin").string();
  const std::string tokens = (d / "tokens.txt").string();
  const std::string dataDir = espeakDataPath(d / "espeak-ng-data", linkFolder).string();
  // Several files go into one field as a comma-separated list.
  const std::string lexicon = (d / "lexicon-us-en.txt").string() + "," + (d / "lexicon-zh.txt").string();
  const std::string ruleFsts = (d / "phone-zh.fst").string() + "," + (d / "date-zh.fst").string() + "," +
                               (d / "number-zh.fst").string();
  sherpa::OfflineTtsConfig config{};
  config.model.kokoro.model = model.c_str();
  config.model.kokoro.voices = voices.c_str();
  config.model.kokoro.tokens = tokens.c_str();
  config.model.kokoro.data_dir = dataDir.c_str();
  config.model.kokoro.length_scale = 1.0f;
  config.model.kokoro.dict_dir = "";
  config.model.kokoro.lexicon = lexicon.c_str();
  config.model.kokoro.lang = "";
  config.model.num_threads = 4;
  config.model.debug = 0;
  config.model.provider = "cpu";
  config.rule_fsts = ruleFsts.c_str();
  config.max_num_sentences = 1;
  config.rule_fars = "";
  config.silence_scale = 0.2f;
  // The library lets the ONNX runtime's C++ exceptions (a damaged model
  // file) run out through its C functions; they end here as a failure.
  const sherpa::OfflineTts* tts = nullptr;
  try {
    tts = library->createOfflineTts(&config);
  } catch (const std::exception& error) {
    loaded.reason = error.what();
    return loaded;
  } catch (...) {
    loaded.reason = "unknown error";
    return loaded;
  }
  if (!tts) {
    loaded.reason = "failed to create OfflineTts";
    return loaded;
  }
  // From here the engine owns the handle, and its destructor frees it.
  loaded.engine = std::make_unique<SherpaKokoroEngine>(*library, tts);
  return loaded;
}

}  // namespace mivela
