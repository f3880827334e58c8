/*
 * Shows the history of learnt words, grouped by day, under a panel of today's figures and a bar
 * for date filter, sort key and direction. The WordHistoryStore holds the state; changes to it run
 * through changeStore(), which calls redraw() when the change is complete, and redraw() rebuilds
 * the rows from what the store then holds. Further words load as the user scrolls: checkSpinner()
 * asks the store for more when the busy bar at the end comes into view. The first load happens
 * when the view is shown, not when it is built.
 */
#include "mivela/app/vocabulary/WordHistoryView.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include "PageWidgets.h"
#include "mivela/app/HostText.h"
#include "mivela/app/vocabulary/HistoryRow.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/WordHistoryStore.h"
#include "mivela/platform/Pasteboard.h"

namespace mivela {

namespace {

// The order is the order of the sort menu. A chosen menu index is used directly as an index into
// this array, so the menu must be filled from it and nothing else.
constexpr std::array<std::pair<WordHistoryStore::SortKey, const char*>, 4> kSortKeys = {{
    {WordHistoryStore::SortKey::recent, "Sort_Recent"},
    {WordHistoryStore::SortKey::favorite, "Sort_Favorite"},
    {WordHistoryStore::SortKey::rank, "Sort_Familiarity"},
    {WordHistoryStore::SortKey::count, "Sort_Count"},
}};

QLabel* boldLabel(const QString& text, int pixels, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  label->setFont(font);
  return label;
}

}  // namespace

WordHistoryView::WordHistoryView(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  // Checked once here, as the later methods use the services without testing them.
  if (!services_.repository || !services_.clock || !services_.player || !services_.pasteboard ||
      !services_.makeLookup) {
    throw std::invalid_argument("WordHistoryView needs the repository, a clock, a player, a pasteboard and lookups");
  }
  store_ = std::make_unique<WordHistoryStore>(services_.repository, services_.clock);
  setObjectName(QStringLiteral("word-history"));
  setWindowTitle(hostText("History_Title"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // An always visible bar keeps the viewport width the same whether the list is short or long, so
  // rows don't rewrap when it grows.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outer->addWidget(scroll_);
  auto* content = new QWidget(scroll_);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 16, 24, 16);
  column->setSpacing(0);

  // Today's panel.
  auto* today = new QVBoxLayout;
  today->setSpacing(2);
  today->addWidget(page_widgets::captionLabel(hostText("History_Today"), content));
  auto* countLine = new QHBoxLayout;
  countLine->setSpacing(8);
  todayCount_ = boldLabel(QStringLiteral("0"), 48, QFont::Bold, content);
  todayCount_->setObjectName(QStringLiteral("today-count"));
  countLine->addWidget(todayCount_, 0, Qt::AlignBottom);
  auto* unit = boldLabel(hostText("History_Word_Unit"), 16, QFont::DemiBold, content);
  unit->setForegroundRole(QPalette::PlaceholderText);
  countLine->addWidget(unit, 0, Qt::AlignBottom);
  countLine->addStretch(1);
  today->addLayout(countLine);
  newWords_ = page_widgets::captionLabel(QString(), content);
  newWords_->setObjectName(QStringLiteral("new-words"));
  today->addWidget(newWords_);
  streak_ = page_widgets::captionLabel(QString(), content);
  streak_->setObjectName(QStringLiteral("streak"));
  today->addWidget(streak_);
  column->addLayout(today);
  column->addSpacing(12);

  // The control bar.
  auto* bar = new QHBoxLayout;
  bar->setSpacing(8);
  dateMenu_ = new QComboBox(content);
  dateMenu_->setObjectName(QStringLiteral("date-menu"));
  dateMenu_->setFixedWidth(kDateMenuWidth);
  dateMenu_->setToolTip(hostText("History_All"));
  dateMenu_->setAccessibleName(hostText("History_All"));
  // `activated` comes only from a choice by the user, so redraw() setting the current entry
  // doesn't lead back here. The "all" entry carries an empty string, which becomes nullopt: no
  // date filter.
  connect(dateMenu_, &QComboBox::activated, this, [this](int index) {
    const QString date = dateMenu_->itemData(index).toString();
    changeStore([&] { store_->setOnlyDate(date.isEmpty() ? std::nullopt : std::optional(date.toStdString())); });
  });
  bar->addWidget(dateMenu_);
  sortMenu_ = new QComboBox(content);
  sortMenu_->setObjectName(QStringLiteral("sort-menu"));
  sortMenu_->setFixedWidth(kSortMenuWidth);
  for (const auto& [key, title] : kSortKeys) sortMenu_->addItem(hostText(title), static_cast<int>(key));
  sortMenu_->setToolTip(hostText("Sort_Recent"));
  sortMenu_->setAccessibleName(hostText("Sort_Recent"));
  connect(sortMenu_, &QComboBox::activated, this, [this](int index) {
    changeStore([&] { store_->setSortKey(kSortKeys[static_cast<std::size_t>(index)].first); });
  });
  bar->addWidget(sortMenu_);
  direction_ = new QPushButton(content);
  direction_->setObjectName(QStringLiteral("direction"));
  connect(direction_, &QPushButton::clicked, this,
          [this] { changeStore([&] { store_->setAscending(!store_->ascending()); }); });
  bar->addWidget(direction_);
  bar->addStretch(1);
  column->addLayout(bar);
  column->addSpacing(4);

  none_ = page_widgets::captionLabel(hostText("History_None_All"), content);
  none_->setObjectName(QStringLiteral("none"));
  none_->setContentsMargins(0, 20, 0, 0);
  column->addWidget(none_);
  sectionsLayout_ = new QVBoxLayout;
  sectionsLayout_->setSpacing(0);
  column->addLayout(sectionsLayout_);

  spinner_ = new QWidget(content);
  spinner_->setObjectName(QStringLiteral("load-more"));
  auto* spinnerLayout = new QHBoxLayout(spinner_);
  spinnerLayout->setContentsMargins(0, 12, 0, 12);
  auto* busy = new QProgressBar(spinner_);
  // Equal minimum and maximum put the progress bar in its busy state, moving without a percentage.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 6);
  spinnerLayout->addStretch(1);
  spinnerLayout->addWidget(busy);
  spinnerLayout->addStretch(1);
  column->addWidget(spinner_);
  column->addStretch(1);
  scroll_->setWidget(content);

  // Scrolling changes the value, while added rows or a resized window change the range. Either can
  // bring the spinner into view.
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { checkSpinner(); });
  connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { checkSpinner(); });
  // Words learnt while typing elsewhere show when the user comes back.
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) reload();
  });
  // Draws the page from the store before its first load, so labels, menus and the spinner start in
  // a defined state.
  redraw();
}

WordHistoryView::~WordHistoryView() {
  // The sheet's close callback captures this view, so the sheet is deleted while the view's
  // members still exist.
  if (lookupSheet_) delete lookupSheet_.data();
}

template <typename F>
void WordHistoryView::changeStore(F&& change) {
  if (changing_) return change();
  changing_ = true;
  change();
  changing_ = false;
  redraw();
}

void WordHistoryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  reload();
}

void WordHistoryView::reload() {
  // Forgets that the spinner was in view. If it is still there after the reload, it counts as
  // entering again and the next words load.
  spinnerInView_ = false;
  changeStore([&] { store_->reload(); });
}

void WordHistoryView::showLookup(const std::string& word) {
  // Closes an earlier sheet first, so tapping a second word replaces the first lookup instead of
  // stacking another on top.
  closeLookup();
  lookupWord_ = LookupTarget{.word = word};
  lookupSheet_ = services_.makeLookup(word, [this] { closeLookup(); }, this);
  // makeLookup may give no sheet; lookupWord_ stays set even then, until closeLookup().
  if (lookupSheet_) lookupSheet_->show();
}

void WordHistoryView::closeLookup() {
  // Closing the sheet does not reload: its changes show at the next reload.
  lookupWord_.reset();
  if (!lookupSheet_) return;
  lookupSheet_->hide();
  // The sheet can be the caller, through the callback given in showLookup(), so it must live until
  // its own code has returned.
  lookupSheet_->deleteLater();
  lookupSheet_ = nullptr;
}

void WordHistoryView::toggleFavorite(const HistoryWord& word) {
  changeStore([&] { store_->toggleFavorite(word); });
}

void WordHistoryView::speak(const HistoryWord& word) {
  services_.player->play(word.englishWord, std::string("en-US"), 0.5f);
}

void WordHistoryView::copy(const HistoryWord& word) { services_.pasteboard->clearAndPutPlainText(word.englishWord); }

void WordHistoryView::deleteWord(const HistoryWord& word) {
  // The deletion goes to the repository directly, past the store's loaded sections, so a reload is
  // needed to take the row away. If it fails, the list stays as it is.
  if (store_->repository().deleteLearningRecords(word.enId)) reload();
}

void WordHistoryView::redraw() {
  showFigures();
  showDateOptions();
  // Looks the key up rather than using its numeric value, so the menu order doesn't depend on the
  // enum.
  for (std::size_t i = 0; i < kSortKeys.size(); ++i) {
    if (kSortKeys[i].first == store_->sortKey()) sortMenu_->setCurrentIndex(static_cast<int>(i));
  }
  const bool ascending = store_->ascending();
  direction_->setText(hostText(ascending ? "Sort_Asc" : "Sort_Desc"));
  direction_->setToolTip(direction_->text());
  direction_->setAccessibleName(direction_->text());
  const QString arrow = ascending ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down");
  direction_->setIcon(symbolIcon(arrow, 12, palette().color(QPalette::ButtonText)));
  direction_->setProperty("symbol", arrow);

  const auto& sections = *store_->sections;
  none_->setVisible(sections.empty());
  QWidget* content = scroll_->widget();
  page_widgets::clearLayout(sectionsLayout_);
  const std::string today = store_->todayString();
  const std::string yesterday = store_->yesterdayString();
  for (const auto& section : sections) {
    auto* header = new QWidget(content);
    header->setObjectName(QStringLiteral("day-header"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(0, 14, 0, 6);
    headerLayout->setSpacing(8);
    // The dates are compared as strings, so section.date has to be in the format of todayString()
    // and yesterdayString(). Any other day shows its date string unchanged.
    const QString day = section.date == today       ? hostText("History_Today")
                        : section.date == yesterday ? hostText("History_Yesterday")
                                                    : QString::fromStdString(section.date);
    auto* dayLabel = boldLabel(day, 14, QFont::Bold, header);
    dayLabel->setObjectName(QStringLiteral("day"));
    headerLayout->addWidget(dayLabel, 0, Qt::AlignVCenter);
    headerLayout->addWidget(page_widgets::captionLabel(QString::number(section.words.size()) + QLatin1Char(' ') +
                                             hostText("History_Word_Unit"),
                                         header),
                            0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    sectionsLayout_->addWidget(header);
    // A child created under a parent that is already visible starts hidden, and layouts give
    // hidden widgets no room. Showing it now lets checkSpinner() count its height.
    header->show();
    for (const HistoryWord& word : section.words) {
      // Each callback owns a copy of the word, since `section` belongs to the store and can be
      // replaced by the next reload.
      auto* row = new HistoryRow(word,
                                 {.onTapWord = [this](const std::string& tapped) { showLookup(tapped); },
                                  .onLookupWhole = [this, word] { showLookup(word.englishWord); },
                                  .onFavorite = [this, word] { toggleFavorite(word); },
                                  .onSpeak = [this, word] { speak(word); },
                                  .onCopy = [this, word] { copy(word); },
                                  .onDelete = [this, word] { deleteWord(word); }},
                                 content);
      sectionsLayout_->addWidget(row);
      row->show();
    }
  }
  spinner_->setVisible(*store_->hasMore);
  // Left to the event loop, so the check runs after this redraw and its caller have finished. With
  // `this` as context, it is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [this] { checkSpinner(); });
}

void WordHistoryView::showFigures() {
  todayCount_->setText(QString::number(*store_->todayCount));
  newWords_->setText(hostText("History_New_Words", std::vector<HostTextArgument>{*store_->todayNewCount}));
  streak_->setText(hostText("History_Streak", std::vector<HostTextArgument>{*store_->streak}));
  // A streak of 0 hides the line instead of showing a zero.
  streak_->setVisible(*store_->streak > 0);
}

void WordHistoryView::showDateOptions() {
  // Clearing and refilling would announce passing selections; blocked, the menu changes without
  // its listeners noticing.
  const QSignalBlocker quiet(dateMenu_);
  dateMenu_->clear();
  dateMenu_->addItem(hostText("History_All"), QString());
  for (const auto& option : *store_->dateOptions) {
    // The label joins date and count for reading, while the item data holds the date alone, which
    // is what the filter handler reads.
    dateMenu_->addItem(QString::fromStdString(option.date) + QStringLiteral("  ·  ") + QString::number(option.count),
                       QString::fromStdString(option.date));
  }
  const auto& only = store_->onlyDate();
  const int index = only ? dateMenu_->findData(QString::fromStdString(*only)) : 0;
  // findData() gives -1 for a date that isn't among the options; the menu then shows entry 0,
  // "all".
  dateMenu_->setCurrentIndex(std::max(index, 0));
}

// Loads on entering only, so one appearance of the spinner causes one load. For example, with
// spinnerInView_ false and the spinner visible, `entered` is true and loadMore() runs; at the next
// check with the spinner still in view, it is false. It has to leave the view, or reload() has to
// reset the flag, before more is loaded.
void WordHistoryView::checkSpinner() {
  if (changing_) return;
  // Where the spinner is once the rows drawn last are laid out.
  QWidget* content = scroll_->widget();
  // Finishes pending layout work now; otherwise the spinner's position would be the one from
  // before the latest rows.
  content->layout()->activate();
  QCoreApplication::sendPostedEvents(content, QEvent::LayoutRequest);
  // isVisible() is false while the view itself is hidden, so nothing loads then. Partial overlap
  // is enough: in a viewport 600 pixels high, a spinner starting at 599 counts and one starting at
  // 600 doesn't.
  const bool inView = spinner_->isVisible() && *store_->hasMore &&
                      scroll_->viewport()->rect().intersects(
                          QRect(spinner_->mapTo(scroll_->viewport(), QPoint(0, 0)), spinner_->size()));
  const bool entered = inView && !spinnerInView_;
  // Stored before loading, so checks set off by the load compare with the new state.
  spinnerInView_ = inView;
  if (entered) changeStore([&] { store_->loadMore(); });
}

std::vector<QString> WordHistoryView::dayLabels() const {
  std::vector<QString> labels;
  for (int i = 0; i < sectionsLayout_->count(); ++i) {
    QWidget* widget = sectionsLayout_->itemAt(i)->widget();
    if (widget && widget->objectName() == QStringLiteral("day-header")) {
      // findChild() is used without a null test, which relies on redraw() putting a label named
      // "day" into each "day-header".
      labels.push_back(widget->findChild<QLabel*>(QStringLiteral("day"))->text());
    }
  }
  return labels;
}

std::vector<HistoryRow*> WordHistoryView::rows() const {
  std::vector<HistoryRow*> out;
  for (int i = 0; i < sectionsLayout_->count(); ++i) {
    // The cast gives null for day headers, so only word rows are returned, in the order shown
    // across all days.
    if (auto* row = dynamic_cast<HistoryRow*>(sectionsLayout_->itemAt(i)->widget())) out.push_back(row);
  }
  return out;
}

}  // namespace mivela
