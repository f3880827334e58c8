/*
 * Holds one typed value in immutable storage behind a shared pointer. The constructors place their
 * argument in a variant, type() derives the kind from the variant's position, and the accessors
 * hand out a pointer to the content, or null when another kind is held. Arrays and dictionaries
 * hold further values, so comparison descends through them.
 */
#include "mivela/platform/PropertyValue.h"

#include <variant>

namespace mivela {

struct PropertyValue::Storage {
  // The order of the alternatives must match Type, because type() casts the variant's index
  // directly: reordering one without the other would mislabel values.
  std::variant<bool, std::int64_t, double, std::string, Data, Date, Array, Dictionary> value;
};

PropertyValue::PropertyValue(bool value) : storage_(std::make_shared<const Storage>(Storage{value})) {}
// The unnamed tag carries no data; it only selects this overload.
PropertyValue::PropertyValue(IntegerTag, std::int64_t value)
    : storage_(std::make_shared<const Storage>(Storage{value})) {}
PropertyValue::PropertyValue(double value) : storage_(std::make_shared<const Storage>(Storage{value})) {}
PropertyValue::PropertyValue(std::string value)
    : storage_(std::make_shared<const Storage>(Storage{std::move(value)})) {}
PropertyValue::PropertyValue(Data value) : storage_(std::make_shared<const Storage>(Storage{std::move(value)})) {}
PropertyValue::PropertyValue(Date value) : storage_(std::make_shared<const Storage>(Storage{value})) {}
PropertyValue::PropertyValue(Array value) : storage_(std::make_shared<const Storage>(Storage{std::move(value)})) {}
PropertyValue::PropertyValue(Dictionary value)
    : storage_(std::make_shared<const Storage>(Storage{std::move(value)})) {}

PropertyValue PropertyValue::stringArray(const std::vector<std::string>& strings) {
  Array array;
  array.reserve(strings.size());
  for (const auto& string : strings) array.emplace_back(string);
  return PropertyValue(std::move(array));
}

PropertyValue::Type PropertyValue::type() const { return static_cast<Type>(storage_->value.index()); }

// The pointer leads into the shared storage, so it is valid only while that storage lives.
const bool* PropertyValue::asBool() const { return std::get_if<bool>(&storage_->value); }
const std::int64_t* PropertyValue::asInteger() const { return std::get_if<std::int64_t>(&storage_->value); }
const double* PropertyValue::asReal() const { return std::get_if<double>(&storage_->value); }
const std::string* PropertyValue::asString() const { return std::get_if<std::string>(&storage_->value); }
const PropertyValue::Data* PropertyValue::asData() const { return std::get_if<Data>(&storage_->value); }
const PropertyValue::Date* PropertyValue::asDate() const { return std::get_if<Date>(&storage_->value); }
const PropertyValue::Array* PropertyValue::asArray() const { return std::get_if<Array>(&storage_->value); }
const PropertyValue::Dictionary* PropertyValue::asDictionary() const {
  return std::get_if<Dictionary>(&storage_->value);
}

// Shared storage counts as equal at once, so a NaN equals itself through the same storage but not
// a separately built NaN. Integer 1 and real 1.0 differ, being different alternatives.
bool operator==(const PropertyValue& lhs, const PropertyValue& rhs) {
  return lhs.storage_ == rhs.storage_ || lhs.storage_->value == rhs.storage_->value;
}

}  // namespace mivela
