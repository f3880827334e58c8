/*
 * Converts a chat completion between JSON and a list of choices, keeping just each choice's
 * message content.
 */
#include "mivela/core/OpenAIResponse.h"

#include "JSONFields.h"

namespace mivela {

using namespace json_fields;

JSONResult<OpenAIResponse> OpenAIResponse::decode(std::string_view json) {
  return decodeObject<OpenAIResponse>(json, [](const Json& object) {
    OpenAIResponse response;
    // An empty array still decodes, to no choices. One bad element throws out of the lambda, so a
    // partly filled list is not returned.
    for (const Json& choice : requiredArray(object, "choices")) {
      if (!choice.is_object()) throw JSONFieldError("Expected each element of \"choices\" to be an object.");
      const Json& message = requiredObject(choice, "message");
      response.choices.push_back(Choice{Choice::Message{requiredString(message, "content")}});
    }
    return response;
  });
}

JSONResult<std::string> OpenAIResponse::encode() const {
  Json list = Json::array();
  for (const Choice& choice : choices) list.push_back({{"message", {{"content", choice.message.content}}}});
  return dump(Json{{"choices", std::move(list)}});
}

}  // namespace mivela
