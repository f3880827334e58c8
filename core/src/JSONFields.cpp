/*
 * Turns parsed JSON into typed C++ values and writes JSON back as text. The readers look a key up
 * through member, which folds absent and null into a null pointer; the optional ones then check
 * the type, and the required scalar ones build on them and reject an empty result. Errors travel
 * as JSONFieldError until decodeObject makes them a failure result, so code calling a reader
 * outside it must catch them itself.
 */
#include "JSONFields.h"

#include <cmath>
#include <limits>

namespace mivela::json_fields {
namespace {

[[noreturn]] void typeMismatch(std::string_view key, std::string_view expected, const Json& found) {
  throw JSONFieldError("Expected " + std::string(expected) + " for key \"" + std::string(key) + "\" but found " +
                       found.type_name() + ".");
}

[[noreturn]] void missing(std::string_view key) {
  throw JSONFieldError("No value associated with key \"" + std::string(key) + "\".");
}

}  // namespace

std::optional<std::int64_t> wholeNumber(const Json& value) {
  // The library reports an unsigned number as an integer as well. The second test keeps values
  // above 2^63 - 1 out of this signed conversion, where they would come out negative.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<std::uint64_t>();
    if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(unsignedValue);
    }
    return std::nullopt;
  }
  if (value.is_number_float()) {
    // Accepts 3.0 as 3 and refuses 3.5. The range check must precede the cast, since casting a
    // double that does not fit is undefined behaviour.
    const double real = value.get<double>();
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (std::isfinite(real) && std::trunc(real) == real && real >= -9223372036854775808.0 &&
        real < 9223372036854775808.0) {
      return static_cast<std::int64_t>(real);
    }
  }
  return std::nullopt;
}

// The pointer returned leads into `object`, so it is valid only while that object lives and is not
// changed.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

Json parseObject(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value, which is tested before the type
  // so that it gets its own message.
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) throw JSONFieldError("The data is not valid JSON.");
  if (!parsed.is_object()) {
    throw JSONFieldError(std::string("Expected a JSON object but found ") + parsed.type_name() + ".");
  }
  return parsed;
}

std::optional<std::string> optionalString(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) typeMismatch(key, "a string", *value);
  return value->get<std::string>();
}

std::optional<bool> optionalBool(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) typeMismatch(key, "a Boolean", *value);
  return value->get<bool>();
}

std::optional<std::int64_t> optionalInteger(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  auto number = wholeNumber(*value);
  if (!number) typeMismatch(key, "a 64-bit integer", *value);
  return number;
}

std::optional<double> optionalNumber(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) typeMismatch(key, "a number", *value);
  // Integers are accepted too: 2 reads as 2.0, and magnitudes beyond 2^53 may be rounded.
  return value->get<double>();
}

std::string requiredString(const Json& object, std::string_view key) {
  auto value = optionalString(object, key);
  if (!value) missing(key);
  return *value;
}

std::int64_t requiredInteger(const Json& object, std::string_view key) {
  auto value = optionalInteger(object, key);
  if (!value) missing(key);
  return *value;
}

// Returns a reference into `object`. Under decodeObject the parsed document is a temporary, so the
// decoding function must copy what it keeps.
const Json& requiredArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) missing(key);
  if (!value->is_array()) typeMismatch(key, "an array", *value);
  return *value;
}

const Json& requiredObject(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) missing(key);
  if (!value->is_object()) typeMismatch(key, "an object", *value);
  return *value;
}

JSONResult<std::string> dump(const Json& object) {
  try {
    return JSONResult<std::string>::success(object.dump());
  } catch (const nlohmann::json::exception& error) {
    return JSONResult<std::string>::failure(std::string("The value could not be written as JSON: ") + error.what());
  }
}

}  // namespace mivela::json_fields
