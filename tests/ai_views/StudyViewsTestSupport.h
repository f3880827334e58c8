#pragma once
// Helpers of the study view tests: one offscreen QApplication for the
// process, the language the study labels are looked up in (through the
// locale environment, as the programs read it), and gestures on widgets.

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mivela/platform/Bundle.h"
#include "support/BuildLocations.h"

namespace mivela::test {

inline QApplication& application() {
  static QApplication* app = [] {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ai_views_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

// While it lives, the study labels come from the built program's tables in
// the first language of `languages` ("de" matches none: the keys show).
class StudyLanguage {
 public:
  // `languages` as in LANGUAGE ("en_GB:zh_CN"); the first is also the locale.
  explicit StudyLanguage(const std::string& languages)
      : savedLanguage_(qgetenv("LANGUAGE")), savedLocale_(qgetenv("LC_ALL")) {
    Bundle::setMainBundlePath(std::filesystem::path(MIVELA_BUILD_BUNDLE));
    qputenv("LANGUAGE", QByteArray::fromStdString(languages));
    qputenv("LC_ALL", QByteArray::fromStdString(languages.substr(0, languages.find(':'))));
  }
  ~StudyLanguage() {
    restore("LANGUAGE", savedLanguage_);
    restore("LC_ALL", savedLocale_);
    Bundle::setMainBundlePath(std::nullopt);
  }
  StudyLanguage(const StudyLanguage&) = delete;
  StudyLanguage& operator=(const StudyLanguage&) = delete;

 private:
  static void restore(const char* name, const QByteArray& value) {
    if (value.isNull()) {
      qunsetenv(name);
    } else {
      qputenv(name, value);
    }
  }
  QByteArray savedLanguage_;
  QByteArray savedLocale_;
};

// The languages the screenshots are taken in.
inline const std::vector<std::string> kScreenshotLanguages = {"en", "zh-Hans"};

// The widgets of class T under `root` not hidden on their own (a replaced
// widget is hidden until it goes), in tree order. (findChild casts by
// meta-object, which the study widgets do not declare of their own.)
template <class T>
std::vector<T*> widgetsOf(const QObject& root) {
  std::vector<T*> found;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* typed = dynamic_cast<T*>(widget); typed != nullptr && !widget->isHidden()) found.push_back(typed);
  }
  return found;
}
template <class T>
T* widgetOf(const QObject& root) {
  const auto found = widgetsOf<T>(root);
  return found.empty() ? nullptr : found.front();
}

inline void tap(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
  // What the tap built shows and is laid out once the event loop has run.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

// Holds the button down past the long-press time, then lets go.
inline void longPress(QWidget* widget, int milliseconds = 450) {
  ASSERT_NE(widget, nullptr);
  const QPoint centre(widget->width() / 2, widget->height() / 2);
  QTest::mousePress(widget, Qt::LeftButton, {}, centre);
  QTest::qWait(milliseconds);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, centre);
}

// The texts of the visible labels under `root`.
inline std::vector<std::string> visibleLabelTexts(const QWidget& root) {
  std::vector<std::string> texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root)) texts.push_back(label->text().toStdString());
  }
  return texts;
}

inline QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(30, 30, 30));
  palette.setColor(QPalette::WindowText, QColor(240, 240, 240));
  palette.setColor(QPalette::Base, QColor(30, 30, 30));
  palette.setColor(QPalette::Text, QColor(240, 240, 240));
  palette.setColor(QPalette::ButtonText, QColor(240, 240, 240));
  return palette;
}

inline QPalette lightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(246, 246, 246));
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  palette.setColor(QPalette::Base, QColor(255, 255, 255));
  palette.setColor(QPalette::Text, QColor(0, 0, 0));
  palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  return palette;
}

inline void saveScreenshot(QWidget& widget, const std::string& name) {
  const std::filesystem::path folder = MIVELA_SCREENSHOT_DIR;
  std::filesystem::create_directories(folder);
  widget.setAutoFillBackground(true);
  const QImage shot = widget.grab().toImage();
  EXPECT_FALSE(shot.isNull());
  EXPECT_TRUE(shot.save(QString::fromStdString((folder / (name + ".png")).string())));
}

}  // namespace mivela::test
