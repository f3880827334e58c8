/*
 * Writes chat requests and reads chat replies in two JSON formats, chat-completions and Anthropic
 * Messages. A caller maps its provider to a format once, builds the request with it and must pass
 * the same format when decoding the reply. Building can throw, whereas decoding reports a
 * malformed reply through the returned error text.
 */
#include "ChatFormat.h"

#include <nlohmann/json.hpp>

namespace mivela {

namespace {

using json = nlohmann::json;

constexpr int kAnthropicDefaultMaxTokens = 1024;

}  // namespace

ChatFormat chatFormat(AIProvider provider) {
  return provider == AIProvider::claude ? ChatFormat::anthropicMessages : ChatFormat::chatCompletions;
}

HttpRequest buildChatRequest(ChatFormat format, const AICustomConfig& config, const std::string& systemPrompt,
                             const std::string& userText, const ChatRequestOptions& options) {
  HttpRequest request{.method = "POST", .url = config.endpoint, .headers = {}, .body = {}, .timeout = options.timeout};
  json body;
  if (format == ChatFormat::anthropicMessages) {
    request.headers = {{"x-api-key", config.apiKey},
                       {"anthropic-version", "2023-06-01"},
                       {"Content-Type", "application/json"}};
    // json::array is spelled out because the library would read a bare brace list of pairs as an
    // object. The token limit is sent even when the caller set none, as this format demands one.
    body = {{"model", config.model},
            {"max_tokens", options.maxTokens.value_or(kAnthropicDefaultMaxTokens)},
            {"messages", json::array({{{"role", "user"}, {"content", userText}}})}};
    // The instruction is a top-level field here and is left out when empty; the other format sends
    // it as the first message, empty or not.
    if (!systemPrompt.empty()) body["system"] = systemPrompt;
  } else {
    request.headers = {{"Authorization", "Bearer " + config.apiKey}, {"Content-Type", "application/json"}};
    body = {{"model", config.model},
            {"messages", json::array({{{"role", "system"}, {"content", systemPrompt}},
                                      {{"role", "user"}, {"content", userText}}})}};
    if (options.maxTokens) body["max_tokens"] = *options.maxTokens;
    if (options.jsonObjectReply) body["response_format"] = {{"type", "json_object"}};
  }
  if (options.temperature) body["temperature"] = *options.temperature;
  // dump() is the step that throws when a string in the body is not valid UTF-8.
  request.body = body.dump();
  return request;
}

ChatReply decodeChatReply(ChatFormat format, std::string_view body) {
  const auto reply = json::parse(body, nullptr, false);
  const bool anthropic = format == ChatFormat::anthropicMessages;
  const char* list = anthropic ? "content" : "choices";
  // The checks run from the outside in, since looking up a missing key in a const object is
  // undefined in this library.
  if (reply.is_discarded() || !reply.is_object() || !reply.contains(list) || !reply[list].is_array()) {
    return {std::nullopt, "the reply has no list of choices"};
  }
  const auto& choices = reply[list];
  // An empty list counts as a successful reply with empty text, so callers that need text must
  // test for it.
  if (choices.empty()) return {std::string(), {}};
  // Every entry is checked although only the first is returned: one entry without text, such as a
  // content block of another type, fails the whole reply.
  for (const auto& choice : choices) {
    const bool valid = anthropic ? choice.is_object() && choice.contains("text") && choice["text"].is_string()
                                 : choice.is_object() && choice.contains("message") && choice["message"].is_object() &&
                                       choice["message"].contains("content") && choice["message"]["content"].is_string();
    if (!valid) return {std::nullopt, "a choice has no text content"};
  }
  return {anthropic ? choices[0]["text"].get<std::string>() : choices[0]["message"]["content"].get<std::string>(), {}};
}

}  // namespace mivela
