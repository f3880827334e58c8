// The read side of the user's learning data: days of use and the words of a
// day (word history), learning records of English words, the dictionary
// search, id lookups between Chinese and English words, and the user's own
// phrases. The day of a learning row is its last_used_date, or its
// remind_data when it has no last_used_date; "yyyy-MM-dd" texts sort as
// dates.

#include "PinyinRepositoryText.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/SqlPattern.h"

namespace mivela {
namespace {

// NULLIF turns an empty last_used_date into NULL so that COALESCE moves on to remind_data;
// COALESCE alone would stop at the empty text. The columns have no table prefix, so this fits
// statements on learning_table alone; fetchHistoryWords joins tables and spells it out with "l.".
constexpr std::string_view kDay = "COALESCE(NULLIF(last_used_date, ''), remind_data)";

// The common head of the learning record queries; callers append their WHERE, for which the text
// ends in a space. It starts from english_table, so a word never learned still gives a row, with 0
// and '' for the learning columns. The is_deleted test sits in the join: in a WHERE clause it
// would remove the word together with its deleted learning row. A word with several learning rows
// gives several rows.
std::string learningSelect(ChineseOutputMode mode) {
  return "    SELECT COALESCE(l.id, 0) as id, COALESCE(l.cn_id, 0) as cn_id, e.id as en_id, "
         "COALESCE(l.count, 0) as count, "
         "COALESCE(l.favorite, 0) as favorite, COALESCE(l.rank, 0) as rank, "
         "COALESCE(l.remind_data, '') as remind_data, "
         "COALESCE(l.mark, '') as mark, COALESCE(l.photo_identifier, '') as photo_identifier, "
         "COALESCE(l.photo_path, '') as photo_path, "
         "e.word as english_word, e.pos, e.meaning, e.ipa, e.example, e.example_cn, e.frequency, COALESCE(c." +
         std::string(chineseWordColumn(mode)) +
         ", '') as chinese_word, "
         "e.type as category_type, e.type_num as group_num, COALESCE(l.last_used_date, '') as last_used_date "
         "FROM english_table e LEFT JOIN learning_table l ON e.id = l.en_id AND l.is_deleted = 0 "
         "LEFT JOIN chinese_table c ON l.cn_id = c.id ";
}

// An empty result and a NULL in the column both come back as nullopt, so callers cannot tell them
// apart. Rows after the first are ignored.
std::optional<std::int64_t> firstInteger(const std::vector<DatabaseRow>& rows, std::string_view column) {
  if (rows.empty()) return std::nullopt;
  return rows.front().integer(column);
}

// A missing or NULL column compares unequal to 1 and so counts as false, as does any other number.
bool isIntegerOne(const DatabaseRow& row, std::string_view column) { return row.integer(column) == 1; }

}  // namespace

// Reads a number that may be stored as an integer or as text: 3 and "3" both give 3. A null
// pointer, a NULL or a text that is not a number gives 0.
std::int64_t PinyinRepository::intValue(const DatabaseValue* value) {
  if (value == nullptr) return 0;
  if (const auto integer = value->integer()) return *integer;
  if (const auto* text = value->text()) return repository_text::parseDecimalInteger(*text).value_or(0);
  return 0;
}

// Builds a history word from a row, or nothing when one of the four columns checked below is
// missing. The other columns fall back to 0, false or an empty text. The two total counts are set
// to 0 here, as the row does not carry them.
std::optional<HistoryWord> PinyinRepository::historyWord(const DatabaseRow& row) {
  const auto enId = row.integer("en_id");
  auto englishWord = row.text("english_word");
  const auto count = row.integer("count");
  auto lastUsedDate = row.text("last_used_date");
  // An empty last_used_date passes this test; only a missing or NULL one fails it.
  if (!enId || !englishWord || !count || !lastUsedDate) return std::nullopt;
  return HistoryWord{
      .cnId = row.integer("cn_id").value_or(0),
      .enId = *enId,
      .englishWord = std::move(*englishWord),
      .chineseWord = row.text("chinese_word").value_or(std::string()),
      .count = *count,
      .lastUsedDate = std::move(*lastUsedDate),
      .updatedAt = row.integer("updated_at").value_or(0),
      .favorite = isIntegerOne(row, "favorite"),
      .rank = intValue(row.find("rank")),
      .remindData = row.text("remind_data").value_or(std::string()),
      .chineseTotalCount = 0,
      .englishTotalCount = 0,
  };
}

// Drops the incomplete rows and keeps the others in query order, so the ORDER BY of the statement
// is the order of the result.
std::vector<HistoryWord> PinyinRepository::historyWords(const std::vector<DatabaseRow>& rows) {
  std::vector<HistoryWord> words;
  words.reserve(rows.size());
  for (const auto& row : rows) {
    if (auto word = historyWord(row)) words.push_back(std::move(*word));
  }
  return words;
}

// `seen` holds the lower-case words already turned into records and is shared by all rows of one
// result. A row gives nothing when a needed column is missing or when its word was taken before.
std::optional<LearningRecord> PinyinRepository::learningRecord(const DatabaseRow& row,
                                                               std::unordered_set<std::string>& seen) {
  const auto id = row.integer("id");
  const auto cnId = row.integer("cn_id");
  const auto enId = row.integer("en_id");
  auto englishWord = row.text("english_word");
  auto pos = row.text("pos");
  auto meaning = row.text("meaning");
  auto example = row.text("example");
  auto exampleCn = row.text("example_cn");
  const auto frequency = row.integer("frequency");
  const auto count = row.integer("count");
  auto categoryType = row.text("category_type");
  const auto groupNum = row.integer("group_num");
  auto lastUsedDate = row.text("last_used_date");
  // learningSelect replaces missing learning data by 0 or '', so a word never learned passes. The
  // columns of english_table come through unchanged, so a NULL in pos, meaning, example,
  // example_cn, frequency, type or type_num drops the row.
  if (!id || !cnId || !enId || !englishWord || !pos || !meaning || !example || !exampleCn || !frequency || !count ||
      !categoryType || !groupNum || !lastUsedDate) {
    return std::nullopt;
  }
  // Comes after the completeness test, so an incomplete row does not use up its word and block a
  // complete row further down. "May" and "may" count as one word. It must also run before
  // englishWord is moved into the record.
  if (!seen.insert(repository_text::lowercased(*englishWord)).second) return std::nullopt;
  return LearningRecord{
      .id = *id,
      .cnId = *cnId,
      .enId = *enId,
      .englishWord = std::move(*englishWord),
      .chineseWord = row.text("chinese_word").value_or(std::string()),
      .pos = std::move(*pos),
      .meaning = std::move(*meaning),
      .ipa = row.text("ipa").value_or(std::string()),
      .example = std::move(*example),
      .exampleCn = std::move(*exampleCn),
      .frequency = *frequency,
      .count = *count,
      .lastUsedDate = std::move(*lastUsedDate),
      .categoryType = std::move(*categoryType),
      .groupNum = *groupNum,
      .favorite = isIntegerOne(row, "favorite"),
      .rank = intValue(row.find("rank")),
      .remindData = row.text("remind_data").value_or(std::string()),
      .mark = row.text("mark").value_or(std::string()),
      .photoIdentifier = row.text("photo_identifier").value_or(std::string()),
      .photoPath = row.text("photo_path").value_or(std::string()),
  };
}

// One record per word: the first complete row wins, so the ORDER BY of the statement decides which
// learning row stands for a word.
std::vector<LearningRecord> PinyinRepository::learningRecords(const std::vector<DatabaseRow>& rows) {
  std::vector<LearningRecord> records;
  std::unordered_set<std::string> seen;
  for (const auto& row : rows) {
    if (auto record = learningRecord(row, seen)) records.push_back(std::move(*record));
  }
  return records;
}

// Distinct days of use, newest first, at most `limit`. `before` is exclusive, so passing the last
// day received gives the next page; unset or empty starts at the newest day.
std::vector<std::string> PinyinRepository::fetchHistoryDates(const std::optional<std::string>& before,
                                                             std::int64_t limit) {
  std::string sql = "    SELECT DISTINCT " + std::string(kDay) +
                    " AS date_val FROM learning_table WHERE is_deleted = 0 AND " + std::string(kDay) +
                    " IS NOT NULL AND " + std::string(kDay) + " != ''";
  DatabaseParameters parameters;
  if (before && !before->empty()) {
    sql += " AND " + std::string(kDay) + " < ?";
    // Parameters are bound by position: the day has to be added before the limit, as its "?" comes
    // first in the text.
    parameters.emplace_back(*before);
  }
  sql += " ORDER BY date_val DESC LIMIT ?";
  parameters.emplace_back(limit);

  std::vector<std::string> days;
  for (const auto& row : database()->query(sql, parameters)) {
    if (auto day = row.text("date_val")) days.push_back(std::move(*day));
  }
  return days;
}

std::vector<HistoryWord> PinyinRepository::fetchHistoryWords(const std::string& onDate) {
  const std::string sql =
      "    SELECT l.cn_id, l.en_id, l.count, l.last_used_date, l.updated_at, COALESCE(l.favorite, 0) as favorite, "
      "COALESCE(l.rank, 0) as rank, COALESCE(l.remind_data, '') as remind_data, "
      "e.word as english_word, COALESCE(NULLIF(c." +
      std::string(chineseWordColumn(chineseOutputMode())) +
      ", ''), e.meaning, '') as chinese_word "
      "FROM learning_table l JOIN english_table e ON l.en_id = e.id "
      "LEFT JOIN chinese_table c ON l.cn_id = c.id "
      "WHERE COALESCE(NULLIF(l.last_used_date, ''), l.remind_data) = ? AND l.is_deleted = 0 "
      "ORDER BY l.updated_at DESC, l.count DESC, l.id";
  return historyWords(database()->query(sql, {onDate}));
}

// Counts learning rows, not distinct words, for each last_used_date. A day without rows has no
// entry in the map, not a 0.
std::map<std::string, std::int64_t> PinyinRepository::fetchHistoryCountsByDate() {
  std::map<std::string, std::int64_t> counts;
  const auto rows = database()->query(
      "SELECT last_used_date, COUNT(*) as count FROM learning_table WHERE last_used_date IS NOT NULL "
      "AND last_used_date != '' AND is_deleted = 0 GROUP BY last_used_date");
  for (const auto& row : rows) {
    auto day = row.text("last_used_date");
    const auto count = row.integer("count");
    if (day && count) counts[std::move(*day)] = *count;
  }
  return counts;
}

// All rows of one id carry the same English word, so learningRecords keeps just the first complete
// one. The order makes that the row with the highest count and, on equal counts, the latest use.
std::vector<LearningRecord> PinyinRepository::fetchLearningRecords(std::int64_t enId) {
  const std::string sql = learningSelect(chineseOutputMode()) +
                          "WHERE e.id = ? ORDER BY COALESCE(l.count, 0) DESC, COALESCE(l.last_used_date, '') DESC";
  return learningRecords(database()->query(sql, {enId}));
}

// Ignores case, so "May" and "may" can both match; the more frequent one is taken. LIMIT 1 applies
// before the completeness test, so an incomplete row gives nullopt and no second row is tried.
std::optional<LearningRecord> PinyinRepository::fetchLearningRecord(const std::string& englishWord) {
  const std::string sql =
      learningSelect(chineseOutputMode()) + "WHERE LOWER(e.word) = LOWER(?) ORDER BY e.frequency DESC LIMIT 1";
  auto records = learningRecords(database()->query(sql, {englishWord}));
  if (records.empty()) return std::nullopt;
  return std::move(records.front());
}

// Searches word, meaning and part of speech, best kind of match first and then by frequency. For
// "art" the word "art" ranks 1 and "article" 2; "part" ranks 3 if its meaning contains "art",
// otherwise 4.
std::vector<LearningRecord> PinyinRepository::searchLearningRecords(const std::string& query) {
  std::string q = repository_text::simplifiedChinese(query);
  // Falls back to the text as typed when the conversion gives nothing.
  if (q.empty()) q = query;
  // The query matches literally: its "%" and "_" are escaped.
  const std::string literal = SqlPattern::escapeLike(q);
  // An empty query becomes "%%", which matches any text, so the result is then simply the most
  // frequent words.
  const std::string contains = "%" + literal + "%";
  const std::string sql =
      learningSelect(chineseOutputMode()) +
      "WHERE e.is_deleted = 0 AND (LOWER(e.word) LIKE LOWER(?) ESCAPE '\\' OR LOWER(e.meaning) LIKE LOWER(?) "
      "ESCAPE '\\' OR LOWER(e.pos) LIKE LOWER(?) ESCAPE '\\') "
      "ORDER BY CASE WHEN LOWER(e.word) = LOWER(?) THEN 1 WHEN LOWER(e.word) LIKE LOWER(?) ESCAPE '\\' THEN 2 "
      "WHEN LOWER(e.meaning) LIKE LOWER(?) ESCAPE '\\' THEN 3 ELSE 4 END, e.frequency DESC LIMIT 50";
  // The order follows the six "?": three patterns for the filter, then three for the ranking. The
  // exact comparison takes the unescaped q, because "=" knows no escape character. LIMIT 50 counts
  // joined rows, so fewer records can remain once learningRecords has merged repeated words.
  return learningRecords(database()->query(sql, {contains, contains, contains, q, literal + "%", contains}));
}

// The word is compared with the column of the current output mode, so it must be written in the
// script of that mode.
std::optional<std::int64_t> PinyinRepository::chineseId(const std::string& word) {
  const std::string sql =
      "SELECT id FROM chinese_table WHERE " + std::string(chineseWordColumn(chineseOutputMode())) + " = ?";
  return firstInteger(database()->query(sql, {word}), "id");
}

// Compares the word as given, without the LOWER that fetchLearningRecord applies to both sides.
std::optional<std::int64_t> PinyinRepository::englishId(const std::string& word) {
  return firstInteger(database()->query("SELECT id FROM english_table WHERE word = ?", {word}), "id");
}

// The most frequent English word mapped to the Chinese one. The inner join supplies the frequency
// and also passes over mappings whose English word no longer exists.
std::optional<std::int64_t> PinyinRepository::topEnglishId(std::int64_t chineseId) {
  return firstInteger(database()->query("SELECT cem.en_id FROM cn_en_mapping cem INNER JOIN english_table et ON "
                                        "cem.en_id = et.id WHERE cem.cn_id = ? ORDER BY et.frequency DESC LIMIT 1",
                                        {chineseId}),
                      "en_id");
}

// The same choice in the other direction, ranked by the frequency of the Chinese word.
std::optional<std::int64_t> PinyinRepository::topChineseId(std::int64_t englishId) {
  return firstInteger(database()->query("SELECT cem.cn_id FROM cn_en_mapping cem INNER JOIN chinese_table ct ON "
                                        "cem.cn_id = ct.id WHERE cem.en_id = ? ORDER BY ct.frequency DESC LIMIT 1",
                                        {englishId}),
                      "cn_id");
}

std::optional<ChineseEntry> PinyinRepository::chineseEntry(std::int64_t chineseId) {
  // Learning rows without a Chinese word are read with cn_id 0, so such an id is answered without
  // a query.
  if (chineseId <= 0) return std::nullopt;
  const auto rows =
      database()->query("SELECT pinyin, pinyin_abbr, stroke, frequency FROM chinese_table WHERE id = ?", {chineseId});
  if (rows.empty()) return std::nullopt;
  const auto& row = rows.front();
  // NULL columns become empty texts or 0, so an existing row always gives an entry and nullopt
  // means that there is no row.
  return ChineseEntry{
      .pinyin = row.text("pinyin").value_or(std::string()),
      .pinyinAbbr = row.text("pinyin_abbr").value_or(std::string()),
      .stroke = row.text("stroke").value_or(std::string()),
      .frequency = row.integer("frequency").value_or(0),
  };
}

// Up to 50 phrases of type user_added, the most used first and then the latest used. The Chinese
// table is joined with LEFT JOIN, so a phrase without a Chinese word stays in the list with an
// empty text. recordId is the id of the learning row, not of the English word.
std::vector<CommonPhrase> PinyinRepository::fetchUserPhrases() {
  const std::string sql = "    SELECT l.id, e.word as english_word, COALESCE(c." +
                          std::string(chineseWordColumn(chineseOutputMode())) +
                          ", '') as chinese_word "
                          "FROM learning_table l "
                          "JOIN english_table e ON l.en_id = e.id "
                          "LEFT JOIN chinese_table c ON l.cn_id = c.id "
                          "WHERE e.type = 'user_added' AND l.is_deleted = 0 "
                          "ORDER BY l.count DESC, l.last_used_date DESC "
                          "LIMIT 50";
  std::vector<CommonPhrase> phrases;
  for (const auto& row : database()->query(sql)) {
    auto english = row.text("english_word");
    // The English text is the one part a phrase cannot do without; a row lacking it is skipped.
    if (!english) continue;
    phrases.push_back(CommonPhrase{
        .englishText = std::move(*english),
        .chineseText = row.text("chinese_word").value_or(std::string()),
        .recordId = row.integer("id"),
    });
  }
  return phrases;
}

}  // namespace mivela
