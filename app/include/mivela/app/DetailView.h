#pragma once
// The page of each settings tab, built anew whenever its tab is chosen.
// Pages that are not built yet show a short "not available yet" page.

#include <QWidget>

#include <functional>
#include <memory>

#include "mivela/app/SettingsTab.h"
#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/vocabulary/WordHistoryView.h"

namespace mivela {

class FuzzyPinyinStore;
class KeyboardSettingsStore;
class NavigationStack;
class PinyinRepository;
class VocabularyStore;

// What pages need beyond the window's settings model.
struct SettingsPageServices {
  // The store of the fuzzy-pinyin page; null: FuzzyPinyinStore::makeShared().
  std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore = nullptr;
  // The lexicon of the lexicon page's import, asked for when the page is
  // first made (opening the lexicon may copy the database); null: that page
  // is not offered.
  std::function<std::shared_ptr<PinyinRepository>()> lexicon = nullptr;
  // The store of the lexicon page over that lexicon (its clipboard history
  // reads the pasteboard the host gives it); null: the import page stands
  // alone on the lexicon tab.
  std::function<std::unique_ptr<VocabularyStore>(std::shared_ptr<PinyinRepository>)> makeVocabularyStore = nullptr;
  // What the word history page and its lookup sheets use besides that
  // lexicon; null: the history tab is not offered.
  std::function<WordHistoryView::Services(std::shared_ptr<PinyinRepository>)> wordHistory = nullptr;
  // The provider editors that the engine page opens.
  TranslationEditorServices translationEditor = {};
  SpeechEditorServices speechEditor = {};
  TTSEditorServices ttsEditor = {};
  // The install guide page (without the first-run stage's way on); null:
  // that page is not offered.
  std::function<QWidget*()> makeInstallGuide = nullptr;
};

// The page of `tab` over the window's settings model; `stack` takes the
// editors that the page opens.
QWidget* makeDetailPage(SettingsTab tab, KeyboardSettingsStore& settings, NavigationStack& stack,
                        const SettingsPageServices& services = {});

// The placeholder of a page that is not available yet.
class UnavailablePage : public QWidget {
 public:
  explicit UnavailablePage(SettingsTab tab, QWidget* parent = nullptr);
};

}  // namespace mivela
