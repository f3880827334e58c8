#pragma once
// The model behind the lexicon page: the user's own phrases (a Chinese text,
// an English text and a typing abbreviation, kept as ordinary lexicon rows),
// the clipboard history beside them and the state of a save. Main thread only.
//
// A save writes all its rows in one transaction, so a failing step leaves the
// database as it was. Deleting a phrase removes its own pair and takes back
// what its save added: a word the save created goes once nothing else (another
// phrase, a translation pair, a learning row) holds it, a word that was in the
// lexicon before keeps its row and gets back the abbreviation or English type
// the save replaced. A word of the lexicon the program ships is never deleted.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/ClipboardItem.h"
#include "mivela/core/CommonPhrase.h"
#include "mivela/lexicon/ClipboardManager.h"
#include "mivela/platform/Published.h"

namespace mivela {

class MainQueue;
class Pasteboard;
class PinyinRepository;
class UserDefaults;

class VocabularyStore {
 public:
  struct Collaborators {
    std::shared_ptr<PinyinRepository> repository;
    std::shared_ptr<UserDefaults> defaults;  // the shared defaults
    std::shared_ptr<Pasteboard> pasteboard;
    MainQueue* mainQueue = nullptr;
    std::shared_ptr<Clock> clock;
    // The text of a localisation key in the interface language.
    std::function<std::string(std::string_view)> localizedString;
    // The lexicon database the program ships, read only. Empty or
    // unreadable: no word is known to ship, and deleting a phrase whose save
    // was not recorded here (one that came by sync) removes its pair only.
    std::filesystem::path shippedLexicon = {};
  };

  // Every collaborator but the shipped lexicon is required.
  explicit VocabularyStore(Collaborators collaborators);
  ~VocabularyStore();
  VocabularyStore(const VocabularyStore&) = delete;
  VocabularyStore& operator=(const VocabularyStore&) = delete;

  Published<std::vector<CommonPhrase>> phrases;  // at most 50
  Published<std::vector<ClipboardItem>> clipboardItems;
  Published<bool> isSaving{false};
  Published<std::optional<std::string>> errorMessage;

  ClipboardManager& clipboard() { return clipboard_; }

  // Stores the phrase; `completion` gets true when it was stored, on the main
  // thread (at once when a field is empty).
  void savePhrase(const std::string& chinese, const std::string& english, const std::string& abbreviation,
                  std::function<void(bool)> completion = nullptr);
  // Removes the phrase from the lexicon, then reloads the list; `completion`
  // runs on the main thread when done.
  void deletePhrase(const CommonPhrase& phrase, std::function<void()> completion = nullptr);
  void reloadPhrases();
  // The clipboard monitor's change handler: reloads the history on a later
  // turn of the main queue, unless the store is gone by then.
  std::function<void()> refreshClipboardItems();
  void clearClipboardHistory();

  static bool isEnglishPhrase(std::string_view text);
  // Lower-cased ASCII letters only, at most 10.
  static std::string normalizedAbbreviation(std::string_view text);

 private:
  bool writePhrase(const std::string& chinese, const std::string& english, const std::string& abbreviation);
  void removePhrase(const CommonPhrase& phrase);

  Collaborators collaborators_;
  ClipboardManager clipboard_;
  std::shared_ptr<VocabularyStore*> self_;
};

}  // namespace mivela
