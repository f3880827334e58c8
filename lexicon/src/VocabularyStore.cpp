#include "mivela/lexicon/VocabularyStore.h"

#include <algorithm>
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

template <typename T>
T required(T value, const char* name) {
  if (!value) throw std::invalid_argument(std::string("VocabularyStore needs ") + name);
  return value;
}

}  // namespace

VocabularyStore::VocabularyStore(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      clipboard_(required(collaborators_.defaults, "shared defaults"),
                 required(collaborators_.pasteboard, "a pasteboard"),
                 *required(collaborators_.mainQueue, "the main queue"), required(collaborators_.clock, "a clock")),
      self_(std::make_shared<VocabularyStore*>(this)) {
  required(collaborators_.repository, "the lexicon repository");
  required(collaborators_.localizedString, "localised texts");
}

VocabularyStore::~VocabularyStore() = default;

bool VocabularyStore::isEnglishPhrase(std::string_view text) { return unicode_text::isEnglishPhrase(text); }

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
  if (chineseText.empty() || englishText.empty() || abbr.empty()) {
    errorMessage = collaborators_.localizedString("Phrase_Field_Required");
    if (completion) completion(false);
    return;
  }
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
    store.isSaving = false;
    if (completion) completion(saved);
  });
}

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
    std::optional<std::string> previousAbbreviation;
    if (existingChinese) {
      const auto rows = db->query("SELECT pinyin_abbr FROM chinese_table WHERE id = ?", {*existingChinese});
      if (!rows.empty()) previousAbbreviation = rows.front().text("pinyin_abbr");
    }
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

    const std::int64_t chineseId = std::max<std::int64_t>(repository.upsertChinesePhrase(chinese, pinyin, abbreviation), 0);
    const std::int64_t now = secondsSince1970(collaborators_.clock->now());
    const std::int64_t typeNum = repository.nextTypeNum("user_added");
    if (englishId != 0) {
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
    if (englishId < 1) return false;
    if (chineseId >= 1) repository.upsertMapping(chineseId, englishId);
    if (!repository.upsertLearningRecord(chineseId >= 1 ? std::optional(chineseId) : std::nullopt, englishId)) {
      return false;
    }
    return db->execute(
        "INSERT OR IGNORE INTO user_phrase_origin (en_word, cn_word, cn_created, cn_previous_abbr, en_created, "
        "en_previous_type, en_previous_type_num) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {english, chinese, existingChinese ? 0 : 1,
         previousAbbreviation ? DatabaseValue(*previousAbbreviation) : DatabaseValue(),
         previousType ? 0 : 1, previousType ? DatabaseValue(*previousType) : DatabaseValue(),
         previousTypeNum ? DatabaseValue(*previousTypeNum) : DatabaseValue()});
  });
}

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

void VocabularyStore::removePhrase(const CommonPhrase& phrase) {
  PinyinRepository& repository = *collaborators_.repository;
  const auto db = repository.database();
  if (!db) return;
  const bool done = db->transaction([&] {
    db->execute(kOriginTable);
    const auto origins = db->query(
        "SELECT cn_created, cn_previous_abbr, en_created, en_previous_type, en_previous_type_num "
        "FROM user_phrase_origin WHERE en_word = ? AND cn_word = ?",
        {phrase.englishText, phrase.chineseText});
    if (origins.empty()) {
      // A phrase this store did not save: remove its words.
      repository.deleteUserAddedEnglishWord(phrase.englishText);
      if (!phrase.chineseText.empty()) repository.deleteChineseWordByText(phrase.chineseText);
      return true;
    }
    const DatabaseRow& origin = origins.front();
    const std::int64_t englishId = repository.englishId(phrase.englishText).value_or(0);
    const std::int64_t chineseId =
        phrase.chineseText.empty() ? 0 : repository.chineseId(phrase.chineseText).value_or(0);
    if (englishId > 0 && chineseId > 0) repository.deletePairLinks(chineseId, englishId);
    const std::int64_t now = secondsSince1970(collaborators_.clock->now());

    if (origin.integer("en_created").value_or(1) != 0) {
      repository.deleteUserAddedEnglishWord(phrase.englishText);
    } else if (englishId > 0) {
      const auto type = origin.text("en_previous_type");
      const auto typeNum = origin.integer("en_previous_type_num");
      db->execute("UPDATE english_table SET type = ?, type_num = ?, updated_at = ? WHERE id = ?",
                  {type ? DatabaseValue(*type) : DatabaseValue(), typeNum ? DatabaseValue(*typeNum) : DatabaseValue(),
                   now, englishId});
    }
    if (!phrase.chineseText.empty()) {
      if (origin.integer("cn_created").value_or(1) != 0) {
        repository.deleteChineseWordByText(phrase.chineseText);
      } else if (chineseId > 0) {
        const auto abbreviation = origin.text("cn_previous_abbr");
        db->execute("UPDATE chinese_table SET pinyin_abbr = ?, updated_at = ? WHERE id = ?",
                    {abbreviation ? DatabaseValue(*abbreviation) : DatabaseValue(), now, chineseId});
      }
    }
    return db->execute("DELETE FROM user_phrase_origin WHERE en_word = ? AND cn_word = ?",
                       {phrase.englishText, phrase.chineseText});
  });
  if (!done) logger().error("deleting a phrase failed; the lexicon was left as it was");
}

void VocabularyStore::reloadPhrases() { phrases = collaborators_.repository->fetchUserPhrases(); }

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
  clipboardItems = clipboard_.loadHistory();
}

}  // namespace mivela
