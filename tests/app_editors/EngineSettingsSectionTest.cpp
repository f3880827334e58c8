// The engine page: what a fresh install shows, what each engine choice
// writes, the information alert of AI supplement translation, the target
// language, and the rows that open the editors.

#include <QButtonGroup>
#include <QMessageBox>
#include <QPushButton>

#include "app_editors/EditorTestSupport.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/SpeechConfigEditorView.h"
#include "mivela/app/editors/TTSConfigEditorView.h"
#include "mivela/app/editors/TranslationConfigEditorView.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/settings/EngineSettingsSection.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/CustomTTSManager.h"

namespace mivela {
namespace {

using Keys = KeyboardSettingsKeys;

// Runs the engine page on real defaults, credential storage and navigation, with clicks as the
// input. open() puts a fresh page at the root of the stack and clears the recorded notices, so
// later counts cover only what the test itself causes. A choice travels from the clicked segment
// through the page to the settings model and the provider configurations, and the helpers read it
// back from storage, not from the page. The model is shared by the pages a test opens.
struct EngineSettingsSectionTest : test::EditorFixture {
  // With the default empty services the provider rows have no editor to open. The notices are
  // cleared last, so anything posted while the page is built and shown is not counted.
  EngineSettingsSection* open(SettingsPageServices services = {}) {
    auto* page = new EngineSettingsSection(*settings, stack, std::move(services));
    stack.setRoot(page, QStringLiteral("Engine"));
    stack.show();
    posted.clear();
    return page;
  }
  // Clicks the real button instead of setting an index, so the page's own click handling does the
  // writing that the tests check.
  void click(EngineSettingsSection* page, int row, int segment) {
    page->engineRow(row)->segments()->button(segment)->click();
  }
  bool stored(std::string_view key) { return defaults->boolForKey(key); }
  // This and the two helpers below build a new storage object per call, so the answer comes from a
  // fresh load and not from an object used earlier.
  bool translationOn() { return TranslationConfigStorage(defaults, credentials).load().isCustomAPIEnabled; }
  bool ttsOn() { return TTSConfigStorage(defaults, credentials).load().isCustomAPIEnabled; }
  bool sttOn() { return SpeechConfigStorage(defaults, credentials).load().isCustomAPIEnabled; }

  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
};

TEST_F(EngineSettingsSectionTest, AFreshInstallShowsTheSystemEnginesTheNetworkAIAndAutoTarget) {
  EngineSettingsSection* page = open();
  EXPECT_EQ(page->engineRow(0)->currentIndex(), 0);  // system
  EXPECT_EQ(page->engineRow(1)->currentIndex(), 0);  // network API
  EXPECT_EQ(page->engineRow(2)->currentIndex(), 0);  // system
  EXPECT_EQ(page->engineRow(3)->currentIndex(), 0);  // system
  EXPECT_EQ(page->engineRow(1)->segments()->button(0)->text(), "Network API");
  EXPECT_EQ(page->targetLanguageRow()->picker()->currentText(), "Auto");
  // The 34 entries include "Auto" itself.
  EXPECT_EQ(page->targetLanguageRow()->picker()->count(), 34);
  // The switches are found by object name, which here is the same key as their text.
  for (const char* key : {"System_Translation", "Auto_Translation", "Grammar_Auto"}) {
    EXPECT_TRUE(child<QAbstractButton>(*page, key)->isChecked()) << key;
  }
  EXPECT_FALSE(child<QAbstractButton>(*page, "AI_Supplement_Translation")->isChecked());
  expectAccessibleNames(*page);
}

// Every case checks three things: the segment stays selected, the right keys and configuration are
// written, and exactly one notice goes out.
TEST_F(EngineSettingsSectionTest, EachEngineChoiceWritesItsKeysAndConfigurationAndIsAnnouncedOnce) {
  EngineSettingsSection* page = open();
  struct Case {
    int row;
    int segment;
    std::function<void()> check;
  };
  // The cases run in order on one page and each starts from what the one before left. Segment 0 is
  // already selected on a fresh install, so it comes after another segment of its row; run first,
  // it would only confirm the defaults.
  const Case cases[] = {
      {0, 1,
       [&] {
         EXPECT_FALSE(stored(Keys::isSystemTranslationEnabled));
         EXPECT_TRUE(translationOn());
         EXPECT_FALSE(child<QAbstractButton>(*page, "System_Translation")->isChecked()) << "shows what was stored";
       }},
      {0, 0,
       [&] {
         EXPECT_TRUE(stored(Keys::isSystemTranslationEnabled));
         EXPECT_FALSE(translationOn());
         EXPECT_TRUE(child<QAbstractButton>(*page, "System_Translation")->isChecked());
       }},
      {1, 1, [&] { EXPECT_TRUE(stored(Keys::localLLMUseForAI)); }},
      {1, 0, [&] { EXPECT_FALSE(stored(Keys::localLLMUseForAI)); }},
      {2, 2,
       [&] {
         // The cloud voice comes before the local one on purpose: ttsOn() is true here, so the
         // next case can show that choosing segment 1 turns it off.
         EXPECT_TRUE(ttsOn());
         EXPECT_FALSE(stored(Keys::kokoroEnabled));
       }},
      {2, 1,
       [&] {
         EXPECT_TRUE(stored(Keys::kokoroEnabled));
         EXPECT_FALSE(ttsOn()) << "the local voice switches the cloud voice off";
       }},
      {2, 0,
       [&] {
         EXPECT_FALSE(stored(Keys::kokoroEnabled));
         EXPECT_FALSE(ttsOn());
       }},
      {3, 1, [&] { EXPECT_TRUE(sttOn()); }},
      {3, 0, [&] { EXPECT_FALSE(sttOn()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("row " + std::to_string(c.row) + " segment " + std::to_string(c.segment));
    posted.clear();
    click(page, c.row, c.segment);
    EXPECT_EQ(page->engineRow(c.row)->currentIndex(), c.segment);
    c.check();
    // Counts one notice per choice, not per written value: row 0 segment 1 changes both the system
    // flag and the translation configuration, yet 1 is expected.
    EXPECT_EQ(count(KeyboardSettingsStore::kSettingsDidChange), 1);
  }
}

// The information button belongs to the row of a switch that is off. The test reads the setting
// with the alert open and again after it is closed, so neither step may turn it on.
TEST_F(EngineSettingsSectionTest, TheInfoButtonOpensTheAlertAndLeavesTheSwitch) {
  EngineSettingsSection* page = open();
  page->aiSupplementInfoButton()->click();
  QMessageBox* alert = page->aiSupplementInfo();
  ASSERT_NE(alert, nullptr);
  EXPECT_TRUE(alert->isVisible());
  EXPECT_EQ(alert->windowTitle(), "AI supplement translation");
  EXPECT_TRUE(alert->text().startsWith("When a sentence is typed"));
  EXPECT_FALSE(settings->isAISupplementTranslationEnabled.get());
  ASSERT_EQ(alert->buttons().size(), 1);
  // Closing goes through the alert's only button. settle() then runs the deferred deletions, after
  // which the page must no longer hand out the alert.
  alert->buttons().front()->click();
  settle();
  EXPECT_EQ(page->aiSupplementInfo(), nullptr);
  EXPECT_FALSE(settings->isAISupplementTranslationEnabled.get());
  EXPECT_FALSE(child<QAbstractButton>(*page, "AI_Supplement_Translation")->isChecked());
  EXPECT_EQ(count(KeyboardSettingsStore::kSettingsDidChange), 0);
}

TEST_F(EngineSettingsSectionTest, TheTargetIsStoredByCodeAndAnUnknownStoredTargetSelectsNothing) {
  EngineSettingsSection* page = open();
  QComboBox* target = page->targetLanguageRow()->picker();
  // Picked by the text the user sees, while the value expected in the defaults is the language
  // code "ja".
  choose(target, QStringLiteral("日本語"));
  EXPECT_EQ(defaults->stringForKey(Keys::translationTargetLanguage), "ja");
  EXPECT_EQ(count(KeyboardSettingsStore::kSettingsDidChange), 1);

  // Written to the model behind the page's back, so the picker has to follow the model. A code
  // that is not in the list gives index -1 and an empty text, not a fall back to "Auto".
  settings->translationTargetLanguage = std::string("tlh");
  EXPECT_EQ(target->currentIndex(), -1);
  EXPECT_TRUE(target->currentText().isEmpty());
}

TEST_F(EngineSettingsSectionTest, TheProviderRowsOpenTheirEditorsAndTheOthersTheNotAvailablePage) {
  TranslationConfigStorage translations(defaults, credentials);
  SpeechConfigStorage speech(defaults, credentials);
  TTSConfigStorage voices(defaults, credentials);
  CustomTranslationManager translator({.http = &http, .mainQueue = &mainQueue, .postEngineFailed = [](std::string) {}});
  CustomSpeechManager recognizer(http, mainQueue);
  CustomTTSManager synthesizer(http, mainQueue, std::make_shared<SystemClock>());
  const Workspace workspace;
  EngineSettingsSection* page =
      open({.translationEditor = {.storage = &translations, .translator = &translator, .center = &center},
            .speechEditor = {.storage = &speech, .recognizer = &recognizer, .center = &center, .workspace = &workspace},
            .ttsEditor = {.storage = &voices, .synthesizer = &synthesizer, .center = &center, .audioOutput = [] {
                            return std::make_shared<NullAudioOutput>();
                          }}});
  // Pairs each row's key with a check for the editor class it must open. The key serves twice: it
  // finds the link and it names the text expected as the page title.
  const std::pair<const char*, std::function<bool(QWidget*)>> editors[] = {
      {"Custom_Translation_API", [](QWidget* w) { return dynamic_cast<TranslationConfigEditorView*>(w) != nullptr; }},
      {"Custom_Speech_API", [](QWidget* w) { return dynamic_cast<SpeechConfigEditorView*>(w) != nullptr; }},
      {"Custom_TTS_API", [](QWidget* w) { return dynamic_cast<TTSConfigEditorView*>(w) != nullptr; }},
  };
  for (const auto& [key, isEditor] : editors) {
    SCOPED_TRACE(key);
    page->link(key)->click();
    EXPECT_TRUE(isEditor(stack.currentPage()));
    EXPECT_EQ(stack.currentTitle(), hostText(key));
    stack.pop();
  }
  for (const char* key : {"AI_Custom_Configuration", "Offline_AI_LocalLLM", "Offline_TTS_Kokoro"}) {
    SCOPED_TRACE(key);
    ASSERT_NE(page->link(key), nullptr);
    page->link(key)->click();
    // Depth 2 is the engine page plus the one just opened; the pop below brings it back to 1 for
    // the next row.
    EXPECT_EQ(stack.depth(), 2);
    EXPECT_EQ(stack.currentPage()->objectName(), "unavailable-engine");
    stack.pop();
  }
  // Without an editor's services its row opens the placeholder.
  EngineSettingsSection* bare = open();
  // Goes through the same three keys that opened editors above, so the services are the only
  // difference between the two outcomes.
  for (const auto& [key, isEditor] : editors) {
    bare->link(key)->click();
    EXPECT_EQ(stack.currentPage()->objectName(), "unavailable-engine") << key;
    stack.pop();
  }
}

TEST_F(EngineSettingsSectionTest, Screenshots) {
  for (const char* language : {"en", "zh-Hans"}) {
    // Set before open(), so that the page is built with the texts of that language.
    test::setInterfaceLanguage(language);
    EngineSettingsSection* page = open();
    stack.resize(820, 1100);
    saveScreenshot(stack, QStringLiteral("settings-engine-%1.png").arg(QString::fromLatin1(language)));
    EXPECT_NE(page->link("Custom_Translation_API"), nullptr);
  }
  // Leaves the interface in English, the language in which the tests above compare texts such as
  // "Network API".
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
