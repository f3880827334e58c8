/*
 * Saves and deletes the user's Chinese-English phrases in the lexicon database and keeps the
 * lists, error text and saving flag that show the result. savePhrase and deletePhrase post their
 * work to the main queue and reload the phrase list there. writePhrase notes in user_phrase_origin
 * what it found before changing a word, and removePhrase reads that note to undo the change, so
 * the two must agree on its columns. Where the note does not settle the matter, the shipped
 * lexicon and the remaining links decide whether a word is restored, kept or deleted.
 */
#include "mivela/lexicon/VocabularyStore.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PhonexKey.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "PinyinRepositoryText.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UnicodeText.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace {

constexpr std::size_t kAbbreviationMaxLength = 10;

const Logger& logger() {
  static const Logger log("VocabularyStore");
  return log;
}

// What a phrase's save found before it wrote, so that deleting the phrase
// takes back only what the save added. The first save of a pair decides.
constexpr std::string_view kOriginTable =
    "CREATE TABLE IF NOT EXISTS user_phrase_origin ("
    "en_word TEXT NOT NULL, cn_word TEXT NOT NULL, "
    "cn_created INTEGER NOT NULL, cn_previous_abbr TEXT, "
    "en_created INTEGER NOT NULL, en_previous_type TEXT, en_previous_type_num INTEGER, "
    "PRIMARY KEY (en_word, cn_word))";

std::int64_t secondsSince1970(Clock::WallTime time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Hands the value back so that the check can sit inside the constructor's initialiser list. It
// works for whatever can be tested with "!", such as pointers and std::function.
template <typename T>
T required(T value, const char* name) {
  if (!value) throw std::invalid_argument(std::string("VocabularyStore needs ") + name);
  return value;
}

}  // namespace

// The checks read collaborators_, not the parameter, which has been moved from by then. A missing
// collaborator throws std::invalid_argument, so no store exists without the ones checked here.
VocabularyStore::VocabularyStore(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      clipboard_(required(collaborators_.defaults, "shared defaults"),
                 required(collaborators_.pasteboard, "a pasteboard"),
                 *required(collaborators_.mainQueue, "the main queue"), required(collaborators_.clock, "a clock")),
      self_(std::make_shared<VocabularyStore*>(this)) {
  required(collaborators_.repository, "the lexicon repository");
  required(collaborators_.localizedString, "localised texts");
}

// Posted tasks hold only weak references to self_. Once the store is gone they find nothing and
// return without calling their completion. Locking keeps the pointer cell alive, not the store
// itself, so the store must not be destroyed on another thread while a task runs.
VocabularyStore::~VocabularyStore() = default;

bool VocabularyStore::isEnglishPhrase(std::string_view text) { return unicode_text::isEnglishPhrase(text); }

// Keeps the first ten letters a to z after lower-casing and drops the rest: "Ni-Hao 2" gives
// "nihao". The result is empty when there is no such letter, which savePhrase rejects.
std::string VocabularyStore::normalizedAbbreviation(std::string_view text) {
  std::string letters;
  for (const char c : unicode_text::lowercased(text)) {
    if (c >= 'a' && c <= 'z' && letters.size() < kAbbreviationMaxLength) letters.push_back(c);
  }
  return letters;
}

void VocabularyStore::savePhrase(const std::string& chinese, const std::string& english,
                                 const std::string& abbreviation, std::function<void(bool)> completion) {
  std::string chineseText = unicode_text::trimmedUnicodeWhitespace(chinese);
  std::string englishText = unicode_text::trimmedUnicodeWhitespace(english);
  std::string abbr = normalizedAbbreviation(abbreviation);
  // The abbreviation is tested after normalising, so one made only of digits or signs counts as
  // missing. On this path the completion runs before savePhrase returns, and isSaving is not
  // touched.
  if (chineseText.empty() || englishText.empty() || abbr.empty()) {
    errorMessage = collaborators_.localizedString("Phrase_Field_Required");
    if (completion) completion(false);
    return;
  }
  // Set before posting, so the flag already covers the time the task waits in the queue.
  isSaving = true;
  std::weak_ptr<VocabularyStore*> weakSelf = self_;
  collaborators_.mainQueue->post([weakSelf, chineseText = std::move(chineseText), englishText = std::move(englishText),
                                  abbr = std::move(abbr), completion = std::move(completion)] {
    const auto self = weakSelf.lock();
    if (!self) return;
    VocabularyStore& store = **self;
    const bool saved = store.writePhrase(chineseText, englishText, abbr);
    if (saved) {
      store.errorMessage = std::nullopt;
      store.reloadPhrases();
    } else {
      store.errorMessage = store.collaborators_.localizedString("Phrase_Save_Failed");
    }
    // The list, the error text and this flag are settled before the completion runs, so the
    // callback sees the finished state.
    store.isSaving = false;
    if (completion) completion(saved);
  });
}

// Runs all steps in one transaction and returns its outcome; the body returns false to give up.
// The old state is read first, then the words, their mapping and the learning record are written,
// and the origin row comes last.
bool VocabularyStore::writePhrase(const std::string& chinese, const std::string& english,
                                  const std::string& abbreviation) {
  PinyinRepository& repository = *collaborators_.repository;
  const auto db = repository.database();
  if (!db) return false;
  const std::string pinyin = unicode_text::mandarinLatin(chinese);
  return db->transaction([&] {
    if (!db->execute(kOriginTable)) return false;
    // What the lexicon held before this save.
    const auto existingChinese = repository.chineseId(chinese);
    // Has to be read before upsertChinesePhrase is given the new abbreviation, or the value to
    // restore on delete would be lost.
    std::optional<std::string> previousAbbreviation;
    if (existingChinese) {
      const auto rows = db->query("SELECT pinyin_abbr FROM chinese_table WHERE id = ?", {*existingChinese});
      if (!rows.empty()) previousAbbreviation = rows.front().text("pinyin_abbr");
    }
    // Zero stands for "no such word" and later chooses between updating the row and inserting one.
    std::int64_t englishId = repository.englishId(english).value_or(0);
    std::optional<std::string> previousType;
    std::optional<std::int64_t> previousTypeNum;
    if (englishId > 0) {
      const auto rows = db->query("SELECT type, type_num FROM english_table WHERE id = ?", {englishId});
      if (!rows.empty()) {
        previousType = rows.front().text("type");
        previousTypeNum = rows.front().integer("type_num");
      }
    }

    // A failed upsert is folded to 0. The save then goes on without a Chinese row: no mapping is
    // written, and the learning record carries the English word alone.
    const std::int64_t chineseId = std::max<std::int64_t>(repository.upsertChinesePhrase(chinese, pinyin, abbreviation), 0);
    const std::int64_t now = secondsSince1970(collaborators_.clock->now());
    const std::int64_t typeNum = repository.nextTypeNum("user_added");
    if (englishId != 0) {
      // An existing word is taken over by changing its type, which is why the old type and number
      // were read above. removePhrase finds the word again by this type.
      db->execute("UPDATE english_table SET type = 'user_added', type_num = ?, updated_at = ? WHERE id = ?",
                  {typeNum, now, englishId});
    } else {
      englishId = db->insert(
                        "INSERT INTO english_table (word, pos, meaning, ipa, example, example_cn, frequency, type, "
                        "type_num, phonex, word_normalized, updated_at, is_deleted) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                        {english, "", "", "", "", "", 1, "user_added", typeNum, phonexKey(english),
                         repository_text::normalizedEnglish(english), now})
                      .value_or(0);
    }
    // Without an English row there is nothing for the learning record to refer to, so the save
    // gives up.
    if (englishId < 1) return false;
    if (chineseId >= 1) repository.upsertMapping(chineseId, englishId);
    if (!repository.upsertLearningRecord(chineseId >= 1 ? std::optional(chineseId) : std::nullopt, englishId)) {
      return false;
    }
    // The pair is the primary key, so saving it again leaves the first row as it is. A second
    // row's worth of data would name user_added as the previous type and hide what was there
    // before the first save.
    return db->execute(
        "INSERT OR IGNORE INTO user_phrase_origin (en_word, cn_word, cn_created, cn_previous_abbr, en_created, "
        "en_previous_type, en_previous_type_num) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {english, chinese, existingChinese ? 0 : 1,
         previousAbbreviation ? DatabaseValue(*previousAbbreviation) : DatabaseValue(),
         previousType ? 0 : 1, previousType ? DatabaseValue(*previousType) : DatabaseValue(),
         previousTypeNum ? DatabaseValue(*previousTypeNum) : DatabaseValue()});
  });
}

// The phrase is captured by value because the task runs later. The list is reloaded and the
// completion called even if the delete failed; the failure is only logged.
void VocabularyStore::deletePhrase(const CommonPhrase& phrase, std::function<void()> completion) {
  std::weak_ptr<VocabularyStore*> weakSelf = self_;
  collaborators_.mainQueue->post([weakSelf, phrase, completion = std::move(completion)] {
    const auto self = weakSelf.lock();
    if (!self) return;
    (*self)->removePhrase(phrase);
    (*self)->reloadPhrases();
    if (completion) completion();
  });
}

namespace {

// What the lexicon the program ships holds of a phrase's two words, read
// before a delete: a word found there is never deleted.
struct ShippedWords {
  bool known = false;  // the shipped lexicon could be read
  std::optional<std::string> chineseAbbreviation;  // set when the Chinese word ships
  bool englishShips = false;
  std::optional<std::string> englishType;
  std::optional<std::int64_t> englishTypeNum;
  // The Chinese words the shipped English word is paired with there.
  std::set<std::string> englishTranslations;
};

// When the file is absent or its Chinese table yields no row, known stays false. removePhrase then
// deletes a word only if the origin row says the save created it.
ShippedWords shippedWords(const std::filesystem::path& file, const CommonPhrase& phrase) {
  ShippedWords shipped;
  std::error_code error;
  // With the error_code overload a path that cannot be examined gives false instead of throwing.
  if (file.empty() || !std::filesystem::is_regular_file(file, error)) return shipped;
  DatabaseManager lexicon(file.string(), DatabaseManager::Access::readOnly);
  if (lexicon.query("SELECT 1 AS found FROM chinese_table LIMIT 1").empty()) return shipped;
  shipped.known = true;
  if (!phrase.chineseText.empty()) {
    // The phrase may be shown in simplified or traditional form, so either column may match.
    const auto rows = lexicon.query("SELECT pinyin_abbr FROM chinese_table WHERE word = ? OR word_trad = ? LIMIT 1",
                                    {phrase.chineseText, phrase.chineseText});
    // An absent abbreviation becomes an empty string, because an empty optional would mean that
    // the word does not ship.
    if (!rows.empty()) shipped.chineseAbbreviation = rows.front().text("pinyin_abbr").value_or(std::string());
  }
  const auto rows = lexicon.query("SELECT type, type_num FROM english_table WHERE word = ? LIMIT 1", {phrase.englishText});
  if (!rows.empty()) {
    shipped.englishShips = true;
    shipped.englishType = rows.front().text("type");
    shipped.englishTypeNum = rows.front().integer("type_num");
    for (const auto& pair : lexicon.query("SELECT c.word FROM english_table e JOIN cn_en_mapping m ON m.en_id = e.id "
                                          "JOIN chinese_table c ON c.id = m.cn_id WHERE e.word = ?",
                                          {phrase.englishText})) {
      if (auto word = pair.text("word")) shipped.englishTranslations.insert(std::move(*word));
    }
  }
  return shipped;
}

DatabaseValue optionalValue(const std::optional<std::string>& value) {
  return value ? DatabaseValue(*value) : DatabaseValue();
}
DatabaseValue optionalValue(const std::optional<std::int64_t>& value) {
  return value ? DatabaseValue(*value) : DatabaseValue();
}

// Whether anything but the pair being deleted still refers to a word: a
// live translation pair or learning row (`column` "cn_id" or "en_id").
bool isLinked(DatabaseManager& db, std::string_view column, std::int64_t id) {
  // SQL parameters cannot stand for column names, so the name is joined into the text. Callers
  // must pass one of the two fixed names, never text from a phrase.
  const std::string key(column);
  const auto rows = db.query("SELECT (SELECT COUNT(*) FROM cn_en_mapping WHERE " + key +
                                 " = ? AND is_deleted = 0) + (SELECT COUNT(*) FROM learning_table WHERE " + key +
                                 " = ? AND is_deleted = 0) AS n",
                             {id, id});
  // A missing count is read as linked, so a word is kept when its use cannot be determined.
  return rows.empty() || rows.front().integer("n").value_or(1) > 0;
}

// Whether anything but the pair being deleted holds an English word: a
// learning row, or a live translation pair other than the ones the shipped
// lexicon has (`shippedTranslations`, its Chinese words).
bool isEnglishWordHeld(DatabaseManager& db, std::int64_t id, const std::set<std::string>& shippedTranslations) {
  const auto learning =
      db.tryQuery("SELECT COUNT(*) AS n FROM learning_table WHERE en_id = ? AND is_deleted = 0", {id});
  // Any doubt counts as held: a failed query, no row or no number all keep the word.
  if (!learning || learning->empty() || learning->front().integer("n").value_or(1) > 0) return true;
  // The LEFT JOIN keeps pairs whose Chinese row is gone. Their word is null, and the test below
  // counts such a pair as holding the English word.
  const auto pairs = db.tryQuery(
      "SELECT c.word FROM cn_en_mapping m LEFT JOIN chinese_table c ON c.id = m.cn_id "
      "WHERE m.en_id = ? AND m.is_deleted = 0",
      {id});
  if (!pairs) return true;
  return std::any_of(pairs->begin(), pairs->end(), [&](const DatabaseRow& pair) {
    const auto word = pair.text("word");
    return !word || !shippedTranslations.contains(*word);
  });
}

}  // namespace

// Finds the pair's rows and its origin, removes the pair's own links and origin, and then treats
// the English and the Chinese word separately. For each, the first case that fits wins: hand the
// old state to a later save, restore it, fall back to the shipped state, or delete the word if
// nothing holds it.
void VocabularyStore::removePhrase(const CommonPhrase& phrase) {
  PinyinRepository& repository = *collaborators_.repository;
  const auto db = repository.database();
  if (!db) return;
  // Read before the transaction: work of one database never calls another.
  const ShippedWords shipped = shippedWords(collaborators_.shippedLexicon, phrase);
  // True even when the shipped abbreviation is empty, since only the presence of the value is
  // tested.
  const bool chineseShips = shipped.chineseAbbreviation.has_value();
  const bool done = db->transaction([&] {
    if (!db->execute(kOriginTable)) return false;

    // The pair: the user-added English word and the Chinese word linked to it.
    const auto englishRows =
        db->query("SELECT id FROM english_table WHERE word = ? AND type = 'user_added' LIMIT 1", {phrase.englishText});
    const std::int64_t englishId = englishRows.empty() ? 0 : englishRows.front().integer("id").value_or(0);
    std::int64_t chineseId = 0;
    if (!phrase.chineseText.empty()) {
      // The row tied to this English word by a learning record is preferred, because several
      // Chinese rows may share a text. The plain lookup below serves phrases without such a
      // record.
      auto chineseRows = db->query(
          "SELECT c.id FROM chinese_table c JOIN learning_table l ON l.cn_id = c.id "
          "WHERE l.en_id = ? AND (c.word = ? OR c.word_trad = ?) LIMIT 1",
          {englishId, phrase.chineseText, phrase.chineseText});
      if (chineseRows.empty()) {
        chineseRows = db->query("SELECT id FROM chinese_table WHERE word = ? OR word_trad = ? LIMIT 1",
                                {phrase.chineseText, phrase.chineseText});
      }
      chineseId = chineseRows.empty() ? 0 : chineseRows.front().integer("id").value_or(0);
    }

    // The Chinese texts the save may have recorded: the list shows the word
    // in the output mode of the moment, the save recorded it in the mode of
    // its own. An origin is found by the phrase's Chinese row, in either form.
    std::string simplified = phrase.chineseText;
    // Both forms start as the phrase's own text, so the three placeholders below have values even
    // when no Chinese row was found. Repeats in the IN list do no harm.
    std::string traditional = phrase.chineseText;
    if (chineseId > 0) {
      const auto forms = db->query("SELECT word, word_trad FROM chinese_table WHERE id = ?", {chineseId});
      if (!forms.empty()) {
        simplified = forms.front().text("word").value_or(phrase.chineseText);
        traditional = forms.front().text("word_trad").value_or(phrase.chineseText);
      }
    }
    const std::string chineseForms = "cn_word IN (?, ?, ?)";
    // Appends the values in the order of the three placeholders, so in a query the forms must come
    // after the parameters already in the list.
    const auto withForms = [&](DatabaseParameters parameters) {
      parameters.emplace_back(phrase.chineseText);
      parameters.emplace_back(simplified);
      parameters.emplace_back(traditional);
      return parameters;
    };
    // Saves of this very pair: the first one decides what the pair found.
    const auto origins = db->query(
        "SELECT rowid AS save, cn_created, cn_previous_abbr, en_created, en_previous_type, en_previous_type_num "
        "FROM user_phrase_origin WHERE en_word = ? AND " + chineseForms + " ORDER BY rowid",
        withForms({phrase.englishText}));
    // Points into origins, which must therefore stay alive and unchanged to the end of the
    // transaction body.
    const DatabaseRow* origin = origins.empty() ? nullptr : &origins.front();
    const std::int64_t save = origin ? origin->integer("save").value_or(0) : 0;

    // Has to follow the lookup through learning_table above, which needs the link, and precede the
    // checks below, where the pair's own link would count as holding its words.
    if (englishId > 0) repository.deletePairLinks(chineseId, englishId);
    // The row's contents are already in origins. It has to go before otherPhrases counts, or the
    // phrase being deleted would count as another one.
    if (origin && !db->execute("DELETE FROM user_phrase_origin WHERE en_word = ? AND " + chineseForms,
                               withForms({phrase.englishText}))) {
      return false;
    }
    const std::int64_t now = secondsSince1970(collaborators_.clock->now());

    // Other phrases saved on the same word. One saved after this one
    // recorded the word as this save left it: it inherits what this save
    // found, so that deleting it later takes the word back as far.
    // `word` is "en_word = ?" or the Chinese forms, with its parameters.
    const auto laterSave = [&](const std::string& word, DatabaseParameters parameters) -> std::optional<std::int64_t> {
      if (!origin) return std::nullopt;
      parameters.emplace_back(save);
      const auto rows = db->query(
          "SELECT rowid AS save FROM user_phrase_origin WHERE " + word + " AND rowid > ? ORDER BY rowid LIMIT 1",
          parameters);
      return rows.empty() ? std::nullopt : rows.front().integer("save");
    };
    const auto otherPhrases = [&](const std::string& word, const DatabaseParameters& parameters) {
      const auto rows = db->query("SELECT COUNT(*) AS n FROM user_phrase_origin WHERE " + word, parameters);
      // As in isLinked, a missing count means in use.
      return rows.empty() || rows.front().integer("n").value_or(1) > 0;
    };

    if (englishId > 0) {
      // Also false when there is no origin row, so the cases below test origin itself before they
      // restore from it.
      const bool created = origin && origin->integer("en_created").value_or(0) != 0;
      // The shipped lexicon's own pairs of a shipped word hold no phrase.
      const bool held = otherPhrases("en_word = ?", {phrase.englishText}) ||
                        isEnglishWordHeld(*db, englishId, shipped.englishTranslations);
      // Tested first because a later phrase still uses the word: only the record moves, and the
      // English row keeps its present type.
      if (const auto later = laterSave("en_word = ?", {phrase.englishText})) {
        db->execute("UPDATE user_phrase_origin SET en_created = ?, en_previous_type = ?, en_previous_type_num = ? "
                    "WHERE rowid = ?",
                    {created ? 1 : 0, optionalValue(origin->text("en_previous_type")),
                     optionalValue(origin->integer("en_previous_type_num")), *later});
      } else if (origin && !created) {
        // This save found the word already there, so the type and number it recorded go back,
        // whether or not anything else holds the word.
        db->execute("UPDATE english_table SET type = ?, type_num = ?, updated_at = ? WHERE id = ?",
                    {optionalValue(origin->text("en_previous_type")),
                     optionalValue(origin->integer("en_previous_type_num")), now, englishId});
      } else if (!held && shipped.englishShips) {
        db->execute("UPDATE english_table SET type = ?, type_num = ?, updated_at = ? WHERE id = ?",
                    {optionalValue(shipped.englishType), optionalValue(shipped.englishTypeNum), now, englishId});
      } else if (!held && (created || shipped.known)) {
        // Reached only for a word not known to ship. It goes if this save created it, or if the
        // shipped lexicon could be read and lacks it; with neither proof it stays.
        repository.deleteEnglishWord(englishId);
      }
    }

    if (chineseId > 0) {
      const bool created = origin && origin->integer("cn_created").value_or(0) != 0;
      // The origin table alone may not show each use, so a live mapping to a user_added English
      // word counts as a phrase too.
      const bool heldByPhrase =
          otherPhrases(chineseForms, withForms({})) ||
          !db->query("SELECT 1 FROM cn_en_mapping m JOIN english_table e ON e.id = m.en_id "
                     "WHERE m.cn_id = ? AND m.is_deleted = 0 AND e.type = 'user_added' LIMIT 1",
                     {chineseId})
               .empty();
      // Adds learning rows and pairs with other English words. These prevent deletion, but they do
      // not stop a shipped word from getting its abbreviation back, which looks at heldByPhrase
      // alone.
      const bool held = heldByPhrase || isLinked(*db, "cn_id", chineseId);
      if (const auto later = laterSave(chineseForms, withForms({}))) {
        db->execute("UPDATE user_phrase_origin SET cn_created = ?, cn_previous_abbr = ? WHERE rowid = ?",
                    {created ? 1 : 0, optionalValue(origin->text("cn_previous_abbr")), *later});
      } else if (origin && !created) {
        // If an earlier phrase still uses the word, the recorded abbreviation is the one that was
        // in place before this save, so that phrase gets its own back.
        db->execute("UPDATE chinese_table SET pinyin_abbr = ?, updated_at = ? WHERE id = ?",
                    {optionalValue(origin->text("cn_previous_abbr")), now, chineseId});
      } else if (chineseShips) {
        // A shipped word is never deleted; it gets its own abbreviation back
        // once no phrase uses it.
        if (!heldByPhrase) {
          db->execute("UPDATE chinese_table SET pinyin_abbr = ?, updated_at = ? WHERE id = ?",
                      {*shipped.chineseAbbreviation, now, chineseId});
        }
      } else if (!held && (created || shipped.known)) {
        // The same proof as for the English word is needed: created by this save, or known to be
        // absent from the shipped lexicon.
        repository.deleteChineseWord(chineseId);
      }
    }
    return true;
  });
  if (!done) logger().error("deleting a phrase failed; the lexicon was left as it was");
}

void VocabularyStore::reloadPhrases() { phrases = collaborators_.repository->fetchUserPhrases(); }

// Nothing is read until the returned function is called, and even then it only posts, so the
// history is loaded on the main queue. The function holds a plain pointer to the queue, which must
// outlive it, but only a weak reference to the store.
std::function<void()> VocabularyStore::refreshClipboardItems() {
  std::weak_ptr<VocabularyStore*> weakSelf = self_;
  MainQueue* queue = collaborators_.mainQueue;
  return [weakSelf, queue] {
    queue->post([weakSelf] {
      if (const auto self = weakSelf.lock()) (*self)->clipboardItems = (*self)->clipboard_.loadHistory();
    });
  };
}

void VocabularyStore::clearClipboardHistory() {
  clipboard_.clearHistory();
  // Read back after clearing, so the list shows what the clipboard history really holds.
  clipboardItems = clipboard_.loadHistory();
}

}  // namespace mivela
