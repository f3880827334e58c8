/*
 * Builds one row of a history list: tappable English text, an optional one-line Chinese text, a
 * strip of icon buttons and the time of the last update. The constructor creates the widgets once
 * and wires each click to a callback from the caller's actions. What changes later is which
 * buttons show and how the favorite button looks, and refresh() derives both from hovering_ and
 * word_.favorite. Enter and leave events go through setHovering, which updates the buttons and
 * repaints the plate behind the row.
 */
#include "mivela/app/vocabulary/HistoryRow.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "PageWidgets.h"
#include "mivela/app/HostText.h"
#include "mivela/ime/views/TappableWords.h"

namespace mivela {

namespace {

const QColor kFavoriteColor(255, 149, 0);

// A hidden button keeps its place in the layout, so the texts do not shift or rewrap when the
// strip appears under the pointer.
QToolButton* stripButton(const QString& symbol, const QString& tooltip, const char* name, QWidget* parent) {
  auto* button = page_widgets::symbolButton(symbol, 13, tooltip, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFixedSize(26, 24);
  QSizePolicy policy = button->sizePolicy();
  policy.setRetainSizeWhenHidden(true);
  button->setSizePolicy(policy);
  return button;
}

}  // namespace

QString HistoryRow::timeText(std::int64_t updatedAt) {
  // Zero and negative stamps count as no time and leave the label empty instead of showing an hour
  // of 1970.
  if (updatedAt < 1) return QString();
  // The seconds are shown in local time, which is the default of fromSecsSinceEpoch.
  return QDateTime::fromSecsSinceEpoch(updatedAt).toString(QStringLiteral("HH:mm"));
}

HistoryRow::HistoryRow(HistoryWord word, Actions actions, QWidget* parent)
    : QWidget(parent), word_(std::move(word)), actions_(std::move(actions)) {
  setObjectName(QStringLiteral("history-row"));
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(8);

  auto* words = new QVBoxLayout;
  words->setSpacing(4);
  const QString english = QString::fromStdString(word_.englishWord);
  QFont font = this->font();
  // Length is counted in code points, so a character outside the basic plane counts once and not
  // as two UTF-16 units.
  const bool large = english.toStdU32String().size() < static_cast<std::size_t>(kLargeFontBelow);
  font.setPixelSize(large ? 17 : 15);
  font.setWeight(large ? QFont::Bold : QFont::DemiBold);
  english_ = new TappableWords(word_.englishWord, font,
                               [this](const std::string& tapped) {
                                 if (actions_.onTapWord) actions_.onTapWord(tapped);
                               },
                               this);
  english_->setObjectName(QStringLiteral("english"));
  words->addWidget(english_);
  if (!word_.chineseWord.empty()) {
    chinese_ = new page_widgets::LineLimitedLabel(QString::fromStdString(word_.chineseWord), 1, this);
    chinese_->setObjectName(QStringLiteral("chinese"));
    chinese_->setForegroundRole(QPalette::PlaceholderText);
    QFont chineseFont = chinese_->font();
    chineseFont.setPixelSize(14);  // 13.5 points
    chinese_->setFont(chineseFont);
    words->addWidget(chinese_);
  }
  row->addLayout(words, 1);
  row->addSpacing(8);

  auto* strip = new QHBoxLayout;
  strip->setSpacing(2);
  strip->setContentsMargins(0, 4, 0, 0);
  whole_ = stripButton(QStringLiteral("doc.text.magnifyingglass"), hostText("History_Lookup_Whole"), "whole", this);
  favorite_ = stripButton(QStringLiteral("star"), hostText("WordAction_Favorite"), "favorite", this);
  speak_ = stripButton(QStringLiteral("speaker.wave.2"), hostText("WordAction_Speak"), "speak", this);
  copy_ = stripButton(QStringLiteral("doc.on.doc"), hostText("Copy"), "copy", this);
  delete_ = stripButton(QStringLiteral("trash"), hostText("Delete"), "delete", this);
  // Each connection holds its own copy of the callback and tests it at the click, so an action the
  // caller left empty makes its button do nothing.
  const auto call = [](const std::function<void()>& action) {
    return [action] {
      if (action) action();
    };
  };
  connect(whole_, &QToolButton::clicked, this, call(actions_.onLookupWhole));
  connect(favorite_, &QToolButton::clicked, this, call(actions_.onFavorite));
  connect(speak_, &QToolButton::clicked, this, call(actions_.onSpeak));
  connect(copy_, &QToolButton::clicked, this, call(actions_.onCopy));
  connect(delete_, &QToolButton::clicked, this, call(actions_.onDelete));
  for (QToolButton* button : {whole_, favorite_, speak_, copy_, delete_}) strip->addWidget(button);
  row->addLayout(strip);
  row->setAlignment(strip, Qt::AlignTop);

  time_ = page_widgets::secondaryLabel(timeText(word_.updatedAt), 0, this);
  time_->setObjectName(QStringLiteral("time"));
  QFont timeFont = time_->font();
  timeFont.setPixelSize(11);
  time_->setFont(timeFont);
  time_->setFixedWidth(40);
  time_->setAlignment(Qt::AlignRight | Qt::AlignTop);
  row->addWidget(time_, 0, Qt::AlignTop);
  // Comes last because refresh() uses all five buttons.
  refresh();
}

void HistoryRow::setHovering(bool hovering) {
  // A repeated enter or leave ends here, without setting icons or repainting again.
  if (hovering_ == hovering) return;
  hovering_ = hovering;
  refresh();
  // refresh() touches only the buttons; the plate is drawn in paintEvent and needs its own
  // repaint.
  update();
}

void HistoryRow::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  setHovering(true);
}

void HistoryRow::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  setHovering(false);
}

void HistoryRow::paintEvent(QPaintEvent*) {
  if (!hovering_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  plate.addRoundedRect(QRectF(rect()), 6, 6);
  // The text colour at 6 percent opacity tints the row slightly against its background, under a
  // dark palette as well as a light one.
  QColor fill = palette().color(QPalette::WindowText);
  fill.setAlphaF(0.06f);
  painter.fillPath(plate, fill);
}

void HistoryRow::refresh() {
  if (word_.favorite) {
    page_widgets::setButtonSymbol(favorite_, QStringLiteral("star.fill"), 13, kFavoriteColor);
    favorite_->setToolTip(hostText("History_Unfavorite"));
  } else {
    // The invalid colour makes setButtonSymbol fall back to the button's own text colour, which
    // removes the orange of a former favorite.
    page_widgets::setButtonSymbol(favorite_, QStringLiteral("star"), 13, QColor());
    favorite_->setToolTip(hostText("WordAction_Favorite"));
  }
  // The tooltip names what a click will do now, so the accessible name has to follow it on each
  // change.
  favorite_->setAccessibleName(favorite_->toolTip());
  // A favorite keeps its star without the pointer, as a mark in the list; the other buttons need
  // hovering.
  favorite_->setVisible(hovering_ || word_.favorite);
  for (QToolButton* button : {speak_, copy_, delete_}) button->setVisible(hovering_);
  // The words of a phrase open one at a time; its whole text opens here.
  whole_->setVisible(hovering_ && word_.englishWord.find(' ') != std::string::npos);
}

}  // namespace mivela
