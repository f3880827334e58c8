#include "mivela/ai/TranslationServiceView.h"

#include "mivela/ai/SystemTranslationEngine.h"
#include "mivela/ai/TranslationServiceViewModel.h"

namespace mivela {

TranslationServiceView::TranslationServiceView(std::shared_ptr<TranslationServiceViewModel> viewModel,
                                               std::shared_ptr<SystemTranslationEngine> engine)
    : viewModel_(std::move(viewModel)), engine_(std::move(engine)) {
  subscription_ = viewModel_->configuration.subscribe([this](const std::optional<TranslationSessionConfiguration>& next) {
    // A new or invalidated configuration restarts the task: the running one
    // is cancelled and its result, should it still come, is ignored.
    if (runCancelled_) *runCancelled_ = true;
    if (task_) task_->cancel();
    task_ = nullptr;
    if (!next) return;
    runCancelled_ = std::make_shared<bool>(false);
    task_ = viewModel_->runTranslationTask(*engine_, *next, runCancelled_);
  });
}

TranslationServiceView::~TranslationServiceView() {
  subscription_.cancel();
  if (runCancelled_) *runCancelled_ = true;
  if (task_) task_->cancel();
}

}  // namespace mivela
