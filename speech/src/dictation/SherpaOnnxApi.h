#pragma once
// Our own declarations of the few parts of the sherpa-onnx C API (release
// 1.13.8, from the npm package sherpa-onnx-linux-x64) that the local voice
// and dictation call, and the loader that binds them from the shared library at run time.
// The library has no versioned soname and its configuration structs grow with
// every new model family, so the sizes below are checked at compile time and
// the library is refused unless it reports exactly this version. Configs are
// zero-filled before use; zero fields take the library's defaults.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mivela::sherpa {

inline constexpr std::string_view kVersion = "1.13.8";

struct OfflineTtsVitsModelConfig {
  const char* model;
  const char* lexicon;
  const char* tokens;
  const char* data_dir;
  float noise_scale;
  float noise_scale_w;
  float length_scale;
  const char* dict_dir;
};

struct OfflineTtsMatchaModelConfig {
  const char* acoustic_model;
  const char* vocoder;
  const char* lexicon;
  const char* tokens;
  const char* data_dir;
  float noise_scale;
  float length_scale;
  const char* dict_dir;
};

struct OfflineTtsKokoroModelConfig {
  const char* model;
  const char* voices;
  const char* tokens;
  const char* data_dir;
  float length_scale;
  const char* dict_dir;
  const char* lexicon;
  const char* lang;
};

struct OfflineTtsKittenModelConfig {
  const char* model;
  const char* voices;
  const char* tokens;
  const char* data_dir;
  float length_scale;
};

struct OfflineTtsZipvoiceModelConfig {
  const char* tokens;
  const char* encoder;
  const char* decoder;
  const char* vocoder;
  const char* data_dir;
  const char* lexicon;
  float feat_scale;
  float t_shift;
  float target_rms;
  float guidance_scale;
};

struct OfflineTtsPocketModelConfig {
  const char* paths[7];
  std::int32_t voice_embedding_cache_capacity;
};

struct OfflineTtsSupertonicModelConfig {
  const char* paths[7];
};

struct OfflineTtsModelConfig {
  OfflineTtsVitsModelConfig vits;
  std::int32_t num_threads;
  std::int32_t debug;
  const char* provider;
  OfflineTtsMatchaModelConfig matcha;
  OfflineTtsKokoroModelConfig kokoro;
  OfflineTtsKittenModelConfig kitten;
  OfflineTtsZipvoiceModelConfig zipvoice;
  OfflineTtsPocketModelConfig pocket;
  OfflineTtsSupertonicModelConfig supertonic;
};

struct OfflineTtsConfig {
  OfflineTtsModelConfig model;
  const char* rule_fsts;
  std::int32_t max_num_sentences;
  const char* rule_fars;
  float silence_scale;
};

struct GenerationConfig {
  float silence_scale;
  float speed;
  std::int32_t sid;
  const float* reference_audio;
  std::int32_t reference_audio_len;
  std::int32_t reference_sample_rate;
  const char* reference_text;
  std::int32_t num_steps;
  const char* extra;
};

struct GeneratedAudio {
  const float* samples;
  std::int32_t n;
  std::int32_t sample_rate;
};

struct OfflineTts;

static_assert(sizeof(OfflineTtsKokoroModelConfig) == 64);
static_assert(offsetof(OfflineTtsModelConfig, kokoro) == 128);
static_assert(sizeof(OfflineTtsModelConfig) == 416);
static_assert(sizeof(OfflineTtsConfig) == 448);
static_assert(sizeof(GenerationConfig) == 56);
static_assert(sizeof(GeneratedAudio) == 16);

// The streaming recogniser that dictation uses.
struct OnlineTransducerModelConfig {
  const char* encoder;
  const char* decoder;
  const char* joiner;
};

struct OnlineParaformerModelConfig {
  const char* encoder;
  const char* decoder;
};

struct OnlineSingleModelConfig {
  const char* model;
};

struct OnlineModelConfig {
  OnlineTransducerModelConfig transducer;
  OnlineParaformerModelConfig paraformer;
  OnlineSingleModelConfig zipformer2_ctc;
  const char* tokens;
  std::int32_t num_threads;
  const char* provider;
  std::int32_t debug;
  const char* model_type;
  const char* modeling_unit;  // "cjkchar", "bpe" or "cjkchar+bpe"
  const char* bpe_vocab;
  const char* tokens_buf;
  std::int32_t tokens_buf_size;
  OnlineSingleModelConfig nemo_ctc;
  OnlineSingleModelConfig t_one_ctc;
};

struct FeatureConfig {
  std::int32_t sample_rate;
  std::int32_t feature_dim;
};

struct OnlineCtcFstDecoderConfig {
  const char* graph;
  std::int32_t max_active;
};

struct HomophoneReplacerConfig {
  const char* dict_dir;
  const char* lexicon;
  const char* rule_fsts;
};

struct OnlineRecognizerConfig {
  FeatureConfig feat_config;
  OnlineModelConfig model_config;
  const char* decoding_method;  // "greedy_search" or "modified_beam_search"
  std::int32_t max_active_paths;
  std::int32_t enable_endpoint;
  float rule1_min_trailing_silence;
  float rule2_min_trailing_silence;
  float rule3_min_utterance_length;
  const char* hotwords_file;
  float hotwords_score;
  OnlineCtcFstDecoderConfig ctc_fst_decoder_config;
  const char* rule_fsts;
  const char* rule_fars;
  float blank_penalty;
  const char* hotwords_buf;
  std::int32_t hotwords_buf_size;
  HomophoneReplacerConfig hr;
};

struct OnlineRecognizerResult {
  const char* text;
  const char* tokens;
  const char* const* tokens_arr;
  float* timestamps;
  std::int32_t count;
  const char* json;
};

struct OnlineRecognizer;
struct OnlineStream;

static_assert(sizeof(OnlineModelConfig) == 136);
static_assert(offsetof(OnlineRecognizerConfig, decoding_method) == 144);
static_assert(offsetof(OnlineRecognizerConfig, hotwords_buf) == 232);
static_assert(sizeof(OnlineRecognizerConfig) == 272);
static_assert(sizeof(OnlineRecognizerResult) == 48);

// The bound library. Loading it never runs code of ours through it besides
// the version query.
class Library {
 public:
  const char* (*getVersionStr)() = nullptr;
  const OfflineTts* (*createOfflineTts)(const OfflineTtsConfig*) = nullptr;
  void (*destroyOfflineTts)(const OfflineTts*) = nullptr;
  std::int32_t (*sampleRate)(const OfflineTts*) = nullptr;
  std::int32_t (*numSpeakers)(const OfflineTts*) = nullptr;
  const GeneratedAudio* (*generateWithConfig)(const OfflineTts*, const char*, const GenerationConfig*,
                                              void* callback, void* arg) = nullptr;
  void (*destroyGeneratedAudio)(const GeneratedAudio*) = nullptr;
  const OnlineRecognizer* (*createOnlineRecognizer)(const OnlineRecognizerConfig*) = nullptr;
  void (*destroyOnlineRecognizer)(const OnlineRecognizer*) = nullptr;
  const OnlineStream* (*createOnlineStream)(const OnlineRecognizer*) = nullptr;
  const OnlineStream* (*createOnlineStreamWithHotwords)(const OnlineRecognizer*, const char*) = nullptr;
  void (*destroyOnlineStream)(const OnlineStream*) = nullptr;
  void (*acceptWaveform)(const OnlineStream*, std::int32_t sampleRate, const float* samples, std::int32_t n) = nullptr;
  std::int32_t (*isOnlineStreamReady)(const OnlineRecognizer*, const OnlineStream*) = nullptr;
  void (*decodeOnlineStream)(const OnlineRecognizer*, const OnlineStream*) = nullptr;
  const OnlineRecognizerResult* (*getOnlineStreamResult)(const OnlineRecognizer*, const OnlineStream*) = nullptr;
  void (*destroyOnlineRecognizerResult)(const OnlineRecognizerResult*) = nullptr;
  void (*onlineStreamReset)(const OnlineRecognizer*, const OnlineStream*) = nullptr;
  void (*onlineStreamInputFinished)(const OnlineStream*) = nullptr;
  std::int32_t (*onlineStreamIsEndpoint)(const OnlineRecognizer*, const OnlineStream*) = nullptr;

  // The process-wide library, loaded once from `libraryPath()`; null (with
  // the reason in `error`) when it is missing, lacks a function or reports
  // another version.
  static const Library* shared(std::string* error = nullptr);
  // Loads the library at `path`; for tests and for shared().
  static std::unique_ptr<Library> load(const std::string& path, std::string& error);
  // $MIVELA_SHERPA_ONNX_LIBRARY when set, else the copy in the program
  // bundle's "Contents/Frameworks", else the one that scripts/setup placed in
  // the dependency cache at build time.
  static std::string libraryPath();

  ~Library();

 private:
  void* handle_ = nullptr;
};

}  // namespace mivela::sherpa
