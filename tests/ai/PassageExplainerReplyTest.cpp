// The reply side of sentence study: reasoning and prose cut away, strict
// decoding, and the mapping of real JSON replies onto a passage (chunk
// locating, list cleaning, layers, terms, roles).

#include "mivela/ai/PassageExplainer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mivela {
namespace {

using json = nlohmann::json;
using Role = PassageAnalysis::Role;
using Chunk = PassageAnalysis::Chunk;

// Closed think blocks are cut first, then the text from the first "{" to the last "}" is kept.
// That second step also removes an unclosed think tag and any prose around the object. Without
// such a pair, or with the braces in the wrong order, the text left after the first step comes
// back as it is, blanks included.
TEST(PassageExplainerExtract, KeepsTheObjectAndDropsReasoningBlocks) {
  const struct {
    const char* reply;
    const char* expected;
  } cases[] = {
      {R"(<think>plan</think>{"a":1})", R"({"a":1})"},
      {"<think>one</think> so <think>two</think>\n{\"a\":1}", R"({"a":1})"},
      // The first pass cuts from the outer opening to the inner closing; the
      // rest of the outer block stays.
      {"<think>1<think>2</think>3</think>", "3</think>"},
      {R"(<think>1<think>2</think>3</think>{"a":1})", R"({"a":1})"},
      {R"(<think>unclosed {"a":1} tail)", R"({"a":1})"},
      {"<think>unclosed", "<think>unclosed"},
      {R"(Here it is: {"a":{"b":2},"c":3} Hope it helps.)", R"({"a":{"b":2},"c":3})"},
      {"<think>x</think>\n plain text \n", "\n plain text \n"},
      {"} before {", "} before {"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PassageExplainer::extractJSON(c.reply), c.expected) << c.reply;
}

// Top-level fields may be absent or null, and unknown ones are ignored. Inside an item some fields
// are required: a chunk needs its text and a term its meaning. A level may be written 2.0 because
// that is a whole number, but 1.5 and "1" are refused. One such error gives no result at all, not
// a reply with a gap.
TEST(PassageExplainerDecode, OneMistypedFieldLosesTheWholeReply) {
  const auto decoded = PassageExplainer::decodeReply(
      R"(<think>x</think>{"meaning":"m","chunks":[{"text":"a"}],"structure":[{"label":"l","text":"t","level":2.0}],)"
      R"("terms":null,"extra":[1]})");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->meaning, "m");
  EXPECT_EQ(decoded->chunks, (std::vector<PassageExplainer::ReplyChunk>{{"a", std::nullopt, std::nullopt}}));
  EXPECT_EQ(decoded->structure->front().level, 2);
  EXPECT_FALSE(decoded->terms);
  EXPECT_FALSE(decoded->skeleton);

  for (const char* reply : {
           R"({"terms":[{"term":"case"}]})",
           R"({"structure":[{"label":"l","text":"t","level":"1"}]})",
           R"({"structure":[{"label":"l","text":"t","level":1.5}]})",
           R"({"chunks":[{"role":"subject"}]})",
           R"({"chunks":[{"text":null}]})",
           R"({"readingPath":["a",2]})",
           R"({"meaning":["m"]})",
           R"({"pitfalls":"one"})",
           R"(["meaning"])",
           "no json at all",
           R"({"meaning":"m")",
       }) {
    EXPECT_FALSE(PassageExplainer::decodeReply(reply)) << reply;
  }
}

// The text is the passage's own wording and the span counts UTF-16 units from the start of the
// passage.
Chunk located(const char* text, std::int64_t start, std::int64_t length, Role role = Role::other, const char* note = "") {
  return {text, role, note, TextSpan{start, length}};
}

// Fills in a meaning unless the case sets its own, because a reply with too little content is
// refused before the field under test could show. The code fence sends these cases through the
// extraction step as well.
std::string reply(json fields) {
  if (!fields.contains("meaning")) fields["meaning"] = "意思";
  return "```json\n" + fields.dump() + "\n```";
}

json chunks(const std::vector<std::string>& texts) {
  json list = json::array();
  for (const auto& text : texts) list.push_back({{"text", text}, {"role", "subject"}, {"note", ""}});
  return list;
}

TEST(PassageExplainerMap, RealRepliesOntoTheirPassages) {
  const std::string cases = "In many cases, the results remain uncertain.";
  std::string letters;
  std::vector<std::string> twenty;
  // Letters and spaces alternate, so letter number i stands at offset 2 * i, which the expected
  // spans below use.
  for (char c = 'a'; c < 'a' + 20; ++c) {
    letters += std::string(1, c) + " ";
    twenty.emplace_back(1, c);
  }
  std::vector<Chunk> sixteen;
  // Twenty chunks are offered and all can be found, but the result stops at 16.
  for (std::int64_t i = 0; i < 16; ++i) sixteen.push_back(located(twenty[i].c_str(), 2 * i, 1, Role::subject));
  const std::string terms = "Each case of rare disease in the field was examined.";

  // An empty expected value means that the whole reply must be refused.
  struct Case {
    const char* name;
    std::string reply;
    std::string passage;
    std::optional<PassageAnalysis> expected;
  };
  // Chunks are searched from a cursor behind the last hit: "the cat saw" ends at 11, so "the cat"
  // is dropped and "the dog" is found at 12. The list survives when half of its chunks are found
  // (2 of 4) but not at 1 of 3. List items lose their markers, then blanks and repeats go, and the
  // cap of 5 counts what is left, so "epsilon" is the fifth and "zeta" falls off. Levels 7, -1 and
  // missing become 2, 0 and 0. A layer goes only when label and text are both blank.
  const std::vector<Case> table = {
      {"empty fields only",
       json{{"meaning", ""}, {"skeleton", ""}, {"chunks", json::array()}, {"readingPath", json::array()},
            {"pitfalls", json::array()}, {"paraphrase", ""}, {"structure", json::array()}, {"terms", json::array()},
            {"memoryTips", json::array()}, {"examPoints", json::array()}}
           .dump(),
       cases, std::nullopt},
      {"skeleton and paraphrase only",
       json{{"skeleton", "results remain uncertain"}, {"paraphrase", "Often the results are unsure."},
            {"readingPath", {"read"}}}
           .dump(),
       cases, std::nullopt},
      {"other case and spacing take the passage's wording",
       reply({{"meaning", "  在很多情况下\n"},
              {"skeleton", " the results remain uncertain "},
              {"chunks", {{{"text", " IN  many Cases "}, {"role", " Adverbial"}, {"note", " 状语 "}},
                          {{"text", "the results"}, {"role", "subject"}}}}}),
       cases,
       PassageAnalysis{.meaning = "在很多情况下",
                       .skeleton = "the results remain uncertain",
                       .chunks = {located("In many cases", 0, 13, Role::adverbial, "状语"),
                                  located("the results", 15, 11, Role::subject)}}},
      {"a trailing comma stays outside the span",
       reply({{"chunks", {{{"text", "In many cases,"}, {"role", "adverbial"}, {"note", "n"}}}}}), cases,
       PassageAnalysis{.meaning = "意思", .chunks = {located("In many cases", 0, 13, Role::adverbial, "n")}}},
      {"a chunk only before the cursor is dropped and the cursor stays",
       reply({{"chunks", chunks({"the cat saw", "the cat", "the dog"})}}), "the cat saw the dog",
       PassageAnalysis{.meaning = "意思",
                       .chunks = {located("the cat saw", 0, 11, Role::subject), located("the dog", 12, 7, Role::subject)}}},
      {"1 of 3 found: no chunks", reply({{"chunks", chunks({"the results", "zebra", "lion"})}}), cases,
       PassageAnalysis{.meaning = "意思"}},
      {"2 of 4 found: two", reply({{"chunks", chunks({"zebra", "many cases", "lion", "uncertain"})}}), cases,
       PassageAnalysis{.meaning = "意思",
                       .chunks = {located("many cases", 3, 10, Role::subject), located("uncertain", 34, 9, Role::subject)}}},
      {"20 found: 16", reply({{"chunks", chunks(twenty)}}), letters, PassageAnalysis{.meaning = "意思", .chunks = sixteen}},
      {"an emoji before a chunk moves its start by 2", reply({{"chunks", chunks({"hello"})}}), "😀 Hello world",
       PassageAnalysis{.meaning = "意思", .chunks = {located("Hello", 3, 5, Role::subject)}}},
      {"list markers, marker-only items, duplicates and the cap",
       reply({{"readingPath", {"1. alpha", "1）beta", "① gamma", "- delta", "• alpha", "2.", "  ", "epsilon", "zeta"}},
              {"pitfalls", {"· one", "one", "two"}},
              {"memoryTips", {"tip"}},
              {"examPoints", {"10、point"}}}),
       cases,
       PassageAnalysis{.meaning = "意思",
                       .readingPath = {"alpha", "beta", "gamma", "delta", "epsilon"},
                       .pitfalls = {"one", "two"},
                       .memoryTips = {"tip"},
                       .examPoints = {"point"}}},
      {"levels clamped, blank layers dropped",
       reply({{"structure",
               {{{"label", "主句"}, {"text", " a "}, {"level", 7}},
                {{"label", "从句"}, {"text", "b"}, {"level", -1}},
                {{"label", " \n"}, {"text", "\u3000"}, {"level", 1}},
                {{"label", ""}, {"text", "c"}}}}}),
       cases,
       PassageAnalysis{.meaning = "意思", .structure = {{"主句", "a", 2}, {"从句", "b", 0}, {"", "c", 0}}}},
      {"terms by stem, phrase, substring and once per letter case",
       reply({{"meaning", ""},
              {"terms",
               {{{"term", "cases"}, {"meaning", " 病例 "}},
                {{"term", "in the  field"}, {"meaning", "在该领域"}},
                {{"term", "of"}, {"meaning", "的"}},
                {{"term", "up"}, {"meaning", "向上"}},
                {{"term", "zebras"}, {"meaning", "斑马"}},
                {{"term", "Rare"}, {"meaning", "罕见的"}},
                {{"term", "rare"}, {"meaning", "稀有"}},
                {{"term", "  "}, {"meaning", "空"}}}}}),
       terms,
       PassageAnalysis{.terms = {{"cases", "病例"}, {"in the  field", "在该领域"}, {"of", "的"}, {"Rare", "罕见的"}}}},
      {"a term without meaning loses the reply", reply({{"terms", {{{"term", "case"}}}}}), terms, std::nullopt},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    const auto analysis = PassageExplainer::mapReply(c.reply, c.passage);
    // Stops the test at the first wrong outcome, as the comparisons below need both values.
    ASSERT_EQ(analysis.has_value(), c.expected.has_value());
    if (!analysis) continue;
    // The fields are compared one by one so that a failure names the field. The full comparison at
    // the end also covers those not listed here, such as paraphrase and memoryTips.
    EXPECT_EQ(analysis->meaning, c.expected->meaning);
    EXPECT_EQ(analysis->skeleton, c.expected->skeleton);
    EXPECT_EQ(analysis->chunks, c.expected->chunks);
    EXPECT_EQ(analysis->readingPath, c.expected->readingPath);
    EXPECT_EQ(analysis->pitfalls, c.expected->pitfalls);
    EXPECT_EQ(analysis->structure, c.expected->structure);
    EXPECT_EQ(analysis->terms, c.expected->terms);
    EXPECT_EQ(*analysis, *c.expected);
  }

  // Eleven layers, one above the limit. The mapping must cap the list itself, whatever the grammar
  // already allowed, and it keeps the first ten, l0 to l9.
  json eleven = json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back({{"label", "l" + std::to_string(i)}, {"text", "t"}, {"level", 1}});
  const auto layered = PassageExplainer::mapReply(reply({{"structure", eleven}}), cases);
  ASSERT_TRUE(layered);
  ASSERT_EQ(layered->structure.size(), 10u);
  EXPECT_EQ(layered->structure.back().label, "l9");
}

// Matching ignores case, accents and full-width forms, but the result takes the passage's wording
// and not the model's. The opening quote is unit 0, so "Café au lait" covers 12 units from 1.
// "said ＡＮＮ" starts at 16 and leaves out the dash behind it. "!!" has no letters to look for and
// is dropped; three of four found keeps the rest.
TEST(PassageExplainerMap, LocatingFoldsDiacriticsAndWidthAndNeverCrossesPunctuationAtTheEnds) {
  const std::string passage = "«Café au lait», said ＡＮＮ — twice!";
  const auto chunks = PassageExplainer::locateChunks(
      {{"cafe AU lait", Role::object, "", std::nullopt}, {"!!", Role::other, "", std::nullopt},
       {"said ann", Role::predicate, "", std::nullopt}, {"twice", Role::adverbial, "", std::nullopt}},
      passage);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], (Chunk{"Café au lait", Role::object, "", TextSpan{1, 12}}));
  EXPECT_EQ(chunks[1], (Chunk{"said ＡＮＮ", Role::predicate, "", TextSpan{16, 8}}));
  EXPECT_EQ(chunks[2], (Chunk{"twice", Role::adverbial, "", TextSpan{27, 5}}));
}

// The model's wording is matched by the words it contains, so the order of the tests matters.
// "object complement" must be seen as a complement before object is tried, and 非谓语动词 must be
// caught before the 谓语 inside it. What matches nothing, including an empty string, becomes other.
TEST(PassageExplainerMap, ParseRoleToleratesModelWording) {
  const struct {
    const char* raw;
    Role role;
  } cases[] = {
      {" Subject", Role::subject},
      {"adverbial clause", Role::adverbial},
      {"relative clause", Role::attributive},
      {"object complement", Role::complement},
      {"非谓语动词", Role::other},
      {"谓语动词", Role::predicate},
      {"定语从句", Role::attributive},
      {"插入语", Role::parenthetical},
      {"conjunction", Role::connector},
      {"CONNECTOR\n", Role::connector},
      {"", Role::other},
      {"something", Role::other},
  };
  for (const auto& c : cases) EXPECT_EQ(PassageExplainer::parseRole(c.raw), c.role) << c.raw;

  // This lookup is strict where parseRole is tolerant: a capital letter or a leading space gives
  // no role, and it does not fall back to other.
  EXPECT_EQ(PassageAnalysis::role("subject"), Role::subject);
  EXPECT_EQ(PassageAnalysis::role("Subject"), std::nullopt);
  EXPECT_EQ(PassageAnalysis::role(" other"), std::nullopt);
  EXPECT_EQ(PassageAnalysis::chineseName(Role::complement), "表语");
  EXPECT_EQ(PassageAnalysis::rawValue(Role::parenthetical), "parenthetical");
}

// Words come back in lower case, and any character outside a to z ends one. So the apostrophe
// splits "Don't" into two words, "3D" leaves "d", and "café" stops at "caf" because é is not
// ASCII.
TEST(PassageExplainerMap, LetterWordsSplitOnEverythingButAsciiLetters) {
  EXPECT_EQ(PassageExplainer::letterWords("Don't re-use 3D café-style"),
            (std::vector<std::string>{"don", "t", "re", "use", "d", "caf", "style"}));
  EXPECT_TRUE(PassageExplainer::letterWords("42 — 你好").empty());
}

}  // namespace
}  // namespace mivela
