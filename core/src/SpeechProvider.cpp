/*
 * Answers lookups of a speech provider's default endpoint, model and key page from one constant
 * table. The provider's enum value is the row index, so the enum and the table must change
 * together. Empty cells for the endpoint and key page reach the caller as nullopt. The views
 * returned point at string literals and stay valid for the whole run.
 */
#include "mivela/core/SpeechProvider.h"

namespace mivela {
namespace {

// By case, in declaration order.
struct ProviderRow {
  std::string_view endpoint;  // empty: none
  std::string_view model;
  std::string_view keyPage;  // empty: none
};

// The hosts are ours to choose; the paths are each service's fixed paths.
constexpr std::array<ProviderRow, 9> kRows{{
    {"https://api.openai.com/v1/audio/transcriptions", "whisper-1", "https://platform.openai.com/api-keys"},
    {"https://api.groq.com/openai/v1/audio/transcriptions", "whisper-large-v3-turbo", "https://console.groq.com/keys"},
    {"https://api.siliconflow.cn/v1/audio/transcriptions", "FunAudioLLM/SenseVoiceSmall",
     "https://cloud.siliconflow.cn/"},
    {"https://open.bigmodel.cn/api/paas/v4/audio/transcriptions", "glm-asr",
     "https://open.bigmodel.cn/usercenter/apikeys"},
    {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen3-asr-flash",
     "https://dashscope.console.aliyun.com/"},
    {"https://api.deepinfra.com/v1/openai/audio/transcriptions", "openai/whisper-large-v3",
     "https://deepinfra.com/dash/api_keys"},
    {"https://speech.googleapis.com/v1/speech:recognize", "", "https://console.cloud.google.com/apis/credentials"},
    {"https://generativelanguage.googleapis.com/v1beta/models", "gemini-3.5-transcribe",
     "https://aistudio.google.com/app/apikey"},
    {"", "whisper-1", ""},
}};

// Nothing checks the index: the enum values must run from 0 to 8 in the order of the rows. A new
// case needs its row at the same position, or later providers get their neighbour's data.
const ProviderRow& row(SpeechProvider provider) { return kRows[static_cast<std::size_t>(provider)]; }

std::optional<std::string_view> nonEmpty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string_view> defaultEndpoint(SpeechProvider provider) { return nonEmpty(row(provider).endpoint); }

// Unlike the two other lookups this returns the cell as it is, so a row without a model gives an
// empty view, not nullopt.
std::string_view defaultModel(SpeechProvider provider) { return row(provider).model; }

std::optional<std::string_view> apiKeyPageURL(SpeechProvider provider) { return nonEmpty(row(provider).keyPage); }

}  // namespace mivela
