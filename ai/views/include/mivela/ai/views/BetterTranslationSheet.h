#pragma once
// The sheet that offers better English renderings of a Chinese text: the
// Chinese and the current English, then the model's options, each on a card
// whose "替换" hands the option to `onReplace` and closes the sheet. The
// request starts when the sheet is first shown; the header's button and the
// failure row's retry start it again. Closing the sheet cancels it. Main
// thread.

#include <QAbstractButton>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/ai/BetterTranslationModel.h"

namespace mivela {

class PassageExplainer;

class BetterTranslationSheet final : public QDialog {
 public:
  using Replace = std::function<void(const std::string& option)>;

  // `explainer` must outlive the sheet.
  BetterTranslationSheet(const PassageExplainer& explainer, std::string chinese, std::string current, Replace onReplace,
                         QWidget* parent = nullptr);
  ~BetterTranslationSheet() override;

  // Null once the sheet has been closed.
  BetterTranslationModel* model() const { return model_.get(); }
  // The cards' replace buttons, in option order.
  std::vector<QAbstractButton*> replaceButtons() const;
  QAbstractButton* retryButton() const { return retry_; }

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();

  std::unique_ptr<BetterTranslationModel> model_;
  const Replace onReplace_;
  QWidget* phaseArea_ = nullptr;
  QAbstractButton* retry_ = nullptr;
  std::optional<BetterTranslationModel::Phase> shown_;
};

}  // namespace mivela
