#include "mivela/core/SpeechProvider.h"

namespace mivela {
namespace {

struct ProviderRow {
  std::string_view raw;
  std::string_view endpoint;  // empty: none
  std::string_view model;
  std::string_view keyPage;  // empty: none
};

// The hosts are ours to choose; the paths are each service's fixed paths.
constexpr std::array<ProviderRow, 9> kRows{{
    {"OpenAI", "https://api.openai.com/v1/audio/transcriptions", "whisper-1", "https://platform.openai.com/api-keys"},
    {"Groq", "https://api.groq.com/openai/v1/audio/transcriptions", "whisper-large-v3-turbo",
     "https://console.groq.com/keys"},
    {"硅基流动 (SiliconFlow)", "https://api.siliconflow.cn/v1/audio/transcriptions", "FunAudioLLM/SenseVoiceSmall",
     "https://cloud.siliconflow.cn/"},
    {"智谱 AI", "https://open.bigmodel.cn/api/paas/v4/audio/transcriptions", "glm-asr",
     "https://open.bigmodel.cn/usercenter/apikeys"},
    {"阿里通义 (DashScope)", "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen3-asr-flash",
     "https://dashscope.console.aliyun.com/"},
    {"DeepInfra", "https://api.deepinfra.com/v1/openai/audio/transcriptions", "openai/whisper-large-v3",
     "https://deepinfra.com/dash/api_keys"},
    {"Google", "https://speech.googleapis.com/v1/speech:recognize", "",
     "https://console.cloud.google.com/apis/credentials"},
    {"Google Gemini", "https://generativelanguage.googleapis.com/v1beta/models", "gemini-3.5-transcribe",
     "https://aistudio.google.com/app/apikey"},
    {"Custom", "", "whisper-1", ""},
}};

const ProviderRow& row(SpeechProvider provider) { return kRows[static_cast<std::size_t>(provider)]; }

std::optional<std::string_view> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::string_view rawValue(SpeechProvider provider) { return row(provider).raw; }

std::optional<SpeechProvider> speechProviderFromRawValue(std::string_view raw) {
  for (SpeechProvider provider : kAllSpeechProviders) {
    if (rawValue(provider) == raw) return provider;
  }
  return std::nullopt;
}

std::optional<std::string_view> defaultEndpoint(SpeechProvider provider) { return nonEmpty(row(provider).endpoint); }

std::string_view defaultModel(SpeechProvider provider) { return row(provider).model; }

std::optional<std::string_view> apiKeyPageURL(SpeechProvider provider) { return nonEmpty(row(provider).keyPage); }

}  // namespace mivela
