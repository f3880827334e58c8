// The pure rules of the shape-code composition: the greedy cut into fixed
// words and a pending code, English words and splits beside the codes, the
// radical display, the English mismatch marks and the marked-text choice.

#include "ShapeCodeComposition.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace mivela {
namespace {

using ::testing::ElementsAre;
using Texts = std::vector<std::string>;

// A matchedLength of 0 means the candidate covers none of the input. The cases about splitting
// pass it explicitly, because there it decides whether the English words cover what was typed.
Candidate word(const std::string& text, const std::string& pinyin = "code", std::int64_t matchedLength = 0) {
  return Candidate{.text = text, .pinyin = pinyin, .matchedLength = matchedLength};
}

// Gives each text one translation derived from it, so a later check can tell from the translations
// alone that an entry came from this list and kept its own.
CandidateList listOf(const Texts& texts) {
  CandidateList list;
  for (const auto& text : texts) list.append(word(text), {text + " translated"});
  return list;
}

Texts texts(const std::vector<Candidate>& candidates) {
  Texts result;
  for (const auto& candidate : candidates) result.push_back(candidate.text);
  return result;
}

Texts texts(const CandidateList& list) { return texts(list.candidates()); }

// A code grows letter by letter while lookups find something. When a longer code finds nothing,
// the first candidate of the code before it is fixed and the lookup restarts at the new letter.
// For "abb", a and ab are found and abb is not, so 明 is fixed and b starts again with 月.
TEST(ShapeCodeCompositionTest, LettersSplitGreedilyIntoFixedWordsAndAPendingCode) {
  const std::map<std::string, Texts> codes = {{"a", {"日", "曰"}}, {"ab", {"明"}}, {"b", {"月"}}};
  // An unknown code gives an empty list, not nullopt. The split treats the two differently: an
  // empty list ends or extends a code, while nullopt abandons the whole result.
  const ShapeCodeLookup lookup = [&codes](const std::string& code) -> std::optional<CandidateList> {
    const auto found = codes.find(code);
    return found == codes.end() ? CandidateList{} : listOf(found->second);
  };
  struct Case {
    const char* input;
    Texts fixed;
    std::string pending;
    Texts candidates;
  };
  for (const auto& c : std::vector<Case>{
           {"a", {}, "a", {"日", "曰"}},
           {"ab", {}, "ab", {"明"}},
           {"abb", {"明"}, "b", {"月"}},
           {"ax", {"日"}, "x", {}},
           {"axa", {"日"}, "xa", {}},  // a code without candidates keeps growing
           {"xa", {}, "xa", {}},
           {"", {}, "", {}},
       }) {
    SCOPED_TRACE(c.input);
    const auto split = splitShapeCodes(c.input, lookup);
    // Has to be an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(split);
    EXPECT_EQ(texts(split->fixed), c.fixed);
    EXPECT_EQ(split->pending, c.pending);
    EXPECT_EQ(texts(split->candidates), c.candidates);
  }
  // The candidates of the pending code come with their translations, not as bare texts.
  EXPECT_EQ(splitShapeCodes("ab", lookup)->candidates.translationsAt(0), Texts{"明 translated"});

  // No method any more, at the first lookup or at a restart: nothing at all.
  const ShapeCodeLookup switchedOff = [](const std::string&) -> std::optional<CandidateList> { return std::nullopt; };
  EXPECT_FALSE(splitShapeCodes("a", switchedOff));
  // For "abb" the lookups of a, ab and abb still answer, and only the restart at b gives nullopt.
  // The word 明, fixed by then, is dropped with the rest.
  const ShapeCodeLookup offAtRestart = [&codes](const std::string& code) -> std::optional<CandidateList> {
    if (code == "b") return std::nullopt;
    const auto found = codes.find(code);
    return found == codes.end() ? CandidateList{} : listOf(found->second);
  };
  EXPECT_FALSE(splitShapeCodes("abb", offAtRestart));
}

TEST(ShapeCodeCompositionTest, EnglishWordsGoBehindTheFirstTwoAndSplitsWhenAsked) {
  struct Case {
    const char* name;
    Texts shape;
    std::string input;
    std::vector<Candidate> english;
    // Governs only the split of long uncovered input. A typed separator, as in "he|l", splits with
    // this off.
    bool autoSplit;
    Texts expected;
    // Whether the split callback must have run. It is expected to stay uncalled when no split is
    // wanted.
    bool splitAsked;
  };
  // The same three words whatever the input, so the expected lists show where splits are inserted,
  // not how they are found. They go after the first two shape candidates and before the English
  // words.
  const auto splits = std::vector<Candidate>{word("he"), word("llo"), word("hello")};
  for (const auto& c : std::vector<Case>{
           {"behind two codes", {"甲", "乙", "丙"}, "hel", {word("hel", "hel", 3), word("help")}, true,
            {"甲", "乙", "hel", "help", "丙"}, false},
           {"a shorter list takes them at its end", {"甲"}, "hel", {word("hel", "hel", 3), word("help")}, true,
            {"甲", "hel", "help"}, false},
           {"an empty list takes them first", {}, "hel", {word("hel", "hel", 3)}, true, {"hel"}, false},
           {"a long uncovered input splits", {}, "helo", {word("help", "help", 2)}, true,
            {"he", "llo", "hello", "help"}, true},
           {"split words already listed are skipped", {}, "helo", {word("hello", "hello", 3)}, true,
            {"he", "llo", "hello"}, true},
           {"auto-split off", {}, "helo", {word("help", "help", 2)}, false, {"help"}, false},
           {"three letters never split", {}, "hel", {}, true, {}, false},
           {"covered: no split", {"甲", "乙"}, "hell", {word("hell", "hell", 4)}, true, {"甲", "乙", "hell"}, false},
           {"a typed separator splits even when covered", {"甲", "乙"}, "he|l", {word("hel", "hel", 4)}, false,
            {"甲", "乙", "he", "llo", "hello", "hel"}, true},
       }) {
    SCOPED_TRACE(c.name);
    // Changed in place by the call below, so each case needs a fresh list.
    auto list = listOf(c.shape);
    CandidateList english;
    for (const auto& candidate : c.english) english.append(candidate, {candidate.text + " en"});
    bool asked = false;
    addEnglishToShapeCodes(list, c.input, english, c.autoSplit, [&] {
      asked = true;
      return splits;
    });
    EXPECT_EQ(texts(list), c.expected);
    EXPECT_EQ(asked, c.splitAsked);
    // Each candidate keeps its own translations; splits come without.
    for (std::size_t i = 0; i < list.size(); ++i) {
      const auto& text = list[i].text;
      // The source of an entry is worked out from its text. Only "hello" occurs in two sources, as
      // an English word and as a split, and it must appear once with the translations of the
      // English word.
      const bool isShape = std::find(c.shape.begin(), c.shape.end(), text) != c.shape.end();
      const bool isEnglish = std::any_of(c.english.begin(), c.english.end(),
                                         [&text](const Candidate& candidate) { return candidate.text == text; });
      EXPECT_EQ(list.translationsAt(i), isShape     ? Texts{text + " translated"}
                                        : isEnglish ? Texts{text + " en"}
                                                    : Texts{})
          << text;
    }
  }
}

TEST(ShapeCodeCompositionTest, RadicalsAndEnglishMismatches) {
  EXPECT_EQ(cangjieRadicals("ab"), "日月");
  // Capitals map like small letters, and a character without a radical, here the digit, is passed
  // through.
  EXPECT_EQ(cangjieRadicals("Zy1"), "重卜1");
  EXPECT_EQ(cangjieRadicals(""), "");

  EXPECT_TRUE(englishMismatches("hello", "Hello").empty());
  // A range is an offset in the input and a length. The o at offset 3 meets the second l of
  // "hello"; the letter the input lacks at the end is not marked.
  EXPECT_THAT(englishMismatches("helo", "hello"), ElementsAre(MarkedTextRange{3, 1}));
  // Separators are skipped on both sides but keep their place in the input.
  EXPECT_TRUE(englishMismatches("it's", "its").empty());
  // The x is the fourth letter but sits at offset 4, since the separator before it still counts as
  // a position.
  EXPECT_THAT(englishMismatches("he|lx", "he llo"), ElementsAre(MarkedTextRange{4, 1}));
  EXPECT_THAT(englishMismatches("hellos", "hello"), ElementsAre(MarkedTextRange{5, 1})) << "past the end";
}

TEST(ShapeCodeCompositionTest, EnglishTopShowsTheTypedLettersElseTheFixedWordsAndThePendingCode) {
  // The first candidate is English, so the fixed 日 and the pending 月 are left out of the result
  // and the typed letters are shown instead, with the separator as a space. Candidates and
  // translations pass through unchanged.
  const auto english = composeShapeCodeResult("he|lp", {word("日")}, "月", {word("help", "help"), word("明")},
                                               TranslationLists{{"幫助"}, {}});
  EXPECT_TRUE(english.segments.empty());
  EXPECT_EQ(english.display, "he lp");
  EXPECT_EQ(english.englishDisplay, "he lp");
  EXPECT_TRUE(english.highlightRanges.empty());
  EXPECT_EQ(texts(english.candidates), (Texts{"help", "明"}));
  EXPECT_EQ(english.translations, (TranslationLists{{"幫助"}, {}}));

  const auto mismatched = composeShapeCodeResult("halp", {}, "", {word("help", "help")}, {});
  EXPECT_THAT(mismatched.highlightRanges, ElementsAre(MarkedTextRange{1, 1}));

  // An English word in second place does not switch the display, and neither does an empty list:
  // only the first candidate decides.
  for (const auto& candidates : {std::vector<Candidate>{word("明"), word("help", "help")}, std::vector<Candidate>{}}) {
    const auto shape = composeShapeCodeResult("ab", {word("日")}, "月", candidates, {});
    EXPECT_EQ(texts(shape.segments), Texts{"日"});
    // The fixed word is in the segments only; the display holds just the pending code.
    EXPECT_EQ(shape.display, "月");
    EXPECT_FALSE(shape.englishDisplay);
    EXPECT_EQ(shape.candidates.size(), candidates.size());
  }
}

}  // namespace
}  // namespace mivela
