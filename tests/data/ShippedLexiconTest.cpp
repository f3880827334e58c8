// Checks the keyboard.db that the build generated from open data.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

// A read-only connection to the generated file, for plain SQL checks.
class ReadOnlyDatabase {
 public:
  explicit ReadOnlyDatabase(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
  }
  ~ReadOnlyDatabase() { sqlite3_close(db_); }

  // The rows of a statement, every column as text ("" for NULL); blobs raw.
  std::vector<std::vector<std::string>> rows(const std::string& sql, const std::vector<std::string>& params = {}) {
    sqlite3_stmt* raw = nullptr;
    std::vector<std::vector<std::string>> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    for (std::size_t i = 0; i < params.size(); ++i) {
      sqlite3_bind_text(raw, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
    }
    while (sqlite3_step(raw) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int c = 0; c < sqlite3_column_count(raw); ++c) {
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, c));
        row.emplace_back(bytes ? std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(raw, c))) : "");
      }
      out.push_back(std::move(row));
    }
    return out;
  }
  std::int64_t count(const std::string& sql) { return std::stoll(rows(sql).at(0).at(0)); }

 private:
  sqlite3* db_ = nullptr;
};

class ShippedLexiconTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(std::filesystem::exists(MIVELA_LEXICON_DATABASE)) << "the build makes " << MIVELA_LEXICON_DATABASE;
    // The repository's connection switches the file to write-ahead logging,
    // so it works on a copy and the bundle's file stays as shipped.
    dir_ = new test::TempDir();
    copy_ = new std::string((*dir_ / "keyboard.db").string());
    std::filesystem::copy_file(MIVELA_LEXICON_DATABASE, *copy_);
  }
  static void TearDownTestSuite() {
    delete copy_;
    delete dir_;
  }

  std::unique_ptr<PinyinRepository> repository() {
    const std::string path = *copy_;
    return std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
  }

  // The ratios a marker's row lists (count over its total), by word; 1 for
  // a word it does not list. Empty when the row is missing.
  static std::function<double(const std::string&)> markerRatios(PinyinRepository& repo, std::string_view marker) {
    const auto row = repo.wordBigram(std::string(marker));
    if (!row) return nullptr;
    std::map<std::int64_t, double> ratio;
    for (const auto& pair : PinyinRepository::decodeBigramPairs(row->pairs)) {
      ratio[pair.id] = std::exp2(pair.weight / 8.0) / static_cast<double>(row->total);
    }
    return [&repo, ratio](const std::string& word) {
      const auto id = repo.bigramVocabId(word);
      const auto found = id ? ratio.find(*id) : ratio.end();
      return found == ratio.end() ? 1.0 : found->second;
    };
  }

  static std::vector<std::string> texts(const std::vector<Candidate>& candidates, std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < std::min(n, candidates.size()); ++i) out.push_back(candidates[i].text);
    return out;
  }

  // Whether the row of each pair's first word lists its second.
  void expectPairsListed(const std::vector<std::pair<std::string, std::string>>& pairs) {
    auto repo = repository();
    ASSERT_TRUE(repo->openDatabase(false));
    for (const auto& [first, next] : pairs) {
      SCOPED_TRACE(first + " " + next);
      const auto id = repo->bigramVocabId(next);
      ASSERT_TRUE(id.has_value());
      const auto row = repo->wordBigram(first);
      ASSERT_TRUE(row.has_value());
      const auto records = PinyinRepository::decodeBigramPairs(row->pairs);
      EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const BigramPair& p) { return p.id == *id; }));
    }
  }

  ReadOnlyDatabase db{MIVELA_LEXICON_DATABASE};
  static inline test::TempDir* dir_ = nullptr;
  static inline std::string* copy_ = nullptr;
};

TEST_F(ShippedLexiconTest, IsSoundAndAtTheLatestVersion) {
  EXPECT_EQ(db.rows("PRAGMA integrity_check").at(0).at(0), "ok");
  EXPECT_EQ(db.count("PRAGMA user_version"), LexiconSchema::kLatestVersion);
  auto repo = repository();
  EXPECT_TRUE(repo->openDatabase(false));
  EXPECT_TRUE(repo->isHealthy());
}

TEST_F(ShippedLexiconTest, HoldsTheRequiredAmountsOfData) {
  const std::map<std::string, std::int64_t> minimum{
      {"chinese_table", 200000},    {"english_table", 50000},       {"cn_en_mapping", 20000},
      {"wubi_table", 100000},       {"quickcangjie", 20000},        {"rare_chinese_table", 10000},
      {"word_bigram_simplified", 20000}, {"word_bigram_vocab_simplified", 5000},
      {"word_bigram_vocab_traditional", 5000}, {"english_prefix_index", 20000}, {"sub_english_table", 10000},
      {"hanzi_tone", 5000},         {"rare_tone", 5000}};
  for (const auto& [table, rows] : minimum) {
    SCOPED_TRACE(table);
    EXPECT_GE(db.count("SELECT count(*) FROM " + table), rows);
  }
  // Every Chinese row has its traditional form, a frequency and the
  // abbreviation of its reading; English words carry frequencies and keys.
  EXPECT_EQ(db.count("SELECT count(*) FROM chinese_table WHERE word_trad IS NULL OR word_trad = '' OR frequency < 1 "
                     "OR updated_at != 0 OR is_deleted != 0"),
            0);
  for (const auto& row : db.rows("SELECT pinyin, pinyin_abbr FROM chinese_table WHERE id % 997 = 0")) {
    EXPECT_EQ(LexiconSchema::pinyinAbbreviation(row[0]), row[1]) << row[0];
  }
  EXPECT_GE(db.count("SELECT count(*) FROM english_table WHERE frequency > 0 AND phonex != ''"), 50000);
}

// The emoji map offers emoji where the word names what the emoji shows, not
// for function words or characters whose emoji is of another sense.
TEST_F(ShippedLexiconTest, EmojiMapLeavesFunctionWordsAndOtherSensesOut) {
  const auto path = std::filesystem::path(MIVELA_LEXICON_DATABASE).parent_path() / "emoji_map.json";
  std::ifstream file(path);
  ASSERT_TRUE(file) << path;
  const auto map = nlohmann::json::parse(file);
  for (const char* word : {"是", "一", "的", "了", "这", "日", "我们"}) EXPECT_FALSE(map.contains(word)) << word;
  const std::vector<std::pair<const char*, const char*>> kept = {
      {"你好", "\U0001F44B"}, {"苹果", "\U0001F34E"}, {"哈哈", "\U0001F604"}};
  for (const auto& [word, emoji] : kept) {
    ASSERT_TRUE(map.contains(word)) << word;
    EXPECT_EQ(map[word].at(0), emoji) << word;
  }
  // Of the 300 most frequent words, few are content words with an emoji
  // (see the table in data/README.md).
  std::int64_t withEmoji = 0;
  for (const auto& row : db.rows("SELECT word FROM chinese_table GROUP BY word ORDER BY max(frequency) DESC LIMIT 300")) {
    withEmoji += map.contains(row.at(0)) ? 1 : 0;
  }
  EXPECT_LE(withEmoji, 25);
}

TEST_F(ShippedLexiconTest, RepositoryFindsTheCommonWordsFirst) {
  auto repo = repository();
  ASSERT_TRUE(repo->openDatabase(false));
  EXPECT_EQ(texts(repo->topWordsByPinyin("ni hao", 5), 1), std::vector<std::string>{"你好"});
  EXPECT_EQ(texts(repo->topWordsByPinyin("zhong guo", 5), 1), std::vector<std::string>{"中国"});
  const auto shi = texts(repo->topWordsByPinyin("shi", 3), 3);
  EXPECT_NE(std::find(shi.begin(), shi.end(), "是"), shi.end());
  const auto bj = texts(repo->lookupAbbreviations("bj"), 5);
  EXPECT_NE(std::find(bj.begin(), bj.end(), "北京"), bj.end()) << ::testing::PrintToString(bj);
}

TEST_F(ShippedLexiconTest, EnglishHelloIsTheExactWordWithAChineseTranslation) {
  auto repo = repository();
  ASSERT_TRUE(repo->openDatabase(false));
  const EnglishLookupResult result = repo->lookupEnglishCandidates("hello", true, true, true);
  ASSERT_TRUE(result.exactMatch.has_value());
  EXPECT_EQ(result.exactMatch->text, "hello");
  EXPECT_TRUE(result.exactMatch->isEnglish);
  EXPECT_EQ(result.exactTranslations.size(), 1u);
  // "hel" completes to hello among the prefix matches.
  const auto prefix = repo->lookupEnglishCandidates("hel", false, true, false).prefixCandidates;
  EXPECT_NE(std::find_if(prefix.begin(), prefix.end(), [](const Candidate& c) { return c.text == "hello"; }),
            prefix.end());
  const auto row = db.rows("SELECT ipa FROM english_table WHERE word = 'hello'");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(row[0][0], "/həˈloʊ/");
}

TEST_F(ShippedLexiconTest, NextWordsAfterWomenAreSensible) {
  auto repo = repository();
  ASSERT_TRUE(repo->openDatabase(false));
  const auto [candidates, translations] = repo->nextWordPredictions("我们", 20, false, {});
  EXPECT_FALSE(translations.has_value());
  ASSERT_GE(candidates.size(), 5u);
  const auto next = texts(candidates, 5);
  const std::set<std::string> sensible{"的", "是", "在", "可以", "也", "都", "就", "要", "会", "一起", "还", "不", "有", "这"};
  const auto hits = std::count_if(next.begin(), next.end(), [&](const std::string& w) { return sensible.count(w) != 0; });
  EXPECT_GE(hits, 3) << ::testing::PrintToString(next);

  // The engine bisects the packed successors, so their ids must ascend; and
  // the traditional vocabulary gives the same successor under its own form.
  const auto pairs = repo->wordBigram("我们");
  ASSERT_TRUE(pairs.has_value());
  EXPECT_GE(pairs->total, 30);
  const auto records = PinyinRepository::decodeBigramPairs(pairs->pairs);
  EXPECT_TRUE(std::is_sorted(records.begin(), records.end(),
                             [](const BigramPair& a, const BigramPair& b) { return a.id < b.id; }));
  EXPECT_EQ(db.rows("SELECT t.word FROM word_bigram_vocab_traditional t JOIN word_bigram_vocab_simplified s "
                    "ON s.id = t.id WHERE s.word = '这'")
                .at(0)
                .at(0),
            "這");
}

// The model's pairs reach past its 40,000th word (防暑, 澡, 过站) and past the
// 3,000 likeliest successors of a frequent word (个); the trigrams after a
// pair are chosen among its second word's successors (洗个澡).
TEST_F(ShippedLexiconTest, LessCommonSuccessorsOfFrequentWordsAreListed) {
  expectPairsListed({{"注意", "防暑"}, {"个", "帮手"}, {"洗个", "澡"}, {"坐", "过站"}});
}

// Strong pairs of general writing that libime's pruned model backs off over
// fill the gaps of its pairs (改到 下午, 拍得 真, 别忘 带).
TEST_F(ShippedLexiconTest, StrongPairsOfGeneralWritingAreListed) {
  expectPairsListed({{"改到", "下午"}, {"拍得", "真"}, {"别忘", "带"}});
}

// The row of the sentence end marker: after 呢 and 吗 a sentence often
// ends, after 把, 这 and 由于 hardly ever; 时 ends many clauses of manuals,
// 吧 and 还你 sentences of talk, which general writing knows better.
TEST_F(ShippedLexiconTest, SentenceEndsFavourTheWordsThatEndSentences) {
  auto repo = repository();
  ASSERT_TRUE(repo->openDatabase(false));
  const auto of = markerRatios(*repo, LexiconSchema::kSentenceEndMarker);
  ASSERT_TRUE(of);
  for (const char* word : {"呢", "吗"}) EXPECT_GT(of(word), 2.0) << word;
  for (const char* word : {"时", "吧", "还你"}) EXPECT_GT(of(word), 1.4) << word;
  for (const char* word : {"把", "这", "由于"}) EXPECT_LT(of(word), 0.5) << word;
}

// The row of the sentence start marker: clauses of general writing often
// open with 但是, 所以, 我们 and 请, hardly ever with 的, 了 or 吗.
TEST_F(ShippedLexiconTest, SentenceStartsFavourTheWordsThatOpenSentences) {
  auto repo = repository();
  ASSERT_TRUE(repo->openDatabase(false));
  const auto of = markerRatios(*repo, LexiconSchema::kSentenceStartMarker);
  ASSERT_TRUE(of);
  for (const char* word : {"但是", "所以", "我们", "请"}) EXPECT_GT(of(word), 2.0) << word;
  for (const char* word : {"的", "了", "吗"}) EXPECT_LT(of(word), 0.05) << word;
}

}  // namespace
}  // namespace mivela
