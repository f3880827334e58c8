#pragma once
// The outcome of decoding or encoding one JSON value: the value, or a
// description of why it failed that is fit for a log line. A plain value;
// any thread.

#include <optional>
#include <string>
#include <utility>

namespace mivela {

template <typename T>
struct JSONResult {
  std::optional<T> value = std::nullopt;
  std::string error = {};  // empty when `value` is set

  static JSONResult success(T result) { return JSONResult{std::move(result), {}}; }
  static JSONResult failure(std::string why) { return JSONResult{std::nullopt, std::move(why)}; }

  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
};

}  // namespace mivela
