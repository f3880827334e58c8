/*
 * Builds phrase drafts and lets the user edit one in a window-modal dialog with Chinese, English
 * and abbreviation fields. Each field's change handler copies its text into draft_, and refresh()
 * then works out from draft_ and the store's isSaving whether Save is enabled. save() hands the
 * draft to the store, which answers through a callback. When the owner has given an onClose
 * callback, both a successful save and a cancel go through it, so the owner decides when the sheet
 * goes away.
 */
#include "mivela/app/vocabulary/PhraseEditorSheet.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

#include "PageWidgets.h"
#include "mivela/app/HostText.h"
#include "mivela/engine/PhraseAbbreviation.h"
#include "mivela/lexicon/VocabularyStore.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

PhraseDraft PhraseDraft::make(std::string chinese, std::string english, std::string abbr) {
  return PhraseDraft{.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                     .chinese = std::move(chinese),
                     .english = std::move(english),
                     .abbr = std::move(abbr)};
}

// The text fills one language only: English goes to the English field, anything else to the
// Chinese one. The other field stays empty, so canSave() is false until the user fills it in.
PhraseDraft PhraseDraft::fromClipboardText(const std::string& text) {
  if (VocabularyStore::isEnglishPhrase(text)) return make({}, text, phraseAbbreviation(text));
  return make(text, {}, phraseAbbreviation(text));
}

PhraseEditorSheet::PhraseEditorSheet(PhraseDraft draft, VocabularyStore& store, std::function<void()> onClose,
                                     QWidget* parent)
    : QDialog(parent), draft_(std::move(draft)), store_(store), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("phrase-editor"));
  setWindowTitle(hostText("Phrase_Editor_Title"));
  setWindowModality(Qt::WindowModal);
  setFixedWidth(kWidth);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);

  auto* title = new QLabel(hostText("Phrase_Editor_Title"), this);
  QFont titleFont = title->font();
  titleFont.setBold(true);
  title->setFont(titleFont);
  column->addWidget(title);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(10);
  // The starting text goes in through the QLineEdit constructor, before the handlers below are
  // connected, so opening the sheet runs none of them.
  const auto field = [&](int row, const char* key, const std::string& value) {
    grid->addWidget(new QLabel(hostText(key), this), row, 0);
    auto* edit = new QLineEdit(QString::fromStdString(value), this);
    edit->setObjectName(QString::fromLatin1(key));
    edit->setAccessibleName(hostText(key));
    grid->addWidget(edit, row, 1);
    return edit;
  };
  chinese_ = field(0, "Phrase_Field_Chinese", draft_.chinese);
  english_ = field(1, "Phrase_Field_English", draft_.english);
  abbr_ = field(2, "Phrase_Field_Abbr", draft_.abbr);
  column->addLayout(grid);

  auto* hint = page_widgets::secondaryLabel(hostText("Phrase_Abbr_Hint"), 0, this);
  hint->setWordWrap(true);
  column->addWidget(hint);
  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("phrase-error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("QLabel { color: #d70015; }"));
  column->addWidget(error_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(hostText("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  // Push buttons in a dialog are auto-default, so without this Enter would press Cancel while it
  // has the focus.
  cancel_->setAutoDefault(false);
  save_ = new QPushButton(hostText("Save"), this);
  save_->setObjectName(QStringLiteral("Save"));
  save_->setDefault(true);
  for (QPushButton* button : {cancel_, save_}) {
    button->setToolTip(button->text());
    button->setAccessibleName(button->text());
    buttons->addWidget(button);
  }
  column->addLayout(buttons);

  // Edits after opening: the abbreviation follows an empty one's Chinese
  // text, and is kept to lower-case ASCII letters, at most 10.
  connect(chinese_, &QLineEdit::textChanged, this, [this](const QString& text) {
    draft_.chinese = text.toStdString();
    // Setting the field runs the abbreviation handler at once, so draft_.abbr is up to date before
    // refresh() reads it. Once it holds a letter, later Chinese edits leave it alone.
    if (draft_.abbr.empty()) abbr_->setText(QString::fromStdString(phraseAbbreviation(draft_.chinese)));
    refresh();
  });
  connect(english_, &QLineEdit::textChanged, this, [this](const QString& text) {
    draft_.english = text.toStdString();
    refresh();
  });
  connect(abbr_, &QLineEdit::textChanged, this, [this](const QString& text) {
    const std::string typed = text.toStdString();
    const std::string normalized = VocabularyStore::normalizedAbbreviation(typed);
    if (normalized != typed) {
      // Read before setText(), which moves the cursor to the end. With 11 letters cut to 10 and
      // the cursor at 11, it goes back to 10.
      const int cursor = std::min<int>(abbr_->cursorPosition(), static_cast<int>(normalized.size()));
      abbr_->setText(QString::fromStdString(normalized));  // comes back here with the normalised text
      abbr_->setCursorPosition(cursor);
      // The nested call has already stored the normalised text and refreshed.
      return;
    }
    draft_.abbr = typed;
    refresh();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(save_, &QPushButton::clicked, this, [this] { save(); });

  savingSubscription_ = store_.isSaving.subscribe([this](bool saving) { save_->setEnabled(canSave() && !saving); });
  errorSubscription_ = store_.errorMessage.subscribe([this](const std::optional<std::string>& message) {
    error_->setText(QString::fromStdString(message.value_or(std::string())));
    error_->setVisible(message.has_value());
  });
  refresh();
}

PhraseEditorSheet::~PhraseEditorSheet() = default;

// Whitespace alone doesn't count as text in either language. The abbreviation is normalised here
// too, since the one the draft came with hasn't passed through the field's handler.
bool PhraseEditorSheet::canSave() const {
  return !unicode_text::trimmedUnicodeWhitespace(draft_.chinese).empty() &&
         !unicode_text::trimmedUnicodeWhitespace(draft_.english).empty() &&
         !VocabularyStore::normalizedAbbreviation(draft_.abbr).empty();
}

void PhraseEditorSheet::save() {
  // Checked again here, so a call made while a save is running doesn't start a second one.
  if (!canSave() || *store_.isSaving) return;
  QPointer<PhraseEditorSheet> self(this);
  // The sheet may be gone when the result arrives; the QPointer is then null and nothing is
  // called. After a failed save the sheet stays open with its text.
  store_.savePhrase(draft_.chinese, draft_.english, draft_.abbr, [self](bool saved) {
    if (saved && self && self->onClose_) self->onClose_();
  });
}

void PhraseEditorSheet::reject() {
  // Escape, the "Cancel" button and the window's close button: the page
  // closes the editor; nothing is saved.
  if (onClose_) {
    onClose_();
  } else {
    QDialog::reject();
  }
}

void PhraseEditorSheet::refresh() { save_->setEnabled(canSave() && !*store_.isSaving); }

}  // namespace mivela
