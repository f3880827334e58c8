/*
 * Checks the pasteboard wrapper against the application's real clipboard: its change count must
 * rise on outside copies and on its own writes, and its types and text must match what was put
 * there.
 */
#include "mivela/platform/QtPasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QMimeData>
#include <algorithm>

#include "HostTestSupport.h"

namespace mivela {
namespace {

TEST(QtPasteboardTest, CountsChangesAndReportsTypesAndText) {
  QApplication& application = test::testApplication();
  QClipboard* clipboard = QGuiApplication::clipboard();
  QtPasteboard pasteboard(clipboard);

  // Starts from the clock, never from 0.
  const auto start = pasteboard.changeCount();
  EXPECT_GT(start, 1'600'000'000'000);

  clipboard->setText("copied elsewhere");
  // Lets pending clipboard events be handled before the count is read.
  application.processEvents();
  EXPECT_GT(pasteboard.changeCount(), start);
  ASSERT_EQ(pasteboard.plainTextItems().size(), 1u);
  EXPECT_EQ(pasteboard.plainTextItems()[0], "copied elsewhere");

  // A password manager's copy carries its marker among the types.
  auto* data = new QMimeData;
  data->setText("hunter2");
  data->setData("x-kde-passwordManagerHint", "secret");
  const auto beforeSecret = pasteboard.changeCount();
  // The clipboard takes ownership of the data object, so the test must not delete it.
  clipboard->setMimeData(data);
  application.processEvents();
  EXPECT_GT(pasteboard.changeCount(), beforeSecret);
  const auto types = pasteboard.types();
  EXPECT_NE(std::find(types.begin(), types.end(), "x-kde-passwordManagerHint"), types.end());

  // Our own writes raise the count too.
  const auto beforeOwn = pasteboard.changeCount();
  pasteboard.clearAndPutPlainText("ours");
  // No events are processed in between: the count has risen by the time the write returns.
  EXPECT_GT(pasteboard.changeCount(), beforeOwn);
  EXPECT_EQ(clipboard->text().toStdString(), "ours");
}

}  // namespace
}  // namespace mivela
