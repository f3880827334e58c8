/*
 * Shows a word beside a row of action buttons built from one fixed table. A left click released
 * inside a button reaches tapped(), which marks favorite and history as done and then reports the
 * action to the owner's callback. The done set drives the symbols: refreshSymbols() sets them from
 * it, and a different word empties it. The word itself is shortened to its label's width, again
 * after each resize of that label.
 */
#include "mivela/ime/views/WordActionBar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/Localization.h"

namespace mivela {
namespace {

constexpr const char* kDoneSymbol = "checkmark.circle.fill";

}  // namespace

// One action: its symbol (or the check mark) and its localised title.
class WordActionBar::Button final : public QWidget {
 public:
  Button(const Item& item, QWidget* parent) : QWidget(parent), item_(item) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(3);
    symbol_ = new panel_widgets::SymbolView(QString::fromLatin1(item.symbol), 11, panel_colors::primaryLabel(),
                                            QSize(11, 11), this);
    layout->addWidget(symbol_, 0, Qt::AlignVCenter);
    layout->addWidget(panel_widgets::label(QString::fromStdString(localizedString(item.titleKey)),
                                           panel_widgets::font(12), panel_colors::primaryLabel(), this),
                      0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  const Item& item() const { return item_; }
  panel_widgets::SymbolView* symbol() const { return symbol_; }
  std::function<void()> onTap;

 protected:
  // Accepting the press makes this button the receiver of the matching release; an ignored press
  // would go on to the parent.
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // Dragging off the button before letting go cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap) onTap();
  }

 private:
  const Item item_;
  panel_widgets::SymbolView* symbol_ = nullptr;
};

const std::array<WordActionBar::Item, 4>& WordActionBar::items() {
  static const std::array<Item, 4> list{{
      {WordAction::favorite, "heart", "WordAction_Favorite"},
      {WordAction::speak, "speaker.wave.2.fill", "WordAction_Speak"},
      {WordAction::history, "clock.arrow.circlepath", "WordAction_History"},
      {WordAction::eudic, "book", "WordAction_Eudic"},
  }};
  return list;
}

WordActionBar::WordActionBar(std::string word, std::function<void(WordAction)> onAction, QWidget* parent)
    : QWidget(parent), word_(std::move(word)), onAction_(std::move(onAction)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 4, 4, 4);
  layout->setSpacing(6);
  wordLabel_ = panel_widgets::label(QString(), panel_widgets::font(13, QFont::DemiBold), panel_colors::primaryLabel(),
                                    this);
  // The ignored horizontal policy keeps the text's own width out of the layout, so a long word
  // neither widens the bar nor changes the room it is then cut to.
  wordLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  wordLabel_->installEventFilter(this);
  layout->addWidget(wordLabel_, 1);
  layout->addSpacing(4);
  for (const Item& item : items()) {
    auto* button = new Button(item, this);
    // Capturing the item by reference works because items() returns a static array, not a
    // temporary.
    button->onTap = [this, &item] { tapped(item); };
    layout->addWidget(button, 0, Qt::AlignVCenter);
    buttons_.push_back(button);
  }
  // The label has no final width yet; the resize filter cuts the word again once the layout has
  // placed it.
  elideWord();
}

void WordActionBar::setWord(std::string word) {
  if (word == word_) return;
  word_ = std::move(word);
  done_.clear();
  refreshSymbols();
  elideWord();
}

void WordActionBar::tapped(const Item& item) {
  // After a tap on favorite its symbol goes from the heart to the check mark until setWord()
  // brings a different word; the other two actions leave no mark.
  if (item.action == WordAction::favorite || item.action == WordAction::history) {
    done_.insert(item.titleKey);
    refreshSymbols();
  }
  if (onAction_) onAction_(item.action);
}

void WordActionBar::refreshSymbols() {
  for (Button* button : buttons_) {
    const bool isDone = done_.contains(button->item().titleKey);
    button->symbol()->setSymbol(QString::fromLatin1(isDone ? kDoneSymbol : button->item().symbol),
                                panel_colors::primaryLabel());
  }
}

// One line, cut at the end; the buttons keep their size.
void WordActionBar::elideWord() {
  const QString word = QString::fromStdString(word_);
  const int room = std::max(0, wordLabel_->width());
  wordLabel_->setText(QFontMetrics(wordLabel_->font()).elidedText(word, Qt::ElideRight, room));
  wordLabel_->setToolTip(word);
}

// The word is cut to the room its label gets whenever that changes.
bool WordActionBar::eventFilter(QObject* watched, QEvent* event) {
  // The label already has its new width when this event arrives, and the event still goes on to
  // the label afterwards.
  if (watched == wordLabel_ && event->type() == QEvent::Resize) elideWord();
  return QWidget::eventFilter(watched, event);
}

void WordActionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath plate;
  plate.addRoundedRect(QRectF(rect()), 8, 8);
  QColor fill = panel_colors::primaryLabel();
  fill.setAlphaF(0.06f);
  painter.fillPath(plate, fill);
}

QWidget* WordActionBar::button(WordAction action) const {
  for (Button* button : buttons_) {
    if (button->item().action == action) return button;
  }
  return nullptr;
}

// Gives the symbol on show, so a marked action yields the check mark; empty when no button has the
// action.
QString WordActionBar::buttonSymbol(WordAction action) const {
  for (Button* button : buttons_) {
    if (button->item().action == action) return button->symbol()->symbolName();
  }
  return {};
}

}  // namespace mivela
