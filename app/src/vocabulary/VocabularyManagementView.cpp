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

constexpr std::array<const char*, 3> kPaneTitleKeys = {"Vocabulary_Tab_Phrases", "Vocabulary_Tab_Clipboard",
                                                       "Vocabulary_Tab_Lexicon"};
const QColor kDeleteColor(255, 59, 48);

// A header row: the hint in caption size and the secondary colour, then the
// button at the trailing edge.
QWidget* headerRow(const QString& hint, QPushButton* button, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 8, 16, 8);
  auto* label = page_widgets::secondaryLabel(hint, 0, row);
  QFont caption = label->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  label->setFont(caption);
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
  plate->setStyleSheet(QStringLiteral("QFrame#list-plate { background: palette(base); border-radius: 8px; }"));
  rows = new QVBoxLayout(plate);
  rows->setContentsMargins(12, 6, 12, 6);
  rows->setSpacing(0);
  outer->addWidget(plate);
  outer->addStretch(1);
  scroll->setWidget(holder);
  content->addWidget(scroll);
  return content;
}

// Removes every row of `rows` (later, so that a row's own button may have
// started the change).
void clearRows(QVBoxLayout* rows) {
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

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

QLabel* sizedLabel(const QString& text, double points, bool secondary, QWidget* parent) {
  auto* label = secondary ? page_widgets::secondaryLabel(text, points, parent) : new QLabel(text, parent);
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
  return locale.toString(QDateTime::fromMSecsSinceEpoch(milliseconds), format);
}

VocabularyManagementView::VocabularyManagementView(std::unique_ptr<VocabularyStore> store,
                                                   LexiconImportView::Services import, QWidget* parent)
    : QWidget(parent), store_(std::move(store)) {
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
    connect(segment, &QPushButton::clicked, this, [this, each] { setSection(each); });
    paneButtons_[index] = segment;
  }
  column->addWidget(selector);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  column->addWidget(divider);

  paneStack_ = new QStackedWidget(this);
  panes_[static_cast<std::size_t>(Pane::phrases)] = makePhrasesPane();
  panes_[static_cast<std::size_t>(Pane::clipboard)] = makeClipboardPane();
  import_ = new LexiconImportView(std::move(import), paneStack_);
  panes_[static_cast<std::size_t>(Pane::lexicon)] = import_;
  for (QWidget* widget : panes_) paneStack_->addWidget(widget);
  paneStack_->setCurrentWidget(paneWidget(section_));
  column->addWidget(paneStack_, 1);

  phrasesSubscription_ = store_->phrases.subscribe([this](const std::vector<CommonPhrase>& list) { showPhrases(list); });
  clipboardSubscription_ =
      store_->clipboardItems.subscribe([this](const std::vector<ClipboardItem>& items) { showClipboardItems(items); });
}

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
  paneButtons_[static_cast<std::size_t>(pane)]->setChecked(true);
  paneStack_->setCurrentWidget(paneWidget(pane));
}

void VocabularyManagementView::setEditingDraft(std::optional<PhraseDraft> draft) {
  if (!draft) return closeEditor();
  if (editor_) {
    editor_->hide();
    editor_->deleteLater();
  }
  editingDraft_ = std::move(draft);
  editor_ = new PhraseEditorSheet(*editingDraft_, *store_, [this] { closeEditor(); }, this);
  editor_->show();
}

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
  store_->clipboardItems = store_->clipboard().loadHistory();
}

void VocabularyManagementView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  store_->clipboard().stopMonitoring();
}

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

void VocabularyManagementView::deleteClipboardItem(const ClipboardItem& item) {
  store_->clipboard().removeItem(item.text);
  store_->clipboardItems = store_->clipboard().loadHistory();
}

void VocabularyManagementView::showPhrases(const std::vector<CommonPhrase>& phrases) {
  clearRows(phraseList_);
  for (std::size_t i = 0; i < phrases.size(); ++i) {
    if (i > 0) phraseList_->addWidget(separator(phraseList_->parentWidget()));
    phraseList_->addWidget(phraseRow(phrases[i], phraseList_->parentWidget()));
  }
  phraseContent_->setCurrentIndex(phrases.empty() ? 0 : 1);
}

void VocabularyManagementView::showClipboardItems(const std::vector<ClipboardItem>& items) {
  clearRows(clipboardList_);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) clipboardList_->addWidget(separator(clipboardList_->parentWidget()));
    clipboardList_->addWidget(clipboardRow(items[i], clipboardList_->parentWidget()));
  }
  clipboardContent_->setCurrentIndex(items.empty() ? 0 : 1);
  clearClipboard_->setEnabled(!items.empty());
}

QWidget* VocabularyManagementView::phraseRow(const CommonPhrase& phrase, QWidget* parent) {
  auto* row = new QWidget(parent);
  // Keyed by the learning record: two phrases of one English text keep
  // their own rows.
  row->setObjectName(QStringLiteral("phrase-row"));
  row->setProperty("recordId", phrase.recordId ? QVariant::fromValue<qint64>(*phrase.recordId) : QVariant());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  if (!phrase.chineseText.empty()) {
    auto* chinese = sizedLabel(QString::fromStdString(phrase.chineseText), 13, false, row);
    chinese->setObjectName(QStringLiteral("chinese"));
    lines->addWidget(chinese);
  }
  auto* english = sizedLabel(QString::fromStdString(phrase.englishText), 12, true, row);
  english->setObjectName(QStringLiteral("english"));
  lines->addWidget(english);
  layout->addLayout(lines, 1);
  auto* copy = page_widgets::symbolButton(QStringLiteral("doc.on.doc"), 14, hostText("Copy"), row);
  copy->setObjectName(QStringLiteral("copy"));
  connect(copy, &QToolButton::clicked, this, [this, phrase] { copyPhrase(phrase); });
  layout->addWidget(copy);
  auto* remove = page_widgets::symbolButton(QStringLiteral("trash"), 14, hostText("Delete"), row, kDeleteColor);
  remove->setObjectName(QStringLiteral("delete"));
  connect(remove, &QToolButton::clicked, this, [this, phrase] { deletePhrase(phrase); });
  layout->addWidget(remove);
  return row;
}

QWidget* VocabularyManagementView::clipboardRow(const ClipboardItem& item, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("clipboard-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 3, 0, 3);
  layout->setSpacing(12);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(3);
  auto* text = new page_widgets::LineLimitedLabel(QString::fromStdString(item.text), 2, row);
  text->setObjectName(QStringLiteral("text"));
  QFont font = text->font();
  font.setPixelSize(13);
  text->setFont(font);
  lines->addWidget(text);
  auto* time = sizedLabel(clipboardTimeText(item.timestamp), 10, true, row);
  time->setObjectName(QStringLiteral("time"));
  lines->addWidget(time);
  layout->addLayout(lines, 1);
  auto* add = page_widgets::symbolButton(QStringLiteral("text.badge.plus"), 14, hostText("Phrase_Add_From_Clipboard"), row);
  add->setObjectName(QStringLiteral("add-phrase"));
  connect(add, &QToolButton::clicked, this, [this, item] { addPhraseFromClipboard(item); });
  layout->addWidget(add);
  auto* copy = page_widgets::symbolButton(QStringLiteral("doc.on.doc"), 14, hostText("Copy"), row);
  copy->setObjectName(QStringLiteral("copy"));
  connect(copy, &QToolButton::clicked, this, [this, item] { copyClipboardItem(item); });
  layout->addWidget(copy);
  auto* remove = page_widgets::symbolButton(QStringLiteral("trash"), 14, hostText("Delete"), row, kDeleteColor);
  remove->setObjectName(QStringLiteral("delete"));
  connect(remove, &QToolButton::clicked, this, [this, item] { deleteClipboardItem(item); });
  layout->addWidget(remove);
  return row;
}

std::vector<QWidget*> VocabularyManagementView::phraseRows() const { return rowsOf(phraseList_); }
std::vector<QWidget*> VocabularyManagementView::clipboardRows() const { return rowsOf(clipboardList_); }

}  // namespace mivela
