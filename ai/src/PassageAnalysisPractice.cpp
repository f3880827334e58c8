/*
 * Runs the practice sentences that belong to one analysed passage. requestPractice() raises the
 * attempt number, which cancels the previous request and starts a new one; the reply fills state_,
 * and changed() tells the owner after each step. The object also watches the analysis model and
 * returns to an empty state when the loaded analysis differs from the last one seen.
 */
#include "mivela/ai/PassageAnalysisPractice.h"

#include "StudyReplyLog.h"
#include "mivela/ai/PassageAnalysisModel.h"
#include "mivela/ai/PassageExplainer.h"

namespace mivela {

PassageAnalysisPractice::PassageAnalysisPractice(const PassageExplainer& explainer, PassageAnalysisModel& model)
    : explainer_(explainer), model_(model) {
  // Remembering an analysis that is already loaded keeps the first notification about the same one
  // from counting as a change.
  if (const PassageAnalysis* analysis = model_.loadedAnalysis()) lastLoaded_ = *analysis;
  observer_ = model_.addObserver([this] { modelChanged(); });
}

// The observer captures this object, so it is removed before the members go.
PassageAnalysisPractice::~PassageAnalysisPractice() {
  model_.removeObserver(observer_);
  cancelRequest();
}

void PassageAnalysisPractice::requestPractice() { setAttempt(state_.attempt + 1); }

void PassageAnalysisPractice::runPractice() {
  if (state_.attempt < 1) return;
  const PassageAnalysis* analysis = model_.loadedAnalysis();
  if (analysis == nullptr) return;
  state_.phase = {.kind = Phase::Kind::loading};
  changed();
  const auto request = PassageExplainer::practiceRequest(model_.passage(), *analysis, state_.shown);
  // A cancelled run never calls back; the practice cancels its run when it goes away.
  task_ = explainer_.run(request, [this](AIResult<std::string> result) {
    if (!result.ok()) {
      state_.phase = {.kind = Phase::Kind::failed, .message = result.error.description};
      changed();
      return;
    }
    auto sentences = PassageExplainer::parsePractice(*result.value);
    if (!sentences.empty()) {
      applyPractice(std::move(sentences));
      return;
    }
    logUnusableReply("Analysis", "[Analysis] 出题失败，模型原文：", *result.value);
    state_.phase = {.kind = Phase::Kind::failed, .message = "大模型返回的内容看不懂"};
    changed();
  });
}

void PassageAnalysisPractice::applyPractice(std::vector<PracticeSentence> sentences) {
  state_.sentences = std::move(sentences);
  // shown grows over all batches while sentences holds the latest: after two batches of 2, shown
  // has 4 entries. The next request sends them as sentences not to repeat.
  for (const auto& sentence : state_.sentences) state_.shown.push_back(sentence.english);
  state_.revealed.clear();
  state_.phase = {.kind = Phase::Kind::loaded};
  changed();
}

void PassageAnalysisPractice::toggleReveal(std::size_t index) {
  // erase() returns how many entries it removed, so 0 means the sentence was hidden and is now
  // revealed.
  if (!state_.revealed.erase(index)) state_.revealed.insert(index);
  changed();
}

void PassageAnalysisPractice::resetPractice() {
  // Saved first, because replacing state_ sets the attempt back to its initial value.
  const std::int64_t attempt = state_.attempt;
  state_ = State{};
  // Back to attempt 0 is a change of the attempt: the running request goes.
  if (attempt != 0) cancelRequest();
  changed();
}

void PassageAnalysisPractice::setAttempt(std::int64_t attempt) {
  if (attempt == state_.attempt) return;
  cancelRequest();
  state_.attempt = attempt;
  changed();
  runPractice();
}

void PassageAnalysisPractice::cancelRequest() {
  if (auto task = std::exchange(task_, nullptr)) task->cancel();
}

void PassageAnalysisPractice::modelChanged() {
  std::optional<PassageAnalysis> loaded;
  if (const PassageAnalysis* analysis = model_.loadedAnalysis()) loaded = *analysis;
  // Having no loaded analysis is compared too, so losing one also resets the practice.
  if (loaded == lastLoaded_) return;
  lastLoaded_ = std::move(loaded);
  resetPractice();
}

void PassageAnalysisPractice::changed() {
  if (onChange) onChange();
}

}  // namespace mivela
