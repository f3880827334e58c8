/*
 * Drives the real tip window through Qt: a tip is presented, found among the top-level widgets,
 * checked, ticked or not, and confirmed with a simulated click. The answer arrives through the
 * completion during that click, and the window must be gone before the next round presents
 * another.
 */
#include "mivela/ime/EngineTipAlert.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>

namespace mivela {
namespace {

// Hidden tips do not count, so null means that none is on screen.
QMessageBox* openTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == EngineTipAlert::kWindowName && widget->isVisible()) {
      return qobject_cast<QMessageBox*>(widget);
    }
  }
  return nullptr;
}

TEST(EngineTipAlert, ShowsWithoutBlockingAndReportsTheSuppressionBoxWhenConfirmed) {
  int argc = 1;
  // QApplication keeps references to argc and argv, so these locals are declared before it and
  // outlive it.
  char name[] = "ime_tests";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);
  EngineTipAlert alert;
  for (const bool tick : {true, false}) {
    SCOPED_TRACE(tick);
    // Three states: no answer yet, answered false and answered true. A plain bool could not tell
    // an unticked box from a missing answer.
    std::optional<bool> answered;
    alert.present("Translation unavailable", "The key was rejected.", "OK", "Don't show this again",
                  [&](bool suppress) { answered = suppress; });
    // present() has returned with the tip up: nothing waits for the user.
    QMessageBox* box = openTip();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(box->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(box->windowTitle(), "Translation unavailable");
    EXPECT_EQ(box->text(), "The key was rejected.");
    ASSERT_NE(box->checkBox(), nullptr);
    EXPECT_EQ(box->checkBox()->text(), "Don't show this again");
    EXPECT_FALSE(answered.has_value());

    box->checkBox()->setChecked(tick);
    auto* button = qobject_cast<QPushButton*>(box->buttons().front());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "OK");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(answered, tick);
    QCoreApplication::processEvents();
    // Deferred deletions are not run by processEvents outside an event loop, so they are sent
    // explicitly. Otherwise a closed window could linger into the next round.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(openTip(), nullptr);
  }
}

}  // namespace
}  // namespace mivela
