#pragma once
// A chat-completion provider on 127.0.0.1 whose replies the test releases
// one request at a time, and an explain runner that sends to it. The Qt
// event loop drives the main queue, so QTest waits deliver the replies.

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/PassageExplainer.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/QtMainQueueDriver.h"
#include "mivela/platform/UserDefaults.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela::test {

// The process's main queue, driven by the Qt event loop.
inline MainQueue& qtMainQueue() {
  static MainQueue* queue = [] {
    auto* made = new MainQueue();
    installQtMainQueueDriver(*made);
    return made;
  }();
  return *queue;
}

class HeldProvider {
 public:
  HeldProvider() {
    server_.server().Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      const std::size_t index = bodies_.size();
      bodies_.push_back(request.body);
      changed_.notify_all();
      changed_.wait(lock, [&] { return stopping_ || replies_.contains(index); });
      if (stopping_ && !replies_.contains(index)) {
        response.status = 503;
        return;
      }
      response.set_content(
          nlohmann::json{{"choices", nlohmann::json::array({{{"message", {{"content", replies_[index]}}}}})}}.dump(),
          "application/json");
    });
    server_.start();
  }
  ~HeldProvider() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    server_.stop();
  }

  std::string endpoint() const { return server_.url("/v1/chat/completions"); }

  // Lets request `index` (from 0, in arrival order) answer with `content`.
  void release(std::size_t index, const std::string& content) {
    std::lock_guard lock(mutex_);
    replies_[index] = content;
    changed_.notify_all();
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return bodies_.size();
  }
  // The user message of request `index`.
  std::string userText(std::size_t index) const {
    std::lock_guard lock(mutex_);
    const auto body = nlohmann::json::parse(bodies_.at(index));
    return body["messages"][1]["content"].get<std::string>();
  }
  // Waits, running the event loop, until `count` requests have arrived.
  bool waitForRequests(std::size_t count) const {
    return QTest::qWaitFor([&] { return requests() >= count; }, 5000);
  }

 private:
  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> bodies_;
  std::map<std::size_t, std::string> replies_;
  bool stopping_ = false;
};

// The explain runner of a test, sending to a held provider.
class HeldExplainer {
 public:
  HeldExplainer() = default;
  HeldProvider provider;
  // When set, requests go here instead of to `provider`.
  std::string endpoint;
  const PassageExplainer& explainer() const { return explainer_; }

 private:
  TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  HttpClient http_{qtMainQueue()};
  std::shared_ptr<LocalLLMManager> local_ = LocalLLMManager::create(
      {.sharedDefaults = defaults_, .modelDirectory = dir_.path(), .mainQueue = &qtMainQueue(), .contextSize = 4096, .probe = nullptr});
  CustomAPIManager chat_{{.http = &http_,
                          .mainQueue = &qtMainQueue(),
                          .sharedDefaults = defaults_,
                          .localModel = local_,
                          .providerOf = [](std::string_view) { return AIProvider::custom; },
                          .voicePrompt = [] { return std::string(); }}};
  PassageExplainer explainer_{{.sharedDefaults = defaults_,
                               .loadConfig =
                                   [this] {
                                     return AICustomConfig{.endpoint = endpoint.empty() ? provider.endpoint() : endpoint,
                                                           .apiKey = "k",
                                                           .model = "m"};
                                   },
                               .chat = &chat_,
                               .localModel = local_}};
};

}  // namespace mivela::test
