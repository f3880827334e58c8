/*
 * Draws the small shared pieces of the study pages with plain widgets and custom painting. The
 * buttons paint themselves from the current palette, so a colour change shows at the next repaint,
 * and a press only changes opacity. The two rows share one centred column helper, and each gives
 * its label an object name that its text accessor later searches for. The failure row reuses the
 * pill button and forwards its click to the callback it was given.
 */
#include "mivela/ai/views/AnalysisRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "StudyStyle.h"
#include "mivela/ai/views/ChunkTone.h"
#include "mivela/ai/views/StudyText.h"
#include "mivela/platform/SymbolImage.h"

namespace mivela {
namespace {

using study_style::TextStyle;

constexpr int kPillPadding = 14;
constexpr int kPillMinHeight = 34;

// A small arc turning once a second.
class ActivityIndicator final : public QWidget {
 public:
  explicit ActivityIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    auto* turn = new QVariantAnimation(this);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(1000);
    turn->setLoopCount(-1);
    // Each animation step stores the angle and schedules a repaint. The full turn takes 1000 ms,
    // so 250 ms moves the arc by 90 degrees. The animation is a child of the widget and ends with
    // it.
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      angle_ = value.toDouble();
      update();
    });
    turn->start();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(secondaryText(palette()), 2);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The inset keeps the 2 wide stroke, which straddles the box edge, from being clipped by the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt measures arcs in sixteenths of a degree, counter-clockwise. Negating the angle makes the
    // arc turn clockwise: 90 degrees becomes a start of -1440. The span of 4320 leaves a quarter
    // of the circle open.
    painter.drawArc(box, static_cast<int>(-angle_ * 16), 270 * 16);
  }

 private:
  double angle_ = 0;
};

// Installs the layout on the row, which must not have one yet and then owns it. The row fills the
// width and keeps at least minHeight, with its content in the middle.
QVBoxLayout* centredColumn(QWidget* row, int minHeight, int spacing) {
  row->setMinimumHeight(minHeight);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
  auto* column = new QVBoxLayout(row);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  column->setAlignment(Qt::AlignCenter);
  return column;
}

}  // namespace

PillButton::PillButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
  setText(text);
  setFont(study_style::font(TextStyle::subheadline));
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(text);
  // Keeps layouts from stretching the capsule beyond its size hint.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PillButton::sizeHint() const {
  const QFontMetrics metrics(font());
  // A label 40 wide gives a button 68 wide. The height stays at 34 until the font itself is
  // taller.
  return {metrics.horizontalAdvance(text()) + 2 * kPillPadding, std::max(kPillMinHeight, metrics.height())};
}

void PillButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor text = study_style::primaryText(palette());
  study_style::paintCapsule(painter, QRectF(rect()), study_style::withOpacity(text, isDown() ? 0.16 : 0.08));
  painter.setPen(text);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, this->text());
}

SymbolButton::SymbolButton(const QString& symbol, double side, Shade shade, QSize box, bool onCircle,
                           const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), side_(side), shade_(shade), box_(box), onCircle_(onCircle) {
  setFixedSize(box_);
  setCursor(Qt::PointingHandCursor);
  // The button draws no text, so the name is what assistive tools read and what the tooltip shows.
  setAccessibleName(accessibleName);
  setToolTip(accessibleName);
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor text = study_style::primaryText(palette());
  if (onCircle_) study_style::paintCapsule(painter, QRectF(rect()), study_style::withOpacity(text, 0.08));
  const QColor color = shade_ == Shade::primary ? text : secondaryText(palette());
  // Rendered at the screen's pixel ratio to stay sharp. A press fades the symbol, while the circle
  // behind it stays as it is.
  const QImage image = SymbolImage::render(symbol_, side_, isDown() ? study_style::withOpacity(color, 0.6) : color,
                                           devicePixelRatioF());
  // Centring uses the side rounded up to a whole pixel: 13.2 counts as 14, which starts at 9 in a
  // box 32 wide.
  const double side = std::ceil(side_);
  painter.drawImage(QPointF((width() - side) / 2, (height() - side) / 2), image);
}

AnalysisLoadingRow::AnalysisLoadingRow(const QString& title, int minHeight, QWidget* parent) : QWidget(parent) {
  auto* column = centredColumn(this, minHeight, 0);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addWidget(new ActivityIndicator(this), 0, Qt::AlignVCenter);
  auto* label = study_style::label(title, TextStyle::subheadline, secondaryText, this, false);
  label->setObjectName(QStringLiteral("title"));
  row->addWidget(label, 0, Qt::AlignVCenter);
  column->addLayout(row);
}

// Relies on the object name set in the constructor. The lookup is not checked for null, so the two
// names must change together.
QString AnalysisLoadingRow::title() const { return findChild<QLabel*>(QStringLiteral("title"))->text(); }

AnalysisFailedRow::AnalysisFailedRow(const QString& message, int minHeight, std::function<void()> retry,
                                     QWidget* parent)
    : QWidget(parent) {
  auto* column = centredColumn(this, minHeight, 12);
  auto* label = study_style::label(message, TextStyle::subheadline, secondaryText, this);
  label->setObjectName(QStringLiteral("message"));
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  retry_ = new PillButton(studyText("重试"), this);
  // An empty callback is allowed; the button then does nothing when clicked.
  connect(retry_, &QAbstractButton::clicked, this, [retry = std::move(retry)] {
    if (retry) retry();
  });
  column->addWidget(retry_, 0, Qt::AlignHCenter);
}

QString AnalysisFailedRow::message() const { return findChild<QLabel*>(QStringLiteral("message"))->text(); }

}  // namespace mivela
