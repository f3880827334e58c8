#pragma once
// Lists of values inside "IN (...)": split into groups that stay well below
// SQLite's limit on bound variables, each group's placeholders padded with
// NULL up to a power of two so that the statement texts repeat and the
// statement cache reuses them (NULL never matches in an IN list). Pure.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "mivela/lexicon/DatabaseValue.h"

namespace mivela::sql_lists {

inline constexpr std::size_t kMaxListParameters = 512;

// Calls `body(placeholders, parameters)` once per group of `values` in
// order; `placeholders` is "?, ?, ..." for the group.
template <typename T, typename Body>
void forEachGroup(const std::vector<T>& values, Body&& body) {
  for (std::size_t start = 0; start < values.size(); start += kMaxListParameters) {
    const std::size_t end = std::min(values.size(), start + kMaxListParameters);
    std::size_t slots = 1;
    while (slots < end - start) slots *= 2;
    std::string placeholders;
    DatabaseParameters parameters;
    parameters.reserve(slots);
    for (std::size_t i = 0; i < slots; ++i) {
      placeholders += i == 0 ? "?" : ", ?";
      if (start + i < end) {
        parameters.emplace_back(values[start + i]);
      } else {
        parameters.emplace_back(DatabaseNull{});
      }
    }
    body(placeholders, parameters);
  }
}

// The texts as a JSON array of strings, for "json_each(?)": one statement
// for any number of values, read in order without the temporary index an
// IN list builds. Nothing when a text holds a control character, which the
// array would have to escape.
inline std::optional<std::string> jsonTextArray(const std::vector<std::string>& values) {
  std::string json = "[";
  for (const auto& value : values) {
    if (json.size() > 1) json += ',';
    json += '"';
    for (const char c : value) {
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c == '"' || c == '\\') json += '\\';
      json += c;
    }
    json += '"';
  }
  json += ']';
  return json;
}

// The values without repeats, in first-seen order.
template <typename T>
std::vector<T> distinct(const std::vector<T>& values) {
  std::vector<T> out;
  std::unordered_set<T> seen;
  for (const auto& value : values) {
    if (seen.insert(value).second) out.push_back(value);
  }
  return out;
}

}  // namespace mivela::sql_lists
