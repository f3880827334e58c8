#pragma once
// Field readers and writers shared by the JSON coding of the configuration
// values and provider replies. Readers treat an absent member and a JSON null
// alike (as the platform's decoders do) and throw JSONFieldError, naming the
// key, when a present member has the wrong type. Internal to mivela_core.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela::json_fields {

using Json = nlohmann::json;

struct JSONFieldError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The member, or null when it is absent or JSON null.
const Json* member(const Json& object, std::string_view key);

// The value as a 64-bit integer: a JSON integer in range, or a real without a
// fraction in range; else nothing.
std::optional<std::int64_t> wholeNumber(const Json& value);

// Parses `text` as one JSON object; throws JSONFieldError when it is not JSON
// or not an object.
Json parseObject(std::string_view text);

// Present members of another type throw.
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
// A whole number: a JSON integer, or a real without a fraction in range.
std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key);
std::optional<double> optionalNumber(const Json& object, std::string_view key);

// Absent members throw as well.
std::string requiredString(const Json& object, std::string_view key);
std::int64_t requiredInteger(const Json& object, std::string_view key);
const Json& requiredArray(const Json& object, std::string_view key);
const Json& requiredObject(const Json& object, std::string_view key);

// The object as compact UTF-8 JSON; a failure (a text that is not valid
// UTF-8) is described.
JSONResult<std::string> dump(const Json& object);

// Runs `decodeBody(object)` on the parsed object and turns any JSON error into
// a failure result.
template <typename T, typename F>
JSONResult<T> decodeObject(std::string_view text, F decodeBody) {
  try {
    return JSONResult<T>::success(decodeBody(parseObject(text)));
  } catch (const JSONFieldError& error) {
    return JSONResult<T>::failure(error.what());
  } catch (const nlohmann::json::exception& error) {
    return JSONResult<T>::failure(std::string("The data is not valid JSON: ") + error.what());
  }
}

}  // namespace mivela::json_fields
