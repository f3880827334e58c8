#pragma once
// The one place that knows how each chat provider's wire format asks and
// answers: chat-completions (OpenAI and the providers compatible with it)
// and Anthropic's Messages format. Every AI feature that asks a cloud chat
// provider builds its request and reads the reply here. Pure functions; any
// thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"
#include "mivela/platform/HttpClient.h"

namespace mivela {

enum class ChatFormat { chatCompletions, anthropicMessages };

ChatFormat chatFormat(AIProvider provider);

struct ChatRequestOptions {
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  std::optional<double> temperature = std::nullopt;
  // Absent: no limit in chat-completions; Anthropic requires one (1024).
  std::optional<int> maxTokens = std::nullopt;
  // Chat-completions' "response_format" {"type": "json_object"}; Anthropic
  // has none (the prompt asks for JSON).
  bool jsonObjectReply = false;
};

// POST to the endpoint as stored, with the format's credentials header,
// version header and body. Throws nlohmann::json's exception for text that
// is not UTF-8.
HttpRequest buildChatRequest(ChatFormat format, const AICustomConfig& config, const std::string& systemPrompt,
                             const std::string& userText, const ChatRequestOptions& options = {});

struct ChatReply {
  // The first choice's (first text block's) text, untouched; "" when the
  // reply holds none.
  std::optional<std::string> text = std::nullopt;
  // Why the reply could not be read.
  std::string error = {};
  bool ok() const { return text.has_value(); }
};

ChatReply decodeChatReply(ChatFormat format, std::string_view body);

}  // namespace mivela
