#pragma once
// Builds the engine's emoji and symbol resources ("emoji_map.json",
// "symbols_map.json"): a JSON object from a Chinese candidate text to the
// emoji or symbols offered with it, in order of preference. Single-threaded.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela::data {

class SymbolMap {
 public:
  // `accepts` (word, symbol): whether the word may have the symbol; null:
  // every Han word may have any.
  explicit SymbolMap(std::size_t maxPerWord,
                     std::function<bool(std::string_view, std::string_view)> accepts = nullptr)
      : maxPerWord_(maxPerWord), accepts_(std::move(accepts)) {}

  // Offers `symbol` for `word` after the symbols added before it. Words that
  // are not Han text or not accepted, repeats and symbols beyond the limit
  // are ignored.
  void add(std::string_view word, std::string_view symbol);

  std::size_t size() const { return map_.size(); }
  // The JSON document, keys in code order, UTF-8 without escapes.
  std::string toJson() const;

 private:
  std::size_t maxPerWord_;
  std::function<bool(std::string_view, std::string_view)> accepts_;
  std::map<std::string, std::vector<std::string>> map_;
};

}  // namespace mivela::data
