#pragma once
// The modal editor that adds one user phrase: a Chinese text, an English text
// and a typing abbreviation. It edits its own copy of the draft it was opened
// with; "Save" hands the three texts to the vocabulary store and closes the
// editor only when the store stored them, else the store's message shows in
// red and the draft stays as it was. "Cancel" (Escape) closes without saving.
// Main thread.

#include <QDialog>

#include <functional>
#include <string>
#include <string_view>

#include "mivela/platform/Cancellable.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace mivela {

class VocabularyStore;

// A phrase being edited; `id` is new for every draft.
struct PhraseDraft {
  std::string id = {};
  std::string chinese = {};
  std::string english = {};
  std::string abbr = {};

  // A draft with a new id.
  static PhraseDraft make(std::string chinese = {}, std::string english = {}, std::string abbr = {});
  // The draft of a copied text: English texts go to the English field,
  // anything else to the Chinese field; the abbreviation is the text's
  // initials.
  static PhraseDraft fromClipboardText(const std::string& text);

  friend bool operator==(const PhraseDraft&, const PhraseDraft&) = default;
};

class PhraseEditorSheet final : public QDialog {
 public:
  static constexpr int kWidth = 420;

  // `store` must outlive the editor; `onClose` asks the presenting page to
  // close it.
  PhraseEditorSheet(PhraseDraft draft, VocabularyStore& store, std::function<void()> onClose,
                    QWidget* parent = nullptr);
  ~PhraseEditorSheet() override;

  const PhraseDraft& draft() const { return draft_; }
  // The three fields hold content (trimmed; the abbreviation normalised).
  bool canSave() const;
  // "Save": stores the draft as it stands.
  void save();

  QLineEdit* chineseField() const { return chinese_; }
  QLineEdit* englishField() const { return english_; }
  QLineEdit* abbreviationField() const { return abbr_; }
  QLabel* errorLabel() const { return error_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

  void reject() override;

 private:
  void refresh();

  PhraseDraft draft_;
  VocabularyStore& store_;
  std::function<void()> onClose_;
  QLineEdit* chinese_;
  QLineEdit* english_;
  QLineEdit* abbr_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* save_;
  Cancellable savingSubscription_;
  Cancellable errorSubscription_;
};

}  // namespace mivela
