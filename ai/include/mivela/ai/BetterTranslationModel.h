#pragma once
// Better English renderings of a Chinese text: one request through the
// explain runner for up to three idiomatic alternatives to the current
// English, and the outcome as a published phase. A new `start` cancels the
// run before it; releasing the model cancels its run. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/ExplainRequest.h"

namespace mivela {

class ExplainTask;
class PassageExplainer;

class BetterTranslationModel {
 public:
  struct Phase {
    enum class Kind { loading, loaded, failed };
    Kind kind = Kind::loading;
    std::vector<std::string> options = {};  // when loaded: at least one
    std::string message = {};               // when failed, verbatim
    bool operator==(const Phase&) const = default;
  };

  static constexpr int kMaxTokens = 400;

  // `explainer` must outlive the model.
  BetterTranslationModel(const PassageExplainer& explainer, std::string chinese, std::string current);
  ~BetterTranslationModel();
  BetterTranslationModel(const BetterTranslationModel&) = delete;
  BetterTranslationModel& operator=(const BetterTranslationModel&) = delete;

  const Phase& phase() const { return phase_; }
  const std::string& chinese() const { return chinese_; }
  const std::string& current() const { return current_; }
  bool started() const { return started_; }

  static ExplainRequest makeRequest(std::string_view chinese, std::string_view current);
  static std::string systemPrompt();
  static std::string grammar();
  // The trimmed, non-empty options of a reply whose JSON object (cut as the
  // explain runner's replies are) holds "options" as a list of texts;
  // nothing when the reply is unusable.
  static std::optional<std::vector<std::string>> decodeOptions(std::string_view reply);

  // Starts (or restarts) the request; loading at once.
  void start();
  // Loaded with the reply's options, or failed with the unusable-reply message.
  void parseReply(std::string_view reply);

  // Called after every change of `phase`.
  std::function<void()> onPhaseChange;

 private:
  void publish(Phase phase);

  const PassageExplainer& explainer_;
  const std::string chinese_;
  const std::string current_;
  Phase phase_;
  std::shared_ptr<ExplainTask> task_;
  bool started_ = false;
};

}  // namespace mivela
