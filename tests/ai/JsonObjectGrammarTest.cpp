/*
 * Pins the grammar text built from a list of object keys: a root rule naming the keys in order,
 * followed by the shared string and ws rules.
 */
#include "JsonObjectGrammar.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(JsonObjectGrammar, MatchesTheReferenceTextByteForByte) {
  const std::string expected =
      "root ::= \"{\" ws \"\\\"s1\\\"\" ws \":\" ws string ws \",\" ws \"\\\"s2\\\"\" ws \":\" ws string ws \",\" ws "
      "\"\\\"s3\\\"\" ws \":\" ws string ws \"}\"\n"
      "string ::= \"\\\"\" ( [^\"\\\\\\x00-\\x1f] | \"\\\\\" [\"\\\\/bfnrt] )* \"\\\"\"\n"
      "ws ::= [ \\t\\n]*";
  EXPECT_EQ(jsonObjectGrammar({"s1", "s2", "s3"}), expected);
}

TEST(JsonObjectGrammar, OneKeyHasNoCommaQuotesAreStrippedAndNoKeysGiveNoGrammar) {
  const auto single = jsonObjectGrammar({"s1"});
  ASSERT_TRUE(single);
  EXPECT_EQ(single->substr(0, single->find('\n')), R"(root ::= "{" ws "\"s1\"" ws ":" ws string ws "}")");
  // Both quotes are removed, not escaped: a"b" becomes ab, so a key cannot end its literal early
  // and break the root rule.
  const auto quoted = jsonObjectGrammar({"a\"b\""});
  ASSERT_TRUE(quoted);
  EXPECT_EQ(quoted->substr(0, quoted->find('\n')), R"(root ::= "{" ws "\"ab\"" ws ":" ws string ws "}")");
  EXPECT_FALSE(jsonObjectGrammar({}).has_value());
}

}  // namespace
}  // namespace mivela
