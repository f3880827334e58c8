// The key codes of Qt key presses, the two shortcut recorders over the real
// settings model and its defaults, and the shortcut page, driven by key
// clicks on real widgets offscreen.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "app/HostTestSupport.h"
#include "mivela/app/DetailView.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/app/shortcuts/KeyCodes.h"
#include "mivela/app/shortcuts/ShortcutRecorder.h"
#include "mivela/app/shortcuts/ShortcutSettingsSection.h"

namespace mivela {
namespace {

// Modifier flags are single bits that add up. In the table below Shift gives 0x20000 and Alt gives
// this one, while Control with Shift gives 0x60000, which leaves 0x40000 for Control.
constexpr std::uint64_t kOption = 0x80000;

// Collects the descendants of `root` that are a T, without `root` itself. The search runs over
// plain QWidget and filters with dynamic_cast, so it also finds classes that have no Qt
// meta-object of their own.
template <typename T>
std::vector<T*> all(const QWidget& root) {
  std::vector<T*> found;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
  }
  return found;
}

// Each row goes through two steps: the Qt key becomes a code with flags, then the display name is
// built from those two numbers alone. Shift+1 arrives as Key_Exclam, becomes code 18 with 0x20000
// and is therefore named "⇧ KEY(18)".
TEST(KeyCodes, QtKeyPressesGiveTheInputMethodsCodesFlagsAndNames) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    std::uint16_t code;
    std::uint64_t flags;
    const char* name;
  };
  // Several Qt keys share one code. Qt reports Shift+Tab as Key_Backtab, which has to end at 48
  // like Tab, with the Shift flag telling the two apart.
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, 0, 0, "A"},
      {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 40, 0x60000, "⌃⇧ K"},
      {Qt::Key_M, Qt::MetaModifier, 46, 0x100000, "⌘ M"},
      {Qt::Key_1, Qt::NoModifier, 18, 0, "KEY(18)"},
      {Qt::Key_Comma, Qt::NoModifier, 43, 0, ","},
      {Qt::Key_Backslash, Qt::AltModifier, 42, kOption, "⌥ \\"},
      {Qt::Key_Tab, Qt::NoModifier, 48, 0, "TAB"},
      {Qt::Key_Backtab, Qt::ShiftModifier, 48, 0x20000, "⇧ TAB"},
      {Qt::Key_Space, Qt::AltModifier, 49, kOption, "⌥ SPACE"},
      {Qt::Key_Return, Qt::NoModifier, 36, 0, "RETURN"},
      {Qt::Key_Escape, Qt::NoModifier, 53, 0, "ESC"},
      // A shifted symbol is its key with Shift.
      {Qt::Key_Exclam, Qt::ShiftModifier, 18, 0x20000, "⇧ KEY(18)"},
      {Qt::Key_AsciiTilde, Qt::ShiftModifier | Qt::ControlModifier, 50, 0x60000, "⌃⇧ `"},
      {Qt::Key_QuoteLeft, Qt::AltModifier, 50, kOption, "⌥ `"},
      {Qt::Key_Left, Qt::NoModifier, 123, 0, "KEY(123)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = KeyCodes::keyDown(c.key, c.modifiers);
    // The lines below dereference the result, so a missing event has to end the test here.
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->keyCode, c.code);
    EXPECT_EQ(event->modifierFlags, c.flags);
    EXPECT_EQ(KeyShortcut::makeDisplayName(event->keyCode, event->modifierFlags), c.name);
  }
  // Keys the input method has no code for, and modifiers alone.
  for (const int key : {int(Qt::Key_F5), int(Qt::Key_Eacute), int(Qt::Key_VolumeUp), int(Qt::Key_Shift),
                        int(Qt::Key_CapsLock), int(Qt::Key_Super_L)}) {
    // The result is an empty optional, not code 0, because 0 is the valid code of the A key.
    EXPECT_FALSE(KeyCodes::keyDown(key, Qt::NoModifier).has_value()) << key;
  }
}

// Counts the settings announcements on the fixture's notification center. The observer is added in
// the constructor body, after the member `settings` has been built, so nothing from that
// construction is counted.
struct ShortcutRecorderTest : test::HostWindowFixture {
  ShortcutRecorderTest() {
    recorder = center.addObserver(std::string(KeyboardSettingsStore::kSettingsDidChange),
                                  [this](const Notification&) { ++announced; });
  }
  // The observer captures `this`, so it is removed before the members it writes to are destroyed.
  ~ShortcutRecorderTest() override { center.removeObserver(recorder); }

  // Each call builds a new model over the same defaults. A second model therefore shows what the
  // first one really stored, not what it holds in memory.
  std::unique_ptr<KeyboardSettingsStore> makeSettings() {
    return std::make_unique<KeyboardSettingsStore>(
        InputMode::chinesePreview,
        KeyboardSettingsStoreServices{.defaults = defaults, .center = &center, .darwin = &darwin, .mainQueue = &mainQueue});
  }
  // A shown, active window holding `content` and a line edit with focus.
  void show(QWidget* content) {
    // The layout makes `content` and the field children of the window, which then deletes them. A
    // widget takes one layout, so a test calls this once.
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(content);
    field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(760, 600);
    window.show();
    window.activateWindow();
    // The focus set below takes effect at once only in an active window, and the tests rely on the
    // field having it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
  }
  // Alternates between Qt's events and the main queue, since work done in one may post to the
  // other. Three rounds let such a chain run out.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QApplication::processEvents();
      mainQueue.pump();
    }
  }
  // Returns the raw stored bytes. A missing key gives an empty string, the same as an empty value.
  std::string stored(std::string_view key) const {
    auto data = defaults->dataForKey(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  // Declared before `window` and so destroyed after it: the rows built on this model's shortcuts
  // go first.
  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
  QWidget window;
  QLineEdit* field = nullptr;
  int announced = 0;
  NotificationCenter::ObserverToken recorder;
};

TEST_F(ShortcutRecorderTest, TheRowRecordsOptionGraveStoresItAtOnceAndANewModelReadsItBack) {
  auto* row = new ShortcutRecorderRow(QStringLiteral("Translation"), settings->translationShortcut);
  show(row);
  // The default's name is written with " + ", a recorded one without. The two texts differ even
  // for the same keys, so the later check for "⌥ `" proves that the recording replaced the
  // default.
  EXPECT_EQ(row->button()->text(), "⌥ + `");
  EXPECT_EQ(row->button()->accessibleName(), "Translation");

  row->button()->click();
  EXPECT_TRUE(row->isRecording());
  EXPECT_EQ(row->button()->text(), "Press a key…");
  // A modifier alone and Caps Lock leave the recording going.
  QTest::keyClick(field, Qt::Key_Alt, Qt::AltModifier);
  QTest::keyClick(field, Qt::Key_CapsLock);
  settle();
  EXPECT_TRUE(row->isRecording());
  // Reset so that the count below covers the recorded key alone.
  announced = 0;
  // The key goes to the line edit and not to the button, so the recorder has to catch it wherever
  // the focus is.
  QTest::keyClick(field, Qt::Key_QuoteLeft, Qt::AltModifier);
  settle();
  EXPECT_FALSE(row->isRecording());
  EXPECT_FALSE(row->isMonitoring());
  const KeyShortcut expected{.keyCode = 50, .modifiers = kOption, .displayName = "⌥ `"};
  EXPECT_EQ(settings->translationShortcut.get(), expected);
  EXPECT_EQ(row->button()->text(), "⌥ `");
  // A failed encoding yields "?", which cannot equal the empty string that stored() gives for a
  // missing key, so two failures do not pass as a match.
  EXPECT_EQ(stored("translationShortcutData"), expected.encode().value.value_or("?"));
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(makeSettings()->translationShortcut.get(), expected);
  EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, EscapeIsAShortcutInTheRowButCancelsTheViewAndASecondClickKeepsTheOld) {
  // The box has no parent until show() puts it into the window. The row and the view are its
  // children and are deleted with it.
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  auto* row = new ShortcutRecorderRow(QStringLiteral("Tab"), settings->tabToggleShortcut, box);
  auto* view = new ShortcutRecorderView(settings->aiPolishShortcut, QStringLiteral("AI polishing"), box);
  layout->addWidget(row);
  layout->addWidget(view);
  show(box);
  EXPECT_EQ(view->accessibleName(), "AI polishing");

  row->button()->click();
  QTest::keyClick(field, Qt::Key_Escape);
  settle();
  // In the row Escape is a key like the others: code 53 without flags.
  EXPECT_EQ(settings->tabToggleShortcut.get(), (KeyShortcut{.keyCode = 53, .modifiers = 0, .displayName = "ESC"}));

  const KeyShortcut polish = settings->aiPolishShortcut.get();
  view->click();
  EXPECT_EQ(view->text(), "Press a shortcut…");
  QTest::keyClick(field, Qt::Key_Escape);
  // There is no settle() before this check, so the cancel has to take effect within the key press
  // itself.
  EXPECT_FALSE(view->isRecording());
  EXPECT_EQ(settings->aiPolishShortcut.get(), polish);
  EXPECT_EQ(view->text(), "⌃ + `");

  // A second click ends the recording unchanged, in both.
  view->click();
  view->click();
  row->button()->click();
  row->button()->click();
  settle();
  EXPECT_FALSE(view->isRecording() || row->isRecording() || view->isMonitoring() || row->isMonitoring());
  // With both recorders stopped, a plain letter has to reach the field and leave both shortcuts
  // alone.
  QTest::keyClick(field, Qt::Key_X);
  settle();
  EXPECT_EQ(settings->aiPolishShortcut.get(), polish);
  EXPECT_EQ(settings->tabToggleShortcut->displayName, "ESC");
  EXPECT_EQ(field->text(), "x") << "keys reach the controls again";

  // The view stores any other key at once.
  view->click();
  QTest::keyClick(field, Qt::Key_P, Qt::ControlModifier | Qt::MetaModifier);
  // Control 0x40000 and Meta 0x100000 add up to 0x140000. This too is checked without settle().
  EXPECT_EQ(settings->aiPolishShortcut.get(), (KeyShortcut{.keyCode = 35, .modifiers = 0x140000, .displayName = "⌃⌘ P"}));
}

TEST_F(ShortcutRecorderTest, TheRecordedKeyReachesNoControlAndNoShortcut) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  auto* row = new ShortcutRecorderRow(QStringLiteral("Translation"), settings->translationShortcut, box);
  layout->addWidget(row);
  show(box);
  auto* action = new QAction(QStringLiteral("Act"), &window);
  // The same combination that is recorded below, so one key press could both fire the action and
  // be recorded.
  action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_QuoteLeft));
  window.addAction(action);
  int fired = 0;
  QObject::connect(action, &QAction::triggered, [&] { ++fired; });
  // Without a recording the key fires the button's shortcut.
  QTest::keyClick(field, Qt::Key_QuoteLeft, Qt::AltModifier);
  settle();
  // Proves that the shortcut works in this window. Without it, a count that stays at 1 below would
  // show nothing.
  ASSERT_EQ(fired, 1);

  row->button()->click();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_QuoteLeft, Qt::AltModifier);
  settle();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(settings->translationShortcut->displayName, "⌥ `");
  row->button()->click();
  // Y is a printable key, so had it got past the recorder, it would stand in the field.
  QTest::keyClick(field, Qt::Key_Y);
  settle();
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(settings->translationShortcut->displayName, "Y");
  // Space on a focused button would click it.
  row->button()->setFocus();
  row->button()->click();
  // keyClick sends a press and a release, and a Qt button clicks on the release of Space. A click
  // that got through would toggle the recording, so the row must have stopped and "SPACE" must be
  // stored.
  QTest::keyClick(row->button(), Qt::Key_Space);
  settle();
  EXPECT_FALSE(row->isRecording()) << "a single click ended by the key, not a second click";
  EXPECT_EQ(settings->translationShortcut->displayName, "SPACE");
}

TEST_F(ShortcutRecorderTest, AnUndecodableStoredShortcutShowsItsDefault) {
  defaults->set("voiceInputShortcutData", PropertyValue(std::vector<std::uint8_t>{'{', 'x'}));
  // The fixture's model was built before the broken bytes were written, so a new one has to read
  // them.
  settings = makeSettings();
  ShortcutSettingsSection page(*settings, SystemInfo::current().withVoiceInputSupported(true));
  auto* row = page.findChild<QWidget*>(QStringLiteral("Voice_Input_Shortcut"));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(dynamic_cast<ShortcutRecorderRow*>(row)->button()->text(), "⌥ + Space");
}

TEST_F(ShortcutRecorderTest, ThePageOffersTheVoiceRowsOnlyWithVoiceInputAndFollowsANewRecording) {
  {
    // This page lives in its own scope and is gone before the second one is built on the same
    // settings.
    ShortcutSettingsSection page(*settings, SystemInfo::current().withVoiceInputSupported(false));
    EXPECT_EQ(all<ShortcutRecorderRow>(page).size(), 4u);
    EXPECT_EQ(all<SettingsSection>(page).size(), 2u);
    EXPECT_EQ(page.findChild<QWidget*>(QStringLiteral("Voice_Input_Shortcut")), nullptr);
  }
  auto* page = new ShortcutSettingsSection(*settings, SystemInfo::current().withVoiceInputSupported(true));
  show(page);
  EXPECT_EQ(all<ShortcutRecorderRow>(*page).size(), 5u);
  EXPECT_EQ(all<SettingsSection>(*page).size(), 3u);
  EXPECT_EQ(all<ShortcutInfoRow>(*page).size(), 15u);
  auto* voice = dynamic_cast<ShortcutRecorderRow*>(page->findChild<QWidget*>(QStringLiteral("Voice_Input_Shortcut")));
  auto* toggle = dynamic_cast<ShortcutInfoRow*>(page->findChild<QWidget*>(QStringLiteral("Voice_Action_Toggle_Recording")));
  ASSERT_TRUE(voice && toggle);
  // The info row repeats the shortcut of the recorder row. After the recording below it has to
  // show the new name without the page being built again.
  EXPECT_EQ(toggle->keyLabel()->text(), "⌥ + Space");
  for (auto* row : all<ShortcutRecorderRow>(*page)) EXPECT_FALSE(row->button()->accessibleName().isEmpty());

  voice->button()->click();
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
  settle();
  EXPECT_EQ(toggle->keyLabel()->text(), "⌃⌥ V");
  EXPECT_EQ(settings->voiceInputShortcut->displayName, "⌃⌥ V");

  // The same combination for two actions is accepted.
  auto* translation = dynamic_cast<ShortcutRecorderRow*>(page->findChild<QWidget*>(QStringLiteral("Translation_Shortcut")));
  translation->button()->click();
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
  settle();
  EXPECT_EQ(translation->button()->text(), "⌃⌥ V");

  // A row hidden mid-recording takes no more keys.
  translation->button()->click();
  ASSERT_TRUE(translation->isMonitoring());
  // Hiding the page has to stop the monitoring at once, before events are processed. The field is
  // a sibling of the page and stays visible, so it can receive the Q.
  page->hide();
  EXPECT_FALSE(translation->isMonitoring());
  QTest::keyClick(field, Qt::Key_Q);
  settle();
  EXPECT_EQ(field->text(), "q");
  EXPECT_EQ(settings->translationShortcut->displayName, "⌃⌥ V");
}

TEST_F(ShortcutRecorderTest, TheShortcutsTabShowsThePageInBothLanguages) {
  // Declared outside the loop so that it outlives the pages made with it.
  NavigationStack stack;
  for (const char* language : {"en", "zh-Hans"}) {
    // Set before the page is made, so that its texts are built in this language.
    test::setInterfaceLanguage(language);
    QWidget* page = makeDetailPage(SettingsTab::shortcuts, *settings, stack);
    ASSERT_NE(dynamic_cast<ShortcutSettingsSection*>(page), nullptr);
    page->resize(777, 860);
    page->show();
    saveScreenshot(*page, QStringLiteral("settings-shortcuts-%1.png").arg(QString::fromLatin1(language)));
    delete page;
  }
  // Puts English back for the tests that run after this one.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
