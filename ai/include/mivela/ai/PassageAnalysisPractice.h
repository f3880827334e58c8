#pragma once
// The practice rounds of a passage analysis page ("举一反三"): batches of
// practice sentences written by the model for the loaded analysis, the
// English of every sentence received since the last reset (sent with each
// request so the model does not repeat itself), and which answers are open.
// Each batch asked for raises `attempt`; a new attempt, a reset and the end
// of the practice cancel the request still running. The practice resets
// whenever the model's loaded analysis changes. Main thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mivela/ai/PassageAnalysis.h"
#include "mivela/ai/PracticeSentence.h"

namespace mivela {

class ExplainTask;
class PassageAnalysisModel;
class PassageExplainer;

class PassageAnalysisPractice {
 public:
  struct Phase {
    enum class Kind { idle, loading, loaded, failed };
    Kind kind = Kind::idle;
    std::string message = {};  // on failure, verbatim
    bool operator==(const Phase&) const = default;
  };
  struct State {
    Phase phase = {};
    // The last batch that succeeded.
    std::vector<PracticeSentence> sentences = {};
    // Every English sentence received since the last reset, in order.
    std::vector<std::string> shown = {};
    // Indexes into `sentences` whose answers are open.
    std::set<std::size_t> revealed = {};
    // Batches asked for since the last reset.
    std::int64_t attempt = 0;
    bool operator==(const State&) const = default;
  };

  // Both must outlive the practice.
  PassageAnalysisPractice(const PassageExplainer& explainer, PassageAnalysisModel& model);
  ~PassageAnalysisPractice();
  PassageAnalysisPractice(const PassageAnalysisPractice&) = delete;
  PassageAnalysisPractice& operator=(const PassageAnalysisPractice&) = delete;

  const State& state() const { return state_; }

  // Asks for the next batch: `attempt` plus one, which cancels the running
  // request and runs the new one.
  void requestPractice();
  // Asks for one batch for the current attempt; nothing before the first
  // attempt or without a loaded analysis.
  void runPractice();
  // Stores a non-empty batch: sentences replaced, their English added to
  // `shown`, every answer closed, loaded.
  void applyPractice(std::vector<PracticeSentence> sentences);
  void toggleReveal(std::size_t index);
  // Back to fresh; a running request is cancelled when `attempt` was above 0.
  void resetPractice();

  // Called after every change of the state.
  std::function<void()> onChange;

 private:
  void setAttempt(std::int64_t attempt);
  void cancelRequest();
  void modelChanged();
  void changed();

  const PassageExplainer& explainer_;
  PassageAnalysisModel& model_;
  std::size_t observer_ = 0;
  // The loaded analysis last seen, to notice when it changes.
  std::optional<PassageAnalysis> lastLoaded_;
  State state_;
  std::shared_ptr<ExplainTask> task_;
};

}  // namespace mivela
