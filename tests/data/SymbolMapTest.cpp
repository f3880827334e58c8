/*
 * Checks how words gather their symbols and how the map is written as JSON: the order of adding is
 * kept, repeats and surplus symbols are dropped, and an optional filter passed to the constructor
 * decides which pairs get in.
 */
#include "SymbolMap.h"

#include "EmojiWords.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace mivela::data {
namespace {

TEST(SymbolMapTest, KeepsPreferenceOrderWithoutRepeatsUpToTheLimit) {
  SymbolMap map(2);
  map.add("笑", "😄");
  map.add("笑", "😸");
  map.add("笑", "😄");
  map.add("笑", "😂");  // beyond the limit
  map.add("smile", "🙂");  // not a candidate text
  map.add("猫", "🐱");
  // Counts words, not symbols: two words hold three symbols here.
  EXPECT_EQ(map.size(), 2u);
  const auto json = nlohmann::json::parse(map.toJson());
  EXPECT_EQ(json, nlohmann::json::parse(R"({"猫": ["🐱"], "笑": ["😄", "😸"]})"));
}

TEST(SymbolMapTest, OffersEmojiOnlyForWordsTheEmojiShows) {
  // The filter receives word and symbol, but this rule looks at the word alone.
  SymbolMap map(8, [](std::string_view word, std::string_view) { return offersEmoji(word); });
  // The whole word decides: 一 is refused, yet 第一 is kept.
  const std::vector<std::pair<const char*, const char*>> rows = {
      {"是", "🫡"}, {"一", "1️⃣"}, {"日", "☀️"}, {"这", "😢"}, {"我们", "👥"}, {"可以", "👌"},
      {"你好", "👋"}, {"苹果", "🍎"}, {"哈哈", "😄"}, {"猫", "🐈"}, {"吃", "🍔"}, {"第一", "🥇"}};
  for (const auto& [word, emoji] : rows) map.add(word, emoji);
  EXPECT_EQ(nlohmann::json::parse(map.toJson()),
            nlohmann::json::parse(R"({"你好": ["👋"], "苹果": ["🍎"], "哈哈": ["😄"], "猫": ["🐈"], "吃": ["🍔"],
                                      "第一": ["🥇"]})"));
}

TEST(SymbolMapTest, PictographsAmongTheSymbolsFollowTheEmojiRule) {
  SymbolMap map(8, offersSymbol);
  map.add("这", "🫹");  // a pictograph for a function word
  map.add("和", "&");
  map.add("所以", "∴");
  map.add("死", "🪾");
  EXPECT_EQ(nlohmann::json::parse(map.toJson()), nlohmann::json::parse(R"({"和": ["&"], "所以": ["∴"], "死": ["🪾"]})"));
}

}  // namespace
}  // namespace mivela::data
