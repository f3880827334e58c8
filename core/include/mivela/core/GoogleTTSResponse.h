#pragma once
// The reply of Google's speech synthesis: the audio in Base64 under the
// required key "audioContent"; other keys are ignored. A plain value; any
// thread.

#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct GoogleTTSResponse {
  std::string audioContent = {};

  static JSONResult<GoogleTTSResponse> decode(std::string_view json);
  JSONResult<std::string> encode() const;

  friend bool operator==(const GoogleTTSResponse&, const GoogleTTSResponse&) = default;
};

}  // namespace mivela
