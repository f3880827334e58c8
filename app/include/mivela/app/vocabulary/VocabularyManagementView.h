#pragma once
// The lexicon page of the settings window: under one title, a pane selector
// for the user's own phrases, the clipboard history that is recorded while
// the page is on screen, and the lexicon import page. The page owns its
// vocabulary store. Showing the page reloads the phrases, starts the
// clipboard poll (every 1.0 s) and lists the history; hiding it stops the
// poll. The phrase editor opens over the page as a modal sheet, for an empty
// draft or one made from a clipboard entry. Main thread.

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "mivela/app/vocabulary/LexiconImportView.h"
#include "mivela/app/vocabulary/PhraseEditorSheet.h"
#include "mivela/core/ClipboardItem.h"
#include "mivela/core/CommonPhrase.h"
#include "mivela/platform/Cancellable.h"

class QAbstractButton;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace mivela {

class VocabularyStore;

class VocabularyManagementView final : public QWidget {
 public:
  enum class Pane { phrases, clipboard, lexicon };
  static constexpr std::array<Pane, 3> kAllPanes = {Pane::phrases, Pane::clipboard, Pane::lexicon};
  // "phrases", "clipboard", "lexicon".
  static std::string_view rawValue(Pane pane);
  static std::optional<Pane> pane(std::string_view rawValue);

  static constexpr double kClipboardPollInterval = 1.0;

  // `store` is required; `import` serves the lexicon pane.
  VocabularyManagementView(std::unique_ptr<VocabularyStore> store, LexiconImportView::Services import,
                           QWidget* parent = nullptr);
  ~VocabularyManagementView() override;

  VocabularyStore& store() { return *store_; }

  Pane section() const { return section_; }
  // The pane selector's action; nothing else changes.
  void setSection(Pane pane);

  const std::optional<PhraseDraft>& editingDraft() const { return editingDraft_; }
  // A draft opens a fresh editor over the page (closing one that is open);
  // nothing closes it.
  void setEditingDraft(std::optional<PhraseDraft> draft);
  PhraseEditorSheet* editor() const { return editor_; }

  // The rows' actions.
  void copyPhrase(const CommonPhrase& phrase);
  void deletePhrase(const CommonPhrase& phrase);
  void addPhraseFromClipboard(const ClipboardItem& item);
  void copyClipboardItem(const ClipboardItem& item);
  void deleteClipboardItem(const ClipboardItem& item);

  // The text of a clipboard entry's time: the short date and time of the
  // locale current when first asked.
  static QString clipboardTimeText(Clock::WallTime time);

  QAbstractButton* paneButton(Pane pane) const { return paneButtons_[static_cast<std::size_t>(pane)]; }
  QWidget* paneWidget(Pane pane) const { return panes_[static_cast<std::size_t>(pane)]; }
  QPushButton* addPhraseButton() const { return addPhrase_; }
  QPushButton* clearClipboardButton() const { return clearClipboard_; }
  LexiconImportView* importView() const { return import_; }
  // The rows as shown, in order (the empty state shows instead when none).
  std::vector<QWidget*> phraseRows() const;
  std::vector<QWidget*> clipboardRows() const;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QWidget* makePhrasesPane();
  QWidget* makeClipboardPane();
  void showPhrases(const std::vector<CommonPhrase>& phrases);
  void showClipboardItems(const std::vector<ClipboardItem>& items);
  QWidget* phraseRow(const CommonPhrase& phrase, QWidget* parent);
  QWidget* clipboardRow(const ClipboardItem& item, QWidget* parent);
  void closeEditor();

  // Declared first: destroyed after the subscriptions to it.
  std::unique_ptr<VocabularyStore> store_;
  Pane section_ = Pane::phrases;
  std::optional<PhraseDraft> editingDraft_;
  QPointer<PhraseEditorSheet> editor_;

  std::array<QAbstractButton*, 3> paneButtons_{};
  std::array<QWidget*, 3> panes_{};
  QStackedWidget* paneStack_ = nullptr;
  QPushButton* addPhrase_ = nullptr;
  QPushButton* clearClipboard_ = nullptr;
  QStackedWidget* phraseContent_ = nullptr;
  QVBoxLayout* phraseList_ = nullptr;
  QStackedWidget* clipboardContent_ = nullptr;
  QVBoxLayout* clipboardList_ = nullptr;
  LexiconImportView* import_ = nullptr;

  Cancellable phrasesSubscription_;
  Cancellable clipboardSubscription_;
};

}  // namespace mivela
