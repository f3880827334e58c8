#pragma once
// The analysis of one passage as a study page shows it: the request runs
// through the explain runner and its reply is mapped against the passage as
// it was passed in. `phase` is published to the observers; a new `start`
// cancels the run before it, and releasing the model cancels its run, so a
// late reply changes nothing. Main thread.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "mivela/ai/PassageAnalysis.h"

namespace mivela {

class ExplainTask;
class PassageExplainer;

class PassageAnalysisModel {
 public:
  struct Phase {
    enum class Kind { loading, loaded, failed };
    Kind kind = Kind::loading;
    // Set exactly when loaded.
    std::optional<PassageAnalysis> analysis = {};
    // The text shown on failure, verbatim.
    std::string message = {};

    static Phase loading() { return {}; }
    static Phase loaded(PassageAnalysis analysis) { return {Kind::loaded, std::move(analysis), {}}; }
    static Phase failed(std::string message) { return {Kind::failed, std::nullopt, std::move(message)}; }
    bool operator==(const Phase&) const = default;
  };

  // The message of a reply that maps to nothing.
  static constexpr const char* kUnusableReply = "大模型返回的内容看不懂";

  // `explainer` must outlive the model.
  PassageAnalysisModel(const PassageExplainer& explainer, std::string passage);
  ~PassageAnalysisModel();
  PassageAnalysisModel(const PassageAnalysisModel&) = delete;
  PassageAnalysisModel& operator=(const PassageAnalysisModel&) = delete;

  const std::string& passage() const { return passage_; }
  const Phase& phase() const { return phase_; }
  // The analysis while loaded, else null.
  const PassageAnalysis* loadedAnalysis() const { return phase_.analysis ? &*phase_.analysis : nullptr; }

  // Whether the page has started the analysis; nothing clears it.
  bool started() const { return started_; }
  void setStarted(bool started) { started_ = started; }

  // Starts (or restarts) the analysis: loading at once, loaded or failed
  // when the reply comes. Does not look at `started`.
  void start();

  // Called after every change of `phase`. Returns a handle for removeObserver.
  std::size_t addObserver(std::function<void()> observer);
  void removeObserver(std::size_t handle);

 private:
  void publish(Phase phase);

  const PassageExplainer& explainer_;
  const std::string passage_;
  Phase phase_;
  std::shared_ptr<ExplainTask> task_;
  bool started_ = false;
  std::map<std::size_t, std::function<void()>> observers_;
  std::size_t nextObserver_ = 0;
};

}  // namespace mivela
