/*
 * Holds the wrapping layout to exact numbers twice: first through static functions that only take
 * sizes, then through a real layout whose child geometry is read back. The word widget is treated
 * the same way, with splitting and trimming checked as plain functions before clicks on a shown
 * widget. Tests that create widgets call test::application() first, because Qt needs a
 * QApplication before any QWidget; the others run without one.
 */
#include "mivela/ime/views/WrappingHStack.h"

#include <QWidget>

#include "ViewsTestSupport.h"
#include "mivela/ime/views/TappableWords.h"

namespace mivela {
namespace {

using Row = WrappingHStack::Row;

// One shared height keeps the expected totals simple: n rows of 10 with gaps of 4 come to 10n +
// 4(n - 1), so two rows give 24 and three give 38.
std::vector<QSizeF> widths(std::initializer_list<double> list, double height = 10) {
  std::vector<QSizeF> sizes;
  for (double width : list) sizes.emplace_back(width, height);
  return sizes;
}

TEST(WrappingHStack, ComputeRowsWrapsOnlyWhenTheWidthIsExceeded) {
  struct Case {
    const char* name;
    std::optional<double> available;
    std::vector<QSizeF> sizes;
    std::vector<Row> rows;
    QSizeF size;
  };
  // A row reads as first child, end child (exclusive), width with gaps, height. With gap 5, two
  // 40s take 85 and a third would need 130, so it wraps at 100; 40 + 5 + 60 equals 105 and stays.
  // An oversize child keeps its 150 in the row, while the reported size is capped at the available
  // 100.
  const Case cases[] = {
      {"three 40s in 100", 100, widths({40, 40, 40}), {{0, 2, 85, 10}, {2, 3, 40, 10}}, {85, 24}},
      {"40 and 60 in exactly 105", 105, widths({40, 60}), {{0, 2, 105, 10}}, {105, 10}},
      {"an oversize child alone", 100, widths({150}), {{0, 1, 150, 10}}, {100, 10}},
      {"an oversize child between others", 100, widths({30, 150, 30}),
       {{0, 1, 30, 10}, {1, 2, 150, 10}, {2, 3, 30, 10}}, {100, 38}},
      {"unspecified width: one row", std::nullopt, widths({40, 40, 40, 40}), {{0, 4, 175, 10}}, {175, 10}},
      {"no children", 100, {}, {}, {0, 0}},
      {"zero-width children still get gaps", 100, widths({20, 0, 20}), {{0, 3, 50, 10}}, {50, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two functions spell "unspecified" differently: computeRows takes infinity, which no row
    // can exceed, and sizeThatFits takes the empty optional itself.
    const double available = c.available.value_or(std::numeric_limits<double>::infinity());
    EXPECT_EQ(WrappingHStack::computeRows(available, c.sizes, 5), c.rows);
    EXPECT_EQ(WrappingHStack::sizeThatFits(c.available, c.sizes, 5, 4), c.size);
  }
  // The row height is the tallest child's; rows stack with the vertical gap.
  const std::vector<QSizeF> mixed{{40, 10}, {40, 30}, {40, 20}};
  EXPECT_EQ(WrappingHStack::computeRows(100, mixed, 5), (std::vector<Row>{{0, 2, 85, 30}, {2, 3, 40, 20}}));
  // 30 for the first row, 4 for the gap and 20 for the second make 54.
  EXPECT_EQ(WrappingHStack::sizeThatFits(100, mixed, 5, 4), QSizeF(85, 54));
}

TEST(WrappingHStack, PlacesChildrenTopLeftAtTheirIdealSizes) {
  test::application();
  QWidget host;
  auto* layout = new WrappingHStack(5, 4, &host);
  std::vector<QWidget*> children;
  for (const QSize size : {QSize(40, 10), QSize(40, 20), QSize(150, 12), QSize(30, 10)}) {
    auto* child = new QWidget(&host);
    // A plain QWidget has no size hint of its own; the fixed size is what gives the layout an
    // ideal size to work with.
    child->setFixedSize(size);
    layout->addWidget(child);
    children.push_back(child);
  }
  EXPECT_EQ(layout->heightForWidth(100), 20 + 4 + 12 + 4 + 10);
  // Called directly, this places the children without showing the host. The height of 200 is more
  // than the rows need, and the surplus must not move or stretch them.
  layout->setGeometry(QRect(0, 0, 100, 200));
  EXPECT_EQ(children[0]->geometry(), QRect(0, 0, 40, 10));
  EXPECT_EQ(children[1]->geometry(), QRect(45, 0, 40, 20));
  // Wider than the row: placed whole, overflowing.
  EXPECT_EQ(children[2]->geometry(), QRect(0, 24, 150, 12));
  EXPECT_EQ(children[3]->geometry(), QRect(0, 40, 30, 10));
  // The hint is that of the unwrapped row: all widths and gaps, and the tallest child's height.
  EXPECT_EQ(layout->sizeHint(), QSize(40 + 5 + 40 + 5 + 150 + 5 + 30, 20));
}

TEST(TappableWords, SplitsAtSingleSpacesAndTrimsPunctuation) {
  EXPECT_EQ(TappableWords::pieces(QStringLiteral("Hello, world!")),
            (QStringList{QStringLiteral("Hello,"), QStringLiteral("world!")}));
  EXPECT_EQ(TappableWords::pieces(QStringLiteral("a  b")), (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}));
  EXPECT_EQ(TappableWords::pieces(QStringLiteral(" a ")), (QStringList{QString(), QStringLiteral("a"), QString()}));
  struct Case {
    const char* piece;
    const char* word;
  };
  // Only the ends are trimmed, so the apostrophe and hyphen inside a word stay and "e.g." loses
  // just its last dot. Full-width punctuation and the ideographic and no-break spaces count as
  // trimmable too.
  const Case cases[] = {
      {"Hello,", "Hello"}, {"world!", "world"},     {"-", ""},          {"", ""},
      {"(don't)", "don't"}, {"\t\"quoted\"\t", "quoted"}, {"“你好”。", "你好"}, {"e.g.", "e.g"},
      {"co-op", "co-op"},  {"\u3000word\u00a0", "word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.piece);
    EXPECT_EQ(TappableWords::trimmedWord(QString::fromUtf8(c.piece)).toStdString(), c.word);
  }
}

TEST(TappableWords, TapsReportTheTrimmedWord) {
  test::application();
  std::vector<std::string> tapped;
  QFont font = QFont();
  font.setPixelSize(16);
  TappableWords words("Hello, world! -  end", font, [&](const std::string& word) { tapped.push_back(word); });
  words.resize(400, words.heightForWidth(400));
  words.show();
  ASSERT_EQ(words.pieceCount(), 5);  // "Hello," "world!" "-" "" "end"
  // Five clicks give three reports: "-" trims to nothing and the fourth piece is empty, so neither
  // calls back.
  for (int i = 0; i < words.pieceCount(); ++i) QTest::mouseClick(words.piece(i), Qt::LeftButton, {}, QPoint(0, 1));
  EXPECT_EQ(tapped, (std::vector<std::string>{"Hello", "world", "end"}));
  // The empty piece between two spaces takes no width but two gaps.
  EXPECT_EQ(words.piece(3)->width(), 0);
  EXPECT_EQ(words.piece(4)->x() - (words.piece(2)->x() + words.piece(2)->width()),
            2 * static_cast<int>(TappableWords::kHorizontalSpacing));
  // A narrow width wraps the words onto more rows.
  EXPECT_GT(words.heightForWidth(60), words.heightForWidth(400));
}

}  // namespace
}  // namespace mivela
