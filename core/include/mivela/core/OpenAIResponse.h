#pragma once
// The reply of a chat-completion request: the choices with their message
// text. Other keys are ignored; every key below is required. A plain value;
// any thread.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct OpenAIResponse {
  struct Choice {
    struct Message {
      std::string content = {};  // "content"
      friend bool operator==(const Message&, const Message&) = default;
    };
    Message message = {};  // "message"
    friend bool operator==(const Choice&, const Choice&) = default;
  };

  std::vector<Choice> choices = {};  // "choices"

  static JSONResult<OpenAIResponse> decode(std::string_view json);
  JSONResult<std::string> encode() const;

  friend bool operator==(const OpenAIResponse&, const OpenAIResponse&) = default;
};

}  // namespace mivela
