#include "mivela/lexicon/TxtLexiconParser.h"
#include "lexicon/ScelWordPrint.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "support/TestAgain.h"

namespace mivela {

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::unordered_set<std::string>& syllables() {
  static const std::unordered_set<std::string> set = {"ni",  "hao", "zhong", "guo", "shi", "jie", "wo",  "men", "xi",
                                                      "an",  "xian", "lv",  "se",  "ma",  "ren", "min", "hui", "jia",
                                                      "xing", "hang", "zhang"};
  return set;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<ScelDict> parseText(std::string_view text, std::string_view fileName = "words.txt") {
  return TxtLexiconParser::parse(bytesOf(text), fileName, syllables());
}

std::vector<ScelWord> wordsOf(std::string_view text) {
  auto dict = parseText(text);
  return dict ? dict->words : std::vector<ScelWord>{};
}

TEST(TxtLexiconParserTest, ReadsUtf8WithOrWithoutByteOrderMarkAndGB18030) {
  const std::string text = "你好\tni hao\t5\n中国";
  const std::vector<ScelWord> expected = {{"你好", "ni hao", 2750}, {"中国", "zhong guo", 2000}};

  const auto plain = TxtLexiconParser::read(bytesOf(text), "a.txt", syllables());
  ASSERT_TRUE(plain.dictionary) << plain.describe();
  EXPECT_EQ(plain.encoding, "UTF-8");
  EXPECT_EQ(plain.dictionary->words, expected);

  const auto withMark = TxtLexiconParser::read(bytesOf("\xEF\xBB\xBF" + text), "a.txt", syllables());
  ASSERT_TRUE(withMark.dictionary);
  EXPECT_EQ(withMark.dictionary->words, expected);

  // The same text in GB18030: 你好 C4E3 BAC3, 中国 D6D0 B9FA.
  const Bytes gb = {0xC4, 0xE3, 0xBA, 0xC3, '\t', 'n', 'i', ' ', 'h', 'a', 'o', '\t', '5', '\n', 0xD6, 0xD0, 0xB9, 0xFA};
  const auto fromGB = TxtLexiconParser::read(gb, "a.txt", syllables());
  ASSERT_TRUE(fromGB.dictionary) << fromGB.describe();
  EXPECT_EQ(fromGB.encoding, "GB18030");
  EXPECT_EQ(fromGB.dictionary->words, expected);

  // Neither UTF-8 nor GB18030.
  const auto neither = TxtLexiconParser::read(Bytes{0xC4, 0xE3, 0xFF, 0x80}, "a.txt", syllables());
  EXPECT_EQ(neither.status, TxtReadStatus::undecodable);
  EXPECT_FALSE(neither.dictionary);
  EXPECT_FALSE(neither.describe().empty());
}

TEST(TxtLexiconParserTest, NamesTheDictionaryAfterTheFile) {
  const struct {
    const char* fileName;
    const char* name;
  } cases[] = {{"网络词.txt", "网络词"}, {"my.words.txt", "my.words"}, {"plain", "plain"}, {".txt", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    const auto dict = parseText("你好", c.fileName);
    ASSERT_TRUE(dict);
    EXPECT_EQ(dict->name, c.name);
    EXPECT_EQ(dict->category, "TXT");
    EXPECT_EQ(dict->description, "");
    EXPECT_EQ(dict->example, "");
  }
}

TEST(TxtLexiconParserTest, SkipsHeadersAndComments) {
  const struct {
    const char* name;
    const char* text;
    std::vector<ScelWord> words;
  } cases[] = {
      {"YAML header ended by ...", "---\nname: 中国\nversion: 1\n...\n你好\tni hao\n", {{"你好", "ni hao", 2000}}},
      {"--- without ... has no body", "---\n你好\tni hao\n中国\n", {}},
      {"a line ... anywhere makes the start a header", "世界\n...\n你好\n", {{"你好", "ni hao", 2000}}},
      {"comments, separators and blank lines",
       "# 注释 中国\n// 世界\n\n   \n--- 我们\n你好\r\n",
       {{"你好", "ni hao", 2000}}},
      {"CR line ends", "你好\r中国\r", {{"你好", "ni hao", 2000}, {"中国", "zhong guo", 2000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(wordsOf(c.text), c.words);
  }
  const auto none = TxtLexiconParser::read(bytesOf("---\n你好\tni hao\n"), "a.txt", syllables());
  EXPECT_EQ(none.status, TxtReadStatus::noEntries);
  EXPECT_FALSE(none.dictionary);
}

TEST(TxtLexiconParserTest, ReadsEachLineShape) {
  const struct {
    const char* line;
    const char* word;  // empty: the line gives no entry
    const char* pinyin;
  } cases[] = {
      {"你好\tni hao\t100", "你好", "ni hao"},
      {"你好,nihao", "你好", "ni hao"},  // one glued piece split by search
      {"你好，ni'hao", "你好", "ni hao"},
      {"nǐ hǎo=你好", "你好", "ni hao"},  // accented pinyin is not a syllable: generated
      {"你好 ni hao 5", "你好", "ni hao"},  // blanks: ni and hao merge into one token
      {"100\tni-hao\t你好", "你好", "ni hao"},
      {"你好\tNI HAO", "你好", "ni hao"},  // not pinyin-like (upper case): generated
      {"你好\tni hao ma", "你好", "ni hao"},  // wrong syllable count: generated
      {"你好\tnx hao", "你好", "ni hao"},  // not a syllable: generated
      {"绿色", "绿色", "lv se"},  // ü is written v
      {"西安\txi'an", "西安", "xi an"},
      {"好\thao", "", ""},  // one character
      {"你a好", "", ""},  // a Latin letter inside
      {"你好！", "", ""},  // punctuation inside
      {"中华人民共和国中华人民共和", "", ""},  // 13 characters
      {"中华人民共和国人民共和国", "中华人民共和国人民共和国", "zhong hua ren min gong he guo ren min gong he guo"},
      {"ni hao\t5", "", ""},  // no word
      {"兙好", "", ""},  // no reading for 兙: no pinyin can be generated
      {"兙好\tni hao", "兙好", "ni hao"},  // a valid given reading needs no transliteration
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto words = wordsOf(c.line);
    if (std::string(c.word).empty()) {
      EXPECT_TRUE(words.empty());
      continue;
    }
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].word, c.word);
    EXPECT_EQ(words[0].pinyin, c.pinyin);
  }
}

TEST(TxtLexiconParserTest, TokenizesAtTheFirstDelimiterFound) {
  const struct {
    const char* line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"你好\tni,hao\t 5 ", {"你好", "ni,hao", "5"}},
      {"你好,,ni hao=3", {"你好", "ni hao=3"}},
      {"你好，ni hao", {"你好", "ni hao"}},
      {"你好 ni hao 5 wo men", {"你好", "ni hao", "5", "wo men"}},
      {"ni 12 hao", {"ni", "12", "hao"}},
      {"你好\u3000\t\u3000ni", {"你好", "ni"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(TxtLexiconParser::tokenize(c.line), c.tokens);
  }
}

TEST(TxtLexiconParserTest, KeepsTheFirstOfRepeatedEntries) {
  EXPECT_EQ(wordsOf("你好\tni hao\t10\n你好\t20\n你好\tni hao\t30\n世界"),
            (std::vector<ScelWord>{{"你好", "ni hao", 2750}, {"世界", "shi jie", 2000}}));
  // The same word with another reading is another entry.
  EXPECT_EQ(wordsOf("行长\txing zhang\n行长\thang zhang\n西安\txi an\n西安\txian"),
            (std::vector<ScelWord>{
                {"行长", "xing zhang", 2000}, {"行长", "hang zhang", 2000}, {"西安", "xi an", 2000}}));
}

TEST(TxtLexiconParserTest, ScalesFrequenciesByRank) {
  EXPECT_EQ(wordsOf("你好\t10\n世界\t20\n中国\t30"),
            (std::vector<ScelWord>{{"你好", "ni hao", 500}, {"世界", "shi jie", 2750}, {"中国", "zhong guo", 5000}}));
  EXPECT_EQ(wordsOf("你好\t7"), (std::vector<ScelWord>{{"你好", "ni hao", 2750}}));
  EXPECT_EQ(wordsOf("你好\n世界"), (std::vector<ScelWord>{{"你好", "ni hao", 2000}, {"世界", "shi jie", 2000}}));
  // Zero and negative counts are no counts; equal counts share the first
  // rank; the first integer of a line is its count; huge counts still rank.
  // A count that does not fit 64 bits is no count.
  EXPECT_EQ(wordsOf("你好\t0\n世界\t-4\n中国\t+9\n我们\t9\n人民\t1\t2\n回家\t9223372036854775807\n"
                    "西安\t50\n行长\t99999999999999999999"),
            (std::vector<ScelWord>{{"你好", "ni hao", 2000},
                                   {"世界", "shi jie", 2000},
                                   {"中国", "zhong guo", 1625},
                                   {"我们", "wo men", 1625},
                                   {"人民", "ren min", 500},
                                   {"回家", "hui jia", 5000},
                                   {"西安", "xi an", 3875},
                                   {"行长", "xing zhang", 2000}}));
}

TEST(TxtLexiconParserTest, SegmentsGluedPinyinWithoutExponentialSearch) {
  EXPECT_EQ(TxtLexiconParser::segmentPinyin("zhongguo", 2, syllables()),
            (std::vector<std::string>{"zhong", "guo"}));
  EXPECT_EQ(TxtLexiconParser::segmentPinyin("nihao", 3, syllables()), std::nullopt);
  EXPECT_EQ(TxtLexiconParser::segmentPinyin("", 0, syllables()), std::vector<std::string>{});
  EXPECT_EQ(TxtLexiconParser::segmentPinyin("ni", 0, syllables()), std::nullopt);
  EXPECT_EQ(TxtLexiconParser::normalizePinyin("nihao", 2, {}), std::nullopt);  // an empty set accepts nothing

  // Every prefix of 1 to 6 letters is a syllable, but the last letter never
  // is: a search that forgets its failures tries about 6^11 splits.
  const std::unordered_set<std::string> runs = {"a", "aa", "aaa", "aaaa", "aaaaa", "aaaaaa"};
  const std::string glued = std::string(65, 'a') + "b";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(TxtLexiconParser::segmentPinyin(glued, 12, runs), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// Set in the helper process that reads under an address-space limit, which
// ends with kReadWithoutDictionary when the read gave no dictionary.
constexpr const char* kLimitedReaderVariable = "MIVELA_TXT_READER_UNDER_LIMIT";
constexpr int kReadWithoutDictionary = 42;

TEST(TxtLexiconParserTest, AFileOfLineBreaksIsReadInLittleMemory) {
  constexpr std::size_t kFileSize = 32 * 1024 * 1024;  // the import page's limit
  if (std::getenv(kLimitedReaderVariable)) {
    const auto dict = TxtLexiconParser::parse(Bytes(kFileSize, '\n'), "breaks.txt", syllables());
    std::_Exit(dict ? EXIT_FAILURE : kReadWithoutDictionary);
  }
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
#endif
  // This test again in a new process whose address space ends at 1 GB.
  const int status = test::runThisTestAgain(
      {.environment = {std::string(kLimitedReaderVariable) + "=1"}, .addressSpace = rlim_t{1} << 30});
  ASSERT_FALSE(WIFSIGNALED(status)) << "the reader died of signal " << WTERMSIG(status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kReadWithoutDictionary);
}

}  // namespace
}  // namespace mivela
