// The analysis request's texts, compared with the exact strings the model
// side is built for, and the passage cut.

#include "mivela/ai/PassageExplainer.h"

#include <gtest/gtest.h>

#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

// The same wording stands inside the chunks line of the system prompt, so a change to a role's
// name has to be made in both strings.
constexpr std::string_view kRoleList = R"GOLDEN(subject（主语）、predicate（谓语）、object（宾语）、complement（表语或补语）、adverbial（状语）、attributive（定语）、appositive（同位语）、parenthetical（插入语）、connector（连接词）、other（其他）)GOLDEN";

// The JSON shape in the last line names the fields in the order the grammar forces on the reply,
// so the two must be changed together.
constexpr std::string_view kSystemPrompt = R"GOLDEN(你是考研英语老师。学生选了一句英文长难句，要真正读懂它：找到主干，看清每一块挂在哪里，按正确的顺序理解，知道哪里容易读错。不要只贴成分标签，也不要把同一件事换个说法重复。
meaning：通顺准确的中文翻译。
skeleton：主干缩句，只留主语、谓语和宾语或表语，用原文的词。
chunks：把整句按意群切开，按原文顺序，首尾相接，不重叠，不遗漏。text 必须逐字照抄原文；粒度是读的时候会停顿的地方，长句一般 4 到 10 块；一个完整的从句可以是一块，role 填这个从句在句中的作用。role 只能是：subject（主语）、predicate（谓语）、object（宾语）、complement（表语或补语）、adverbial（状语）、attributive（定语）、appositive（同位语）、parenthetical（插入语）、connector（连接词）、other（其他）。note 一句话说这一块做什么、挂在谁身上，如「修饰 cases」「目的：为了……」。
readingPath：理解顺序，2 到 5 步，每步很短。
pitfalls：1 到 3 个学生真正会读错的地方，写出原文片段、错误的读法和正确的读法。没有就少写，不要硬凑。
paraphrase：用简单、短的英文把整句改写一遍。
structure：只用来说明多层嵌套的从句，chunks 已经说清的不要重复；简单句给空数组。label 写成分名称，text 写英文原文，level 是层级（0 到 2）。
terms：3 到 8 个重点词汇和短语（熟词僻义、固定搭配），term 写原文里的形式，meaning 写在这句里的中文意思。
memoryTips：1 到 3 条帮助记住这句话或其中难点的提示。
examPoints：1 到 3 条考研英语常考的点。
只依据这句话，不要编造；每一项都简短。
只输出一个 JSON 对象，不要任何其他文字，格式：
{"meaning":"","skeleton":"","chunks":[{"text":"","role":"","note":""}],"readingPath":[""],"pitfalls":[""],"paraphrase":"","structure":[{"label":"","text":"","level":0}],"terms":[{"term":"","meaning":""}],"memoryTips":[""],"examPoints":[""]})GOLDEN";

// Limits follow from one item plus the repeat count: 16 chunks, 5 plain strings, 10 layers and 10
// terms. A level can be just 0, 1 or 2. The last four rules, from chunk to ws, are the ones that
// sharedRules returns and the practice grammar also ends with.
constexpr std::string_view kGrammar = R"GOLDEN(root ::= "{" ws "\"meaning\"" ws ":" ws string ws "," ws "\"skeleton\"" ws ":" ws string ws "," ws "\"chunks\"" ws ":" ws chunks ws "," ws "\"readingPath\"" ws ":" ws strings ws "," ws "\"pitfalls\"" ws ":" ws strings ws "," ws "\"paraphrase\"" ws ":" ws string ws "," ws "\"structure\"" ws ":" ws layers ws "," ws "\"terms\"" ws ":" ws terms ws "," ws "\"memoryTips\"" ws ":" ws strings ws "," ws "\"examPoints\"" ws ":" ws strings ws "}"
chunks ::= "[" ws ( chunk ( ws "," ws chunk ){0,15} )? ws "]"
strings ::= "[" ws ( string ( ws "," ws string ){0,4} )? ws "]"
layer ::= "{" ws "\"label\"" ws ":" ws string ws "," ws "\"text\"" ws ":" ws string ws "," ws "\"level\"" ws ":" ws level ws "}"
level ::= "0" | "1" | "2"
layers ::= "[" ws ( layer ( ws "," ws layer ){0,9} )? ws "]"
term ::= "{" ws "\"term\"" ws ":" ws string ws "," ws "\"meaning\"" ws ":" ws string ws "}"
terms ::= "[" ws ( term ( ws "," ws term ){0,9} )? ws "]"
chunk ::= "{" ws "\"text\"" ws ":" ws string ws "," ws "\"role\"" ws ":" ws role ws "," ws "\"note\"" ws ":" ws string ws "}"
role ::= ( "\"subject\"" | "\"predicate\"" | "\"object\"" | "\"complement\"" | "\"adverbial\"" | "\"attributive\"" | "\"appositive\"" | "\"parenthetical\"" | "\"connector\"" | "\"other\"" )
string ::= "\"" ( [^"\\\x00-\x1f] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F]{4} ) )* "\""
ws ::= [ \t\n]{0,8})GOLDEN";

TEST(PassageExplainerPrompts, RequestPromptAndGrammarAreExactly) {
  EXPECT_EQ(PassageExplainer::rolePromptList(), kRoleList);
  EXPECT_EQ(PassageExplainer::analysisGrammar(), kGrammar);
  const auto request = PassageExplainer::analysisRequest("\n  It rained.  \n");
  EXPECT_EQ(request.system, kSystemPrompt);
  EXPECT_EQ(request.user, "It rained.");
  EXPECT_EQ(request.maxTokens, 2500);
  EXPECT_EQ(request.grammar, kGrammar);
  // A blank passage gives an empty user text and not an error.
  EXPECT_EQ(PassageExplainer::analysisRequest(" \n").user, "");
}

// listRule writes the limit minus one as the repeat count, because the first item stands outside
// the group, so a limit of 1 gives {0,0}. A single-field object has no comma. The shared rules are
// checked by position: chunk comes first and ws last.
TEST(PassageExplainerPrompts, RuleBuilders) {
  EXPECT_EQ(PassageExplainer::listRule("item", 1), R"("[" ws ( item ( ws "," ws item ){0,0} )? ws "]")");
  EXPECT_EQ(PassageExplainer::objectRule({{"a", "string"}}), R"("{" ws "\"a\"" ws ":" ws string ws "}")");
  const auto shared = PassageExplainer::sharedRules();
  ASSERT_EQ(shared.size(), 4u);
  EXPECT_EQ(shared[0].substr(0, 10), "chunk ::= ");
  EXPECT_EQ(shared[3], R"(ws ::= [ \t\n]{0,8})");
}

// Trimming comes before counting, so the 1500-character case keeps its closing "b" despite the
// line breaks around it. A longer passage is cut after the last sentence end within the limit, or
// at 1500 characters when there is none. In the "?" case the marks stand at characters 11, 1313
// and 1514, so the cut falls after 1313. An ellipsis is no sentence end: 1000 + 1 + 499 characters
// are kept.
TEST(PassageExplainerPrompts, TrimPassageCutsAtTheLastSentenceEndWithin1500Characters) {
  const auto a = [](std::size_t count) { return std::string(count, 'a'); };
  std::string flags;
  // A flag is one character made of two code points. Counting code points or bytes would cut this
  // string far too early; by characters, just the last of the 1501 flags goes.
  for (int i = 0; i < 1501; ++i) flags += "🇨🇳";
  const struct {
    const char* name;
    std::string passage;
    std::string expected;
  } cases[] = {
      {"exactly 1500", "\n\n " + a(1499) + "b \n\n", a(1499) + "b"},
      {"1501 without an end", a(1501), a(1500)},
      {"a full stop at 1320", a(1319) + "." + a(680), a(1319) + "."},
      {"the last end within 1500 wins", a(10) + "! " + a(1300) + "?" + a(200) + "." + a(5), a(10) + "! " + a(1300) + "?"},
      {"an end beyond 1500 only", a(1600) + "." + a(10), a(1500)},
      {"the ideographic full stop counts", a(1000) + "。" + a(999), a(1000) + "。"},
      {"the ellipsis does not", a(1000) + "…" + a(999), a(1000) + "…" + a(499)},
      {"blank lines around a short passage", "\n\n  Hello there.\n\u3000\n", "Hello there."},
      {"grapheme clusters", flags, flags.substr(0, flags.size() - std::string("🇨🇳").size())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto trimmed = PassageExplainer::trimPassage(c.passage);
    EXPECT_EQ(trimmed, c.expected);
    // Measured in characters, as the limit is: the flags case is 1500 characters long but 12000
    // bytes.
    EXPECT_LE(unicode_text::characterCount(trimmed), 1500u);
  }
}

}  // namespace
}  // namespace mivela
