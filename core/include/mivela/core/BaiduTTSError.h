#pragma once
// The error reply of Baidu's speech synthesis: a number, a message and an
// optional serial number. A plain value; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct BaiduTTSError {
  std::int64_t err_no = 0;
  std::string err_msg = {};
  std::optional<std::string> sn = std::nullopt;

  static JSONResult<BaiduTTSError> decode(std::string_view json);
  // "sn" only when present.
  JSONResult<std::string> encode() const;

  friend bool operator==(const BaiduTTSError&, const BaiduTTSError&) = default;
};

}  // namespace mivela
