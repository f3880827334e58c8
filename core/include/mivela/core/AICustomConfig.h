#pragma once
// One chat-completion configuration: endpoint, key, model, system prompt and
// how many alternative results to ask for. Stored as JSON by AIConfigStorage
// with its key left empty (the key lives in the credential store). A plain
// value; any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct AICustomConfig {
  std::string endpoint = {};      // full URL, or the marker "appleai"
  std::string apiKey = {};        // as the user entered it; never in stored JSON
  std::string model = {};
  std::string systemPrompt = {};  // the role instruction sent as the system message
  std::int64_t outputCount = 3;   // clamped to 1...10 by the chat client

  // From a JSON object with the keys "endpoint", "apiKey", "model",
  // "systemPrompt" and "outputCount". A missing or null key takes the value
  // above; a key of the wrong JSON type, or text that is not a JSON object,
  // fails the whole decoding.
  static JSONResult<AICustomConfig> decode(std::string_view json);
  // All five keys. Fails only for text that is not valid UTF-8.
  JSONResult<std::string> encode() const;

  friend bool operator==(const AICustomConfig&, const AICustomConfig&) = default;
};

}  // namespace mivela
