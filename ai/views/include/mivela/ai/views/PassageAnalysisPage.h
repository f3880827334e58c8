#pragma once
// The passage analysis page of the host application: a window-modal dialog
// of 560 x 680 that asks the model for the analysis of one passage when it
// is first shown, draws the passage with its chunks, the analysis (or its
// loading and failure rows), the practice rounds, and a regenerate button
// while loaded. Any word can be looked up: the page opens the word lookup
// sheet through the factory it is given. Closing the page cancels both of
// its requests. Main thread.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/PassageAnalysis.h"
#include "mivela/ai/PassageAnalysisModel.h"
#include "mivela/ai/PassageAnalysisPractice.h"

class QScrollArea;
class QVBoxLayout;

namespace mivela {

class ChunkedSentenceView;
class PassageExplainer;

// Makes the word lookup sheet for `word` over `parent`; `close` removes it.
// The page shows what it returns; null opens nothing.
using WordLookupSheetFactory =
    std::function<QWidget*(const std::string& word, std::function<void()> close, QWidget* parent)>;

class PassageAnalysisPage final : public QDialog {
 public:
  // `explainer` must outlive the page; without `lookupSheet` a lookup opens nothing.
  PassageAnalysisPage(const PassageExplainer& explainer, std::string passage, WordLookupSheetFactory lookupSheet,
                      QWidget* parent = nullptr);
  ~PassageAnalysisPage() override;

  // Null once the page has been closed.
  PassageAnalysisModel* model() const { return model_.get(); }
  PassageAnalysisPractice* practice() const { return practice_.get(); }

  void startAnalysisOnce();
  void restartAnalysis();
  // The analysis's chunks when every one fits the passage exactly, else the
  // chunks located again in the passage.
  static std::vector<PassageAnalysis::Chunk> passageChunks(const PassageAnalysis& analysis, std::string_view passage);
  // The word without whitespace and punctuation at its ends; nothing when
  // nothing remains.
  static std::optional<std::string> lookupWord(std::string_view word);
  // Opens the lookup sheet for the trimmed word.
  void showLookup(const std::string& word);

  const std::optional<std::string>& lookupTarget() const { return lookup_; }
  QWidget* lookupSheet() const { return sheet_; }
  ChunkedSentenceView* passageView() const { return passageView_; }
  // The bottom bar with the regenerate button.
  QWidget* bottomBar() const { return bottomBar_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void closeLookup();
  void renderPhase();
  void renderPractice();

  std::unique_ptr<PassageAnalysisModel> model_;
  std::unique_ptr<PassageAnalysisPractice> practice_;
  const WordLookupSheetFactory lookupFactory_;
  std::optional<std::string> lookup_;
  QPointer<QWidget> sheet_;

  ChunkedSentenceView* passageView_ = nullptr;
  QVBoxLayout* content_ = nullptr;
  QWidget* phaseArea_ = nullptr;
  QWidget* practiceArea_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  // What the phase and practice areas show, to rebuild them only when that
  // changes; a reveal alone updates the practice rows in place.
  std::optional<PassageAnalysisModel::Phase> shownPhase_;
  std::optional<PassageAnalysisPractice::Phase> shownPracticePhase_;
  std::vector<PracticeSentence> shownSentences_;
  std::vector<std::function<void(bool)>> revealRows_;
};

}  // namespace mivela
