/*
 * Shows one word in a fixed-width dialog: its learning record, or a not-found line, above a row of
 * chips that act on the word. The constructor builds the frame and the chips without reading the
 * repository; the first show event fetches the record, and showRecord then fills the record area
 * and refits the height. Answers that arrive later, from the desktop's opener or the translation
 * page, come back through a QPointer, so one meant for a destroyed sheet is dropped. Closing goes
 * through the onClose callback when there is one.
 */
#include "mivela/app/vocabulary/WordLookupSheet.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "PageWidgets.h"
#include "mivela/app/HostText.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/ime/views/WrappingHStack.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/platform/Workspace.h"

namespace mivela {

namespace {

constexpr const char* kWebSearchAddress = "https://www.bing.com/search?q=";
const QColor kAccent(0, 122, 255);

struct ChipSpec {
  // Also the chip's object name: the constructor picks the click handler by it and chip() searches
  // for it.
  const char* name;
  const char* symbol;
  const char* titleKey;  // null: the title is shown as written
  const char* title;
};

// In the order the row shows them.
constexpr ChipSpec kChips[] = {
    {"speak", "speaker.wave.2.fill", "WordAction_Speak", nullptr},
    {"web", "globe", "History_Web_Lookup", nullptr},
    {"dictionary", "book", "History_Eudic_Dict", nullptr},
    {"analysis", "text.magnifyingglass", nullptr, WordLookupSheet::kAnalysisTitle},
    {"retranslate", "arrow.triangle.2.circlepath", nullptr, WordLookupSheet::kRetranslateTitle},
    {"copy", "doc.on.doc", "Copy", nullptr},
};

// The text is taken as UTF-8 and each remaining byte becomes %XX, so a space turns into %20 and 词
// into %E8%AF%8D.
std::string encoded(const std::string& text) {
  // Only the unreserved characters of RFC 3986 stay as they are.
  return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
}

// A titleKey wins over the literal title, so each row of kChips must set at least one of the two.
// The parent owns the chip.
QAbstractButton* makeChip(const ChipSpec& spec, QWidget* parent) {
  const QString title = spec.titleKey ? hostText(spec.titleKey) : QString::fromUtf8(spec.title);
  auto* chip = new QToolButton(parent);
  chip->setObjectName(QString::fromLatin1(spec.name));
  chip->setText(title);
  chip->setToolTip(title);
  chip->setAccessibleName(title);
  chip->setIcon(symbolIcon(QString::fromLatin1(spec.symbol), 12, kAccent));
  chip->setIconSize(QSize(12, 12));
  chip->setProperty("symbol", QString::fromLatin1(spec.symbol));
  chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  chip->setCursor(Qt::PointingHandCursor);
  QFont font = chip->font();
  font.setPixelSize(13);
  font.setWeight(QFont::DemiBold);
  chip->setFont(font);
  chip->setStyleSheet(QStringLiteral("QToolButton { color: rgb(0, 122, 255); background: rgba(0, 122, 255, 31); "
                                     "border: none; border-radius: 8px; padding: 6px 12px; } "
                                     "QToolButton:pressed { background: rgba(0, 122, 255, 61); } "
                                     "QToolButton:disabled { color: rgba(0, 122, 255, 110); }"));
  return chip;
}

// Plain text format keeps a "<" or "&" in dictionary text literal; by default QLabel would guess
// whether the string is rich text.
QLabel* selectableLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// A box of selectable lines on a rounded plate.
QFrame* box(const char* name, const QString& style, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QString::fromLatin1(name));
  // The style argument must end with a semicolon, as border-radius follows it directly. The #name
  // selector keeps the plate off the labels inside, which a bare QFrame rule would also match
  // because QLabel derives from QFrame.
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { %2 border-radius: 10px; }").arg(QString::fromLatin1(name), style));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(4);
  return frame;
}

}  // namespace

// The returned closure keeps its own copies of both parts, so it can make any number of sheets
// after the caller's objects are gone. Without makeAnalysisPage, the openAnalysis given in the
// services is used unchanged.
WordLookupSheet::Factory WordLookupSheet::factory(Services services, AnalysisPageMaker makeAnalysisPage) {
  return [services, makeAnalysisPage](const std::string& word, std::function<void()> onClose, QWidget* parent) {
    // Only this copy gets the new openAnalysis; the captured services stay as they were, ready for
    // the next sheet.
    Services own = services;
    if (makeAnalysisPage) {
      // The page's long presses open sheets of this same kind (a factory
      // made afresh from the same parts, so nothing holds itself).
      own.openAnalysis = [services, makeAnalysisPage](const std::string& passage, QWidget* over) {
        // The nested factory is made when an analysis page opens, not when the sheet does, so the
        // recursion goes one level deeper per opened page and never runs ahead.
        return makeAnalysisPage(passage, factory(services, makeAnalysisPage), over);
      };
    }
    return new WordLookupSheet(word, std::move(onClose), std::move(own), parent);
  };
}

// The whole phrase is encoded at once, so an "&" or "#" in the word cannot cut the q parameter
// short. The word stands in it twice, before and after the Chinese search terms.
std::string WordLookupSheet::webSearchURL(const std::string& word) {
  return kWebSearchAddress + encoded(word + " 发音 中文用法详解 如何理解 " + word + " 单词");
}

std::string WordLookupSheet::eudicURL(const std::string& word) { return "eudic://dict/" + encoded(word); }

std::string WordLookupSheet::systemDictionaryURL(const std::string& word) { return "dict://" + encoded(word); }

// False for an empty string and for text made only of tabs and Unicode space separators, such as
// the ideographic space U+3000. A line break is a control character, not a separator of this
// category, so "\n" alone counts as content.
bool WordLookupSheet::holdsContent(const std::string& text) {
  for (const char32_t c : QString::fromStdString(text).toStdU32String()) {
    if (c != U'\t' && QChar::category(c) != QChar::Separator_Space) return true;
  }
  return false;
}

WordLookupSheet::WordLookupSheet(std::string word, std::function<void()> onClose, Services services, QWidget* parent)
    : QDialog(parent), word_(std::move(word)), onClose_(std::move(onClose)), services_(std::move(services)) {
  // Tests the member, since the parameter has already been moved from. The two page openers may be
  // empty and are checked where they are used; the five services here are dereferenced without
  // further checks.
  if (!services_.repository || !services_.player || !services_.pasteboard || !services_.workspace ||
      !services_.clock) {
    throw std::invalid_argument("WordLookupSheet needs the repository, a player, a pasteboard, a workspace and a clock");
  }
  setObjectName(QStringLiteral("word-lookup"));
  setWindowTitle(QString::fromStdString(word_));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  setMinimumHeight(kMinimumHeight);
  setMaximumHeight(kMaximumHeight);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header: the close button at the leading edge.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(8, 8, 8, 0);
  auto* close = page_widgets::symbolButton(QStringLiteral("xmark"), 12, hostText("Close"), this,
                                           page_widgets::secondaryColor(*this));
  close->setObjectName(QStringLiteral("close"));
  close->setFixedSize(28, 28);
  connect(close, &QToolButton::clicked, this, [this] { reject(); });
  // Kept because fitHeight derives the header's height from this button.
  close_ = close;
  header->addWidget(close);
  header->addStretch(1);
  column->addLayout(header);

  auto* scroll = new QScrollArea(this);
  // Lets the content take the viewport's width, so long labels wrap to it.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* items = new QVBoxLayout(content);
  items->setContentsMargins(20, 8, 20, 16);
  items->setSpacing(12);
  auto* title = selectableLabel(QString::fromStdString(word_), content);
  title->setObjectName(QStringLiteral("title"));
  QFont titleFont = title->font();
  titleFont.setPixelSize(22);
  titleFont.setBold(true);
  title->setFont(titleFont);
  items->addWidget(title);
  // A layout of its own holds the record's widgets, so those added after loading still land
  // between the title and the error line.
  recordArea_ = new QVBoxLayout;
  recordArea_->setSpacing(12);
  items->addLayout(recordArea_);
  error_ = new QLabel(content);
  error_->setObjectName(QStringLiteral("error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("QLabel { color: #d70015; }"));
  error_->hide();
  items->addWidget(error_);

  chipRow_ = new QWidget(content);
  chipRow_->setObjectName(QStringLiteral("chips"));
  auto* chips = new WrappingHStack(8, 6, chipRow_);
  chips->setContentsMargins(0, 2, 0, 0);
  // Only an ASCII space counts. "look up" gets all six chips, while "run" gets four, without
  // analysis and retranslate.
  const bool holdsSpace = word_.find(' ') != std::string::npos;
  for (const ChipSpec& spec : kChips) {
    const std::string name = spec.name;
    if ((name == "analysis" || name == "retranslate") && !holdsSpace) continue;
    QAbstractButton* chip = makeChip(spec, chipRow_);
    chips->addWidget(chip);
    if (name == "speak") connect(chip, &QAbstractButton::clicked, this, [this] { speakWord(); });
    if (name == "web") connect(chip, &QAbstractButton::clicked, this, [this] { openWebSearch(); });
    if (name == "dictionary") connect(chip, &QAbstractButton::clicked, this, [this] { openDictionary(); });
    if (name == "analysis") {
      // With no opener the chip stays visible but greyed out, so the row looks the same for every
      // phrase.
      chip->setEnabled(static_cast<bool>(services_.openAnalysis));
      connect(chip, &QAbstractButton::clicked, this, [this] { openAnalysis(); });
    }
    if (name == "retranslate") connect(chip, &QAbstractButton::clicked, this, [this] { openRetranslate(); });
    if (name == "copy") connect(chip, &QAbstractButton::clicked, this, [this] { copyWord(); });
  }
  items->addWidget(chipRow_);
  items->addStretch(1);
  // Comes after the content has its layout; a scroll area does not show a widget whose layout is
  // added later. The scroll area owns the content from here on.
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
}

WordLookupSheet::~WordLookupSheet() = default;

// Loading waits for the first show, so a sheet that is built but not shown costs no lookup. Show
// events also come again, for instance after hiding, and loaded_ keeps those from fetching a
// second time.
void WordLookupSheet::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!loaded_) loadRecord();
}

void WordLookupSheet::reject() {
  // The close button and Escape: the presenter closes the sheet.
  if (onClose_) {
    onClose_();
  } else {
    QDialog::reject();
  }
}

// loaded_ has to be set before showRecord, which treats a missing record as "not looked up yet"
// while the flag is false and would leave out the not-found line.
void WordLookupSheet::loadRecord() {
  record_ = services_.repository->fetchLearningRecord(word_);
  loaded_ = true;
  showRecord();
}

void WordLookupSheet::fitHeight() {
  // As tall as the content, within the sheet's limits.
  QWidget* content = chipRow_->parentWidget();
  // Widgets just added show only on a later turn; the height counts them now.
  for (int i = 0; i < recordArea_->count(); ++i) {
    // The attribute marks widgets that were already shown or hidden by an explicit call; these
    // keep their state. The others would count as hidden, and a layout gives hidden widgets no
    // room.
    if (QWidget* widget = recordArea_->itemAt(i)->widget(); widget && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
      widget->show();
    }
  }
  QLayout* layout = content->layout();
  // Makes the layout take in the widgets just added or shown before it is measured.
  layout->activate();
  // Wrapped labels grow taller as they get narrower, so the height has to be asked for at the
  // sheet's width.
  const int contentHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kWidth)
                                                        : layout->totalSizeHint().height();
  // The 8 is the header's top margin. With the 28 pixel button the header counts 36, so content
  // 300 high asks for 340 before clamping; whatever exceeds the maximum is reached by scrolling.
  const int headerHeight = close_->height() + 8;
  resize(kWidth, std::clamp(contentHeight + headerHeight + 4, kMinimumHeight, kMaximumHeight));
}

// Rebuilds the record area from record_: either the not-found line alone, or those of
// pronunciation, definition and example that hold content. Both ways end in fitHeight.
void WordLookupSheet::showRecord() {
  // deleteLater leaves the old widgets alive until the event loop runs, so the members are nulled
  // right after and then point only at widgets of the new record.
  for (QWidget* old : {static_cast<QWidget*>(notFound_), static_cast<QWidget*>(ipa_), definition_, example_}) {
    if (old) old->deleteLater();
  }
  notFound_ = nullptr;
  ipa_ = nullptr;
  definition_ = nullptr;
  example_ = nullptr;
  QWidget* content = chipRow_->parentWidget();
  if (!record_) {
    if (!loaded_) return;
    notFound_ = page_widgets::captionLabel(hostText("History_Word_NotFound"), content);
    notFound_->setObjectName(QStringLiteral("not-found"));
    recordArea_->addWidget(notFound_);
    fitHeight();
    return;
  }
  if (holdsContent(record_->ipa)) {
    ipa_ = page_widgets::secondaryLabel(QString::fromStdString(record_->ipa), 0, content);
    ipa_->setObjectName(QStringLiteral("ipa"));
    ipa_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    recordArea_->addWidget(ipa_);
  }
  // Joins part of speech and meaning with one space: "n." and "苹果" give "n. 苹果". A blank part is
  // skipped together with its space, and when both are blank no box is made.
  std::string definition;
  for (const std::string* part : {&record_->pos, &record_->meaning}) {
    if (!holdsContent(*part)) continue;
    if (!definition.empty()) definition += ' ';
    definition += *part;
  }
  if (!definition.empty()) {
    auto* frame = box("definition", QStringLiteral("background: palette(base); border: 1px solid rgba(0, 0, 0, 31);"),
                      content);
    auto* text = selectableLabel(QString::fromStdString(definition), frame);
    text->setObjectName(QStringLiteral("definition-text"));
    frame->layout()->addWidget(text);
    definition_ = frame;
    recordArea_->addWidget(frame);
  }
  if (holdsContent(record_->example)) {
    auto* frame = box("example", QStringLiteral("background: rgba(0, 0, 0, 10);"), content);
    auto* english = selectableLabel(QString::fromStdString(record_->example), frame);
    english->setObjectName(QStringLiteral("example-text"));
    frame->layout()->addWidget(english);
    // The translation sits inside the example's box, so it appears only along with an English
    // example.
    if (holdsContent(record_->exampleCn)) {
      auto* chinese = selectableLabel(QString::fromStdString(record_->exampleCn), frame);
      chinese->setObjectName(QStringLiteral("example-cn"));
      // Takes its colour from a palette role, so the dimmed text follows the desktop's palette.
      chinese->setForegroundRole(QPalette::PlaceholderText);
      QFont font = chinese->font();
      font.setPixelSize(13);
      chinese->setFont(font);
      frame->layout()->addWidget(chinese);
    }
    example_ = frame;
    recordArea_->addWidget(frame);
  }
  fitHeight();
}

// The language tag is fixed, whatever script the word is written in.
void WordLookupSheet::speakWord() { services_.player->play(word_, std::string("en-US"), 0.5f); }

namespace {

// Hands the desktop's answer back to the sheet on the main thread, while it lives.
std::function<void(Workspace::OpenResult)> answerTo(QPointer<WordLookupSheet> sheet) {
  // Callable from any thread while the application object exists. The call is queued on that
  // object and not on the sheet, which may be gone by the time the answer arrives.
  return [sheet](Workspace::OpenResult result) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [sheet, result] {
          // Tested here, on the main thread where widgets are destroyed, so the sheet cannot
          // vanish between the test and the call.
          if (sheet) sheet->showOpenResult(result);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace

void WordLookupSheet::openWebSearch() {
  services_.workspace->openInBackground(webSearchURL(word_), answerTo(this));
}

// The detached thread works on its own copies of the workspace pointer and the word, and reaches
// the sheet only through answerTo. It does not capture this, because the sheet may be closed while
// the opener is still waiting.
void WordLookupSheet::openDictionary() {
  // Asking the desktop for the handler and waiting for the opener's verdict
  // take a moment: not on the main thread.
  std::thread([workspace = services_.workspace, word = word_, answer = answerTo(this)] {
    answer(workspace->openAndWait(workspace->hasHandler("eudic") ? eudicURL(word) : systemDictionaryURL(word)));
  }).detach();
}

// Must run on the main thread, as it changes widgets. An empty key means there is nothing to tell
// the user.
void WordLookupSheet::showOpenResult(Workspace::OpenResult result) {
  const std::string key = Workspace::failureMessageKey(result);
  if (key.empty()) return;
  error_->setText(hostText(key));
  error_->show();
  // The error line takes room only once it is visible, so the sheet is measured again.
  fitHeight();
}

void WordLookupSheet::copyWord() { services_.pasteboard->clearAndPutPlainText(word_); }

void WordLookupSheet::openAnalysis() {
  // Clicking again while analysis_ is set opens no second page. The opener is tested here too, for
  // calls that do not come through the disabled chip.
  if (!services_.openAnalysis || analysis_) return;
  analysis_ = services_.openAnalysis(word_, this);
}

// Opens at most one follow-up window at a time, tracked in retranslate_: a small notice when there
// is no record, otherwise the translation page, whose choice goes to saveReplacement.
void WordLookupSheet::openRetranslate() {
  if (retranslate_) return;
  if (!record_) {
    // Nothing to retranslate: say so.
    auto* sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("retranslate-not-found"));
    sheet->setWindowModality(Qt::WindowModal);
    // The notice frees itself on closing; if the sheet goes first, it is deleted as the sheet's
    // child.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(page_widgets::secondaryLabel(hostText("History_Word_NotFound"), 0, sheet));
    auto* close = new QPushButton(hostText("Close"), sheet);
    close->setObjectName(QStringLiteral("close"));
    close->setDefault(true);
    close->setAccessibleName(close->text());
    close->setToolTip(close->text());
    connect(close, &QPushButton::clicked, sheet, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    retranslate_ = sheet;
    sheet->show();
    return;
  }
  if (!services_.openBetterTranslation) return;
  // A copy, because the callback runs later: the choice is then saved against the row the user was
  // shown, whatever record_ holds by that time.
  const LearningRecord record = *record_;
  QPointer<WordLookupSheet> self(this);
  retranslate_ = services_.openBetterTranslation(record.chineseWord, record.englishWord,
                                                 [self, record](const std::string& english) {
                                                   if (self) self->saveReplacement(record, english);
                                                 },
                                                 this);
}

// Puts the chosen English word into the record's english_table row and writes the other listed
// columns back from the record. A linked Chinese row is written first, and both get the same
// timestamp.
void WordLookupSheet::saveReplacement(const LearningRecord& record, const std::string& english) {
  PinyinRepository& repository = *services_.repository;
  const auto db = repository.database();
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(services_.clock->now().time_since_epoch()).count();
  // An id of zero or below stands for no linked Chinese row, and then only the English row is
  // written.
  if (record.cnId > 0) {
    if (const auto entry = repository.chineseEntry(record.cnId)) {
      // The output mode decides which column receives chineseWord, so the spelling in the other
      // script stays untouched. Both statements take their placeholders in the same order, which
      // lets one argument list serve them.
      const char* statement =
          repository.chineseOutputMode() == ChineseOutputMode::traditional
              ? "UPDATE chinese_table SET word_trad = ?, pinyin = ?, pinyin_abbr = ?, stroke = ?, frequency = ?, "
                "updated_at = ? WHERE id = ?"
              : "UPDATE chinese_table SET word = ?, pinyin = ?, pinyin_abbr = ?, stroke = ?, frequency = ?, "
                "updated_at = ? WHERE id = ?";
      db->execute(statement, {record.chineseWord, entry->pinyin, entry->pinyinAbbr, entry->stroke, entry->frequency,
                              now, record.cnId});
    }
  }
  const bool saved = db->execute(
      "UPDATE english_table SET word = ?, pos = ?, meaning = ?, ipa = ?, example = ?, example_cn = ?, frequency = ?, "
      "updated_at = ? WHERE id = ?",
      {english, record.pos, record.meaning, record.ipa, record.example, record.exampleCn, record.frequency, now,
       record.enId});
  // The sheet stays open with the message, so the choice is not lost without notice.
  if (!saved) {
    error_->setText(hostText("History_Save_Failed"));
    error_->show();
    return;
  }
  // Clears the message of an earlier failed try before the presenter is told to close the sheet.
  error_->hide();
  if (onClose_) onClose_();
}

// Reads the chips back from the row's layout, so the result has the order shown and leaves out
// chips that were not built for this word.
std::vector<QAbstractButton*> WordLookupSheet::chips() const {
  std::vector<QAbstractButton*> out;
  QLayout* layout = chipRow_->layout();
  for (int i = 0; i < layout->count(); ++i) {
    if (auto* button = qobject_cast<QAbstractButton*>(layout->itemAt(i)->widget())) out.push_back(button);
  }
  return out;
}

// Null when the chip was not built, as for chip("analysis") on a word without a space.
QAbstractButton* WordLookupSheet::chip(const char* name) const {
  for (QAbstractButton* button : chips()) {
    if (button->objectName() == QLatin1String(name)) return button;
  }
  return nullptr;
}

}  // namespace mivela
