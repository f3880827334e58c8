#pragma once
// Strict decoding of model replies with nlohmann-json, as a standard decoder
// of typed records does it: a required key missing or null, or a value of the
// wrong JSON type anywhere, fails the whole reply. Internal to the AI library.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mivela/ai/PassageExplainer.h"

namespace mivela::reply_decoding {

using json = nlohmann::json;

// Thrown inside the decoders only; a standard decoder's type mismatch.
struct DecodeFailure {};

inline std::string text(const json& value) {
  if (!value.is_string()) throw DecodeFailure{};
  return value.get<std::string>();
}

inline std::int64_t integer(const json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
      throw DecodeFailure{};
    }
    return value.get<std::int64_t>();
  }
  // A JSON number written with a fraction decodes as an integer only when it is one.
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (std::trunc(number) == number && std::abs(number) < 9.2e18) return static_cast<std::int64_t>(number);
  }
  throw DecodeFailure{};
}

inline const json* member(const json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

inline const json& required(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) throw DecodeFailure{};
  return *value;
}

inline std::optional<std::string> optionalText(const json& object, const char* key) {
  const json* value = member(object, key);
  return value == nullptr ? std::nullopt : std::optional(text(*value));
}

template <typename Decode>
auto optionalList(const json& object, const char* key, Decode decode)
    -> std::optional<std::vector<decltype(decode(std::declval<const json&>()))>> {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_array()) throw DecodeFailure{};
  std::vector<decltype(decode(std::declval<const json&>()))> items;
  for (const auto& item : *value) items.push_back(decode(item));
  return items;
}

inline void requireObject(const json& value) {
  if (!value.is_object()) throw DecodeFailure{};
}

inline PassageExplainer::ReplyChunk decodeChunk(const json& value) {
  requireObject(value);
  return {text(required(value, "text")), optionalText(value, "role"), optionalText(value, "note")};
}

}  // namespace mivela::reply_decoding
