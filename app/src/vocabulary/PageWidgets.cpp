/*
 * Makes the small widgets that list pages share: symbol buttons, labels in the secondary colour,
 * an empty state and a label limited to a number of lines. The functions return widgets owned by
 * the parent they are given, and they take colours from the palette unless the caller names one.
 * LineLimitedLabel keeps the full text and writes a wrapped, shortened form of it into the QLabel;
 * it does so again on each change of width, and its size hints follow from the result.
 */
#include "PageWidgets.h"

#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

#include "mivela/platform/SymbolIcon.h"

namespace mivela::page_widgets {

QColor secondaryColor(const QWidget& widget) { return widget.palette().color(QPalette::PlaceholderText); }

QToolButton* symbolButton(const QString& symbol, double points, const QString& tooltip, QWidget* parent,
                          QColor color) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
  button->setToolTip(tooltip);
  button->setAccessibleName(tooltip);
  button->setCursor(Qt::PointingHandCursor);
  setButtonSymbol(button, symbol, points, color);
  return button;
}

void setButtonSymbol(QToolButton* button, const QString& symbol, double points, QColor color) {
  // An invalid colour stands for the button's own text colour, read at this moment; a later
  // palette change needs another call.
  if (!color.isValid()) color = button->palette().color(QPalette::ButtonText);
  button->setIcon(symbolIcon(symbol, points, color));
  // Rounded up so that a fractional size is not cut: 13.5 points give a side of 14.
  const int side = static_cast<int>(std::ceil(points));
  button->setIconSize(QSize(side, side));
  button->setProperty("symbol", symbol);
}

QLabel* secondaryLabel(const QString& text, double points, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setForegroundRole(QPalette::PlaceholderText);
  // Zero or less keeps the font the label already has.
  if (points > 0) {
    QFont font = label->font();
    font.setPointSizeF(points);
    label->setFont(font);
  }
  return label;
}

QLabel* captionLabel(const QString& text, QWidget* parent) {
  auto* label = secondaryLabel(text, 0, parent);
  QFont font = label->font();
  // Relative to the default size, so a 10 point font becomes 8.5.
  font.setPointSizeF(font.pointSizeF() * 0.85);
  label->setFont(font);
  return label;
}

void clearLayout(QLayout* layout) {
  // takeAt hands over the item, which must be deleted here; it returns null once the layout is
  // empty and so ends the loop.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // deleteLater waits for the event loop, and without hiding the old widget would stay visible
      // over the new content until then.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

QWidget* emptyState(const QString& symbol, const QString& text, QWidget* parent) {
  auto* state = new QWidget(parent);
  state->setObjectName(QStringLiteral("empty-state"));
  state->setProperty("symbol", symbol);
  state->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* layout = new QVBoxLayout(state);
  layout->setSpacing(10);
  layout->addStretch(1);
  auto* image = new QLabel(state);
  QColor faded = secondaryColor(*state);
  // Scales the alpha the palette already gives, so a colour that is partly transparent becomes
  // fainter still.
  faded.setAlphaF(faded.alphaF() * 0.5f);
  image->setPixmap(symbolIcon(symbol, 34, faded).pixmap(34, 34));
  image->setAlignment(Qt::AlignCenter);
  layout->addWidget(image);
  auto* label = secondaryLabel(text, 0, state);
  label->setObjectName(QStringLiteral("empty-text"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  layout->addWidget(label);
  layout->addStretch(1);
  return state;
}

LineLimitedLabel::LineLimitedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent), fullText_(std::move(text)), maxLines_(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  // Ignored lets the layout decide the width, so a long text neither widens the page nor keeps it
  // from shrinking.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setToolTip(fullText_);
  relayout();
}

QSize LineLimitedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  // Counts the lines now shown: two line breaks in the text mean three lines of height.
  const int lines = std::max<int>(1, static_cast<int>(text().count(QLatin1Char('\n'))) + 1);
  return QSize(metrics.horizontalAdvance(fullText_.section(QLatin1Char('\n'), 0, 0)), metrics.lineSpacing() * lines);
}

QSize LineLimitedLabel::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // Only a new width changes the wrapping. relayout() may itself lead to a new height, and
  // answering that with another layout would be wasted work.
  if (event->size().width() != event->oldSize().width()) relayout();
}

void LineLimitedLabel::relayout() {
  // Without a usable width the text is laid out for 400 pixels; a resize to another width corrects
  // it.
  const int width = std::max(1, contentsRect().width() > 0 ? contentsRect().width() : 400);
  const QFontMetrics metrics(font());
  // Lay the text out as word-wrapped lines of the width; the line at the
  // limit takes the rest of the text, cut with an ellipsis.
  QString flat = fullText_;
  // QTextLayout breaks lines at the separator character. It replaces one character with one, so
  // positions in the text stay the same.
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // With a limit of 3 this is the line of index 2. It takes everything left, later paragraphs
    // included, joined by spaces, and elidedText shortens it only if it is too wide.
    if (static_cast<int>(lines.size()) == maxLines_ - 1) {
      QString rest = flat.mid(line.textStart());
      rest.replace(QChar::LineSeparator, QLatin1Char(' '));
      lines.push_back(metrics.elidedText(rest, Qt::ElideRight, width));
      break;
    }
    // Earlier lines lose the separator and the blanks at the wrap, since join() below adds the
    // line breaks.
    lines.push_back(flat.mid(line.textStart(), line.textLength()).replace(QChar::LineSeparator, QString()).trimmed());
  }
  layout.endLayout();
  setText(lines.join(QLatin1Char('\n')));
  // The number of lines may have changed, so the parent layout has to ask for the size hint again.
  updateGeometry();
}

}  // namespace mivela::page_widgets
