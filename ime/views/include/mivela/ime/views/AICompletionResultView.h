#pragma once
// The content of the AI panel: a 540 x 320 card with a header (sparkles, the
// title, close) over exactly one of a spinner while a request runs, the
// failure in red, or the proposals as rows to click. The card keeps no data
// of its own and makes no request: the owner gives it a new state for every
// change and hears of a chosen proposal or the close button through the
// callbacks. Main thread.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QScrollArea;

namespace mivela {

class VisualEffectView;

struct AICompletionResultViewState {
  std::vector<std::string> choices = {};
  bool isLoading = false;
  // Shown verbatim; already worded for the user.
  std::optional<std::string> errorMessage = std::nullopt;
  std::function<void(const std::string&)> onSelect = nullptr;
  std::function<void()> onClose = nullptr;
};

class AICompletionResultView final : public QWidget {
 public:
  static constexpr int kWidth = 540;
  static constexpr int kHeight = 320;
  static constexpr int kHeaderHeight = 36;

  // Which of the three the card shows: loading wins over an error, an error
  // over the proposals.
  enum class Shown { spinner, error, choices };

  explicit AICompletionResultView(QWidget* parent = nullptr);
  ~AICompletionResultView() override;

  void setState(AICompletionResultViewState state);
  const AICompletionResultViewState& state() const { return state_; }

  static Shown shownFor(const AICompletionResultViewState& state);
  Shown shown() const { return shownFor(state_); }

  // ---- What is on show, for the panel and its tests ----
  QWidget* closeButton() const { return closeButton_; }
  QString title() const;
  // Null unless the spinner shows.
  QWidget* spinner() const { return spinner_; }
  // Empty unless the error shows.
  QString errorText() const;
  // One row per proposal, in order; empty unless the proposals show.
  const std::vector<QWidget*>& choiceRows() const { return rows_; }

 private:
  void rebuildContent();

  AICompletionResultViewState state_;
  VisualEffectView* background_ = nullptr;
  QWidget* closeButton_ = nullptr;
  QWidget* titleLabel_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* spinner_ = nullptr;
  QWidget* errorLabel_ = nullptr;
  QScrollArea* scrollArea_ = nullptr;
  std::vector<QWidget*> rows_;
};

}  // namespace mivela
