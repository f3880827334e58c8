#include "mivela/ai/PassageAnalysisModel.h"

#include "StudyReplyLog.h"
#include "mivela/ai/PassageExplainer.h"

namespace mivela {

PassageAnalysisModel::PassageAnalysisModel(const PassageExplainer& explainer, std::string passage)
    : explainer_(explainer), passage_(std::move(passage)) {}

PassageAnalysisModel::~PassageAnalysisModel() {
  if (task_) task_->cancel();
}

void PassageAnalysisModel::start() {
  if (task_) task_->cancel();
  publish(Phase::loading());
  // A cancelled run never calls back, and the model cancels its run when it
  // goes away: the completion only runs while the model exists.
  task_ = explainer_.run(PassageExplainer::analysisRequest(passage_), [this](AIResult<std::string> result) {
    if (!result.ok()) {
      publish(Phase::failed(result.error.description));
      return;
    }
    if (auto analysis = PassageExplainer::mapReply(*result.value, passage_)) {
      publish(Phase::loaded(std::move(*analysis)));
      return;
    }
    logUnusableReply("Analysis", "[Analysis] 解析失败，模型原文：", *result.value);
    publish(Phase::failed(kUnusableReply));
  });
}

std::size_t PassageAnalysisModel::addObserver(std::function<void()> observer) {
  observers_.emplace(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void PassageAnalysisModel::removeObserver(std::size_t handle) { observers_.erase(handle); }

void PassageAnalysisModel::publish(Phase phase) {
  phase_ = std::move(phase);
  // An observer may remove itself.
  const auto observers = observers_;
  for (const auto& [handle, observer] : observers) {
    if (observers_.contains(handle)) observer();
  }
}

}  // namespace mivela
