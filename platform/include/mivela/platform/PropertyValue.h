#pragma once
// A property-list value as kept by the defaults suite: bool, integer, real,
// string, data, date, array or dictionary, nested freely. An immutable value:
// copies share one heap block and may be used on any thread.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

class PropertyValue {
 public:
  using Data = std::vector<std::uint8_t>;
  using Date = std::chrono::system_clock::time_point;
  using Array = std::vector<PropertyValue>;
  using Dictionary = std::map<std::string, PropertyValue>;

  // The order of the alternatives below.
  enum class Type { boolean, integer, real, string, data, date, array, dictionary };

  PropertyValue() : PropertyValue(false) {}
  PropertyValue(bool value);
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  PropertyValue(T value) : PropertyValue(IntegerTag{}, static_cast<std::int64_t>(value)) {}
  PropertyValue(double value);
  PropertyValue(std::string value);
  PropertyValue(std::string_view value) : PropertyValue(std::string(value)) {}
  PropertyValue(const char* value) : PropertyValue(std::string(value)) {}
  PropertyValue(Data value);
  PropertyValue(Date value);
  PropertyValue(Array value);
  PropertyValue(Dictionary value);

  // An array of strings, the common case of list settings.
  static PropertyValue stringArray(const std::vector<std::string>& strings);

  Type type() const;

  // The value as the given type, or null when it holds another type. No
  // coercion happens here; the defaults suite's typed reads coerce.
  const bool* asBool() const;
  const std::int64_t* asInteger() const;
  const double* asReal() const;
  const std::string* asString() const;
  const Data* asData() const;
  const Date* asDate() const;
  const Array* asArray() const;
  const Dictionary* asDictionary() const;

  friend bool operator==(const PropertyValue& lhs, const PropertyValue& rhs);

 private:
  // The alternatives live on the heap: a variant held by value inside
  // std::optional trips GCC 12's maybe-uninitialized warning at -O2.
  struct Storage;
  struct IntegerTag {};
  PropertyValue(IntegerTag, std::int64_t value);

  std::shared_ptr<const Storage> storage_;
};

}  // namespace mivela
