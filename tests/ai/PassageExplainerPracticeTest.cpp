// Practice sentences: the request's texts against the exact strings, and the
// reply's sentences (three at most, repeats and empty ones dropped, chunks
// located in each sentence).

#include "mivela/ai/PassageExplainer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/TinyGguf.h"
#include "LlamaRunner.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using json = nlohmann::json;
using Role = PassageAnalysis::Role;

// Compared byte for byte with the request's system text. The string starts right after the opening
// bracket because a line break there would count as part of it.
constexpr std::string_view kSystemPrompt = R"GOLDEN(你是考研英语老师。下面是学生正在学的一句长难句和它的解析。另写 2 句新的英文句子，练同一个难点（同样的句子结构，或同样容易读错的地方），难度和考研英语阅读相当。
要求：话题和原句不同，两句之间也不同；不要改写、翻版或照搬原句；句子自然、语法正确。
english：新句子。
meaning：通顺准确的中文翻译。
sameAs：一句话说它和原句哪里一样。
chunks：像原句一样按意群切开，按顺序，首尾相接，不重叠；text 必须逐字照抄 english；role 只能是：subject（主语）、predicate（谓语）、object（宾语）、complement（表语或补语）、adverbial（状语）、attributive（定语）、appositive（同位语）、parenthetical（插入语）、connector（连接词）、other（其他）；note 一句话说这一块做什么、挂在谁身上。
只输出一个 JSON 对象，不要任何其他文字，格式：
{"sentences":[{"english":"","meaning":"","sameAs":"","chunks":[{"text":"","role":"","note":""}]}]})GOLDEN";

// The repeat counts are one less than the limits, as the first item stands before the repeated
// group: {0,2} allows three sentences and {0,15} sixteen chunks. The "?" around the group lets a
// list be empty. ws is bounded at 8 characters, so the model cannot fill its reply with blanks.
constexpr std::string_view kGrammar = R"GOLDEN(root ::= "{" ws "\"sentences\"" ws ":" ws sentences ws "}"
sentence ::= "{" ws "\"english\"" ws ":" ws string ws "," ws "\"meaning\"" ws ":" ws string ws "," ws "\"sameAs\"" ws ":" ws string ws "," ws "\"chunks\"" ws ":" ws chunks ws "}"
sentences ::= "[" ws ( sentence ( ws "," ws sentence ){0,2} )? ws "]"
chunks ::= "[" ws ( chunk ( ws "," ws chunk ){0,15} )? ws "]"
chunk ::= "{" ws "\"text\"" ws ":" ws string ws "," ws "\"role\"" ws ":" ws role ws "," ws "\"note\"" ws ":" ws string ws "}"
role ::= ( "\"subject\"" | "\"predicate\"" | "\"object\"" | "\"complement\"" | "\"adverbial\"" | "\"attributive\"" | "\"appositive\"" | "\"parenthetical\"" | "\"connector\"" | "\"other\"" )
string ::= "\"" ( [^"\\\x00-\x1f] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F]{4} ) )* "\""
ws ::= [ \t\n]{0,8})GOLDEN";

// The user text grows by sections, and a section with nothing to say loses its heading too. In the
// bare request the avoid list holds blanks only, so just the trimmed sentence is left; the meaning
// and paraphrase are not sent.
TEST(PassageExplainerPractice, RequestTexts) {
  const auto bare = PassageExplainer::practiceRequest("\n It rained. \n", PassageAnalysis{.meaning = "下雨了", .paraphrase = "Rain."},
                                                      {" ", "\n"});
  EXPECT_EQ(bare.user, "原句：It rained.");
  EXPECT_EQ(bare.system, kSystemPrompt);
  EXPECT_EQ(bare.grammar, kGrammar);
  EXPECT_EQ(bare.maxTokens, 1800);

  // The fields marked 不发送, and the terms, must not turn up in the request. One chunk has no note
  // and one layer no label, to show that their "：" separators are left out as well.
  const PassageAnalysis full{
      .meaning = "不发送",
      .skeleton = "results remain uncertain",
      .chunks = {{"In many cases", Role::adverbial, "", TextSpan{0, 13}},
                 {"the results", Role::subject, "主干的主语", TextSpan{15, 11}}},
      .readingPath = {"不发送"},
      .pitfalls = {"cases 不是箱子", "remain 是系动词"},
      .structure = {{"", "In many cases", 0}, {"主句", "the results remain uncertain", 1}},
      .terms = {{"case", "情况"}},
  };
  const auto request = PassageExplainer::practiceRequest("In many cases, the results remain uncertain.", full,
                                                         {" Cars are fast. ", "", "Rain fell."});
  EXPECT_EQ(request.user,
            "原句：In many cases, the results remain uncertain.\n"
            "主干：results remain uncertain\n"
            "意群：\n"
            "In many cases（状语）\n"
            "the results（主语）：主干的主语\n"
            "卡点：\n"
            "· cases 不是箱子\n"
            "· remain 是系动词\n"
            "嵌套：\n"
            "In many cases\n"
            "主句：the results remain uncertain\n"
            "已经写过，不要重复：\n"
            "· Cars are fast.\n"
            "· Rain fell.");
}

// Comparing strings cannot show that a grammar is valid, so llama.cpp itself has to accept both.
// One step of generation is enough: both root rules open with "{", so any text that comes back
// must begin with it.
TEST(PassageExplainerPractice, LlamaCppCompilesBothGrammars) {
  test::TempDir dir;
  test::writeTinyGguf(dir / "tiny.gguf");
  LlamaRunner runner((dir / "tiny.gguf").string(), 256, false);
  for (const auto& grammar : {PassageExplainer::practiceGrammar(), PassageExplainer::analysisGrammar()}) {
    try {
      const auto text = runner.generate({{"user", "hi"}}, 1, grammar, [] { return false; });
      EXPECT_TRUE(text.empty() || text.front() == '{') << text;
    } catch (const LlamaRunner::RunError& error) {
      // Reports the failure without leaving the loop, so the second grammar is still tried when
      // the first one is refused.
      ADD_FAILURE() << error.message().substr(0, 120);
    }
  }
}

// The meaning carries spaces on both sides so that a test can see it trimmed.
json sentence(const std::string& english, json chunks = json::array()) {
  return {{"english", english}, {"meaning", " 意思 "}, {"sameAs", "同样的结构"}, {"chunks", chunks}};
}

TEST(PassageExplainerPractice, ParsesAtMostThreeDistinctSentences) {
  // Four different sentences, one above the limit: the first three stay in their order and the
  // fourth is dropped.
  const auto four = json{{"sentences", {sentence("One."), sentence("Two."), sentence("Three."), sentence("Four.")}}};
  auto parsed = PassageExplainer::parsePractice("<think>x</think>" + four.dump());
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[2].english, "Three.");
  EXPECT_EQ(parsed[0].meaning, "意思");
  EXPECT_EQ(parsed[0].sameAs, "同样的结构");

  // Sentences count as equal when they differ only in letter case, spacing, punctuation or
  // accents, and the first one wins. So "the  CAT, sat!" repeats " The cat sat. ", "cafe NOIR"
  // repeats "Café noir.", the two blank ones go, and six items become two.
  const auto repeats = json{{"sentences",
                             {sentence(" The cat sat. "), sentence("the  CAT, sat!"), sentence(""), sentence("  "),
                              {{"english", "Café noir."}}, sentence("cafe NOIR")}}};
  parsed = PassageExplainer::parsePractice(repeats.dump());
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].english, "The cat sat.");
  // The item had just an english field. The missing ones are left empty and do not cost the
  // sentence.
  EXPECT_EQ(parsed[1], (PracticeSentence{.english = "Café noir."}));

  EXPECT_TRUE(PassageExplainer::parsePractice(R"({"other":[]})").empty());
  // An item without english is different: it loses the whole reply, including the good sentence
  // before it.
  EXPECT_TRUE(PassageExplainer::parsePractice(R"({"sentences":[{"english":"Fine."},{"meaning":"没有英文"}]})").empty());
  EXPECT_TRUE(PassageExplainer::parsePractice("not json").empty());
}

TEST(PassageExplainerPractice, ChunksAreLocatedInTheirOwnSentence) {
  // Spans count UTF-16 units, so the emoji takes 2 and "the plan" starts at 2 + 1 + 3 + 1 = 7.
  // "oddly," loses its comma and covers 5 units from 17. Two of three chunks are found, which is
  // enough to keep them.
  const auto reply = json{{"sentences",
                           {sentence("😀 Yet the plan, oddly, worked.",
                                     {{{"text", "the plan"}, {"role", "subject"}, {"note", "主语"}},
                                      {{"text", "oddly,"}, {"role", "插入语"}},
                                      {{"text", "never there"}, {"role", "verb"}}}),
                            sentence("No chunk is found here.", {{{"text", "missing"}}, {{"text", "absent"}}})}}};
  const auto parsed = PassageExplainer::parsePractice(reply.dump());
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].chunks, (std::vector<PassageAnalysis::Chunk>{
                                  {"the plan", Role::subject, "主语", TextSpan{7, 8}},
                                  {"oddly", Role::parenthetical, "", TextSpan{17, 5}},
                              }));
  // None of the chunks is in the sentence, so the list is empty, but the sentence itself stays.
  EXPECT_TRUE(parsed[1].chunks.empty());
  EXPECT_EQ(parsed[1].english, "No chunk is found here.");
}

}  // namespace
}  // namespace mivela
