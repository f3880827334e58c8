/*
 * Checks the text form of UUID and the JSON list coding of RoleTemplate and PresetDefinition. A
 * template's id travels through the UUID parser, so a malformed id fails the list just as a
 * missing key does. Lists are all or nothing: one bad element rejects everything, while the keys
 * inside a template's config may be left out.
 */
#include "mivela/core/RoleTemplate.h"

#include <gtest/gtest.h>

#include <set>

#include "PresetDefinition.h"

namespace mivela {
namespace {

TEST(UUIDTest, ReadsCanonicalTextInEitherCaseAndWritesUpperCase) {
  const auto id = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(UUID::fromString(id->uuidString()), id);
  // The last text has braces at both ends but still 36 characters with hyphens in the right
  // places, so checking length and hyphens alone would let it through.
  for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "E621E1F8+C36C-495A-93FC-0C247A3E6E5F",
                          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5}"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UUID::fromString(bad));
  }

  std::set<std::string> made;
  for (int i = 0; i < 100; ++i) {
    const std::string text = UUID::random().uuidString();
    // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen
    // come before it. Index 19 is the first digit of the fourth group, where the variant bits 10
    // allow only 8, 9, A or B.
    EXPECT_EQ(text[14], '4') << "version 4";
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << "RFC 4122 variant";
    made.insert(text);
  }
  // The set drops duplicates, so a repeated id would leave fewer than 100 entries.
  EXPECT_EQ(made.size(), 100u);
}

TEST(RoleTemplateTest, ListCodingRequiresEveryKeyOfEveryTemplate) {
  // The second template has a default config, so empty members must survive the round trip too.
  const std::vector<RoleTemplate> templates = {
      {*UUID::fromString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), "润色",
       AICustomConfig{.endpoint = "https://api.deepseek.com/chat/completions",
                      .apiKey = "",
                      .model = "deepseek-chat",
                      .systemPrompt = "改写",
                      .outputCount = 2}},
      {UUID::random(), "Empty", AICustomConfig{}}};
  const auto encoded = RoleTemplate::encodeList(templates);
  ASSERT_TRUE(encoded) << encoded.error;
  EXPECT_NE(encoded.value->find(R"("id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"), std::string::npos);
  const auto decoded = RoleTemplate::decodeList(*encoded.value);
  ASSERT_TRUE(decoded) << decoded.error;
  EXPECT_EQ(*decoded.value, templates);

  // The configuration's own keys are optional, as in the stored config.
  const auto partial = RoleTemplate::decodeList(
      R"([{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","name":"n","config":{"model":"m"}}])");
  ASSERT_TRUE(partial) << partial.error;
  // The missing outputCount is read as 3, and the other absent keys leave their members at the
  // defaults.
  EXPECT_EQ(partial.value->at(0).config, (AICustomConfig{.model = "m", .outputCount = 3}));

  // Optional does not mean loosely typed: outputCount as the text "3" fails. In the last entry a
  // valid template is followed by 7, and the good one is not rescued.
  const char* broken[] = {
      R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","config":{}})",  // not an array
      R"([{"name":"n","config":{}}])",
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","config":{}}])",
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n"}])",
      R"([{"id":"not-a-uuid","name":"n","config":{}}])",
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","config":{"outputCount":"3"}}])",
      R"([{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"n","config":{}}, 7])",
  };
  for (const char* json : broken) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(RoleTemplate::decodeList(json));
  }
}

// An unknown key is ignored, but a number as id is not turned into text, and a lone object is not
// taken as a list of one.
TEST(PresetDefinitionTest, EveryElementNeedsItsThreeTexts) {
  const auto presets = PresetDefinition::decodeList(R"([{"id":"a","nameKey":"N","promptKey":"P","extra":1}])");
  ASSERT_TRUE(presets) << presets.error;
  EXPECT_EQ(*presets.value, (std::vector<PresetDefinition>{{"a", "N", "P"}}));
  EXPECT_FALSE(PresetDefinition::decodeList(R"([{"id":"a","nameKey":"N"}])"));
  EXPECT_FALSE(PresetDefinition::decodeList(R"([{"id":1,"nameKey":"N","promptKey":"P"}])"));
  EXPECT_FALSE(PresetDefinition::decodeList(R"({"id":"a","nameKey":"N","promptKey":"P"})"));
}

}  // namespace
}  // namespace mivela
