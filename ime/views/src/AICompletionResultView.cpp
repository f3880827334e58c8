/*
 * Lays out a fixed-size card with a permanent header over a content area that shows a spinner, an
 * error or a scrolling list of choices. The constructor builds the header and an empty content
 * widget, and setState stores the new state and has rebuildContent throw the old content away and
 * build the new from state_. The close button and the rows look up their callbacks in state_ when
 * clicked, so they follow the latest state without being reconnected.
 */
#include "mivela/ime/views/AICompletionResultView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "PanelColors.h"
#include "PanelWidgets.h"
#include "mivela/core/Localization.h"
#include "mivela/ime/views/VisualEffectView.h"

namespace mivela {
namespace {

using panel_widgets::PlainButton;
using panel_widgets::SymbolView;

constexpr int kCloseSymbolSize = 14;
constexpr int kClosePadding = 10;
constexpr int kTitleSymbolSize = 13;
constexpr int kSpinnerSide = 20;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// A circular progress indicator: an arc that turns while it is shown.
class Spinner final : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSpinnerSide, kSpinnerSide);
    // A step of 30 degrees every 80 ms makes a full turn in 12 steps, just under a second.
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      angle_ = (angle_ + 30) % 360;
      update();
    });
  }

 protected:
  // Tying the timer to show and hide keeps a hidden spinner from waking the event loop.
  void showEvent(QShowEvent*) override { timer_.start(); }
  void hideEvent(QHideEvent*) override { timer_.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for half of the 2.5 wide pen, which would otherwise be cut off at the
    // widget's edge.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 2.5));
    painter.drawEllipse(box);
    painter.setPen(QPen(panel_colors::secondaryLabel(), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock.
    // Subtracting from 90 starts the arc at the top and turns it clockwise: at angle_ 30 it starts
    // at 60 degrees (960) and runs 100 degrees clockwise (-1600).
    painter.drawArc(box, (90 - angle_) * 16, -100 * 16);
  }

 private:
  QTimer timer_;
  int angle_ = 0;
};

}  // namespace

AICompletionResultView::AICompletionResultView(QWidget* parent) : QWidget(parent) {
  setFixedSize(kWidth, kHeight);
  background_ = panel_widgets::popoverBackground(this, 18);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* header = new QWidget(this);
  header->setFixedHeight(kHeaderHeight);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 0, 0, 0);
  auto* titleRow = new QHBoxLayout();
  titleRow->setSpacing(6);
  titleRow->addWidget(new SymbolView(QStringLiteral("sparkles"), kTitleSymbolSize, panel_colors::secondaryLabel(),
                                     QSize(kTitleSymbolSize, kTitleSymbolSize), header));
  auto* title = panel_widgets::label(qt(localizedString("AI_Polish_Title")), panel_widgets::font(13, QFont::DemiBold),
                                     panel_colors::secondaryLabel(), header);
  titleLabel_ = title;
  titleRow->addWidget(title);
  headerRow->addLayout(titleRow);
  headerRow->addStretch(1);
  auto* close = new PlainButton(header);
  auto* closeLayout = new QHBoxLayout(close);
  // The padding belongs to the button, so the clickable box is 14 + 2 * 10 = 34 points a side; it
  // also stands in for the header's zero right margin.
  closeLayout->setContentsMargins(kClosePadding, kClosePadding, kClosePadding, kClosePadding);
  closeLayout->addWidget(new SymbolView(QStringLiteral("xmark.circle.fill"), kCloseSymbolSize,
                                        panel_colors::secondaryLabel(), QSize(kCloseSymbolSize, kCloseSymbolSize),
                                        close));
  close->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  close->onClick = [this] {
    if (state_.onClose) state_.onClose();
  };
  closeButton_ = close;
  headerRow->addWidget(close, 0, Qt::AlignVCenter);
  root->addWidget(header);

  content_ = new QWidget(this);
  // Installed once and kept: rebuildContent casts this layout to QVBoxLayout and only empties and
  // refills it, so it must be in place before the first call below.
  content_->setLayout(new QVBoxLayout());
  content_->layout()->setContentsMargins(0, 0, 0, 0);
  root->addWidget(content_, 1);
  rebuildContent();
}

AICompletionResultView::~AICompletionResultView() = default;

// Loading wins over an error, and an error over choices. With neither, an empty choice list still
// gives the list, just without rows.
AICompletionResultView::Shown AICompletionResultView::shownFor(const AICompletionResultViewState& state) {
  if (state.isLoading) return Shown::spinner;
  if (state.errorMessage) return Shown::error;
  return Shown::choices;
}

void AICompletionResultView::setState(AICompletionResultViewState state) {
  state_ = std::move(state);
  rebuildContent();
}

QString AICompletionResultView::title() const { return static_cast<QLabel*>(titleLabel_)->text(); }

QString AICompletionResultView::errorText() const {
  return errorLabel_ ? static_cast<QLabel*>(errorLabel_)->text() : QString();
}

void AICompletionResultView::rebuildContent() {
  auto* layout = static_cast<QVBoxLayout*>(content_->layout());
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deletion waits for the event loop because a row's own click handler may lead to setState;
    // destroying the row here would pull it away while its handler is still running. The layout
    // item is no longer in use and goes at once.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  // These pointers refer to widgets now due for deletion, so they are cleared before the switch
  // sets those of the new content.
  spinner_ = nullptr;
  errorLabel_ = nullptr;
  scrollArea_ = nullptr;
  rows_.clear();

  switch (shown()) {
    case Shown::spinner: {
      spinner_ = new Spinner(content_);
      layout->addWidget(spinner_, 1, Qt::AlignCenter);
      break;
    }
    case Shown::error: {
      // Dereferencing errorMessage relies on this case being chosen only when a message is set, as
      // shownFor does.
      auto* label = panel_widgets::label(qt(*state_.errorMessage), panel_widgets::font(13), QColor(255, 59, 48),
                                         content_, true);
      label->setAlignment(Qt::AlignCenter);
      label->setContentsMargins(20, 0, 20, 0);
      errorLabel_ = label;
      layout->addWidget(label, 1);
      break;
    }
    case Shown::choices: {
      scrollArea_ = new QScrollArea(content_);
      scrollArea_->setFrameShape(QFrame::NoFrame);
      scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
      scrollArea_->setWidgetResizable(true);
      scrollArea_->setFocusPolicy(Qt::NoFocus);
      // The selector reaches the list inside the viewport, and the next call covers the viewport
      // itself; both must stay unpainted for the card's background to show through.
      scrollArea_->setStyleSheet(
          QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
      scrollArea_->viewport()->setAutoFillBackground(false);
      auto* list = new QWidget(scrollArea_);
      auto* rows = new QVBoxLayout(list);
      rows->setContentsMargins(12, 12, 12, 12);
      rows->setSpacing(8);
      for (const std::string& choice : state_.choices) {
        auto* row = new PlainButton(list);
        row->setPlate(QColor(0, 0, 0, 13), 8);
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(10, 10, 10, 10);
        rowLayout->setSpacing(4);
        QLabel* text = panel_widgets::label(qt(choice), panel_widgets::font(16), panel_colors::primaryLabel(), row, true);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        rowLayout->addWidget(text);
        // The choice is captured by value, since state_.choices may be replaced while the row
        // still exists.
        row->onClick = [this, choice] {
          if (state_.onSelect) state_.onSelect(choice);
        };
        rows->addWidget(row);
        rows_.push_back(row);
      }
      // Takes up the spare height so that a few rows stay at the top instead of spreading out.
      rows->addStretch(1);
      scrollArea_->setWidget(list);
      layout->addWidget(scrollArea_, 1);
      break;
    }
  }
}

}  // namespace mivela
