#pragma once
// The content of the translation panel: a 540 x 320 card with a header
// (close, a delete that needs two taps, speak, the menu icon) over a
// scrolling body that shows a translation, an English word's detail or the
// English words recorded for a looked-up text, then the state of the AI
// request for other English expressions. Words of the texts can be tapped
// for the word action bar. The card owns no data: the controller gives it a
// new state for every change and hears of every action through callbacks;
// the tapped word and the armed delete survive new states until the content
// changes. Speech goes through the shared pronunciation player, whose
// `isPlaying` the speak button follows. Main thread.

#include <QWidget>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mivela/core/LearningRecord.h"
#include "mivela/ime/views/TranslationCardState.h"
#include "mivela/ime/views/WordActionBar.h"
#include "mivela/platform/Cancellable.h"

class QVBoxLayout;
class QScrollArea;

namespace mivela {

class AudioPlayerManager;
class TappableWords;
class VisualEffectView;
namespace panel_widgets {
class PlainButton;
class SymbolView;
}  // namespace panel_widgets

class TranslationResultView final : public QWidget {
 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 320;
  static constexpr float kSpeechRate = 0.5f;

  // `audioPlayer` must outlive the view.
  explicit TranslationResultView(AudioPlayerManager* audioPlayer, QWidget* parent = nullptr);
  ~TranslationResultView() override;

  void setState(TranslationResultViewState state);
  const TranslationResultViewState& state() const { return state_; }

  // ---- Values derived from a state ----
  // What the speak button reads: the translated text, the English word or
  // the lookup text.
  static std::string speechText(const TranslationContent& content);
  // Changes exactly when other content is shown.
  static std::string contentKey(const TranslationContent& content, const std::optional<std::string>& originalText);
  // The lower-cased English words already on the card.
  static std::set<std::string> shownWords(const TranslationContent& content);
  // The records in order without empty English words and without later
  // records whose English word differs only in letter case.
  static std::vector<LearningRecord> deduplicated(const std::vector<LearningRecord>& records);
  // The AI expressions to show: de-duplicated, without words on the card.
  static std::vector<LearningRecord> shownExpressions(const TranslationContent& content,
                                                      const AIExpressionState& aiState);

  // ---- What is on show, for the panel and its tests ----
  const std::optional<std::string>& tappedWord() const { return tappedWord_; }
  bool confirmingDelete() const { return confirmingDelete_; }
  QWidget* closeButton() const;
  // Null without onDelete.
  QWidget* deleteButton() const;
  QString deleteSymbol() const;
  QWidget* speakButton() const;
  QString speakSymbol() const;
  // The symbols of the header from the leading edge ("MenuIcon" last).
  QStringList headerSymbols() const;
  // Every tappable text of the body, in order.
  std::vector<TappableWords*> tappableTexts() const;
  // Null while no word is tapped.
  WordActionBar* wordActionBar() const { return wordActionBar_; }
  QWidget* returnButton() const { return returnButton_; }
  QWidget* meaningButton() const { return meaningButton_; }
  // The record rows of learningRecords and the AI expression rows, with the
  // English word each shows.
  const std::vector<std::pair<std::string, QWidget*>>& recordRows() const { return recordRows_; }
  const std::vector<std::pair<std::string, QWidget*>>& expressionRows() const { return expressionRows_; }
  // Null when not shown.
  QWidget* requestButton() const { return requestButton_; }
  QWidget* retryButton() const { return retryButton_; }
  // The text of the loading or failure line; empty otherwise.
  QString aiStatusText() const { return aiStatusText_; }
  // The texts of the body's labels and tappable texts, in order.
  QStringList bodyTexts() const;

 private:
  void buildHeader();
  void refreshHeader();
  void rebuildBody();
  void addTranslationRows(QVBoxLayout* layout);
  void addLearningRecordRows(QVBoxLayout* layout);
  void addLearningRecordsRows(QVBoxLayout* layout);
  void addWordActionBar(QVBoxLayout* layout);
  void addRequestButton(QVBoxLayout* layout);
  void addAISection(QVBoxLayout* layout);
  TappableWords* addTappable(QVBoxLayout* layout, const std::string& text, const QFont& font);
  void wordTapped(const std::string& word);
  void wordAction(WordAction action);
  void speakTapped();
  void deleteTapped();

  AudioPlayerManager* const audioPlayer_;
  TranslationResultViewState state_;
  bool hasState_ = false;
  std::string contentKey_;
  std::optional<std::string> tappedWord_;
  bool confirmingDelete_ = false;
  bool isPlaying_ = false;
  Cancellable playingSubscription_;

  VisualEffectView* background_ = nullptr;
  QWidget* header_ = nullptr;
  panel_widgets::PlainButton* closeButton_ = nullptr;
  panel_widgets::PlainButton* deleteButton_ = nullptr;
  panel_widgets::SymbolView* deleteSymbol_ = nullptr;
  QWidget* deleteLabel_ = nullptr;
  panel_widgets::PlainButton* speakButton_ = nullptr;
  panel_widgets::SymbolView* speakSymbol_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  QWidget* body_ = nullptr;

  std::vector<TappableWords*> tappables_;
  WordActionBar* wordActionBar_ = nullptr;
  QWidget* returnButton_ = nullptr;
  QWidget* meaningButton_ = nullptr;
  std::vector<std::pair<std::string, QWidget*>> recordRows_;
  std::vector<std::pair<std::string, QWidget*>> expressionRows_;
  QWidget* requestButton_ = nullptr;
  QWidget* retryButton_ = nullptr;
  QString aiStatusText_;
};

}  // namespace mivela
