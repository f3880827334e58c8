#pragma once
// Values that travel between the lexicon code and SQLite: statement
// parameters and the columns of result rows. Plain values, safe to copy
// between threads.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mivela {

struct DatabaseNull {
  friend bool operator==(DatabaseNull, DatabaseNull) = default;
};

using DatabaseBlob = std::vector<std::uint8_t>;

// One SQLite value. As a parameter, text, integers, reals and null are bound;
// a blob is never bound (its placeholder stays NULL). Every integer type
// widens to 64 bits; a Boolean does not compile, so no flag is silently bound
// as a number or as NULL.
class DatabaseValue {
 public:
  using Storage = std::variant<DatabaseNull, std::int64_t, double, std::string, DatabaseBlob>;

  DatabaseValue() = default;
  DatabaseValue(DatabaseNull) {}
  DatabaseValue(std::nullptr_t) {}
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  DatabaseValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
  template <std::floating_point T>
  DatabaseValue(T value) : storage_(static_cast<double>(value)) {}
  DatabaseValue(bool) = delete;
  DatabaseValue(std::string value) : storage_(std::move(value)) {}
  DatabaseValue(std::string_view value) : storage_(std::string(value)) {}
  DatabaseValue(const char* value) : storage_(std::string(value)) {}
  DatabaseValue(DatabaseBlob value) : storage_(std::move(value)) {}

  bool isNull() const { return std::holds_alternative<DatabaseNull>(storage_); }
  // Each accessor answers only for a value stored as exactly that kind.
  std::optional<std::int64_t> integer() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
  }
  std::optional<double> real() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
  }
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  const DatabaseBlob* blob() const { return std::get_if<DatabaseBlob>(&storage_); }

  const Storage& storage() const { return storage_; }

  friend bool operator==(const DatabaseValue&, const DatabaseValue&) = default;

 private:
  Storage storage_;
};

using DatabaseParameters = std::vector<DatabaseValue>;

// One result row: column name to value, in column order. When two columns
// share a name the later one's value is kept (at the earlier position).
class DatabaseRow {
 public:
  void set(std::string name, DatabaseValue value) {
    for (auto& column : columns_) {
      if (column.first == name) {
        column.second = std::move(value);
        return;
      }
    }
    columns_.emplace_back(std::move(name), std::move(value));
  }
  void reserve(std::size_t count) { columns_.reserve(count); }

  // Null when the row has no such column.
  const DatabaseValue* find(std::string_view name) const {
    for (const auto& column : columns_) {
      if (column.first == name) return &column.second;
    }
    return nullptr;
  }
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  std::size_t size() const { return columns_.size(); }
  const std::vector<std::pair<std::string, DatabaseValue>>& columns() const { return columns_; }

  // Typed reads: present only when the column exists with exactly that kind.
  std::optional<std::int64_t> integer(std::string_view name) const {
    const auto* value = find(name);
    return value ? value->integer() : std::nullopt;
  }
  std::optional<double> real(std::string_view name) const {
    const auto* value = find(name);
    return value ? value->real() : std::nullopt;
  }
  std::optional<std::string> text(std::string_view name) const {
    const auto* value = find(name);
    if (const auto* text = value ? value->text() : nullptr) return *text;
    return std::nullopt;
  }
  const DatabaseBlob* blob(std::string_view name) const {
    const auto* value = find(name);
    return value ? value->blob() : nullptr;
  }

 private:
  std::vector<std::pair<std::string, DatabaseValue>> columns_;
};

}  // namespace mivela
