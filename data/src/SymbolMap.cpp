/*
 * Collects symbols per word in a sorted map, where earlier additions take the limited places, and
 * prints it as JSON.
 */
#include "SymbolMap.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "TextUtil.h"

namespace mivela::data {

void SymbolMap::add(std::string_view word, std::string_view symbol) {
  if (!isHanText(word) || symbol.empty() || (accepts_ && !accepts_(word, symbol))) return;
  auto& list = map_[std::string(word)];
  if (list.size() >= maxPerWord_ || std::find(list.begin(), list.end(), symbol) != list.end()) return;
  list.emplace_back(symbol);
}

std::string SymbolMap::toJson() const {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [word, symbols] : map_) document[word] = symbols;
  // The false leaves non-ASCII text unescaped; dump throws on invalid UTF-8.
  return document.dump(1, ' ', false) + "\n";
}

}  // namespace mivela::data
