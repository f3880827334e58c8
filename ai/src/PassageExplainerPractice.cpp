// Practice sentences: the request that asks for new sentences training the
// passage's difficulty, its grammar, and the reply's decoding.

#include <string>

#include "ReplyDecoding.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

using namespace reply_decoding;

// Ends with the colon after which the role list stands.
constexpr std::string_view kPracticePromptHead = R"PROMPT(你是考研英语老师。下面是学生正在学的一句长难句和它的解析。另写 2 句新的英文句子，练同一个难点（同样的句子结构，或同样容易读错的地方），难度和考研英语阅读相当。
要求：话题和原句不同，两句之间也不同；不要改写、翻版或照搬原句；句子自然、语法正确。
english：新句子。
meaning：通顺准确的中文翻译。
sameAs：一句话说它和原句哪里一样。
chunks：像原句一样按意群切开，按顺序，首尾相接，不重叠；text 必须逐字照抄 english；role 只能是：)PROMPT";

// Begins with the semicolon that follows the role list.
constexpr std::string_view kPracticePromptTail = R"PROMPT(；note 一句话说这一块做什么、挂在谁身上。
只输出一个 JSON 对象，不要任何其他文字，格式：
{"sentences":[{"english":"","meaning":"","sameAs":"","chunks":[{"text":"","role":"","note":""}]}]})PROMPT";

// The line break depends on the text so far being non-empty, so empty lines at the start vanish:
// {"", "a"} gives "a".
std::string joinedLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

// english is read as required; the other fields are optional, and makePracticeSentence() later
// turns a missing meaning or sameAs into an empty string.
PassageExplainer::PracticeReply::Sentence decodeSentence(const json& value) {
  requireObject(value);
  return {.english = text(required(value, "english")),
          .meaning = optionalText(value, "meaning"),
          .sameAs = optionalText(value, "sameAs"),
          .chunks = optionalList(value, "chunks", decodeChunk)};
}

}  // namespace

// Builds the user message from the passage and whichever parts of the analysis have content; an
// empty part leaves out its heading as well. written holds the sentences already shown to the
// student.
ExplainRequest PassageExplainer::practiceRequest(std::string_view passage, const PassageAnalysis& analysis,
                                                 const std::vector<std::string>& written) {
  std::string user = "原句：" + trimPassage(passage);
  if (!analysis.skeleton.empty()) user += "\n主干：" + analysis.skeleton;
  if (!analysis.chunks.empty()) {
    std::vector<std::string> lines;
    for (const auto& chunk : analysis.chunks) {
      // A chunk "that he left" with the role object and the note "x" becomes "that he left（宾语）：x";
      // without a note the colon is left out too.
      std::string line = chunk.text + "（" + std::string(PassageAnalysis::chineseName(chunk.role)) + "）";
      if (!chunk.note.empty()) line += "：" + chunk.note;
      lines.push_back(std::move(line));
    }
    user += "\n意群：\n" + joinedLines(lines);
  }
  if (!analysis.pitfalls.empty()) {
    std::vector<std::string> lines;
    for (const auto& pitfall : analysis.pitfalls) lines.push_back("· " + pitfall);
    user += "\n卡点：\n" + joinedLines(lines);
  }
  if (!analysis.structure.empty()) {
    std::vector<std::string> lines;
    for (const auto& layer : analysis.structure) {
      lines.push_back(layer.label.empty() ? layer.text : layer.label + "：" + layer.text);
    }
    user += "\n嵌套：\n" + joinedLines(lines);
  }
  // Blank entries are skipped, so a list of nothing but blanks does not produce the "do not
  // repeat" heading.
  std::vector<std::string> lines;
  for (const auto& sentence : written) {
    auto trimmed = unicode_text::trimmedUnicodeWhitespace(sentence);
    if (!trimmed.empty()) lines.push_back("· " + trimmed);
  }
  if (!lines.empty()) user += "\n已经写过，不要重复：\n" + joinedLines(lines);
  // The role names stand between head and tail, because the head ends with the colon before them
  // and the tail starts with the semicolon after them.
  return {.system = std::string(kPracticePromptHead) + rolePromptList() + std::string(kPracticePromptTail),
          .user = std::move(user),
          .maxTokens = kPracticeMaxTokens,
          .grammar = practiceGrammar()};
}

// Describes the same JSON shape that the prompt shows and decodeSentence() reads, so the three
// have to change together.
std::string PassageExplainer::practiceGrammar() {
  // These rules refer to "string" and "chunk" without defining them; the shared rules are appended
  // below. The 3 for sentences is the number at which parsePractice() stops, although the prompt
  // asks for 2.
  std::vector<std::string> lines = {
      "root ::= " + objectRule({{"sentences", "sentences"}}),
      "sentence ::= " +
          objectRule({{"english", "string"}, {"meaning", "string"}, {"sameAs", "string"}, {"chunks", "chunks"}}),
      "sentences ::= " + listRule("sentence", 3),
      "chunks ::= " + listRule("chunk", 16),
  };
  for (auto& rule : sharedRules()) lines.push_back(std::move(rule));
  return joinedLines(lines);
}

// Gives nothing for a reply that is not JSON or has the wrong shape. Parsing reports failure
// through a discarded value, while the decoding helpers throw, hence both the test and the two
// handlers.
std::optional<PassageExplainer::PracticeReply> PassageExplainer::decodePracticeReply(std::string_view reply) {
  const auto parsed = json::parse(extractJSON(reply), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  try {
    requireObject(parsed);
    return PracticeReply{.sentences = optionalList(parsed, "sentences", decodeSentence)};
  } catch (const DecodeFailure&) {
    return std::nullopt;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Returns an empty list for an unusable reply, which the practice treats as a failure.
std::vector<PracticeSentence> PassageExplainer::parsePractice(std::string_view reply) {
  const auto decoded = decodePracticeReply(reply);
  std::vector<PracticeSentence> sentences;
  if (!decoded || !decoded->sentences) return sentences;
  // The keys cover one reply only; repeats of earlier batches are left to the list of written
  // sentences in the prompt.
  std::unordered_set<std::string> keys;
  for (const auto& sentence : *decoded->sentences) {
    // Counts sentences kept, not read: if the second of five repeats the first, the first, third
    // and fourth are returned.
    if (sentences.size() == 3) break;
    if (auto made = makePracticeSentence(sentence, keys)) sentences.push_back(std::move(*made));
  }
  return sentences;
}

// Joins the indexed forms of the text, so two sentences that index to the same forms in the same
// order count as one.
std::string PassageExplainer::sentenceKey(std::string_view text) {
  std::string key;
  for (const auto& entry : indexText(text)) key += entry.form;
  return key;
}

std::optional<PracticeSentence> PassageExplainer::makePracticeSentence(const PracticeReply::Sentence& sentence,
                                                                       std::unordered_set<std::string>& keys) {
  auto english = unicode_text::trimmedUnicodeWhitespace(sentence.english);
  // An empty sentence is dropped by itself and does not spoil the others in the reply.
  if (english.empty()) return std::nullopt;
  // A repeat of an earlier sentence of the same reply.
  if (!keys.insert(sentenceKey(english)).second) return std::nullopt;
  // Chunks are mapped against the trimmed text, the one the result carries, and this must happen
  // before english is moved away below.
  auto chunks = mapChunks(sentence.chunks, english);
  return PracticeSentence{
      .english = std::move(english),
      .meaning = unicode_text::trimmedUnicodeWhitespace(sentence.meaning.value_or("")),
      .chunks = std::move(chunks),
      .sameAs = unicode_text::trimmedUnicodeWhitespace(sentence.sameAs.value_or("")),
  };
}

}  // namespace mivela
