#pragma once
// The reply of Baidu's OAuth token exchange for speech synthesis. The token
// and its lifetime are required, so a reply that carries only "error" and
// "error_description" does not decode. A plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct BaiduTTSTokenResponse {
  std::string access_token = {};
  std::int64_t expires_in = 0;  // seconds
  std::optional<std::string> error = std::nullopt;
  std::optional<std::string> error_description = std::nullopt;

  static JSONResult<BaiduTTSTokenResponse> decode(std::string_view json);
  // Absent optionals are omitted.
  JSONResult<std::string> encode() const;

  friend bool operator==(const BaiduTTSTokenResponse&, const BaiduTTSTokenResponse&) = default;
};

}  // namespace mivela
