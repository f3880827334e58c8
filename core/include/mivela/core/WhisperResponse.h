#pragma once
// The reply of the OpenAI-style transcription endpoints: one required text
// "text"; other keys are ignored. A plain value; any thread.

#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct WhisperResponse {
  std::string text = {};

  static JSONResult<WhisperResponse> decode(std::string_view json);
  JSONResult<std::string> encode() const;

  friend bool operator==(const WhisperResponse&, const WhisperResponse&) = default;
};

}  // namespace mivela
