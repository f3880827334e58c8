// The appearance page, the voice tab and the voice input page over the
// real settings model and a real voice input manager (scripted dictation
// engine and asset inventory), and a new interface language shown at once.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "app/HostTestSupport.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/AppearanceSettingsSection.h"
#include "mivela/app/settings/RetentionTimeSettingsView.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/app/settings/VoiceSettingsSection.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/SystemInfo.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/VoiceInputManager.h"
#include "app/VoiceTestSupport.h"
#include "speech/ScriptedDictation.h"

namespace mivela {
namespace {

// Installed languages are the test's; every status question notes the
// language setting at that moment.
struct NotingAssets final : AssetInventory {
  // Locale identifiers in the underscore form, such as "zh_CN". A locale left out is reported as
  // supported, that is, known but without its model. Fill the set before the page is shown,
  // because showing it already asks for the statuses.
  std::set<std::string> installed;
  // Optional hook that reads the current language setting. While it is empty, status() notes an
  // empty string in its place.
  std::function<std::string()> setting;
  std::vector<std::pair<std::string, std::string>> asked;  // locale, setting then
  // The question is noted before it is answered, together with the setting at that instant. The
  // pair lets a test prove an order of events: {"ja_JP", "ja_JP"} means the setting had already
  // changed when the model was asked about.
  Status status(const std::string& locale) override {
    asked.emplace_back(locale, setting ? setting() : std::string());
    return installed.contains(locale) ? Status::installed : Status::supported;
  }
  // Each installation is refused with an error and no request object, so choosing a language here
  // cannot make its model appear as installed.
  RequestResult installationRequest(const std::string&) override { return {.request = nullptr, .error = "refused"}; }
  std::optional<std::string> reserve(const std::string&) override { return std::nullopt; }
  std::vector<std::string> reservedLocales() override { return {}; }
  void release(const std::string&) override {}
};

// Members are built in declaration order and destroyed in reverse. The transcriber must therefore
// stay below the engine and the assets it works over, and the manager below the transcriber.
struct VoiceAppearancePagesTest : test::HostWindowFixture {
  VoiceAppearancePagesTest() {
    mainQueue.bindToCurrentThread();
    // The callback captures this fixture, so its token is kept and the destructor removes the
    // observer while the inherited notification center still exists.
    recorder = center.addObserver(std::string(KeyboardSettingsStore::kSettingsDidChange),
                                  [this](const Notification&) { ++announced; });
    // The lambda reads the setting at the time of each question rather than keeping a value from
    // set-up, which would hide whether a click had stored the language yet.
    assets.setting = [this] { return settings->voiceInputLanguage.get(); };
  }
  ~VoiceAppearancePagesTest() override { center.removeObserver(recorder); }

  // This runs as the initializer of the settings member, before the later members exist, so it may
  // use nothing but its argument and inherited members. Stores made here share one center, and a
  // change in a second store is counted in announced too.
  std::unique_ptr<KeyboardSettingsStore> makeSettings(std::shared_ptr<UserDefaults> over) {
    return std::make_unique<KeyboardSettingsStore>(
        InputMode::chinesePreview,
        KeyboardSettingsStoreServices{.defaults = std::move(over), .center = &center, .darwin = &darwin, .mainQueue = &mainQueue});
  }
  // The page receives plain pointers to the fixture's manager and stack, so it has to be gone
  // before the fixture is.
  RetentionTimeSettingsServices voiceServices() {
    return {.manager = manager.get(), .defaults = defaults, .stack = &stack,
            .makeDiagnostics = [] { return new QWidget; }};
  }
  // The page comes back shown and settled, because the installed languages are queried on showing
  // and the marks are not worth reading before those answers have arrived.
  std::unique_ptr<RetentionTimeSettingsView> voicePage() {
    auto page = std::make_unique<RetentionTimeSettingsView>(*settings, voiceServices());
    page->resize(777, 1400);
    page->show();
    settle();
    return page;
  }
  // Work on the main queue can post Qt events and the other way round, so the two are drained in
  // turn. Four rounds are a fixed amount and no condition is awaited, which suits work that stays
  // on this thread.
  void settle() {
    for (int i = 0; i < 4; ++i) {
      mainQueue.pump();
      QApplication::processEvents();
    }
  }
  // Imitates a user's pick. A missing text fails the test, but the ASSERT leaves this helper alone
  // and the calling test goes on.
  static void choose(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    // Qt emits activated for a user's choice and not for setCurrentIndex, so it is raised by hand
    // to reach handlers that listen to it.
    Q_EMIT picker->activated(index);
  }
  static QStringList options(QComboBox* picker) {
    QStringList texts;
    for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    return texts;
  }
  static void expectAccessibleNames(const QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QSlider*>(widget);
      // isVisibleTo asks whether the widget would show if the root did, so the check also works on
      // a root that is not on screen. Direct children of a combo box are its internal parts and
      // need no name of their own.
      if (!control || !widget->isVisibleTo(&root) || widget->parentWidget()->inherits("QComboBox")) continue;
      EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
  }

  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings(defaults);
  test::ScriptedEngine engine;
  NotingAssets assets;
  SpeechTranscriberManager transcriber{engine, assets, mainQueue, defaults,
                                       [](std::int64_t) { return std::vector<std::string>{}; }};
  std::shared_ptr<VoiceInputManager> manager =
      test::makeVoiceManager(mainQueue, defaults, std::make_shared<test::QuietInput>(), transcriber, dir.path());
  NavigationStack stack;
  // Counts settings-changed notifications. A test sets it to zero just before the step it measures
  // and pumps the main queue before reading it.
  int announced = 0;
  NotificationCenter::ObserverToken recorder;
};

TEST_F(VoiceAppearancePagesTest, AppearanceListsFontSizesByPointSizeAndStoresEachChoiceOnce) {
  // The page is not shown. Its pickers are found by object name, which stays the same in each
  // interface language, unlike their labels.
  AppearanceSettingsSection page(*settings);
  auto* orientation = page.findChild<QComboBox*>(QStringLiteral("Candidate_Orientation_Title"));
  auto* size = page.findChild<QComboBox*>(QStringLiteral("Candidate_Font_Size"));
  auto* mode = page.findChild<QComboBox*>(QStringLiteral("Candidate_Mode"));
  auto* dual = page.findChild<QComboBox*>(QStringLiteral("Dual_Output_Mode_Title"));
  auto* language = page.findChild<QComboBox*>(QStringLiteral("App_Language"));
  ASSERT_TRUE(orientation && size && mode && dual && language);
  EXPECT_EQ(options(size), (QStringList{"14", "16", "18", "20", "24"}));
  // A fresh install.
  EXPECT_EQ(orientation->currentText(), "Horizontal");
  EXPECT_EQ(size->currentText(), "16");
  EXPECT_EQ(mode->currentText(), "Chinese with English layer");
  EXPECT_EQ(dual->currentText(), "Both");
  EXPECT_EQ(language->currentText(), "Simplified Chinese");
  EXPECT_EQ(options(language).front(), "English");

  struct Choice {
    QComboBox* picker;
    QString text;
    const char* key;
  };
  // Each setting is changed alone with the count reset, so an extra announcement can be traced to
  // its picker. choose() raises both currentIndexChanged and activated, and still one announcement
  // is expected.
  for (const Choice& choice : {Choice{size, "20", "candidateFontSize"}, Choice{orientation, "Vertical", "candidateBarOrientation"},
                               Choice{dual, "English only", "dualCandidateOutputMode"}}) {
    announced = 0;
    choose(choice.picker, choice.text);
    mainQueue.pump();
    EXPECT_EQ(announced, 1) << choice.key;
  }
  // The stored number is not the row number: "20" stands at index 3 of the list, yet 4 is stored.
  // Code that saved the picker's index would fail here.
  EXPECT_EQ(defaults->integerForKey("candidateFontSize"), 4);
  EXPECT_EQ(defaults->integerForKey("candidateBarOrientation"), 1);
  EXPECT_EQ(defaults->integerForKey("dualCandidateOutputMode"), 2);
  announced = 0;
  choose(mode, "Chinese");
  mainQueue.pump();
  // The input mode is stored as a name, unlike the three numeric settings above.
  EXPECT_EQ(defaults->stringForKey("selectedInputMode"), "chinese");
  EXPECT_EQ(announced, 1);
}

TEST_F(VoiceAppearancePagesTest, ChoosingALanguageRedrawsTheSidebarAndThePageAtOnce) {
  // The interface language is read from the shared defaults, as the
  // settings model of the host writes it.
  auto shared = SharedUserDefaults::shared().userDefaultsPointer();
  // Removing the key first keeps a language left by an earlier test from deciding how the view
  // starts.
  shared->removeObject("appLanguage");
  auto window = makeSettings(shared);
  MainSettingsView view(*window, SettingsTab::appearance,
                        {.makeFuzzyStore = [&] {
                          return std::make_unique<FuzzyPinyinStore>(
                              std::make_shared<DefaultsPinyinSettingsStorage>(shared), center, &darwin);
                        }});
  view.resize(1000, 860);
  view.show();
  // The picker is looked up on each use. A language change redraws the page, so a pointer kept
  // from before could belong to a widget that is gone.
  auto picker = [&] { return view.navigationStack()->currentPage()->findChild<QComboBox*>(QStringLiteral("App_Language")); };
  choose(picker(), "English");
  settle();
  EXPECT_EQ(shared->stringForKey("appLanguage"), "en");
  // The tab's enum value serves as the sidebar row, so the two orders have to agree.
  EXPECT_EQ(view.sidebar()->item(static_cast<int>(SettingsTab::appearance))->text(), "Appearance");
  EXPECT_EQ(picker()->currentText(), "English");
  EXPECT_EQ(view.navigationStack()->currentPage()->findChild<QComboBox*>(QStringLiteral("Candidate_Font_Size"))->currentText(), "16");
  // The language names are translated as well: the second entry reads "Simplified Chinese" here
  // and "简体中文" after the switch below.
  EXPECT_EQ(options(picker())[1], "Simplified Chinese");
  // A page pushed now offers its way back in the new language.
  view.navigationStack()->push(new QWidget, QStringLiteral("pushed"));
  EXPECT_EQ(view.navigationStack()->backButton()->text(), QStringLiteral("‹ Back"));
  // The pushed page has to go before picker() is used again, since picker() searches whichever
  // page is on top.
  view.navigationStack()->pop();
  // Back to Simplified Chinese: the Chinese texts return.
  picker()->setCurrentIndex(1);
  // The row is chosen by number, so no label of the language being left is needed. As in choose(),
  // activated must be raised by hand.
  Q_EMIT picker()->activated(1);
  settle();
  EXPECT_EQ(shared->stringForKey("appLanguage"), "zh-Hans");
  EXPECT_EQ(options(picker())[1], "简体中文");
  view.navigationStack()->push(new QWidget, QStringLiteral("pushed"));
  EXPECT_EQ(view.navigationStack()->backButton()->text(), QStringLiteral("‹ 返回"));
  view.navigationStack()->pop();
  EXPECT_EQ(view.sidebar()->item(static_cast<int>(SettingsTab::appearance))->text(),
            QString::fromStdString(localizedString("Appearance_Theme")));
  // The comparison above would also hold if the lookup itself still returned English, so this line
  // rules that out.
  EXPECT_NE(view.sidebar()->item(static_cast<int>(SettingsTab::appearance))->text(), "Appearance");

  // Here the language is set without the picker, so the test leaves the tab and returns to it
  // before it looks at the page.
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    view.select(SettingsTab::input);
    view.select(SettingsTab::appearance);
    expectAccessibleNames(*view.navigationStack()->currentPage());
    saveScreenshot(*view.navigationStack()->currentPage(), QStringLiteral("settings-appearance-%1.png").arg(QString::fromLatin1(language)));
  }
  // The language outlives this test, and other tests compare against English texts.
  test::setInterfaceLanguage("en");
}

TEST_F(VoiceAppearancePagesTest, TheVoiceTabShowsTheVoicePageOrOnlyTheNotice) {
  VoiceSettingsSection offered(*settings, SystemInfo::current().withVoiceInputSupported(true), voiceServices());
  EXPECT_NE(offered.voicePage(), nullptr);
  // The services are left empty, manager included, so the notice has to come up without using
  // them.
  VoiceSettingsSection notOffered(*settings, SystemInfo::current().withVoiceInputSupported(false), {});
  EXPECT_EQ(notOffered.voicePage(), nullptr);
  int sections = 0;
  // findChildren returns descendants and not the page itself, so the count of 1 is the notice's
  // own section.
  for (QWidget* widget : notOffered.findChildren<QWidget*>()) sections += dynamic_cast<SettingsSection*>(widget) ? 1 : 0;
  EXPECT_EQ(sections, 1);
  auto* notice = notOffered.findChild<QLabel*>(QStringLiteral("Voice_Input_Unsupported"));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Voice input is not available on this system.");
  EXPECT_TRUE(notOffered.findChildren<QAbstractButton*>().isEmpty());
  notOffered.resize(777, 500);
  notOffered.show();
  saveScreenshot(notOffered, QStringLiteral("settings-voice-unsupported-en.png"));
}

TEST_F(VoiceAppearancePagesTest, RetentionAndPunctuationAreStoredAsChosen) {
  {
    // A fresh profile: the default's entry carries the tick, and only it.
    auto page = voicePage();
    EXPECT_EQ(settings->voiceRetentionTime.get(), 10.0);
    ASSERT_NE(page->retentionRow(10), nullptr);
    EXPECT_EQ(page->retentionRow(10)->accessibleName(), QStringLiteral("10 seconds"));
    EXPECT_TRUE(page->isRetentionChecked(10));
    for (const double seconds : {15.0, 30.0, 60.0, 1800.0, 0.0}) EXPECT_FALSE(page->isRetentionChecked(seconds)) << seconds;
    // Zero is a choice of its own and not a missing value: after the click its tick is on and the
    // one at 10 is off, so a stored 0.0 does not fall back to the default.
    page->retentionRow(0)->click();
    settle();
    EXPECT_EQ(defaults->doubleForKey("voiceRetentionTime"), 0.0);
    EXPECT_TRUE(page->isRetentionChecked(0));
    EXPECT_FALSE(page->isRetentionChecked(10));
    EXPECT_FALSE(page->isRetentionChecked(15));

    EXPECT_FALSE(defaults->objectForKey("voiceAutoPunctuation"));
    EXPECT_TRUE(page->punctuationSwitch()->isChecked()) << "absent reads as on";
    announced = 0;
    page->punctuationSwitch()->click();
    mainQueue.pump();
    // The raw object is compared because an absent entry reads as on. Only a stored false proves
    // that the click was written.
    EXPECT_EQ(defaults->objectForKey("voiceAutoPunctuation"), PropertyValue(false));
    EXPECT_EQ(announced, 0) << "written straight to the defaults";

    EXPECT_EQ(page->rateLabel()->text(), "1.0x");
    EXPECT_EQ(page->rateSlider()->minimum(), 5);
    EXPECT_EQ(page->rateSlider()->maximum(), 20);
    // The slider counts in tenths, so its range of 5 to 20 means 0.5x to 2.0x. One step from 1.0x
    // gives 1.1, compared with a tolerance because a tenth has no exact binary form.
    page->rateSlider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    settle();
    EXPECT_NEAR(settings->speechRateMultiplier.get(), 1.1, 1e-9);
    EXPECT_EQ(page->rateLabel()->text(), "1.1x");
    expectAccessibleNames(*page);
  }
  // The first page was destroyed at the end of the block, so this state can come only from what
  // was stored.
  EXPECT_FALSE(voicePage()->punctuationSwitch()->isChecked()) << "a new page shows the stored value";
}

TEST_F(VoiceAppearancePagesTest, LanguageRowsMarkDownloadsInstalledModelsAndTheSelection) {
  // Set before the page is made, since the page asks for the statuses as it is shown.
  assets.installed = {"zh_CN", "en_US"};
  auto page = voicePage();
  // The showing asked for every language, in the page's order.
  ASSERT_GE(assets.asked.size(), 15u);
  EXPECT_EQ(assets.asked.front().first, "zh_CN");
  EXPECT_EQ(manager->installedLocaleIdentifiers.get(), (std::set<std::string>{"zh_CN", "en_US"}));
  using Marks = RetentionTimeSettingsView::LanguageMarks;
  // zh_CN is installed and selected, but its installed mark is off: the selected row shows its
  // selection in place of that mark. Once ja_JP is chosen further down, the installed mark of
  // zh_CN comes back.
  EXPECT_EQ(page->marks("zh_CN"), (Marks{.downloading = false, .installed = false, .selected = true}));
  EXPECT_EQ(page->marks("en_US"), (Marks{.downloading = false, .installed = true, .selected = false}));
  EXPECT_EQ(page->marks("ja_JP"), Marks{});
  // No download runs. The test writes the manager's published value directly, and the row has to
  // follow it.
  manager->downloadingLocaleIdentifier = std::string("zh_CN");
  settle();
  EXPECT_EQ(page->marks("zh_CN"), (Marks{.downloading = true, .installed = false, .selected = true}));
  manager->downloadingLocaleIdentifier = std::nullopt;

  // A click stores the language before the model is asked for.
  assets.asked.clear();
  page->languageRow("ja_JP")->click();
  settle();
  EXPECT_EQ(defaults->stringForKey("voiceInputLanguage"), "ja_JP");
  ASSERT_FALSE(assets.asked.empty());
  EXPECT_EQ(assets.asked.front(), (std::pair<std::string, std::string>{"ja_JP", "ja_JP"}));
  // The refused installation does not undo the choice: the language stays selected without a
  // model.
  EXPECT_EQ(page->marks("ja_JP"), (Marks{.downloading = false, .installed = false, .selected = true})) << "refused";
  EXPECT_EQ(page->marks("zh_CN"), (Marks{.downloading = false, .installed = true, .selected = false}));

  // This language has no row on the page and is written through the model instead of a click. The
  // old row must lose its mark, and no other row may take it as a substitute.
  settings->voiceInputLanguage = std::string("it_IT");
  settle();
  for (const auto& identifier : RetentionTimeSettingsView::languageIdentifiers()) {
    EXPECT_FALSE(page->marks(identifier).selected) << identifier;
  }
}

TEST_F(VoiceAppearancePagesTest, VoicePageScreenshots) {
  assets.installed = {"en_US"};
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    // A new page is made in each pass, after the language is set, so its texts are created in that
    // language.
    auto page = voicePage();
    saveScreenshot(*page, QStringLiteral("settings-voice-%1.png").arg(QString::fromLatin1(language)));
  }
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
