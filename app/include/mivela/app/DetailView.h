#pragma once
// The page of each settings tab, built anew whenever its tab is chosen.
// Pages that are not built yet show a short "not available yet" page.

#include <QWidget>

#include <functional>
#include <memory>

#include "mivela/app/SettingsTab.h"
#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/app/vocabulary/WordHistoryView.h"
#include "mivela/platform/SystemInfo.h"

namespace mivela {

class FuzzyPinyinStore;
class KeyboardSettingsStore;
class NavigationStack;
class PinyinRepository;
class PinyinValidator;
class InputMethodInstallation;
class LexiconImportWorkers;
class MicrophoneAccess;
class UserDefaults;
class VoiceInputManager;
class VocabularyStore;

// What pages need beyond the window's settings model.
struct SettingsPageServices {
  // The store of the fuzzy-pinyin page; required by the input page.
  std::function<std::unique_ptr<FuzzyPinyinStore>()> makeFuzzyStore = nullptr;
  // The input page's sync folder; null defaults: the window's.
  SyncFolderServices syncFolder = {};
  // The lexicon of the lexicon page's import, asked for when the page is
  // first made (opening the lexicon may copy the database); null: that page
  // is not offered.
  std::function<std::shared_ptr<PinyinRepository>()> lexicon = nullptr;
  // The syllables that the import checks a file's pinyin against; without
  // them the lexicon page is not offered.
  std::shared_ptr<const PinyinValidator> syllables = nullptr;
  // Where the lexicon page reads and imports files. The host keeps one for
  // its whole life, so that an import goes on when the page closes and is
  // stopped and awaited before the host ends. Null: each page its own.
  std::shared_ptr<LexiconImportWorkers> lexiconImports = nullptr;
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
  // The offline engines' pages that the engine page opens.
  LocalModelEditorServices localModelEditor = {};
  // The AI provider page of the ai tab and the engine page.
  AIEditorServices aiEditor = {};
  KokoroEditorServices kokoroEditor = {};
  // The install guide page (without the first-run stage's way on); null:
  // that page is not offered.
  std::function<QWidget*()> makeInstallGuide = nullptr;
  // The running system: whether it offers voice input.
  SystemInfo system = SystemInfo::current();
  // The voice page's manager, asked for when that page is made; null: the
  // voice page is not available.
  std::function<VoiceInputManager*()> voiceInputManager = nullptr;
  // The shared defaults that hold "voiceAutoPunctuation"; null: the
  // window's defaults.
  std::shared_ptr<UserDefaults> voiceDefaults = nullptr;
  // What the voice diagnostics examine; a null installation: the window's.
  std::shared_ptr<InputMethodInstallation> installation = nullptr;
  std::shared_ptr<MicrophoneAccess> microphone = nullptr;
  // The about page; null: that page is not offered.
  std::function<QWidget*()> makeAbout = nullptr;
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
