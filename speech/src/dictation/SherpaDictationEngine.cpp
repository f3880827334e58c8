/*
 * Turns microphone audio into text on this machine through the sherpa-onnx C functions, and
 * fetches the model that this needs. The analyzer belongs to the main thread, which calls it and
 * receives its results; the recogniser core is touched in blocks on a serial queue. start() opens
 * the core there, append() feeds and decodes it, and a flush closes what was heard; each block
 * posts its results back to the main queue. The asset class at the end reports whether the model
 * files are there and wraps the downloader as an installation request, using the same manifest
 * fields that name the files for the analyzer.
 */
#include "mivela/speech/SherpaDictationEngine.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "DictationModelManifestData.h"
#include "SherpaOnnxApi.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "InstalledModelRecord.h"

namespace fs = std::filesystem;

namespace mivela {
namespace {

const Logger& log() {
  static const Logger logger("SpeechTranscriberManager");
  return logger;
}

// Silence appended before a segment is closed, so the last frames decode.
constexpr std::size_t kTailPaddingSamples = 8000;

// The recogniser and its stream; used only on the pipeline's queue.
struct RecognizerCore {
  // Borrowed, not owned. open() sets it before the recogniser and the stream, so wherever either
  // of those is non-null this is too.
  const sherpa::Library* library = nullptr;
  const sherpa::OnlineRecognizer* recognizer = nullptr;
  const sherpa::OnlineStream* stream = nullptr;
  // The last volatile text sent out, kept so that decode() does not send the same text twice;
  // empty at the start of each segment.
  std::string lastText;

  // The stream was created from the recogniser, so it goes first. Either may be null when open()
  // stopped half way.
  ~RecognizerCore() {
    if (stream) library->destroyOnlineStream(stream);
    if (recognizer) library->destroyOnlineRecognizer(recognizer);
  }

  // The text is copied into a std::string before the result that holds it is destroyed. No result,
  // or a result without text, reads as an empty string.
  std::string currentText() const {
    const sherpa::OnlineRecognizerResult* result = library->getOnlineStreamResult(recognizer, stream);
    std::string text = result && result->text ? result->text : "";
    if (result) library->destroyOnlineRecognizerResult(result);
    return text;
  }

  // Decodes what is ready; volatile results as the text changes, a final
  // one at an endpoint.
  void decode(std::vector<DictationResult>& out) {
    while (library->isOnlineStreamReady(recognizer, stream)) library->decodeOnlineStream(recognizer, stream);
    // Read once, after the loop has used up all ready frames, so several decoded chunks give at
    // most one result per call.
    std::string text = currentText();
    // An endpoint in silence gives no result, but the stream is reset all the same, so the next
    // segment starts with no text. Clearing lastText lets the same words, spoken again in the next
    // segment, show again as volatile text. Between endpoints, successive texts "he", "he",
    // "hello" send two volatile results, not three.
    if (library->onlineStreamIsEndpoint(recognizer, stream)) {
      if (!text.empty()) out.push_back({text, true});
      library->onlineStreamReset(recognizer, stream);
      lastText.clear();
    } else if (!text.empty() && text != lastText) {
      out.push_back({text, false});
      lastText = std::move(text);
    }
  }

  // Everything heard so far becomes final.
  void flush(std::vector<DictationResult>& out, bool endOfInput) {
    // The silence goes in as ordinary samples at kSampleRate, so the length of the padding in time
    // follows from that rate.
    const std::vector<float> silence(kTailPaddingSamples, 0.0f);
    library->acceptWaveform(stream, static_cast<std::int32_t>(SherpaDictationEngine::kSampleRate), silence.data(),
                            static_cast<std::int32_t>(silence.size()));
    // Told to the stream only after the padding is in and before the last decoding, as no audio
    // may follow it.
    if (endOfInput) library->onlineStreamInputFinished(stream);
    while (library->isOnlineStreamReady(recognizer, stream)) library->decodeOnlineStream(recognizer, stream);
    // Sent as final even when it equals lastText: until now it went out only as a volatile result,
    // which does not close the segment.
    const std::string text = currentText();
    if (!text.empty()) out.push_back({text, true});
    // Between segments the stream is reset and goes on taking audio from append(). After the end
    // of input it is left as it is.
    if (!endOfInput) library->onlineStreamReset(recognizer, stream);
    lastText.clear();
  }
};

// The model knows Chinese and English.
bool supportedLanguage(const std::string& locale) {
  // Compares the part before the first separator: "zh-Hans" gives "zh" and "en_US" gives "en".
  // Without a separator find_first_of returns npos and the whole string is compared. The match is
  // case-sensitive, so "EN" is not supported.
  const std::string language = locale.substr(0, locale.find_first_of("_-"));
  return language == "zh" || language == "en";
}

// Full paths of the model's files. The first four are required, and open() fails without them; an
// empty bpeVocab means that there is no vocabulary for English words.
struct RecognizerFiles {
  fs::path encoder, decoder, joiner, tokens, bpeVocab;
};

// hotwords_ and onResult_ are used on the main thread, *core_ in the queue's blocks. The blocks
// take copies of what they need and share ownership of the core. setContext() has to come before
// start(), which copies the hotwords into its block.
class SherpaDictationAnalyzer final : public DictationAnalyzer {
 public:
  SherpaDictationAnalyzer(RecognizerFiles files, MainQueue& mainQueue)
      : files_(std::move(files)),
        mainQueue_(mainQueue),
        queue_(std::make_unique<SerialQueue>("com.mivela.keyboard.dictation")) {}

  // The flag goes down first, so result and completion blocks already posted to the main queue do
  // nothing when they run: a caller's completion is then not called at all. The queue goes before
  // the other members because its blocks use this object.
  ~SherpaDictationAnalyzer() override {
    *alive_ = false;
    queue_.reset();  // waits for the block in progress; the core goes with the last one
  }

  std::optional<AudioFormat> bestAvailableAudioFormat() const override {
    return AudioFormat{SherpaDictationEngine::kSampleRate, 1};
  }

  // Builds the hotword list as one string with '/' between the words, replacing an earlier list. A
  // slash or line break inside a word would split it, so these are removed first. With a BPE
  // vocabulary, "Wi/Fi" and "你好" give "WiFi/你好"; without one, just "你好". A skipped word is no
  // failure, so the answer is always nullopt.
  std::optional<std::string> setContext(const std::vector<std::string>& words) override {
    hotwords_.clear();
    const bool english = !files_.bpeVocab.empty();
    for (std::string word : words) {
      std::erase_if(word, [](char c) { return c == '/' || c == '\n' || c == '\r'; });
      if (word.empty()) continue;
      // One ASCII character other than a space is enough, digits included: "第3章" is skipped too
      // when there is no vocabulary. The bytes of Chinese characters in UTF-8 are all 0x80 or
      // above; taking them as unsigned char keeps them from comparing as negative numbers.
      const bool ascii = std::any_of(word.begin(), word.end(), [](unsigned char c) { return c < 0x80 && c != ' '; });
      if (ascii && !english) continue;  // English pieces need the BPE vocabulary
      if (!hotwords_.empty()) hotwords_ += '/';
      hotwords_ += word;
    }
    return std::nullopt;
  }

  void start(ResultHandler onResult, DictationDone done) override {
    // Stored before the block is queued, so that the handler is in place when the first result
    // reaches the main queue.
    onResult_ = std::move(onResult);
    // Loading the model is slow, so it runs on the queue. Files and hotwords are copied into the
    // block, and a later setContext() on the main thread cannot change them under it.
    queue_->async([this, core = core_, files = files_, hotwords = hotwords_, alive = alive_,
                   done = std::move(done)]() mutable {
      std::optional<std::string> failure = open(*core, files, hotwords);
      mainQueue_.post([alive, failure, done = std::move(done)] {
        if (*alive) done(failure);
      });
    });
  }

  // May be called before start() has reported back: the block waits on the queue behind the one
  // that opens the core. Empty buffers are ignored.
  void append(std::shared_ptr<const AudioPCMBuffer> buffer) override {
    if (!buffer || buffer->frameLength() == 0) return;
    queue_->async([this, core = core_, buffer = std::move(buffer)] {
      // Without a stream, because opening failed, the audio is dropped silently; the failure was
      // already reported by start().
      if (!core->stream) return;
      // The buffer's own sample rate is passed on, not kSampleRate.
      library()->acceptWaveform(core->stream, static_cast<std::int32_t>(buffer->format().sampleRate),
                                buffer->samples(), static_cast<std::int32_t>(buffer->frameLength()));
      std::vector<DictationResult> results;
      core->decode(results);
      deliver(std::move(results));
    });
  }

  // Nothing to do here: the end of input is told to the stream in flush(), after the padding, when
  // finalizeAndFinishThroughEndOfInput() is called.
  void finishInput() override {}

  void finalize(DictationDone done) override { flushThen(false, std::move(done)); }

  void finalizeAndFinishThroughEndOfInput(DictationDone done) override { flushThen(true, std::move(done)); }

 private:
  // Null until open() has run, so append() uses it only after finding a stream.
  const sherpa::Library* library() const { return core_->library; }

  // Runs on the queue and returns the reason for a failure, or nullopt. It fills the core step by
  // step; whatever was created before a failure stays in the core and is released by its
  // destructor. The stream is set last, so a non-null stream is the sign that opening succeeded.
  static std::optional<std::string> open(RecognizerCore& core, const RecognizerFiles& files,
                                         const std::string& hotwords) {
    std::string error;
    core.library = sherpa::Library::shared(&error);
    if (!core.library) return error;
    // The BPE vocabulary is not in this list, as makeAnalyzer() names it only when the file
    // exists.
    for (const fs::path& file : {files.encoder, files.decoder, files.joiner, files.tokens}) {
      if (!fs::is_regular_file(file)) return "model file missing: " + file.filename().string();
    }
    // A downloaded model whose files differ from what was installed is not loaded.
    if (auto changed = InstalledModelRecord::verify(files.encoder.parent_path())) {
      return "model files differ from the installed ones: " + *changed;
    }
    // The config holds bare pointers into these strings, so they must live until
    // createOnlineRecognizer() has returned; c_str() on a temporary would dangle.
    const std::string encoder = files.encoder.string(), decoder = files.decoder.string(),
                      joiner = files.joiner.string(), tokens = files.tokens.string(),
                      bpeVocab = files.bpeVocab.string();
    sherpa::OnlineRecognizerConfig config{};
    config.feat_config.sample_rate = static_cast<std::int32_t>(SherpaDictationEngine::kSampleRate);
    config.feat_config.feature_dim = 80;
    config.model_config.transducer.encoder = encoder.c_str();
    config.model_config.transducer.decoder = decoder.c_str();
    config.model_config.transducer.joiner = joiner.c_str();
    config.model_config.tokens = tokens.c_str();
    config.model_config.num_threads = 2;
    config.model_config.provider = "cpu";
    config.model_config.debug = 0;
    // Has to agree with setContext(), which keeps words with ASCII letters only when there is a
    // vocabulary to split them into pieces.
    config.model_config.modeling_unit = bpeVocab.empty() ? "cjkchar" : "cjkchar+bpe";
    config.model_config.bpe_vocab = bpeVocab.c_str();
    // The library applies hotwords only in beam search. Without any, the cheaper greedy search is
    // used and max_active_paths has no effect.
    config.decoding_method = hotwords.empty() ? "greedy_search" : "modified_beam_search";
    config.max_active_paths = 4;
    // Endpoints are what make decode() close a segment by itself. Silence of 1.2 s ends one in
    // which something was recognised, 2.4 s ends one without text, and one that reaches 20 s is
    // ended without waiting for silence.
    config.enable_endpoint = 1;
    config.rule1_min_trailing_silence = 2.4f;
    config.rule2_min_trailing_silence = 1.2f;
    config.rule3_min_utterance_length = 20.0f;
    config.hotwords_score = 1.5f;
    // The ONNX runtime's C++ exceptions (a damaged model file) can run out
    // through the library's C functions; they end here as a failure.
    try {
      core.recognizer = core.library->createOnlineRecognizer(&config);
      if (!core.recognizer) return std::string("the recogniser could not be created");
      core.stream = hotwords.empty() ? core.library->createOnlineStream(core.recognizer)
                                     : core.library->createOnlineStreamWithHotwords(core.recognizer, hotwords.c_str());
    } catch (const std::exception& exception) {
      return std::string(exception.what());
    } catch (...) {
      return std::string("unknown error");
    }
    if (!core.stream) return std::string("the recognition stream could not be created");
    return std::nullopt;
  }

  // Shared by both ways of finalizing. Being queued, it runs after all audio appended before it,
  // so the flushed text covers that audio.
  void flushThen(bool endOfInput, DictationDone done) {
    queue_->async([this, core = core_, endOfInput, alive = alive_, done = std::move(done)]() mutable {
      if (!core->stream) {
        mainQueue_.post([alive, done = std::move(done)] {
          if (*alive) done(std::string("not started"));
        });
        return;
      }
      // Results and completion travel in one main-queue block, so the caller has received every
      // final text by the time done runs. Posting them apart would allow other work in between.
      std::vector<DictationResult> results;
      core->flush(results, endOfInput);
      mainQueue_.post([this, alive, results = std::move(results), done = std::move(done)] {
        if (!*alive) return;
        for (const DictationResult& result : results) {
          if (onResult_) onResult_(result);
        }
        done(std::nullopt);
      });
    });
  }

  // Called on the queue. An empty list posts nothing, which spares the main queue a block for each
  // buffer that changed no text.
  void deliver(std::vector<DictationResult> results) {
    if (results.empty()) return;
    mainQueue_.post([this, alive = alive_, results = std::move(results)] {
      if (!*alive) return;
      for (const DictationResult& result : results) {
        if (onResult_) onResult_(result);
      }
    });
  }

  RecognizerFiles files_;
  MainQueue& mainQueue_;
  std::string hotwords_;
  ResultHandler onResult_;
  // Shared with the queued blocks, so the core lives until the last of them has let go of it.
  std::shared_ptr<RecognizerCore> core_ = std::make_shared<RecognizerCore>();
  // Outlives the analyzer in the blocks that hold it; they must check it before touching any
  // member.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace

DictationModelManifest DictationModelManifest::builtIn() {
  DictationModelManifest manifest;
  // Parsing with exceptions off gives a discarded value for bad JSON, and the manifest then stays
  // at its defaults. A key that is missing gives an empty string, zero or an empty list.
  const auto parsed = nlohmann::json::parse(kDictationModelManifestJSON, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return manifest;
  manifest.archive.url = parsed.value("url", "");
  manifest.archive.size = parsed.value("size", std::int64_t{0});
  manifest.archive.sha256 = parsed.value("sha256", "");
  manifest.archive.unpackedSize = parsed.value("unpackedSize", std::int64_t{0});
  manifest.archive.maxSize = parsed.value("maxSize", std::int64_t{0});
  manifest.archive.files = parsed.value("files", std::vector<std::string>{});
  manifest.folder = parsed.value("folder", "");
  manifest.encoder = parsed.value("encoder", "");
  manifest.decoder = parsed.value("decoder", "");
  manifest.joiner = parsed.value("joiner", "");
  manifest.tokens = parsed.value("tokens", "");
  manifest.bpeVocab = parsed.value("bpeVocab", "");
  return manifest;
}

SherpaDictationEngine::SherpaDictationEngine(fs::path modelDirectory, MainQueue& mainQueue,
                                             DictationModelManifest manifest)
    : modelDirectory_(std::move(modelDirectory)), mainQueue_(mainQueue), manifest_(std::move(manifest)) {}

// Uses the built-in manifest's folder, the name that SherpaDictationAssets gives the downloader
// when it is made with that same manifest.
fs::path SherpaDictationEngine::installedModelDirectory(const fs::path& storageBase) {
  return storageBase / DictationModelManifest::builtIn().folder;
}

// A supported locale comes back unchanged, region included; it is not reduced to its language.
std::optional<std::string> SherpaDictationEngine::supportedLocale(const std::string& locale) {
  if (supportedLanguage(locale)) return locale;
  return std::nullopt;
}

std::unique_ptr<DictationAnalyzer> SherpaDictationEngine::makeAnalyzer(const std::string&, const DictationOptions&) {
  // The transducer writes no punctuation, so the option changes nothing.
  RecognizerFiles files{modelDirectory_ / manifest_.encoder, modelDirectory_ / manifest_.decoder,
                        modelDirectory_ / manifest_.joiner, modelDirectory_ / manifest_.tokens, {}};
  // Optional: without the file dictation still works, but setContext() leaves out words with ASCII
  // characters. The other files are not checked here; a missing one shows as a failure of start().
  if (!manifest_.bpeVocab.empty() && fs::is_regular_file(modelDirectory_ / manifest_.bpeVocab)) {
    files.bpeVocab = modelDirectory_ / manifest_.bpeVocab;
  }
  return std::make_unique<SherpaDictationAnalyzer>(std::move(files), mainQueue_);
}

namespace {

// Why the model's download failed, as the user reads it.
std::string downloadFailureText(const KokoroDownloadState& state) {
  // Puts the detail in the first "%@" only: "Refused: %@" with "HTTP 403" gives "Refused: HTTP
  // 403". A text without a slot is returned as it is.
  const auto filled = [](std::string text, const std::string& detail) {
    if (const auto slot = text.find("%@"); slot != std::string::npos) text.replace(slot, 2, detail);
    return text;
  };
  switch (state.failure) {
    case KokoroDownloadState::Failure::network:
      return localizedString("Speech_Err_Download_Network");
    case KokoroDownloadState::Failure::refused:
      return filled(localizedString("Speech_Err_Download_Refused"), "HTTP " + std::to_string(state.httpStatus));
    case KokoroDownloadState::Failure::checksum:
      return localizedString("Speech_Err_Download_Checksum");
    case KokoroDownloadState::Failure::other:
      break;
  }
  return filled(localizedString("Speech_Err_Download_Failed"), state.message);
}

}  // namespace

// One download through the verified downloader, reported as progress and
// an outcome (a failure worded for the user).
class SherpaDictationAssets::Request final : public AssetInstallationRequest {
 public:
  explicit Request(std::shared_ptr<KokoroModelDownloader> downloader) : downloader_(std::move(downloader)) {}

  void downloadAndInstall(std::function<void(double)> progress, DictationDone done) override {
    auto state = std::make_shared<Watch>();
    state->progress = std::move(progress);
    state->done = std::move(done);
    // The request holds the watch; the subscription below sees it only weakly. The watch owns the
    // subscription, so a strong pointer in its callback would keep both alive for ever.
    watch_ = state;
    std::weak_ptr<Watch> weak = state;
    // Started first: what the downloader shows before then (the failure of
    // an earlier attempt) is no outcome of this one.
    downloader_->startDownload(false);
    state->subscription = downloader_->state.subscribe([weak](const KokoroDownloadState& value) {
      const auto watch = weak.lock();
      // A null done means that the outcome was already reported; later states are ignored.
      if (!watch || !watch->done) return;
      switch (value.kind) {
        case KokoroDownloadState::Case::downloading:
          if (watch->progress) watch->progress(value.progress);
          return;
        case KokoroDownloadState::Case::installed:
          // done is taken out before it is called, so it runs once at most. It may itself hold the
          // request, as the one from SpeechTranscriberManager does, and emptying the field breaks
          // that ring of ownership. The local pointer keeps the watch alive during the call.
          std::exchange(watch->done, nullptr)(std::nullopt);
          return;
        case KokoroDownloadState::Case::failed:
          log().error("[SpeechTranscriberManager] The dictation model download failed: " + value.message);
          std::exchange(watch->done, nullptr)(downloadFailureText(value));
          return;
        case KokoroDownloadState::Case::notDownloaded:
        case KokoroDownloadState::Case::installing:
          return;
      }
    });
  }

 private:
  // The state of one attempt, from the call of downloadAndInstall() to its outcome.
  struct Watch {
    std::function<void(double)> progress;
    DictationDone done;
    Cancellable subscription;
  };
  std::shared_ptr<KokoroModelDownloader> downloader_;
  std::shared_ptr<Watch> watch_;
};

SherpaDictationAssets::SherpaDictationAssets(KokoroModelDownloaderOptions options, DictationModelManifest manifest)
    : manifest_(std::move(manifest)) {
  // The manifest decides these three fields, whatever the caller's options held. The encoder
  // serves as the marker file.
  options.manifest = manifest_.archive;
  options.modelFolderName = manifest_.folder;
  options.markerFile = manifest_.encoder;
  downloader_ = std::make_shared<KokoroModelDownloader>(std::move(options));
}

SherpaDictationAssets::~SherpaDictationAssets() = default;

// One model serves both languages, so the locale only decides between unsupported and the rest;
// "zh" and "en" otherwise get the same answer. "Supported" here means that it can be installed but
// is not there yet.
AssetInventory::Status SherpaDictationAssets::status(const std::string& locale) {
  if (!supportedLanguage(locale)) return Status::unsupported;
  const fs::path folder = downloader_->modelDirectory();
  std::error_code error;
  if (fs::is_symlink(folder, error)) return Status::supported;  // not one this program installed
  // Only the presence of the required files is looked at, which keeps this cheap; their comparison
  // with the install record is left to open().
  for (const std::string& file : {manifest_.encoder, manifest_.decoder, manifest_.joiner, manifest_.tokens}) {
    if (!fs::is_regular_file(folder / file)) return Status::supported;
  }
  return Status::installed;
}

// For a supported locale there is always a request, even when the model is already installed, so
// callers check status() first. Each request is new, but all share one downloader.
AssetInventory::RequestResult SherpaDictationAssets::installationRequest(const std::string& locale) {
  if (status(locale) == Status::unsupported) return {nullptr, std::string("no dictation model for " + locale)};
  log().info("[SpeechTranscriberManager] Installing the dictation model");
  return {std::make_shared<Request>(downloader_), std::nullopt};
}

}  // namespace mivela
