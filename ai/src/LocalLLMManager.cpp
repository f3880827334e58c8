/*
 * Loads the chosen local model on demand and runs chat requests on it. The work happens in blocks
 * on queue_, which share runner_ and loadedModelName_, while load states and results go back
 * through the main queue. A request first passes ensureLoaded, which checks the stored name, the
 * file and the probe's verdict before it creates a runner; its answer then loses its think blocks
 * before completion gets it.
 */
#include "mivela/ai/LocalLLMManager.h"

#include <stdexcept>

#include "LlamaRunner.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

LocalLLMManager::LocalLLMManager(LocalLLMManagerServices services) : services_(std::move(services)) {
  if (!services_.sharedDefaults || !services_.mainQueue) {
    throw std::invalid_argument("the local model needs the defaults and the main queue");
  }
}

LocalLLMManager::~LocalLLMManager() = default;

// The object has to be owned by a shared_ptr, because publish and generate take weak_from_this;
// without an owner their posted blocks would do nothing.
std::shared_ptr<LocalLLMManager> LocalLLMManager::create(LocalLLMManagerServices services) {
  return std::shared_ptr<LocalLLMManager>(new LocalLLMManager(std::move(services)));
}

std::string LocalLLMManager::stripThinkBlocks(std::string text) {
  for (;;) {
    const auto open = text.find("<think>");
    if (open == std::string::npos) break;
    const auto close = text.find("</think>", open);
    if (close == std::string::npos) break;
    // The 8 is the length of "</think>": in "<think>a</think> Hi" close is 8, so 16 characters go
    // and the trim below leaves "Hi". A block without an end stays in the text.
    text.erase(open, close + 8 - open);
  }
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  std::size_t begin = 0;
  while (begin < text.size() && isSpace(text[begin])) ++begin;
  std::size_t end = text.size();
  while (end > begin && isSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The state fields are written on the main queue, so they change some time after the step they
// report; a post that runs after the manager is gone does nothing.
void LocalLLMManager::publish(LoadState state, std::string info) {
  std::weak_ptr<LocalLLMManager> weak = weak_from_this();
  services_.mainQueue->post([weak, state, info = std::move(info)] {
    auto self = weak.lock();
    if (!self) return;
    self->loadState = state;
    self->loadInfo = info;
  });
}

LlamaRunner& LocalLLMManager::ensureLoaded() {
  services_.sharedDefaults->synchronize();
  const auto name = services_.sharedDefaults->stringForKey(kSelectedModelKey);
  if (!name || name->empty()) throw LlamaRunner::RunError(std::string(kNoModelSelected));
  if (runner_ && loadedModelName_ == name) return *runner_;
  // The name is read again on each call, so a changed choice takes effect at the next request. The
  // old model is freed first, so the two are not in memory together.
  runner_.reset();
  loadedModelName_.reset();
  // A name from settings never leaves the model folder.
  const auto path = services_.modelDirectory / *name;
  std::error_code error;
  if (!local_model::isSafeFileName(*name) || !std::filesystem::is_regular_file(path, error)) {
    throw LlamaRunner::RunError("模型文件不存在：" + *name);
  }
  publish(LoadState::loading, *name);
  if (!services_.probe) throw LlamaRunner::RunError("模型检查程序无法运行");
  // A damaged file can abort inside llama.cpp: only a file the probe loaded
  // in its own process, unchanged since, is loaded here.
  if (const auto verdict = services_.probe->check(path); !verdict.ok) {
    publish(LoadState::failed, verdict.reason);
    throw LlamaRunner::RunError(verdict.reason);
  }
  try {
    runner_ = std::make_unique<LlamaRunner>(path.string(), services_.contextSize, true);
  } catch (const std::exception& failure) {
    publish(LoadState::failed, failure.what());
    throw LlamaRunner::RunError(failure.what());
  }
  // Set after the load has succeeded, so a failed load leaves no name behind that matches no
  // runner.
  loadedModelName_ = name;
  // The build has the CPU backend only.
  publish(LoadState::ready, *name + "（" + runner_->describeModel() + "，CPU）");
  return *runner_;
}

void LocalLLMManager::generate(std::string systemPrompt, std::string prompt, std::optional<std::string> grammar,
                               int maxTokens, std::function<bool()> shouldStop,
                               std::function<void(const std::string&)> onToken,
                               std::function<void(LocalLLMResult)> completion,
                               std::function<bool()> stillWanted) {
  std::weak_ptr<LocalLLMManager> weak = weak_from_this();
  queue_.async([this, weak, systemPrompt = std::move(systemPrompt), prompt = std::move(prompt),
                grammar = std::move(grammar), maxTokens, shouldStop = std::move(shouldStop),
                onToken = std::move(onToken), completion = std::move(completion),
                stillWanted = std::move(stillWanted)]() mutable {
    LocalLLMResult result;
    // Asked when the block's turn comes, not when it was queued, so an unwanted request costs no
    // model load.
    if (stillWanted && !stillWanted()) {
      result.declined = true;
    } else {
      try {
        LlamaRunner& runner = ensureLoaded();
        std::vector<ChatMessage> messages;
        if (!systemPrompt.empty()) messages.push_back({"system", systemPrompt});
        messages.push_back({"user", prompt});
        // onToken gets the raw pieces on this queue, think blocks included. A stop between tokens
        // returns the partial text, while one during the prompt throws.
        result.text = stripThinkBlocks(runner.generate(messages, maxTokens, grammar, shouldStop, onToken));
      } catch (const std::exception& failure) {
        // Whatever failed (llama.cpp may throw more than the runner's
        // errors), the request fails and the model is loaded afresh; a
        // request its caller stopped leaves the model as it was.
        if (!(shouldStop && shouldStop())) {
          runner_.reset();
          loadedModelName_.reset();
        }
        result.error = failure.what();
      }
    }
    services_.mainQueue->post([weak, completion = std::move(completion), result = std::move(result)]() mutable {
      if (weak.lock() && completion) completion(std::move(result));
    });
  });
}

void LocalLLMManager::load() {
  queue_.async([this] {
    try {
      ensureLoaded();
    } catch (const std::exception&) {
      // A broken file is published as failed; a missing choice or file
      // leaves the state as it was.
    }
  });
}

void LocalLLMManager::unload() {
  // Queued like a request, so the model is not freed under a generation that is already running;
  // the next request loads it again.
  queue_.async([this] {
    runner_.reset();
    loadedModelName_.reset();
    publish(LoadState::idle, "");
  });
}

}  // namespace mivela
