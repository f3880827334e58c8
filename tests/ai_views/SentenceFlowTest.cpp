// The flow arrangement as a pure function over item descriptions, one table,
// and the layout offscreen with widgets that count how often they are
// measured.

#include "mivela/ai/views/SentenceFlow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <limits>
#include <memory>

namespace mivela {
namespace {

using Item = SentenceFlow::ItemDescription;

// A plain word is 10 high unless a case says otherwise, so a line grows taller only through a word
// given another height, such as the 12 in the wrapping case.
Item word(qreal width, qreal height = 10) { return {.lineBreak = false, .collapsible = false, .idealSize = {width, height}}; }
Item space(qreal width = 4) { return {.lineBreak = false, .collapsible = true, .idealSize = {width, 10}}; }
// The 99 by 99 size must never reach a result: the expected frame of a break is empty, so an
// arrangement that read its ideal size would fail the table.
Item lineBreak() { return {.lineBreak = true, .collapsible = false, .idealSize = {99, 99}}; }

// Frames come back one per item, in order, including breaks and collapsed spaces. In the wrapping
// case 40 + 40 fits in 100 but a further 30 would reach 110, so the third word starts at y = 10 +
// 2 = 12 and the total height is 12 + 12 = 24. A final break opens an empty line: 10 + 2 + 0 = 12.
TEST(SentenceFlowArrange, FramesAndSizePerCase) {
  const struct {
    const char* name;
    std::vector<Item> items;
    qreal width;
    std::vector<QRectF> frames;
    QSizeF size;
  } cases[] = {
      {"wrapping", {word(40), word(40), word(30, 12)}, 100,
       {{0, 0, 40, 10}, {40, 0, 40, 10}, {0, 12, 30, 12}}, {80, 24}},
      {"spaces at a line start take no room", {space(), word(20), lineBreak(), space(), word(10)}, 100,
       {{0, 0, 0, 0}, {0, 0, 20, 10}, {20, 0, 0, 0}, {0, 12, 0, 0}, {0, 12, 10, 10}}, {20, 22}},
      {"a space before a wrapped word stays on the line above without widening the size",
       {word(60), space(8), word(40)}, 70, {{0, 0, 60, 10}, {60, 0, 8, 10}, {0, 12, 40, 10}}, {60, 22}},
      {"an item wider than the width stands alone; the width reported is the width",
       {word(10), word(150), word(10)}, 100, {{0, 0, 10, 10}, {0, 12, 150, 10}, {0, 24, 10, 10}}, {100, 34}},
      {"a final line break", {word(10), lineBreak()}, 100, {{0, 0, 10, 10}, {10, 0, 0, 0}}, {10, 12}},
      {"two line breaks in a row add only the spacing", {word(10), lineBreak(), lineBreak(), word(10)}, 100,
       {{0, 0, 10, 10}, {10, 0, 0, 0}, {0, 12, 0, 0}, {0, 14, 10, 10}}, {10, 24}},
      {"unlimited width", {word(40), space(), word(40)}, std::numeric_limits<qreal>::infinity(),
       {{0, 0, 40, 10}, {40, 0, 4, 10}, {44, 0, 40, 10}}, {84, 10}},
      {"no items", {}, 100, {}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument is the spacing between lines, which is where each 2 in the expected y
    // values comes from.
    const auto arranged = SentenceFlow::arrange(c.items, c.width, 2);
    EXPECT_EQ(arranged.frames, c.frames);
    EXPECT_EQ(arranged.size, c.size);
  }
}

void ensureApplication() {
  // QApplication keeps a reference to argc and the argv pointer for its whole life, so these must
  // outlive the call.
  static int argc = 1;
  static char name[] = "ai_views_tests";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance()) return;
  // The platform plugin is chosen while QApplication is constructed, so this has to come first. A
  // platform set from outside is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// Counts calls of sizeHint, which tells whether the layout reused an arrangement or measured
// again.
class CountingWidget : public QWidget {
 public:
  explicit CountingWidget(QSize size) : size_(size) {}
  QSize sizeHint() const override {
    ++measured;
    return size_;
  }
  mutable int measured = 0;

 private:
  QSize size_;
};

// The application exists before the fixture's widgets.
class WithApplication : public ::testing::Test {
 protected:
  // A base class constructor runs before the members of the derived fixture are initialised, and
  // those already create a QWidget.
  WithApplication() { ensureApplication(); }
};

class SentenceFlowLayoutTest : public WithApplication {
 protected:
  CountingWidget* add(QSize size, bool lineBreak = false) {
    auto* widget = new CountingWidget(size);
    SentenceFlow::setLineBreak(*widget, lineBreak);
    flow_->addWidget(widget);
    widgets_.push_back(widget);
    return widget;
  }
  std::vector<int> measured() const {
    std::vector<int> counts;
    for (const auto* widget : widgets_) counts.push_back(widget->measured);
    return counts;
  }

  // Declared before flow_, whose initialiser passes this widget as the layout's parent; members
  // are initialised in declaration order.
  std::unique_ptr<QWidget> host_ = std::make_unique<QWidget>();
  SentenceFlow* flow_ = [this] {
    auto* flow = new SentenceFlow(2, host_.get());
    // Without this the style's default margins would shift the geometries expected below.
    flow->setContentsMargins(0, 0, 0, 0);
    return flow;
  }();
  std::vector<CountingWidget*> widgets_;
};

TEST_F(SentenceFlowLayoutTest, MeasuresEachWidgetOncePerWidth) {
  auto* first = add({40, 10});
  add({0, 0}, true);
  auto* second = add({40, 10});
  auto* third = add({30, 10});
  // Starts the counts at zero, leaving out any measuring done while the widgets were added.
  for (auto* widget : widgets_) widget->measured = 0;

  EXPECT_TRUE(flow_->hasHeightForWidth());
  // The break puts the first widget alone on its line and 40 + 30 = 70 fits on the second, so 10 +
  // 2 + 10 = 22.
  EXPECT_EQ(flow_->heightForWidth(100), 22);
  // The same width as before, so the arrangement is reused and only moved by the rectangle's
  // corner: the second line lies at 7 + 12 = 19.
  flow_->setGeometry(QRect(5, 7, 100, 50));
  EXPECT_EQ(measured(), (std::vector<int>{1, 0, 1, 1})) << "the line break is never measured";
  EXPECT_EQ(first->geometry(), QRect(5, 7, 40, 10));
  EXPECT_EQ(second->geometry(), QRect(5, 19, 40, 10));
  EXPECT_EQ(third->geometry(), QRect(45, 19, 30, 10));

  // Now 40 + 30 exceeds 60, which makes three lines: 10 + 2 + 10 + 2 + 10 = 34.
  EXPECT_EQ(flow_->heightForWidth(60), 34);
  flow_->setGeometry(QRect(0, 0, 60, 50));
  EXPECT_EQ(measured(), (std::vector<int>{2, 0, 2, 2})) << "another width arranges again";
  EXPECT_EQ(third->geometry(), QRect(0, 24, 30, 10));

  EXPECT_EQ(flow_->sizeHint(), QSize(70, 22)) << "the size for an unlimited width";
  add({10, 10});
  // The new widget fits beside the third (30 + 10 = 40), so the height stays 34 and only the
  // counts reveal the new arrangement. They rise by two: one pass for sizeHint, one for this call.
  EXPECT_EQ(flow_->heightForWidth(60), 34);
  EXPECT_EQ(measured(), (std::vector<int>{4, 0, 4, 4, 1})) << "adding a widget drops the arrangement";
  EXPECT_EQ(flow_->heightForWidth(60), 34);
  EXPECT_EQ(measured(), (std::vector<int>{4, 0, 4, 4, 1}));

  // Deleting the layout item leaves its widget alive, so measured() can still read the fifth
  // count, which stays at 1.
  delete flow_->takeAt(4);
  EXPECT_EQ(flow_->count(), 4);
  EXPECT_EQ(flow_->heightForWidth(60), 34);
  EXPECT_EQ(measured(), (std::vector<int>{5, 0, 5, 5, 1})) << "removing one drops it too";
}

}  // namespace
}  // namespace mivela
