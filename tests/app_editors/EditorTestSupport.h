#pragma once
// Shared set-up of the engine page and provider editor tests: the host
// window fixture (string tables, interface language, defaults, centers),
// the real Secret Service under an access group of each test's own (which a
// test can make fail as a Secret Service that stops answering does), an
// HTTP client on the test's main queue, the window's settings model, a
// navigation stack, and helpers that act as the user does.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/HostTestSupport.h"
#include "core/ConfigStoreTestSupport.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Keychain.h"
#include "support/LoopbackServer.h"

namespace mivela::test {

struct EditorFixture : HostWindowFixture {
  EditorFixture() {
    recorder = center.addObserver("", [this](const Notification& note) { posted.push_back(note.name); });
    stack.setRoot(new QWidget, QStringLiteral("Engine"));
    stack.resize(820, 900);
  }
  ~EditorFixture() override { center.removeObserver(recorder); }

  void SetUp() override {
    auto probe = keychain.save("com.mivela.test.probe", "probe", "probe");
    ASSERT_TRUE(probe.ok()) << "No Secret Service answered (" << probe.error
                            << "); run through tests/support/with-secret-service";
    ASSERT_TRUE(keychain.remove("com.mivela.test.probe", "probe").ok());
  }

  static std::string accessGroup() {
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "group.com.mivela.keyboard.test." + std::string(info->test_suite_name()) + "." + info->name() + "." +
           std::to_string(::getpid()) + "." + std::to_string(++serial);
  }

  int count(std::string_view name) const {
    return static_cast<int>(std::count(posted.begin(), posted.end(), std::string(name)));
  }
  std::string secretIn(std::string_view service, std::string_view account) const {
    auto read = keychain.read(service, account);
    return read.found() ? read.secret : "<none>";
  }
  std::string storedText(std::string_view key) const {
    auto data = defaults->dataForKey(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }

  // Runs the test's main queue and Qt's events until `done`, at most 10 s.
  bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mainQueue.pump();
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // Until the stack's deferred deletions have run.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      mainQueue.pump();
      QApplication::processEvents();
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }

  // What a user does: pick an entry of a pop-up, type into a field, empty it.
  static void choose(QComboBox* picker, int index) {
    picker->setCurrentIndex(index);
    Q_EMIT picker->activated(index);
  }
  static void choose(QComboBox* picker, const QString& text) {
    const int index = picker->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    choose(picker, index);
  }
  static void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(field, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(field, text);
    }
  }
  template <typename T = QWidget>
  static T* child(const QWidget& root, const QString& name) {
    auto* found = root.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }

  // Every visible control below `root` has an accessible name.
  static void expectAccessibleNames(const QWidget& root) {
    for (QWidget* widget : root.findChildren<QWidget*>()) {
      const bool control = qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget) ||
                           qobject_cast<QComboBox*>(widget) || widget->inherits("QAbstractSlider");
      if (!control || !widget->isVisibleTo(&root) || widget->parentWidget()->inherits("QComboBox")) continue;
      if (widget->inherits("QScrollBar")) continue;
      EXPECT_FALSE(widget->accessibleName().isEmpty())
          << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
  }

  // The consent flow every editor shares: Disagree closes the page and
  // stores nothing, so the next opening asks again; Agree shows the form at
  // once and the opening after that starts with it.
  void expectConsentFlow(const std::function<ProviderEditorPage*()>& open, std::string_view consentKey) {
    ProviderEditorPage* page = open();
    EXPECT_FALSE(page->showsForm());
    expectAccessibleNames(*page);
    page->consentView()->disagreeButton()->click();
    settle();
    EXPECT_EQ(stack.depth(), 1) << "Disagree closes the page";
    EXPECT_FALSE(defaults->objectForKey(consentKey));
    page = open();
    EXPECT_FALSE(page->showsForm()) << "asked again";
    page->consentView()->agreeButton()->click();
    EXPECT_TRUE(page->showsForm());
    EXPECT_TRUE(defaults->boolForKey(consentKey));
    stack.pop();
    settle();
    EXPECT_TRUE(open()->showsForm()) << "the next visit opens the form";
  }

  // Save while no Secret Service answers: the failure shows in red on the
  // page, which stays open, nothing is announced and the typed key
  // `secret` reached no stored configuration.
  void expectSaveFailureKeepsThePageOpen(ProviderEditorPage* page, std::string_view notice, std::string_view configKey,
                                         std::string_view secret) {
    credentials.setFailing(true);
    posted.clear();
    page->saveButton()->click();
    settle();
    EXPECT_EQ(stack.currentPage(), page);
    EXPECT_TRUE(page->saveFailure()->isVisible());
    EXPECT_TRUE(page->saveFailure()->text().startsWith("Not saved")) << page->saveFailure()->text().toStdString();
    EXPECT_EQ(page->saveFailure()->palette().color(QPalette::WindowText), QColor(255, 59, 48));
    EXPECT_EQ(count(KeyboardSettingsStore::kSettingsDidChange), 0) << "nothing reported as saved";
    EXPECT_EQ(count(notice), 0);
    EXPECT_EQ(storedText(configKey).find(secret), std::string::npos);
    credentials.setFailing(false);
  }

  // The page of a passed connection test, in each interface language.
  void saveEditorScreenshots(const std::function<ProviderEditorPage*()>& openForm, const QString& name) {
    for (const char* language : {"en", "zh-Hans"}) {
      setInterfaceLanguage(language);
      ProviderEditorPage* page = openForm();
      expectAccessibleNames(*page);
      saveScreenshot(stack, name.arg(QString::fromLatin1(language)));
      stack.pop();
      settle();
    }
    setInterfaceLanguage("en");
  }

  std::unique_ptr<KeyboardSettingsStore> makeSettings() {
    return std::make_unique<KeyboardSettingsStore>(
        InputMode::chinesePreview,
        KeyboardSettingsStoreServices{
            .defaults = defaults, .center = &center, .darwin = &darwin, .mainQueue = &mainQueue});
  }

  Keychain keychain{KeychainOptions{.accessGroup = accessGroup()}};
  SwitchableCredentialStore credentials{keychain};
  HttpClient http{mainQueue};
  std::vector<std::string> posted;
  NotificationCenter::ObserverToken recorder;
  NavigationStack stack;
};

}  // namespace mivela::test
