#pragma once
// A client application for tests of the input-method server: an
// InputMethodClient with its one-line document on a thread of its own,
// applying what the server sends while idle. The test thread drives the main
// queue: call() runs work on the client's thread and pumps the main queue
// until it is done.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/TextInputDocument.h"

namespace mivela::test {

class InputMethodTestClient {
 public:
  InputMethodTestClient(MainQueue& mainQueue, std::filesystem::path socket, std::string bundleIdentifier,
                        TextInputDocumentOptions documentOptions = {}, InputMethodClientOptions options = {})
      : mainQueue_(mainQueue), document_(std::move(documentOptions)), thread_([this] { run(); }) {
    call([&, socket = std::move(socket), bundle = std::move(bundleIdentifier)](InputMethodClient*,
                                                                               TextInputDocument& document) {
      client_ = InputMethodClient::connect(socket, bundle, document, options, &connectError_);
      return 0;
    });
  }
  ~InputMethodTestClient() {
    call([this](InputMethodClient*, TextInputDocument&) {
      client_.reset();
      return 0;
    });
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  InputMethodTestClient(const InputMethodTestClient&) = delete;
  InputMethodTestClient& operator=(const InputMethodTestClient&) = delete;

  bool connected() {
    return call([](InputMethodClient* client, TextInputDocument&) { return client && client->isConnected(); });
  }
  const std::string& connectError() const { return connectError_; }

  // Runs `work(client, document)` on the client's thread (client null when
  // it did not connect) while the main queue is pumped; returns its result.
  template <typename Work, typename Result = std::invoke_result_t<Work, InputMethodClient*, TextInputDocument&>>
  Result call(Work work) {
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [this, work = std::move(work)]() mutable { return work(client_.get(), document_); });
    auto future = task->get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back([task] { (*task)(); });
    }
    wake_.notify_all();
    const bool done = mainQueue_.pumpUntil(
        [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20));
    EXPECT_TRUE(done) << "the client's call did not finish";
    return future.get();
  }

  // Convenience requests; nothing when the request failed.
  std::optional<bool> key(const KeyEvent& event) {
    return call([&](InputMethodClient* client, TextInputDocument&) {
      return client ? client->handleEvent(event) : std::nullopt;
    });
  }
  bool request(bool (InputMethodClient::*member)()) {
    return call([&](InputMethodClient* client, TextInputDocument&) { return client && (client->*member)(); });
  }
  bool activate() { return request(&InputMethodClient::activate); }
  bool deactivate() { return request(&InputMethodClient::deactivate); }
  bool commitComposition() { return request(&InputMethodClient::commitComposition); }
  // Lets the client take in what the server sent on its own.
  void settle() {
    call([](InputMethodClient* client, TextInputDocument&) { return client && client->pump(std::chrono::milliseconds(20)); });
  }
  std::string describe() {
    return call([](InputMethodClient*, TextInputDocument& document) { return document.describe(); });
  }
  std::vector<std::string> history() {
    return call([](InputMethodClient*, TextInputDocument& document) { return document.history(); });
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(2), [&] { return stopping_ || !tasks_.empty(); });
        if (stopping_ && tasks_.empty()) return;
        if (!tasks_.empty()) {
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
      }
      if (task) {
        task();
      } else if (client_ && client_->isConnected()) {
        client_->pump(std::chrono::milliseconds(0));
      }
    }
  }

  MainQueue& mainQueue_;
  TextInputDocument document_;
  std::unique_ptr<InputMethodClient> client_;
  std::string connectError_;

  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;

  std::thread thread_;
};

}  // namespace mivela::test
