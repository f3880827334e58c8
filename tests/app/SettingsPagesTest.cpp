/*
 * Clicks through the settings pages as a user would and checks three results of each change: what
 * the controls show, what the defaults store and how many notices go out. The fixture listens both
 * to the notification centre inside the process and to the one that reaches other programs, and
 * counts each separately. Most tests open a window on one tab, find controls by object name and
 * click them. The rest check the picker bindings on their own, the symbols' drawing and the
 * screenshots.
 */
#include <QButtonGroup>
#include <QComboBox>
#include <QToolButton>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>

#include "app/HostTestSupport.h"
#include "mivela/app/MainSettingsView.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/FuzzyPinyinSettingsView.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/app/settings/SettingsBinding.h"
#include "mivela/app/settings/TranslationSettingsSection.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/platform/SymbolImage.h"

namespace mivela {
namespace {

// Holds one observer for each kind of notice for the length of a test. Both callbacks capture this
// object, so the destructor removes them before the counters go away.
struct SettingsPagesTest : test::HostWindowFixture {
  SettingsPagesTest() {
    recorder = center.addObserver(std::string(KeyboardSettingsStore::kSettingsDidChange),
                                  [this](const Notification&) { ++announced; });
    crossProcess = listener.addObserver("com.mivela.keyboard.settings_changed", [this](const std::string&) { ++received; });
  }
  ~SettingsPagesTest() override {
    center.removeObserver(recorder);
    listener.removeObserver(crossProcess);
  }

  // The settings window of a fresh window, showing `tab`.
  std::unique_ptr<ContentView> window(SettingsTab tab) {
    installation->installed = true;
    auto view = std::make_unique<ContentView>(services(), tab);
    view->resize(1000, 860);
    view->show();
    // Cleared after the window is shown, so notices sent while it was being built do not count.
    // The counter for the other program is not cleared here; tests take the difference between two
    // readings instead.
    announced = 0;
    return view;
  }
  template <typename T = QWidget>
  static T* child(QWidget& root, const char* name) {
    // Controls carry their text key or settings key as object name, so the lookup does not depend
    // on the interface language.
    auto* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // The announcements that reached the other program so far.
  int crossProcessNotices() {
    // Delivery is not immediate, so this runs the event loop for 150 ms before it reads the
    // counter. A reading taken before a click also lets earlier notices arrive, which keeps them
    // out of the difference.
    QTest::qWait(150);
    return received.load();
  }

  int announced = 0;
  NotificationCenter::ObserverToken recorder;
  DistributedNotificationCenter listener{dir / "notify"};
  DistributedNotificationCenter::ObserverId crossProcess{};
  // Atomic, so the count stays correct even if the callback runs on another thread than the test.
  std::atomic<int> received = 0;
};

TEST_F(SettingsPagesTest, APickerShowsNoSelectionForAnUnmatchedValueAndWritesOnlyOnAChoice) {
  test::testApplication();
  Published<int> value{42};
  int writes = 0;
  auto watch = value.subscribe([&](int) { ++writes; });
  // Counting starts here, whether or not subscribing already called back with the current value.
  writes = 0;
  PickerRow row(QStringLiteral("Label"), {QStringLiteral("one"), QStringLiteral("two")});
  bindPicker(&row, value, std::vector<int>{1, 2});
  // 42 is not among the values 1 and 2, so no entry is selected, and binding must not replace it
  // with one that is.
  EXPECT_EQ(row.picker()->currentIndex(), -1);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(row.picker()->width(), 150);
  value = 2;  // a change made elsewhere shows at once
  EXPECT_EQ(row.picker()->currentIndex(), 1);
  writes = 0;
  row.picker()->setCurrentIndex(0);
  // Setting the index in code does not emit activated, which Qt keeps for a user's choice, so the
  // test emits it. One write in total shows that the index change alone stores nothing.
  Q_EMIT row.picker()->activated(0);
  EXPECT_EQ(value.get(), 1);
  EXPECT_EQ(writes, 1);

  SegmentedPickerRow segments(QStringLiteral("Label"), {QStringLiteral("a"), QStringLiteral("b")});
  Published<int> other{7};
  bindSegmentedPicker(&segments, other, std::vector<int>{1, 2});
  EXPECT_EQ(segments.currentIndex(), -1);
  // The second segment stands for the second value: button 1 writes 2.
  segments.segments()->button(1)->click();
  EXPECT_EQ(other.get(), 2);
  EXPECT_EQ(segments.currentIndex(), 1);
}

// The scheme row is visible only while double pinyin is on. Its stored value must not be lost when
// the row is hidden, so the test picks the second entry, switches off and on, and expects "ABC"
// again.
TEST_F(SettingsPagesTest, AChosenSchemeIsStoredAnnouncedOnceAndSurvivesDoublePinyinOffAndOn) {
  auto view = window(SettingsTab::input);
  auto* page = dynamic_cast<InputMethodSettingsSection*>(view->settingsView()->navigationStack()->currentPage());
  ASSERT_NE(page, nullptr);
  PickerRow* scheme = page->schemeRow();
  EXPECT_FALSE(scheme->isVisible()) << "double pinyin is off on a fresh install";
  child<QAbstractButton>(*page, "Double_Pinyin")->click();
  EXPECT_TRUE(defaults->boolForKey("isDoublePinyinEnabled"));
  EXPECT_TRUE(scheme->isVisible());
  EXPECT_EQ(scheme->picker()->currentText(), "Flypy");
  EXPECT_EQ(announced, 1);

  announced = 0;
  // The waiting inside this call lets the notice of the switch above arrive first, so the
  // difference below holds only the scheme's own.
  const int before = crossProcessNotices();
  scheme->picker()->setCurrentIndex(1);
  Q_EMIT scheme->picker()->activated(1);
  EXPECT_EQ(defaults->stringForKey("doublePinyinScheme"), "abc");
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(crossProcessNotices() - before, 1);

  child<QAbstractButton>(*page, "Double_Pinyin")->click();
  EXPECT_FALSE(scheme->isVisible());
  child<QAbstractButton>(*page, "Double_Pinyin")->click();
  EXPECT_TRUE(scheme->isVisible());
  EXPECT_EQ(scheme->picker()->currentText(), "ABC");
}

// Wubi excludes Cangjie and Sucheng, while those two may be on together. The clicks run: Wubi on;
// Cangjie on, Wubi off; Sucheng on as well; Wubi on, both others off; Cangjie on, Wubi off.
// Cangjie alone is left to be stored.
TEST_F(SettingsPagesTest, ShapeCodesExcludeOneAnotherByClicksAndPersist) {
  {
    auto view = window(SettingsTab::input);
    QWidget& page = *view->settingsView()->navigationStack()->currentPage();
    auto* wubi = child<QAbstractButton>(page, "Wubi_Input");
    auto* cangjie = child<QAbstractButton>(page, "Cangjie_Input");
    auto* sucheng = child<QAbstractButton>(page, "Sucheng_Input");
    wubi->click();
    cangjie->click();
    EXPECT_FALSE(wubi->isChecked());
    EXPECT_TRUE(cangjie->isChecked());
    sucheng->click();
    EXPECT_TRUE(cangjie->isChecked() && sucheng->isChecked()) << "Cangjie and Sucheng may be on together";
    wubi->click();
    EXPECT_TRUE(wubi->isChecked());
    EXPECT_FALSE(cangjie->isChecked() || sucheng->isChecked());
    cangjie->click();
  }
  EXPECT_TRUE(defaults->boolForKey("isCangjieEnabled"));
  EXPECT_FALSE(defaults->boolForKey("isWubiEnabled"));
  EXPECT_FALSE(defaults->boolForKey("isSuchengEnabled"));
  // The first window was destroyed at the end of the block above, so this one can only take its
  // state from what was stored.
  auto reopened = window(SettingsTab::input);
  QWidget& page = *reopened->settingsView()->navigationStack()->currentPage();
  EXPECT_TRUE(child<QAbstractButton>(page, "Cangjie_Input")->isChecked());
  EXPECT_FALSE(child<QAbstractButton>(page, "Wubi_Input")->isChecked());
}

TEST_F(SettingsPagesTest, CloudSyncShowsItsSpinnerThenTheLastSyncLine) {
  auto view = window(SettingsTab::input);
  auto* page = dynamic_cast<InputMethodSettingsSection*>(view->settingsView()->navigationStack()->currentPage());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->syncingIndicator()->isVisible());
  EXPECT_FALSE(page->lastSyncLine()->isVisible());

  child<QAbstractButton>(*page, "Cloud_Sync")->click();
  // The click leaves one completion waiting in the test's sync service. The sync counts as running
  // until the test calls it, which gives time to look at the spinner.
  ASSERT_EQ(sync->completions.size(), 1u);
  EXPECT_TRUE(page->syncingIndicator()->isVisible());
  EXPECT_NE(page->syncingIndicator()->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(page->syncingIndicator()->findChild<QLabel*>()->text(), "Syncing");

  // Stored before the completion runs, so the page finds a last sync time when it refreshes.
  defaults->set("com.mivela.sync.lastSyncTimestamp", PropertyValue(std::int64_t{1'800'000'000}));
  sync->completions.front()();
  // The page updates through the main queue, so the queue is pumped until the spinner goes, for
  // five seconds at most. The check after it catches a timeout.
  mainQueue.pumpUntil([&] { return !page->syncingIndicator()->isVisible(); }, std::chrono::seconds(5));
  EXPECT_FALSE(page->syncingIndicator()->isVisible());
  EXPECT_TRUE(page->lastSyncLine()->isVisible());
  EXPECT_TRUE(page->lastSyncLine()->text().startsWith("Last sync: ")) << page->lastSyncLine()->text().toStdString();
}

TEST_F(SettingsPagesTest, TheFuzzyPageListsFourSectionsAndStoresASwitchWithOneNotice) {
  auto view = window(SettingsTab::input);
  NavigationStack* stack = view->settingsView()->navigationStack();
  child<QPushButton>(*stack->currentPage(), "Fuzzy_Settings")->click();
  ASSERT_EQ(stack->depth(), 2);
  EXPECT_EQ(stack->currentTitle(), "Fuzzy Pinyin");
  auto* fuzzy = dynamic_cast<FuzzyPinyinSettingsView*>(stack->currentPage());
  ASSERT_NE(fuzzy, nullptr);
  ASSERT_EQ(fuzzy->switches().size(), 25u);
  for (auto* toggle : fuzzy->switches()) EXPECT_FALSE(toggle->isChecked());
  // The switches must stand in the order of the option table, each named by its key, because other
  // code and the click below find them by that name.
  for (std::size_t i = 0; i < fuzzyOptionTable().size(); ++i) {
    EXPECT_EQ(fuzzy->switches()[i]->objectName().toStdString(), fuzzyOptionTable()[i].key);
  }
  // The section headers, in order.
  std::vector<std::pair<int, QString>> headers;
  for (auto* label : fuzzy->findChildren<QLabel*>()) {
    const QString text = label->text();
    if (text == "声母" || text == "韵母" || text == "音节" || text == "其他") {
      // Child order need not be screen order, so each header is kept with its height on the page.
      // Pairs sort by their first part, so the list ends up from top to bottom.
      headers.emplace_back(label->mapTo(fuzzy, QPoint()).y(), text);
    }
  }
  std::sort(headers.begin(), headers.end());
  ASSERT_EQ(headers.size(), 4u);
  EXPECT_EQ(headers[0].second + headers[1].second + headers[2].second + headers[3].second, "声母韵母音节其他");

  const int before = crossProcessNotices();
  child<QAbstractButton>(*fuzzy, "fuzzy_l_r")->click();
  EXPECT_TRUE(defaults->boolForKey("fuzzy_l_r"));
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(crossProcessNotices() - before, 1) << "the running input method hears of it";
  stack->backButton()->click();
  EXPECT_EQ(stack->depth(), 1);
}

TEST_F(SettingsPagesTest, TheEnglishSwitchesStartAsOnAFreshInstallAndChangeOneAtATime) {
  auto view = window(SettingsTab::translation);
  QWidget& page = *view->settingsView()->navigationStack()->currentPage();
  const char* keys[] = {"English_Lookup_Detail", "English_Fuzzy_Lookup", "English_Prefix_Lookup", "Secondary_English_Lookup",
                        "English_Auto_Split", "English_Auto_Cap", "English_Auto_Space"};
  for (const char* key : keys) {
    // Six of the seven start on; only the secondary lookup starts off.
    EXPECT_EQ(child<QAbstractButton>(page, key)->isChecked(), std::string(key) != "Secondary_English_Lookup") << key;
  }
  child<QAbstractButton>(page, "English_Prefix_Lookup")->click();
  EXPECT_FALSE(defaults->boolForKey("isEnglishPrefixLookupEnabled"));
  for (const char* key : keys) {
    // After one click the prefix lookup is off as well, which leaves five on. A switch bound to
    // the wrong setting would show up here.
    const bool expected = std::string(key) != "Secondary_English_Lookup" && std::string(key) != "English_Prefix_Lookup";
    EXPECT_EQ(child<QAbstractButton>(page, key)->isChecked(), expected) << key;
  }
  EXPECT_EQ(announced, 1);
}

TEST(PageSymbolsTest, TheAIPagesSymbolsShipAndDraw) {
  test::testApplication();
  // The consent page's wand, the key link's arrow and the template update button.
  for (const char* name : {"wand.and.stars", "arrow.up.right.square", "arrow.up.circle"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(hasSymbolIcon(QString::fromLatin1(name)));
    const QImage image = SymbolImage::render(QString::fromLatin1(name), 16, Qt::black, 2);
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
      // Counts the pixels that are not fully transparent. An empty image gives 0, so the threshold
      // tells a drawn symbol from a blank one.
      for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    EXPECT_GT(inked, 40) << "drawn";
  }
}

TEST_F(SettingsPagesTest, Screenshots) {
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    const QString suffix = QString::fromLatin1(language);
    auto input = window(SettingsTab::input);
    child<QAbstractButton>(*input->settingsView()->navigationStack()->currentPage(), "Double_Pinyin")->click();
    saveScreenshot(*input, QStringLiteral("settings-input-%1.png").arg(suffix));
    // Switches double pinyin off again after the picture. The defaults last through both
    // languages, so otherwise the click in the second round would turn it off and the scheme row
    // would be missing.
    child<QAbstractButton>(*input->settingsView()->navigationStack()->currentPage(), "Double_Pinyin")->click();
    child<QPushButton>(*input->settingsView()->navigationStack()->currentPage(), "Fuzzy_Settings")->click();
    saveScreenshot(*input, QStringLiteral("settings-fuzzy-%1.png").arg(suffix));
    auto english = window(SettingsTab::translation);
    saveScreenshot(*english, QStringLiteral("settings-english-%1.png").arg(suffix));
  }
  // Other tests here compare English text such as "Syncing", so the language is set back.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
