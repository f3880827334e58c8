#include "mivela/core/AIProvider.h"

namespace mivela {
namespace {

// By case, in declaration order.
struct ProviderRow {
  std::string_view endpoint;  // empty: none
  std::string_view model;
  std::string_view domain;  // empty: none
};

// The hosts are ours to choose; the paths are each service's fixed API paths.
constexpr std::array<ProviderRow, 7> kRows{{
    {"https://api.openai.com/v1/chat/completions", "gpt-4o", "openai.com"},
    {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions", "gemini-flash-latest",
     "googleapis.com"},
    {"https://api.anthropic.com/v1/messages", "claude-3-5-sonnet-latest", "anthropic.com"},
    {"https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions", "qwen-max", "aliyuncs.com"},
    {"https://api.deepseek.com/chat/completions", "deepseek-chat", "deepseek.com"},
    {kAppleAIEndpointMarker, "On-Device Model", ""},
    {"", "", ""},
}};

const ProviderRow& row(AIProvider provider) { return kRows[static_cast<std::size_t>(provider)]; }

}  // namespace

std::optional<std::string_view> defaultEndpoint(AIProvider provider) {
  if (provider == AIProvider::custom) return std::nullopt;
  return row(provider).endpoint;
}

std::string_view defaultModel(AIProvider provider) { return row(provider).model; }

std::optional<std::string_view> apiDomain(AIProvider provider) {
  if (row(provider).domain.empty()) return std::nullopt;
  return row(provider).domain;
}

}  // namespace mivela
