#pragma once
// The invisible host of the system translation task: it watches the view
// model's configuration and, at every change, cancels the running task and
// runs the view model's translation task with its engine. Made once per
// process by the input method; main thread.

#include <memory>

#include "mivela/platform/Cancellable.h"

namespace mivela {

class SystemTranslationEngine;
class SystemTranslationTask;
class TranslationServiceViewModel;

class TranslationServiceView {
 public:
  TranslationServiceView(std::shared_ptr<TranslationServiceViewModel> viewModel,
                         std::shared_ptr<SystemTranslationEngine> engine);
  ~TranslationServiceView();
  TranslationServiceView(const TranslationServiceView&) = delete;
  TranslationServiceView& operator=(const TranslationServiceView&) = delete;

 private:
  const std::shared_ptr<TranslationServiceViewModel> viewModel_;
  const std::shared_ptr<SystemTranslationEngine> engine_;
  std::shared_ptr<bool> runCancelled_;
  std::shared_ptr<SystemTranslationTask> task_;
  Cancellable subscription_;
};

}  // namespace mivela
