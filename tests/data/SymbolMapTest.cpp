#include "SymbolMap.h"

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
  EXPECT_EQ(map.size(), 2u);
  const auto json = nlohmann::json::parse(map.toJson());
  EXPECT_EQ(json, nlohmann::json::parse(R"({"猫": ["🐱"], "笑": ["😄", "😸"]})"));
}

}  // namespace
}  // namespace mivela::data
