/*
 * Shows a page with three switchable panes: saved phrases, clipboard history and lexicon import.
 * The view owns the vocabulary store and subscribes to its phrase and clipboard lists; each
 * published list rebuilds the rows of its pane from scratch. Buttons on the rows call back into
 * the view, which passes the work to the store or its clipboard, or opens the phrase editor. At
 * most one editor is current, and it works on the same store. The clipboard is polled only between
 * the view's show and hide events.
 */
#include "mivela/app/vocabulary/VocabularyManagementView.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

#include "PageWidgets.h"
#include "mivela/app/HostText.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/lexicon/VocabularyStore.h"

namespace mivela {

namespace {

// Indexed by the numeric value of Pane, as are paneButtons_ and panes_, so the order here must
// follow the enum: phrases, clipboard, lexicon.
constexpr std::array<const char*, 3> kPaneTitleKeys = {"Vocabulary_Tab_Phrases", "Vocabulary_Tab_Clipboard",
                                                       "Vocabulary_Tab_Lexicon"};
const QColor kDeleteColor(255, 59, 48);

// A header row: the hint in caption size and the secondary colour, then the
// button at the trailing edge.
QWidget* headerRow(const QString& hint, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  auto* label = page_widgets::captionLabel(hint, row);
  label->setWordWrap(true);
  layout->addWidget(label, 1, Qt::AlignVCenter);
  button->setParent(row);
  layout->addWidget(button, 0, Qt::AlignVCenter);
  return row;
}

// A list: the empty state, or rows on a rounded plate in a scroll area.
QStackedWidget* listContent(const QString& emptySymbol, const QString& emptyText, QVBoxLayout*& rows,
                            QWidget* parent) {
  auto* content = new QStackedWidget(parent);
  content->addWidget(page_widgets::emptyState(emptySymbol, emptyText, content));
  auto* scroll = new QScrollArea(content);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* holder = new QWidget(scroll);
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(16, 8, 16, 16);
  auto* plate = new QFrame(holder);
  plate->setObjectName(QStringLiteral("list-plate"));
  // The object name in the selector keeps the background and the rounded corners off the frames
  // inside the plate, such as the separators.
  plate->setStyleSheet(QStringLiteral("QFrame#list-plate { background: palette(base); border-radius: 8px; }"));
  rows = new QVBoxLayout(plate);
  rows->setContentsMargins(12, 6, 12, 6);
  rows->setSpacing(0);
  outer->addWidget(plate);
  // Takes up the spare height, so a short list keeps its plate at the top instead of being
  // stretched.
  outer->addStretch(1);
  scroll->setWidget(holder);
  content->addWidget(scroll);
  return content;
}

// Finds rows by the "-row" ending of their object names, in layout order. Separators have no name
// and are passed over, so a list of three rows and two separators gives three widgets. A new kind
// of row must keep the ending to be found.
std::vector<QWidget*> rowsOf(const QVBoxLayout* rows) {
  std::vector<QWidget*> out;
  for (int i = 0; i < rows->count(); ++i) {
    QWidget* widget = rows->itemAt(i)->widget();
    if (widget && widget->objectName().endsWith(QStringLiteral("-row"))) out.push_back(widget);
  }
  return out;
}

// A separator line between two rows.
QFrame* separator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 25);"));
  return line;
}

// A list row: its lines in a column on the leading side, then its buttons.
struct ListRow {
  QWidget* widget;
  QHBoxLayout* layout;
  QVBoxLayout* lines;
};

ListRow listRow(const char* name, QWidget* parent) {
  auto* widget = new QWidget(parent);
  widget->setObjectName(QString::fromLatin1(name));
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  // The stretch lets the text column take the free width, which pushes the buttons added later to
  // the end of the row.
  layout->addLayout(lines, 1);
  return {widget, layout, lines};
}

// A borderless symbol button at the row's end; its tooltip is the text of
// `tooltipKey`.
void addRowButton(const ListRow& row, const char* name, const char* symbol, const char* tooltipKey,
                  std::function<void()> action, QColor color = QColor()) {
  auto* button = page_widgets::symbolButton(QString::fromLatin1(symbol), 14, hostText(tooltipKey), row.widget, color);
  button->setObjectName(QString::fromLatin1(name));
  // With the row widget as context, the connection and the data captured by the action end with
  // the row.
  QObject::connect(button, &QToolButton::clicked, row.widget, std::move(action));
  row.layout->addWidget(button);
}

// The size is applied as pixels with any fraction dropped, so 12.5 would give 12.
QLabel* sizedLabel(const QString& text, double points, bool secondary, QWidget* parent) {
  auto* label = secondary ? page_widgets::secondaryLabel(text, points, parent) : new QLabel(text, parent);
  // Phrases and clipboard text come from outside; as plain text, something like "<b>" shows as
  // typed instead of being taken for markup.
  label->setTextFormat(Qt::PlainText);
  QFont font = label->font();
  font.setPixelSize(static_cast<int>(points));
  label->setFont(font);
  return label;
}

}  // namespace

std::string_view VocabularyManagementView::rawValue(Pane pane) {
  switch (pane) {
    case Pane::phrases: return "phrases";
    case Pane::clipboard: return "clipboard";
    case Pane::lexicon: return "lexicon";
  }
  return "phrases";
}

// The inverse of rawValue(), found by comparing with each pane's text. The match is exact:
// "clipboard" gives Pane::clipboard, while "Clipboard" or an empty string gives nullopt.
std::optional<VocabularyManagementView::Pane> VocabularyManagementView::pane(std::string_view value) {
  for (const Pane candidate : kAllPanes) {
    if (rawValue(candidate) == value) return candidate;
  }
  return std::nullopt;
}

QString VocabularyManagementView::clipboardTimeText(Clock::WallTime time) {
  // One format for every row, of the locale current when first asked.
  static const QLocale locale;
  static const QString format = locale.dateTimeFormat(QLocale::ShortFormat);
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // QDateTime counts in whole milliseconds, and this overload of fromMSecsSinceEpoch() gives local
  // time.
  return locale.toString(QDateTime::fromMSecsSinceEpoch(milliseconds), format);
}

VocabularyManagementView::VocabularyManagementView(std::unique_ptr<VocabularyStore> store,
                                                   LexiconImportView::Services import, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
  // Checked before any widget is built, since the subscriptions, the event handlers and the
  // destructor all use store_ without testing it.
  if (!store_) throw std::invalid_argument("VocabularyManagementView needs a vocabulary store");
  setObjectName(QStringLiteral("vocabulary-management"));
  setWindowTitle(hostText("Lexicon_Management"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The pane selector: one segment per pane.
  auto* selector = new QWidget(this);
  auto* segments = new QHBoxLayout(selector);
  segments->setContentsMargins(16, 10, 16, 10);
  segments->setSpacing(0);
  auto* group = new QButtonGroup(selector);
  group->setExclusive(true);
  for (const Pane each : kAllPanes) {
    const auto index = static_cast<std::size_t>(each);
    auto* segment = new QPushButton(hostText(kPaneTitleKeys[index]), selector);
    segment->setObjectName(QString::fromLatin1(kPaneTitleKeys[index]));
    segment->setAccessibleName(segment->text());
    segment->setToolTip(segment->text());
    segment->setCheckable(true);
    segment->setChecked(each == section_);
    group->addButton(segment);
    segments->addWidget(segment, 1);
    // `each` is captured by value, so every segment keeps its own pane after the loop has moved
    // on.
    connect(segment, &QPushButton::clicked, this, [this, each] { setSection(each); });
    paneButtons_[index] = segment;
  }
  column->addWidget(selector);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addWidget(divider);

  // Must exist before the make functions run, because they create their panes as its children.
  paneStack_ = new QStackedWidget(this);
  panes_[static_cast<std::size_t>(Pane::phrases)] = makePhrasesPane();
  panes_[static_cast<std::size_t>(Pane::clipboard)] = makeClipboardPane();
  import_ = new LexiconImportView(std::move(import), paneStack_);
  panes_[static_cast<std::size_t>(Pane::lexicon)] = import_;
  for (QWidget* widget : panes_) paneStack_->addWidget(widget);
  paneStack_->setCurrentWidget(paneWidget(section_));
  column->addWidget(paneStack_, 1);

  // Subscribed last: the handlers write to the list layouts, the stacked widgets and the clear
  // button, which the make functions have to create first.
  phrasesSubscription_ = store_->phrases.subscribe([this](const std::vector<CommonPhrase>& list) { showPhrases(list); });
  clipboardSubscription_ =
      store_->clipboardItems.subscribe([this](const std::vector<ClipboardItem>& items) { showClipboardItems(items); });
}

// The order matters. The subscriptions are cancelled first, so no list update reaches a view being
// taken apart. The editor is deleted here because it holds a reference to *store_: left to Qt's
// child clean-up, it would outlive the store, as members are destroyed before the QWidget base
// deletes its children.
VocabularyManagementView::~VocabularyManagementView() {
  phrasesSubscription_.cancel();
  clipboardSubscription_.cancel();
  if (editor_) delete editor_.data();
  store_->clipboard().stopMonitoring();
}

QWidget* VocabularyManagementView::makePhrasesPane() {
  auto* pane = new QWidget(paneStack_);
  pane->setObjectName(QStringLiteral("phrases-pane"));
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  addPhrase_ = new QPushButton(symbolIcon(QStringLiteral("plus"), 12, palette().color(QPalette::ButtonText)),
                               hostText("Phrase_Add"));
  addPhrase_->setObjectName(QStringLiteral("Phrase_Add"));
  addPhrase_->setProperty("symbol", QStringLiteral("plus"));
  addPhrase_->setToolTip(addPhrase_->text());
  addPhrase_->setAccessibleName(addPhrase_->text());
  connect(addPhrase_, &QPushButton::clicked, this, [this] { setEditingDraft(PhraseDraft::make()); });
  layout->addWidget(headerRow(hostText("Phrase_List_Hint"), addPhrase_, pane));
  // phraseList_ is set by this call through the reference parameter; showPhrases() can't run
  // before it.
  phraseContent_ = listContent(QStringLiteral("text.badge.plus"), hostText("Phrase_Empty"), phraseList_, pane);
  layout->addWidget(phraseContent_, 1);
  return pane;
}

QWidget* VocabularyManagementView::makeClipboardPane() {
  auto* pane = new QWidget(paneStack_);
  pane->setObjectName(QStringLiteral("clipboard-pane"));
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  clearClipboard_ = new QPushButton(hostText("Clipboard_Clear"));
  clearClipboard_->setObjectName(QStringLiteral("Clipboard_Clear"));
  clearClipboard_->setToolTip(clearClipboard_->text());
  clearClipboard_->setAccessibleName(clearClipboard_->text());
  connect(clearClipboard_, &QPushButton::clicked, this, [this] { store_->clearClipboardHistory(); });
  layout->addWidget(headerRow(hostText("Clipboard_List_Hint"), clearClipboard_, pane));
  clipboardContent_ =
      listContent(QStringLiteral("doc.on.clipboard"), hostText("Clipboard_Empty"), clipboardList_, pane);
  layout->addWidget(clipboardContent_, 1);
  return pane;
}

void VocabularyManagementView::setSection(Pane pane) {
  section_ = pane;
  // Needed when the call doesn't come from a click. setChecked() doesn't emit clicked, so this
  // can't call back into setSection().
  paneButtons_[static_cast<std::size_t>(pane)]->setChecked(true);
  paneStack_->setCurrentWidget(paneWidget(pane));
}

// An empty draft means close. Otherwise an editor that is already open is replaced, and whatever
// was typed there is dropped.
void VocabularyManagementView::setEditingDraft(std::optional<PhraseDraft> draft) {
  if (!draft) return closeEditor();
  if (editor_) {
    editor_->hide();
    editor_->deleteLater();
  }
  editingDraft_ = std::move(draft);
  // The sheet takes the draft by value, so what the user types changes its own copy and not
  // editingDraft_.
  editor_ = new PhraseEditorSheet(*editingDraft_, *store_, [this] { closeEditor(); }, this);
  editor_->show();
}

// Usually runs inside the sheet's own onClose callback, with the sheet's code still on the call
// stack. That is why the sheet is hidden at once but deleted through deleteLater(), when control
// is back in the event loop. With no editor open, only the draft is reset.
void VocabularyManagementView::closeEditor() {
  editingDraft_.reset();
  if (!editor_) return;
  editor_->hide();
  editor_->deleteLater();
  editor_ = nullptr;
}

void VocabularyManagementView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  store_->reloadPhrases();
  store_->clipboard().startMonitoring(store_->refreshClipboardItems(), kClipboardPollInterval);
  // Loads the history that already exists, so the list doesn't have to wait for a poll to bring
  // something.
  store_->clipboardItems = store_->clipboard().loadHistory();
}

void VocabularyManagementView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  store_->clipboard().stopMonitoring();
}

// The Chinese text has priority: a phrase with 你好 and "hello" copies 你好, and the English text is
// used only when there is no Chinese.
void VocabularyManagementView::copyPhrase(const CommonPhrase& phrase) {
  store_->clipboard().copyToPasteboard(phrase.chineseText.empty() ? phrase.englishText : phrase.chineseText);
}

void VocabularyManagementView::deletePhrase(const CommonPhrase& phrase) { store_->deletePhrase(phrase); }

void VocabularyManagementView::addPhraseFromClipboard(const ClipboardItem& item) {
  setEditingDraft(PhraseDraft::fromClipboardText(item.text));
}

void VocabularyManagementView::copyClipboardItem(const ClipboardItem& item) {
  store_->clipboard().copyToPasteboard(item.text);
}

// The item is identified by its text, not its time. Reading the history back afterwards brings the
// published list, and through it the rows, in line with what is stored.
void VocabularyManagementView::deleteClipboardItem(const ClipboardItem& item) {
  store_->clipboard().removeItem(item.text);
  store_->clipboardItems = store_->clipboard().loadHistory();
}

void VocabularyManagementView::showPhrases(const std::vector<CommonPhrase>& phrases) {
  page_widgets::clearLayout(phraseList_);
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    // Before every row but the first, so n rows get n - 1 separators and none is left at either
    // end.
    if (i > 0) phraseList_->addWidget(separator(phraseList_->parentWidget()));
    phraseList_->addWidget(phraseRow(phrases[i], phraseList_->parentWidget()));
  }
  phraseContent_->setCurrentIndex(phrases.empty() ? 0 : 1);
}

void VocabularyManagementView::showClipboardItems(const std::vector<ClipboardItem>& items) {
  page_widgets::clearLayout(clipboardList_);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) clipboardList_->addWidget(separator(clipboardList_->parentWidget()));
    clipboardList_->addWidget(clipboardRow(items[i], clipboardList_->parentWidget()));
  }
  clipboardContent_->setCurrentIndex(items.empty() ? 0 : 1);
  // Nothing to clear in an empty history, so the button follows the list.
  clearClipboard_->setEnabled(!items.empty());
}

QWidget* VocabularyManagementView::phraseRow(const CommonPhrase& phrase, QWidget* parent) {
  const ListRow row = listRow("phrase-row", parent);
  // Keyed by the learning record: two phrases of one English text keep
  // their own rows.
  row.widget->setProperty("recordId", phrase.recordId ? QVariant::fromValue<qint64>(*phrase.recordId) : QVariant());
  // A phrase with no Chinese text gets no blank first line; the English line is added in every
  // case.
  if (!phrase.chineseText.empty()) {
    auto* chinese = sizedLabel(QString::fromStdString(phrase.chineseText), 13, false, row.widget);
    chinese->setObjectName(QStringLiteral("chinese"));
    row.lines->addWidget(chinese);
  }
  auto* english = sizedLabel(QString::fromStdString(phrase.englishText), 12, true, row.widget);
  english->setObjectName(QStringLiteral("english"));
  row.lines->addWidget(english);
  // The lambdas hold copies of the phrase, because the reference points into a list that the store
  // may replace while the row is still there.
  addRowButton(row, "copy", "doc.on.doc", "Copy", [this, phrase] { copyPhrase(phrase); });
  addRowButton(row, "delete", "trash", "Delete", [this, phrase] { deletePhrase(phrase); }, kDeleteColor);
  return row.widget;
}

QWidget* VocabularyManagementView::clipboardRow(const ClipboardItem& item, QWidget* parent) {
  const ListRow row = listRow("clipboard-row", parent);
  // Only the display is limited to two lines. The actions below use item.text, so copying or
  // adding a long entry takes all of it.
  auto* text = new page_widgets::LineLimitedLabel(QString::fromStdString(item.text), 2, row.widget);
  text->setObjectName(QStringLiteral("text"));
  QFont font = text->font();
  font.setPixelSize(13);
  text->setFont(font);
  row.lines->addWidget(text);
  auto* time = sizedLabel(clipboardTimeText(item.timestamp), 10, true, row.widget);
  time->setObjectName(QStringLiteral("time"));
  row.lines->addWidget(time);
  addRowButton(row, "add-phrase", "text.badge.plus", "Phrase_Add_From_Clipboard",
               [this, item] { addPhraseFromClipboard(item); });
  addRowButton(row, "copy", "doc.on.doc", "Copy", [this, item] { copyClipboardItem(item); });
  addRowButton(row, "delete", "trash", "Delete", [this, item] { deleteClipboardItem(item); }, kDeleteColor);
  return row.widget;
}

std::vector<QWidget*> VocabularyManagementView::phraseRows() const { return rowsOf(phraseList_); }
std::vector<QWidget*> VocabularyManagementView::clipboardRows() const { return rowsOf(clipboardList_); }

}  // namespace mivela
