// The passage-analysis request: its prompt, the passage as sent, and the
// GBNF grammar with the rule builders that the practice grammar shares.

#include <string>

#include "mivela/ai/PassageExplainer.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

// Ends with the colon after which the role list stands.
constexpr std::string_view kAnalysisPromptHead = R"PROMPT(你是考研英语老师。学生选了一句英文长难句，要真正读懂它：找到主干，看清每一块挂在哪里，按正确的顺序理解，知道哪里容易读错。不要只贴成分标签，也不要把同一件事换个说法重复。
meaning：通顺准确的中文翻译。
skeleton：主干缩句，只留主语、谓语和宾语或表语，用原文的词。
chunks：把整句按意群切开，按原文顺序，首尾相接，不重叠，不遗漏。text 必须逐字照抄原文；粒度是读的时候会停顿的地方，长句一般 4 到 10 块；一个完整的从句可以是一块，role 填这个从句在句中的作用。role 只能是：)PROMPT";

// Begins with the full stop that closes the role list.
constexpr std::string_view kAnalysisPromptTail = R"PROMPT(。note 一句话说这一块做什么、挂在谁身上，如「修饰 cases」「目的：为了……」。
readingPath：理解顺序，2 到 5 步，每步很短。
pitfalls：1 到 3 个学生真正会读错的地方，写出原文片段、错误的读法和正确的读法。没有就少写，不要硬凑。
paraphrase：用简单、短的英文把整句改写一遍。
structure：只用来说明多层嵌套的从句，chunks 已经说清的不要重复；简单句给空数组。label 写成分名称，text 写英文原文，level 是层级（0 到 2）。
terms：3 到 8 个重点词汇和短语（熟词僻义、固定搭配），term 写原文里的形式，meaning 写在这句里的中文意思。
memoryTips：1 到 3 条帮助记住这句话或其中难点的提示。
examPoints：1 到 3 条考研英语常考的点。
只依据这句话，不要编造；每一项都简短。
只输出一个 JSON 对象，不要任何其他文字，格式：
{"meaning":"","skeleton":"","chunks":[{"text":"","role":"","note":""}],"readingPath":[""],"pitfalls":[""],"paraphrase":"","structure":[{"label":"","text":"","level":0}],"terms":[{"term":"","meaning":""}],"memoryTips":[""],"examPoints":[""]})PROMPT";

// A raw quote, backslash or control character is excluded from the first class, so in a reply
// these can appear only as escapes, and a line break inside a value must come as \n.
constexpr std::string_view kStringRule = R"GBNF(string ::= "\"" ( [^"\\\x00-\x1f] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F]{4} ) )* "\"")GBNF";
// The bound of eight keeps a model from filling its token budget with blanks between two JSON
// tokens.
constexpr std::string_view kWhitespaceRule = R"GBNF(ws ::= [ \t\n]{0,8})GBNF";
// The same range 0 to 2 that the prompt asks for and that mapStructure clamps to.
constexpr std::string_view kLevelRule = R"GBNF(level ::= "0" | "1" | "2")GBNF";

// The prompt's label of a role: its Chinese name, except for the complement,
// which the prompt widens to "predicative or complement".
std::string_view promptLabel(PassageAnalysis::Role role) {
  return role == PassageAnalysis::Role::complement ? "表语或补语" : PassageAnalysis::chineseName(role);
}

// A GBNF literal of the JSON string `key`: the key between escaped quotes.
std::string keyLiteral(const std::string& key) { return "\"\\\"" + key + "\\\"\""; }

// Takes a whole character as a string, because the full-width marks are several bytes long in
// UTF-8 and cannot be compared as one char.
bool isSentenceEnd(const std::string& character) {
  return character == "。" || character == "！" || character == "？" || character == "." || character == "!" ||
         character == "?";
}

}  // namespace

// Joins head, role list and tail without separators, since the head ends in a colon and the tail
// starts with the full stop. The passage travels as the user message, trimmed and cut to the
// length limit.
ExplainRequest PassageExplainer::analysisRequest(std::string_view passage) {
  return {.system = std::string(kAnalysisPromptHead) + rolePromptList() + std::string(kAnalysisPromptTail),
          .user = trimPassage(passage),
          .maxTokens = kAnalysisMaxTokens,
          .grammar = analysisGrammar()};
}

// Walks the same allRoles as the role rule in sharedRules, so the roles that the prompt offers and
// those that the grammar admits stay equal when a role is added.
std::string PassageExplainer::rolePromptList() {
  std::string list;
  for (const auto role : PassageAnalysis::allRoles) {
    if (!list.empty()) list += "、";
    list += std::string(PassageAnalysis::rawValue(role)) + "（" + std::string(promptLabel(role)) + "）";
  }
  return list;
}

// Shortens an overlong passage to the limit and then back to the last sentence end inside it, so
// that the model does not get a torn sentence. With a limit of 10, "Go on. It is late" is first
// cut to "Go on. It " and then to "Go on.". Lengths count characters, not bytes.
std::string PassageExplainer::trimPassage(std::string_view passage) {
  auto text = unicode_text::trimmedUnicodeWhitespace(passage);
  if (unicode_text::characterCount(text) <= kMaxPassageCharacters) return text;
  auto characters = unicode_text::characters(text);
  characters.resize(kMaxPassageCharacters);
  // Without a sentence end in the cut text, this default keeps the hard cut.
  std::size_t kept = characters.size();
  for (std::size_t i = characters.size(); i > 0; --i) {
    if (isSentenceEnd(characters[i - 1])) {
      kept = i;
      break;
    }
  }
  std::string result;
  for (std::size_t i = 0; i < kept; ++i) result += characters[i];
  return result;
}

// Builds the right-hand side of a rule for an object whose members are all required and come in
// the given order. Each pair holds a key and the name of the rule for its value: {"text",
// "string"} alone gives "{" ws "\"text\"" ws ":" ws string ws "}".
std::string PassageExplainer::objectRule(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string rule = "\"{\" ws ";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) rule += " ws \",\" ws ";
    rule += keyLiteral(members[i].first) + " ws \":\" ws " + members[i].second;
  }
  return rule + " ws \"}\"";
}

// Admits an empty list or up to maxCount items: one item, then at most maxCount - 1 more behind
// commas. For "string" and 5 the repetition is {0,4}. maxCount must be at least 1, or the upper
// bound turns negative.
std::string PassageExplainer::listRule(std::string_view item, int maxCount) {
  const std::string name(item);
  return "\"[\" ws ( " + name + " ( ws \",\" ws " + name + " ){0," + std::to_string(maxCount - 1) + "} )? ws \"]\"";
}

// Supplies string and ws, which the texts from objectRule and listRule refer to by name, so a
// grammar made with those builders needs these rules too.
std::vector<std::string> PassageExplainer::sharedRules() {
  std::string roles;
  for (const auto role : PassageAnalysis::allRoles) {
    if (!roles.empty()) roles += " | ";
    roles += keyLiteral(std::string(PassageAnalysis::rawValue(role)));
  }
  return {
      "chunk ::= " + objectRule({{"text", "string"}, {"role", "role"}, {"note", "string"}}),
      "role ::= ( " + roles + " )",
      std::string(kStringRule),
      std::string(kWhitespaceRule),
  };
}

// The list limits for chunks, layers and terms match the caps in mapChunks, mapStructure and
// mapTerms. The strings rule allows five items for every text list; mapReply cuts some of them
// shorter.
std::string PassageExplainer::analysisGrammar() {
  std::vector<std::string> lines = {
      "root ::= " + objectRule({{"meaning", "string"},
                                {"skeleton", "string"},
                                {"chunks", "chunks"},
                                {"readingPath", "strings"},
                                {"pitfalls", "strings"},
                                {"paraphrase", "string"},
                                {"structure", "layers"},
                                {"terms", "terms"},
                                {"memoryTips", "strings"},
                                {"examPoints", "strings"}}),
      "chunks ::= " + listRule("chunk", 16),
      "strings ::= " + listRule("string", 5),
      "layer ::= " + objectRule({{"label", "string"}, {"text", "string"}, {"level", "level"}}),
      std::string(kLevelRule),
      "layers ::= " + listRule("layer", 10),
      "term ::= " + objectRule({{"term", "string"}, {"meaning", "string"}}),
      "terms ::= " + listRule("term", 10),
  };
  // GBNF resolves rule names across the whole grammar, so these may stand after the rules that use
  // them.
  for (auto& rule : sharedRules()) lines.push_back(std::move(rule));
  std::string grammar;
  for (const auto& line : lines) {
    if (!grammar.empty()) grammar += '\n';
    grammar += line;
  }
  return grammar;
}

}  // namespace mivela
