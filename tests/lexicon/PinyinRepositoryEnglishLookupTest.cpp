/*
 * Checks the English-side lookups of PinyinRepository: exact, prefix and fuzzy matches with their
 * Chinese translations, and the queries for word frequencies, longest word and word starts. The
 * fixture seeds words around "helo" that share one phonetic key, so distance, frequency, age and
 * deletion decide what a fuzzy search returns. It also writes prefix index rows that name words by
 * id, which is why the words must be inserted before the index. Most lookup tests call
 * lookupEnglishCandidates and switch its parts on one by one, while parsing and ordering are also
 * tested directly through static functions.
 */
#include <gtest/gtest.h>

#include "PinyinRepositoryHarness.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/PhonexKey.h"
#include "support/CandidateTexts.h"

namespace mivela {
namespace {

using test::textsOf;

// Offsets in seconds, used to place updatedAt before or after a given time.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

using Texts = std::vector<std::string>;

// English words around "helo": seven at edit distance 1 sharing one phonetic
// key, a recently used one, a deleted one, a secondary list and a prefix
// index, with Chinese translations.
class PinyinRepositoryEnglishLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& f = harness_.fixture;
    const std::int64_t now = harness_.now();
    const std::string key = phonexKey("helo");
    // Stores the key of "helo" for whatever text is given, not the word's own key. The fuzzy
    // search thus reaches all these rows, and the later rules have to sort them out.
    const auto word = [&](std::string text, std::int64_t frequency, std::int64_t updatedAt = 0,
                          std::int64_t isDeleted = 0) {
      return f.addEnglish({.word = std::move(text),
                           .frequency = frequency,
                           .phonex = key,
                           .updatedAt = updatedAt,
                           .isDeleted = isDeleted});
    };
    // The distance-1 words differ from "helo" by one edit: "hello" adds an l, "help" swaps the
    // last letter, "helot" appends a t. "hallo" needs two, e to a and one more l.
    hello_ = word("hello", 900);
    help_ = word("help", 800);
    hero_ = word("hero", 700);
    halo_ = word("halo", 500);
    hell_ = word("hell", 300, now - kHour);
    held_ = word("held", 100, now - 2 * kHour);  // recent, but the sixth match
    word("helot", 50);
    word("helicopter", 99999);   // same key, too long
    word("helm", 99999, 0, 1);   // deleted
    word("hallo", 5000);         // distance 2
    newYork_ = f.addEnglish({.word = "New York", .frequency = 40, .wordNormalized = "newyork"});
    // Found only through its capitalised form.
    paris_ = f.addEnglish({.word = "Paris", .frequency = 40, .wordNormalized = "-"});
    dont_ = f.addEnglish({.word = "don't", .frequency = 30, .wordNormalized = "dont"});
    f.addEnglish({.word = "gone", .frequency = 20, .isDeleted = 1});

    const auto nihao = f.addChinese({.word = "你好", .wordTrad = "妳好", .pinyin = "ni hao"});
    f.addMapping(nihao, hello_);
    const auto bangzhu = f.addChinese({.word = "帮助", .wordTrad = "幫助", .pinyin = "bang zhu"});
    f.addMapping(bangzhu, help_);
    // Two ways to lose a translation: here the Chinese row is deleted while its mapping is live,
    // and for hero below the mapping is deleted while the word is live.
    const auto gone = f.addChinese({.word = "地狱", .pinyin = "di yu", .isDeleted = 1});
    f.addMapping(gone, hell_);
    const auto yingxiong = f.addChinese({.word = "英雄", .pinyin = "ying xiong"});
    f.addMapping(yingxiong, hero_, 0, 1);  // a deleted pair gives no translation

    f.addSubEnglish(7, "helx");
    f.addSubEnglish(8, "helium-ish");
    // M entries name rows of the main word table and S entries rows of the secondary list. The ids
    // are not stored in the expected result order, so the lookup has to rank them itself.
    f.addPrefixIndex("hel", "M:" + std::to_string(hero_) + ",S:8,M:" + std::to_string(help_) + ",M:" +
                                std::to_string(hell_) + ",S:7");
    f.addPrefixIndex("hello", "M:" + std::to_string(hello_) + ",M:" + std::to_string(help_));
    // The index entry for "helx" lists the secondary word itself and one main word, for the case
    // where the typed text is a secondary word.
    f.addPrefixIndex("helx", "S:7,M:" + std::to_string(hero_));
    repository_ = harness_.makeRepository();
  }

  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::int64_t hello_ = 0, help_ = 0, hero_ = 0, halo_ = 0, hell_ = 0, held_ = 0, newYork_ = 0, paris_ = 0, dont_ = 0;
};

TEST_F(PinyinRepositoryEnglishLookupTest, ExactWordMatchesLowerCapitalisedOrNormalisedForm) {
  struct Case {
    std::string typed;
    // Empty when the typed text must find no exact match.
    std::optional<std::int64_t> id;
  };
  const std::vector<Case> cases = {
      {"HeLLo", hello_},       // lower-case form
      {"pARIS", paris_},       // capitalised form
      {"NEWYORK", newYork_},   // normalised form
      {"dont", dont_},         // normalised form of "don't"
      {"gone", std::nullopt},  // deleted
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The three flags switch on, in this order, fuzzy matches, prefix matches and the secondary
    // list. With all of them off, the exact match is still looked up.
    const auto result = repository_->lookupEnglishCandidates(c.typed, false, false, false);
    ASSERT_EQ(result.exactMatch.has_value(), c.id.has_value());
    // Presence was compared just above, so with no expected id there is no match to inspect.
    if (!c.id) continue;
    EXPECT_EQ(result.exactMatch->id, c.id);
    EXPECT_TRUE(result.exactMatch->isEnglish);
    // English words have no reading; the pinyin field repeats the text.
    EXPECT_EQ(result.exactMatch->pinyin, result.exactMatch->text);
  }
  const auto hello = repository_->lookupEnglishCandidates("hello", false, false, false);
  EXPECT_EQ(hello.exactTranslations, Texts{"你好"});
  harness_.storedMode = 1;
  // The setting is read at lookup time, so the same repository now gives the traditional form.
  EXPECT_EQ(repository_->lookupEnglishCandidates("hello", false, false, false).exactTranslations, Texts{"妳好"});
}

TEST_F(PinyinRepositoryEnglishLookupTest, PrefixIndexGivesRankedWordsWithoutTheExactOne) {
  // hell was used an hour ago and leads; then by frequency; the secondary
  // entries are ignored while the secondary list is off.
  auto result = repository_->lookupEnglishCandidates("hel", false, true, false);
  EXPECT_FALSE(result.exactMatch);
  // hell has only 300 but was used an hour ago; help with 800 and hero with 700 follow.
  EXPECT_EQ(textsOf(result.prefixCandidates), (Texts{"hell", "help", "hero"}));
  // Deleted translation rows and pairs give none.
  EXPECT_EQ(result.prefixTranslations, (TranslationLists{{}, {"帮助"}, {}}));

  // With it on, the secondary words follow (frequency 0).
  result = repository_->lookupEnglishCandidates("hel", false, true, true);
  // Both secondary words have frequency 0, so they come after the main words, the longer
  // "helium-ish" before "helx".
  EXPECT_EQ(textsOf(result.prefixCandidates), (Texts{"hell", "help", "hero", "helium-ish", "helx"}));
  EXPECT_EQ(result.prefixTranslations.size(), 5u);

  // The index is found despite the capital letter. Its entry lists hello and help, and hello is
  // left out because it is already the exact match.
  result = repository_->lookupEnglishCandidates("Hello", false, true, false);
  EXPECT_EQ(result.exactMatch->id, hello_);
  EXPECT_EQ(textsOf(result.prefixCandidates), Texts{"help"});

  // Prefix lookup off: no prefix matches.
  EXPECT_TRUE(repository_->lookupEnglishCandidates("hel", false, false, true).prefixCandidates.empty());
}

TEST_F(PinyinRepositoryEnglishLookupTest, SecondaryWordBecomesTheExactMatchWithoutTranslation) {
  const auto result = repository_->lookupEnglishCandidates("HELX", false, true, true);
  ASSERT_TRUE(result.exactMatch);
  // The id is that of the secondary entry, and frequency and updatedAt stay at their defaults.
  EXPECT_EQ(*result.exactMatch, (Candidate{.id = 7, .text = "helx", .pinyin = "helx", .isEnglish = true}));
  EXPECT_TRUE(result.exactTranslations.empty());
  // "helx" is the exact match and is not repeated here, which leaves the main word from its index
  // entry.
  EXPECT_EQ(textsOf(result.prefixCandidates), Texts{"hero"});

  EXPECT_FALSE(repository_->lookupEnglishCandidates("helx", false, true, false).exactMatch);
}

TEST_F(PinyinRepositoryEnglishLookupTest, TopIdsParsingSkipsMalformedEntries) {
  // Empty pieces, a piece without a colon and an id that is not a number are skipped, and the rest
  // is still read. A doubled colon counts as one, so "M::9" gives 9.
  EXPECT_EQ(PinyinRepository::parsePrefixIndex("M:12,,S:7,M:x,Q,M::9"),
            (std::vector<PrefixIndexEntry>{{"M", 12}, {"S", 7}, {"M", 9}}));
  // A single sign is accepted, "+-4" is not. "M:1:2" has a part too many and is dropped, while the
  // leading colon of ":M:6" is ignored. The last number does not fit into 64 bits and is skipped,
  // not clamped.
  EXPECT_EQ(PinyinRepository::parsePrefixIndex("M:+5,M:-3,M:+-4,M:1:2,:M:6,M:99999999999999999999"),
            (std::vector<PrefixIndexEntry>{{"M", 5}, {"M", -3}, {"M", 6}}));
  EXPECT_TRUE(PinyinRepository::parsePrefixIndex("").empty());

  // Through the lookup: only the well-formed main entries when the
  // secondary list is off.
  harness_.fixture.addPrefixIndex("he", "M:" + std::to_string(hero_) + ",,S:7,M:x,Q,M::" + std::to_string(halo_));
  EXPECT_EQ(textsOf(repository_->lookupEnglishCandidates("he", false, true, false).prefixCandidates),
            (Texts{"hero", "halo"}));
  EXPECT_EQ(textsOf(repository_->lookupEnglishCandidates("he", false, true, true).prefixCandidates),
            (Texts{"hero", "halo", "helx"}));
}

TEST_F(PinyinRepositoryEnglishLookupTest, FuzzyKeepsTheFiveClosestThenOrdersRecentFirst) {
  // Seven live words at distance 1: the five most frequent are kept (held,
  // though recent, is the sixth), then the recently used hell leads.
  const auto result = repository_->lookupEnglishCandidates("helo", true, false, false);
  EXPECT_FALSE(result.exactMatch);
  EXPECT_EQ(textsOf(result.fuzzyCandidates), (Texts{"hell", "hello", "help", "hero", "halo"}));
  EXPECT_EQ(result.fuzzyTranslations, (TranslationLists{{}, {"你好"}, {"帮助"}, {}, {}}));

  // The exact word is not repeated among the fuzzy matches.
  const auto exact = repository_->lookupEnglishCandidates("help", true, false, false);
  EXPECT_EQ(exact.exactMatch->id, help_);
  // "help" shares the key of the other words and would be its own closest match at distance 0.
  for (const auto& candidate : exact.fuzzyCandidates) EXPECT_NE(candidate.id, help_);
}

TEST_F(PinyinRepositoryEnglishLookupTest, FuzzyNeedsThreeCharacters) {
  // An empty key could explain an empty result by itself, so it is ruled out first.
  ASSERT_FALSE(phonexKey("hu").empty());
  // "ho" is one edit from "hu" and carries its key, so the length limit is what keeps it out. The
  // pair "hap" and "hat" is set up the same way with three letters and does match.
  harness_.fixture.addEnglish({.word = "ho", .frequency = 5, .phonex = phonexKey("hu")});
  harness_.fixture.addEnglish({.word = "hat", .frequency = 5, .phonex = phonexKey("hap")});
  EXPECT_TRUE(repository_->lookupEnglishCandidates("hu", true, false, false).fuzzyCandidates.empty());
  EXPECT_EQ(textsOf(repository_->lookupEnglishCandidates("hap", true, false, false).fuzzyCandidates),
            Texts{"hat"});
}

TEST_F(PinyinRepositoryEnglishLookupTest, CandidateOrder) {
  // A fixed time passed in as an argument keeps the cases independent of the harness clock.
  const std::int64_t now = 1'800'000'000;
  const auto used = [](std::string text, std::int64_t frequency, std::int64_t updatedAt) {
    return Candidate{.text = std::move(text), .frequency = frequency, .updatedAt = updatedAt, .isEnglish = true};
  };
  struct Case {
    const char* name;
    Candidate first;
    Candidate second;
  };
  // In each case the first candidate must come before the second. The first row brackets the limit
  // for recent use: an hour short of five days still counts as recent, six days do not, even
  // against a frequency of 1'000'000.
  const std::vector<Case> cases = {
      {"recent beats frequent", used("a", 1, now - 5 * kDay + kHour), used("b", 1'000'000, now - 6 * kDay)},
      {"later use first", used("a", 1, now - kHour), used("b", 9, now - 2 * kHour)},
      {"a future time is recent", used("a", 1, now + kDay), used("b", 9, 0)},
      {"higher frequency", used("a", 10, 0), used("b", 5, 0)},
      {"equal frequency: longer word", used("apples", 5, 0), used("apple", 5, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(PinyinRepository::englishCandidateOrder(c.first, c.second, now));
    // Checked in reverse as well, since a comparator that returned true both ways would not be a
    // valid ordering for std::sort.
    EXPECT_FALSE(PinyinRepository::englishCandidateOrder(c.second, c.first, now));
  }
  // Same frequency, same length, neither recent: neither goes first, so equal candidates compare
  // false, as a strict ordering requires.
  EXPECT_FALSE(PinyinRepository::englishCandidateOrder(used("a", 5, 0), used("b", 5, 0), now));
}

TEST_F(PinyinRepositoryEnglishLookupTest, WordFrequenciesKeepTheMostFrequentListedRow) {
  auto& f = harness_.fixture;
  // Two rows share the normalised form "apple", and the one with 50 must win over the one with 10.
  // The rows after them are shut out of this query: pear by its type "api", plum by its deletion.
  f.addEnglish({.word = "Apple", .frequency = 10, .type = "top3000", .wordNormalized = "apple"});
  f.addEnglish({.word = "apple", .frequency = 50, .type = "top10000"});
  f.addEnglish({.word = "pear", .frequency = 100, .type = "api"});
  f.addEnglish({.word = "plum", .frequency = 100, .isDeleted = 1});
  f.addSubEnglish(20, "Qwerty");
  f.addSubEnglish(21, "pear");

  const EnglishWordFrequencies expected{{"apple", {"apple", 50}}};
  // "apple" and "APPLE" lead to the same lower-case key, so the result has one entry.
  EXPECT_EQ(repository_->fetchEnglishWordFrequencies({"apple", "pear", "plum", "APPLE"}), expected);
  EXPECT_TRUE(repository_->fetchEnglishWordFrequencies({}).empty());

  // A list far longer than one statement may bind.
  std::vector<std::string> many;
  for (int i = 0; i < 2500; ++i) many.push_back("w" + std::to_string(i));
  // Placed after 2500 words that match nothing, so it is found only if the end of the list is
  // searched too.
  many.push_back("apple");
  EXPECT_EQ(repository_->fetchEnglishWordFrequencies(many), expected);

  // This query accepts pear despite its type. pear is in the secondary list too, but the main row
  // with 100 is the one reported, also when that list is on.
  const EnglishWordFrequencies known{{"apple", {"apple", 50}}, {"pear", {"pear", 100}}};
  EXPECT_EQ(repository_->fetchKnownEnglishWords({"apple", "pear", "Qwerty", "plum"}, false), known);
  auto withSecondary = known;
  // The key is lower-case while the value keeps the stored spelling, and a secondary word has
  // frequency 0.
  withSecondary["qwerty"] = {"Qwerty", 0};
  EXPECT_EQ(repository_->fetchKnownEnglishWords({"apple", "pear", "Qwerty", "plum"}, true), withSecondary);
  many.push_back("Qwerty");
  EXPECT_EQ(repository_->fetchKnownEnglishWords(many, true).at("qwerty"), (EnglishWordFrequency{"Qwerty", 0}));
}

TEST_F(PinyinRepositoryEnglishLookupTest, KnownWordsMayHoldQuotesBackslashesControlCharactersAndAccents) {
  auto& f = harness_.fixture;
  for (const std::string word : {"say \"hi\"", "back\\slash", "o'clock", "caf\u00e9", "tab\there", "[x]"}) {
    f.addEnglish({.word = word, .frequency = 7});
  }
  // Equal frequencies under one normalised form: the first row stays.
  f.addEnglish({.word = "Us", .frequency = 9, .wordNormalized = "us"});
  f.addEnglish({.word = "US", .frequency = 9, .wordNormalized = "us"});
  // The lone quote and the lone backslash are no stored words and must be missing from the result
  // without disturbing their neighbours. The word with the tab is held back for the second half.
  const std::vector<std::string> asked{"say \"hi\"", "back\\slash", "o'clock", "caf\u00e9", "[x]", "us", "\"", "\\"};
  const EnglishWordFrequencies expected{{"say \"hi\"", {"say \"hi\"", 7}}, {"back\\slash", {"back\\slash", 7}},
                                        {"o'clock", {"o'clock", 7}},         {"caf\u00e9", {"caf\u00e9", 7}},
                                        {"[x]", {"[x]", 7}},                 {"us", {"Us", 9}}};
  EXPECT_EQ(repository_->fetchKnownEnglishWords(asked, false), expected);
  EXPECT_EQ(repository_->fetchEnglishWordFrequencies(asked), expected);
  // A control character in any text asked still finds every word.
  auto withTab = asked;
  withTab.push_back("tab\there");
  auto withTabExpected = expected;
  withTabExpected["tab\there"] = {"tab\there", 7};
  EXPECT_EQ(repository_->fetchKnownEnglishWords(withTab, false), withTabExpected);
  EXPECT_EQ(repository_->fetchEnglishWordFrequencies(withTab), withTabExpected);
}

TEST_F(PinyinRepositoryEnglishLookupTest, LongestWordIsKeptUntilEitherConnectionWritesAWord) {
  EXPECT_EQ(repository_->longestEnglishWordLength(), 10);  // "helicopter"
  // Asked twice with no write in between, so the second answer may come from the kept value and
  // must be the same.
  EXPECT_EQ(repository_->longestEnglishWordLength(), 10);
  // A word the repository itself adds, then one another connection adds.
  ASSERT_GT(repository_->insertEnglishWord("internationalisation"), 0);
  EXPECT_EQ(repository_->longestEnglishWordLength(), 20);
  // Written through the fixture, not the repository, so the kept 20 has to be dropped for a change
  // the repository did not make itself.
  harness_.fixture.addEnglish({.word = "electroencephalographically", .frequency = 1});
  EXPECT_EQ(repository_->longestEnglishWordLength(), 27);
}

TEST_F(PinyinRepositoryEnglishLookupTest, WordStartsAreTheNormalisedFormsIncludingDeletedWords) {
  harness_.fixture.addEnglish({.word = "café", .frequency = 1});
  // "newy" fits "newyork", while "new y" fails because the stored spelling "New York" is not
  // searched. Accents stay in the normalised form, so "café" is a start and "cafe" is not. "gon"
  // and "helm" are found through deleted rows.
  for (const auto& [start, expected] : std::vector<std::pair<std::string, bool>>{
           {"", true}, {"hel", true}, {"helicopter", true}, {"helicopters", false}, {"newy", true},
           {"new y", false}, {"gon", true}, {"helm", true}, {"caf", true}, {"café", true}, {"cafe", false},
           {"hx", false}, {"z", false}}) {
    EXPECT_EQ(repository_->englishWordStartsWith(start), expected) << start;
  }
}

TEST_F(PinyinRepositoryEnglishLookupTest, NoDatabaseGivesEmptyResults) {
  // No database path is given and background connecting is off, so the lookups run without a
  // database and must return empty results, not throw.
  auto repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{.connectInBackground = false});
  const auto result = repository->lookupEnglishCandidates("hello", true, true, true);
  EXPECT_FALSE(result.exactMatch);
  EXPECT_TRUE(result.prefixCandidates.empty());
  EXPECT_TRUE(result.fuzzyCandidates.empty());
  EXPECT_TRUE(repository->fetchKnownEnglishWords({"hello"}, true).empty());
}

}  // namespace
}  // namespace mivela
