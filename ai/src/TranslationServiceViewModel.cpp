/*
 * Turns a batch of texts into translation pairs, one batch at a time, where a newer request
 * displaces the running one. A request hops to the main queue, takes the next token, stores its
 * texts, languages and completion, and then starts the engine. The token is what links the steps:
 * the engine polls it to stop early, and the outcome handler compares it to drop late results. The
 * engine here feeds the texts to a local model one by one and reports once, with all pairs or with
 * an error. The caller's completion runs only for a batch that succeeds while still current; a
 * failure goes to the failure report instead.
 */
#include "mivela/ai/TranslationServiceViewModel.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "mivela/ai/CustomAPIManager.h"
#include "JsonObjectGrammar.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace {

// One text after the other on the model queue, then the whole batch.
struct LocalBatch : std::enable_shared_from_this<LocalBatch> {
  std::shared_ptr<LocalLLMManager> model;
  std::vector<std::string> texts;
  std::string prompt;
  TranslationPairs pairs;
  SystemTranslationEngine::StillCurrent stillCurrent;
  LocalModelTranslationEngine::PieceObserver observer;
  std::function<void(SystemTranslationEngine::Outcome)> completion;

  // Without a stillCurrent callback the batch counts as current to its end.
  bool superseded() const { return stillCurrent && !stillCurrent(); }

  // The number of finished pairs doubles as the index of the next text. With three texts, sizes 0,
  // 1 and 2 each start a generation and size 3 reports the batch. An empty list completes at once
  // with no pairs. Each pass must therefore add exactly one pair before it calls next() again.
  void next() {
    if (pairs.size() == texts.size()) {
      completion({.pairs = std::move(pairs), .error = {}});
      return;
    }
    const std::string& text = texts[pairs.size()];
    std::function<void(const std::string&)> onToken;
    // Both captures are copies, so the callback needs neither the batch nor its text list to stay
    // alive.
    if (observer) onToken = [observer = observer, text](const std::string& piece) { observer(text, piece); };
    // The stop check runs before every token: a replaced batch ends there.
    auto weak = weak_from_this();
    auto shouldStop = [weak] {
      const auto self = weak.lock();
      return !self || self->superseded();
    };
    // A text still waiting on the model queue when its batch is replaced
    // never starts.
    auto stillWanted = [weak] {
      const auto self = weak.lock();
      return self && !self->superseded();
    };
    // The result callback holds the batch through shared_from_this(), and after translate()
    // returns it is the batch's owner here. The two checks above hold weak references, so they
    // never prolong its life and read a vanished batch as unwanted.
    model->generate(
        prompt, text, jsonObjectGrammar({"translated"}), 1024, std::move(shouldStop), std::move(onToken),
        [self = shared_from_this(), text](LocalLLMResult result) {
          // Checked before the result itself, so even a good reply is thrown away once a newer
          // batch has taken over, and the remaining texts are not started.
          if (self->superseded()) {
            self->completion({.pairs = std::nullopt, .error = "superseded"});
            return;
          }
          if (!result.ok()) {
            // A declined generation is reported under the same name as a replaced batch, so
            // callers see one error for both.
            self->completion({.pairs = std::nullopt, .error = result.declined ? "superseded" : result.error});
            return;
          }
          std::string translated;
          // With exceptions off, malformed JSON yields a discarded value, which is not an object.
          // That reply, a missing key and a non-string such as {"translated": 5} all leave the
          // translation empty. The pair is still added, which keeps the count moving on to the
          // next text.
          const auto reply = nlohmann::json::parse(*result.text, nullptr, false);
          if (reply.is_object() && reply.contains("translated") && reply["translated"].is_string()) {
            translated = reply["translated"].get<std::string>();
          }
          self->pairs.emplace_back(text, translated);
          self->next();
        },
        std::move(stillWanted));
  }
};

}  // namespace

LocalModelTranslationEngine::LocalModelTranslationEngine(std::shared_ptr<UserDefaults> sharedDefaults,
                                                         std::shared_ptr<LocalLLMManager> localModel,
                                                         PieceObserver observer)
    : sharedDefaults_(std::move(sharedDefaults)), localModel_(std::move(localModel)), observer_(std::move(observer)) {}

void LocalModelTranslationEngine::translate(const std::vector<std::string>& texts, const std::string& source,
                                            const std::string& target, StillCurrent stillCurrent,
                                            std::function<void(Outcome)> completion) {
  // The local model is used only when it exists, its switch is on and a non-empty model choice is
  // stored. Otherwise the completion runs before translate() returns, so callers must be ready for
  // a synchronous answer.
  const auto chosen = sharedDefaults_->stringForKey(LocalLLMManager::kSelectedModelKey);
  if (!localModel_ || !sharedDefaults_->boolForKey(CustomAPIManager::kUseLocalModelKey) || !chosen || chosen->empty()) {
    completion({.pairs = std::nullopt, .error = kUnavailable});
    return;
  }
  auto batch = std::make_shared<LocalBatch>();
  batch->model = localModel_;
  batch->texts = texts;
  // One prompt serves the whole batch, since its texts share one pair of languages.
  batch->prompt = CustomAPIManager::translatePrompt(source, target);
  batch->stillCurrent = std::move(stillCurrent);
  batch->observer = observer_;
  batch->completion = std::move(completion);
  batch->next();
}

TranslationServiceViewModel::TranslationServiceViewModel(TranslationServiceViewModelServices services)
    : services_(std::move(services)) {
  // Refusing incomplete services here lets the later methods use all three without checking them
  // again.
  if (!services_.mainQueue || !services_.engine || !services_.postEngineFailed) {
    throw std::invalid_argument(
        "the system translation bridge needs the main queue, the translator and the failure report");
  }
}

std::shared_ptr<TranslationServiceViewModel> TranslationServiceViewModel::create(
    TranslationServiceViewModelServices services) {
  // weak_from_this() yields a usable pointer only once a shared_ptr owns the object. Without that
  // owner, the task posted by requestBatch would find nothing to lock and return.
  return std::shared_ptr<TranslationServiceViewModel>(new TranslationServiceViewModel(std::move(services)));
}

void TranslationServiceViewModel::requestBatch(std::vector<std::string> texts, std::string source, std::string target,
                                               Completion completion) {
  std::weak_ptr<TranslationServiceViewModel> weak = weak_from_this();
  // The task holds the view model weakly, so a request still queued when it is destroyed does
  // nothing. The lambda is mutable because the captured strings and completion are moved out of
  // it.
  services_.mainQueue->post([weak, texts = std::move(texts), source = std::move(source), target = std::move(target),
                             completion = std::move(completion)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    logLine("📖 [TranslationService] 批量翻译请求 | 数量=" + std::to_string(texts.size()));
    // Both counters must move before runTranslationTask() reads the token. If batch 4 is running,
    // they become 5, and 4's stillCurrent check turns false. Storing the new completion drops the
    // one batch 4 was waiting on, uncalled.
    ++self->currentToken_;
    self->sharedToken_->store(self->currentToken_);
    self->currentBatchTexts_ = std::move(texts);
    self->pendingBatchCompletion_ = std::move(completion);
    // A new pair of languages replaces the configuration, the same pair
    // invalidates it: either way the translator runs again.
    self->configuration_ = std::make_pair(std::move(source), std::move(target));
    self->runTranslationTask();
  });
}

void TranslationServiceViewModel::completeBatch(TranslationPairs pairs, int token) {
  if (token != currentToken_) return;
  // The completion is taken out before it is called, so a second result for the same token finds
  // none, and the callback may request another batch without its new completion being overwritten.
  if (auto completion = std::exchange(pendingBatchCompletion_, nullptr)) completion(std::move(pairs));
}

void TranslationServiceViewModel::runTranslationTask() {
  if (currentBatchTexts_.empty() || !configuration_) return;
  // Copied by value, so this run keeps its own number while later requests raise currentToken_.
  const int token = currentToken_;
  logLine("🔄 [TranslationService] 执行批量翻译 | 数量=" + std::to_string(currentBatchTexts_.size()));
  std::weak_ptr<TranslationServiceViewModel> weak = weak_from_this();
  // Captures the shared counter rather than the view model, so the engine can keep asking even
  // after the view model is gone.
  auto stillCurrent = [shared = sharedToken_, token] { return shared->load() == token; };
  services_.engine->translate(
      currentBatchTexts_, configuration_->first, configuration_->second, std::move(stillCurrent),
      [weak, token](SystemTranslationEngine::Outcome outcome) {
        auto self = weak.lock();
        // A newer batch restarted the task: this run was cancelled.
        if (!self || token != self->currentToken_) return;
        if (!outcome.pairs) {
          // Once per failure and languages, not for every keystroke that
          // meets the same missing translator.
          const std::string failure =
              outcome.error + "|" + (self->configuration_ ? self->configuration_->first + ">" + self->configuration_->second : "");
          // The key joins error and languages, for example "timeout|en>zh". A repeat of the same
          // key is not logged, but the failure report below still goes out each time.
          if (self->lastLoggedFailure_ != failure) {
            self->lastLoggedFailure_ = failure;
            logLine("❌ [TranslationService] 批量翻译失败: " + outcome.error);
          }
          self->services_.postEngineFailed("system_download");
          return;
        }
        // After a success, the same failure counts as new and is logged again.
        self->lastLoggedFailure_.reset();
        // Lengths only: the texts are what the user typed and what a model wrote.
        for (const auto& [sourceText, targetText] : *outcome.pairs) {
          logLine("✅ [TranslationService] 翻译完成 | " + std::to_string(sourceText.size()) + " -> " +
                  std::to_string(targetText.size()) + " bytes");
        }
        // Comes after the logging loop because the move empties the pairs.
        self->completeBatch(std::move(*outcome.pairs), token);
      });
}

}  // namespace mivela
