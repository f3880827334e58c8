/*
 * Shows a text as separate words that wrap over several rows and can each be tapped. The text is
 * split at spaces into one WordPiece per part, placed by a WrappingHStack. A piece shows its part
 * unchanged, punctuation included; the trimming happens on the tap, before the word goes to the
 * caller's onTap.
 */
#include "mivela/ime/views/TappableWords.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "PanelColors.h"
#include "mivela/ime/views/WrappingHStack.h"

namespace mivela {
namespace {

// One word: drawn in the text's font, the whole rectangle takes taps.
class WordPiece final : public QWidget {
 public:
  WordPiece(QString word, const QFont& font, std::function<void()> onTap, QWidget* parent)
      : QWidget(parent), word_(std::move(word)), onTap_(std::move(onTap)) {
    setFont(font);
    const QFontMetricsF metrics(font);
    // Rounded up so that the last glyph isn't cut: an advance of 41.2 gives a width of 42.
    size_ = QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(word_))),
                  static_cast<int>(std::ceil(metrics.height())));
    // Keeps the layout from stretching a piece, which would also widen the area that takes taps.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(panel_colors::primaryLabel());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, word_);
  }
  // An ignored press would travel on to the parent widget.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
  }

 private:
  const QString word_;
  const std::function<void()> onTap_;
  QSize size_;
};

// The platform's punctuation set (Unicode P*) and its white space (Zs and
// the tab).
bool isTrimmed(char32_t c) { return QChar::isPunct(c) || QChar::category(c) == QChar::Separator_Space || c == U'\t'; }

}  // namespace

TappableWords::TappableWords(const std::string& text, const QFont& font,
                             std::function<void(const std::string&)> onTap, QWidget* parent)
    : QWidget(parent), text_(QString::fromStdString(text)) {
  auto* layout = new WrappingHStack(kHorizontalSpacing, kVerticalSpacing, this);
  const QStringList words = pieces(text_);
  for (const QString& word : words) {
    auto* piece = new WordPiece(
        word, font,
        [word, onTap] {
          // A piece that is empty or holds only punctuation, such as a lone dash, is drawn but its
          // tap does nothing.
          const QString trimmed = trimmedWord(word);
          if (!trimmed.isEmpty() && onTap) onTap(trimmed.toStdString());
        },
        this);
    layout->addWidget(piece);
    pieceWidgets_.push_back(piece);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The number of rows depends on the width, and a parent layout asks heightForWidth only when the
  // policy says so.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Only the plain space splits. Empty parts stay, so "a", two spaces and "b" give three pieces, the
// middle one empty.
QStringList TappableWords::pieces(const QString& text) { return text.split(QLatin1Char(' '), Qt::KeepEmptyParts); }

QString TappableWords::trimmedWord(const QString& piece) {
  // Whole code points are tested, because a character outside the basic plane takes two UTF-16
  // units. Only the ends are trimmed: "(don't)," becomes "don't" and keeps its apostrophe.
  const std::u32string codePoints = piece.toStdU32String();
  std::size_t begin = 0;
  std::size_t end = codePoints.size();
  while (begin < end && isTrimmed(codePoints[begin])) ++begin;
  while (end > begin && isTrimmed(codePoints[end - 1])) --end;
  return QString::fromStdU32String(codePoints.substr(begin, end - begin));
}

QWidget* TappableWords::piece(int index) const {
  return index >= 0 && index < pieceCount() ? pieceWidgets_[static_cast<std::size_t>(index)] : nullptr;
}

int TappableWords::heightForWidth(int width) const { return layout()->heightForWidth(width); }

}  // namespace mivela
