#include "mivela/lexicon/ClipboardManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "mivela/platform/MainQueue.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

class ClipboardManagerTest : public ::testing::Test {
 protected:
  ClipboardManagerTest() { queue_.bindToCurrentThread(); }

  std::vector<std::string> texts() const {
    std::vector<std::string> result;
    for (const auto& item : manager_->loadHistory()) result.push_back(item.text);
    return result;
  }
  void copy(std::vector<std::optional<std::string>> items, std::vector<std::string> types = {"text/plain"}) {
    pasteboard_->setContent(std::move(items), std::move(types));
  }
  // One tick of the one-second poll.
  void tick() {
    clock_->advance(1s);
    queue_.pump();
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  MainQueue queue_{clock_};
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::inMemory();
  std::shared_ptr<MemoryPasteboard> pasteboard_ = std::make_shared<MemoryPasteboard>();
  std::unique_ptr<ClipboardManager> manager_ =
      std::make_unique<ClipboardManager>(defaults_, pasteboard_, queue_, clock_);
  int changes_ = 0;
};

TEST_F(ClipboardManagerTest, RecordsCopiesNewestFirstAsAUserCopiesThem) {
  copy({"already there"});
  manager_->startMonitoring([this] { ++changes_; }, 1.0);
  // The first start with no remembered count records what is on the pasteboard.
  EXPECT_EQ(texts(), std::vector<std::string>{"already there"});
  EXPECT_EQ(changes_, 0);

  copy({"hello"});
  tick();
  EXPECT_EQ(changes_, 1);
  const auto firstTime = manager_->loadHistory().front().timestamp;

  // The same text (also with spaces around it) moves to the front with a newer time.
  copy({"already there"});
  tick();
  copy({"  hello \n"});
  tick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"hello", "already there"}));
  EXPECT_GT(manager_->loadHistory().front().timestamp, firstTime);

  // Blanks only: nothing recorded, the handler not called.
  const int before = changes_;
  copy({" \t\n"});
  tick();
  EXPECT_EQ(changes_, before);
  EXPECT_EQ(texts().size(), 2u);

  // Several items in one copy: all recorded, the first in front; equal texts once.
  copy({"one", std::nullopt, "two", "one"});
  tick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "hello", "already there"}));

  // Our own copy is not recorded and reorders nothing.
  manager_->copyToPasteboard("two");
  tick();
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two", "hello", "already there"}));

  // An unchanged pasteboard is not read again.
  const int settled = changes_;
  tick();
  tick();
  EXPECT_EQ(changes_, settled);
}

TEST_F(ClipboardManagerTest, KeepsTheNewestTwoHundred) {
  std::vector<std::string> strings;
  for (int i = 0; i < 201; ++i) manager_->importItems({"text " + std::to_string(i)});
  const auto history = texts();
  ASSERT_EQ(history.size(), ClipboardManager::maxHistoryCount);
  EXPECT_EQ(history.front(), "text 200");
  EXPECT_EQ(history.back(), "text 1");
}

TEST_F(ClipboardManagerTest, ConcealedContentIsNeverRecorded) {
  for (const std::string marker : {"org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint"}) {
    SCOPED_TRACE(marker);
    manager_->startMonitoring([this] { ++changes_; }, 1.0);
    copy({"secret password"}, {"text/plain", marker});
    tick();
    // Not at a later poll either: the count was remembered.
    tick();
    manager_->stopMonitoring();
    manager_->startMonitoring(nullptr, 1.0);
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(changes_, 0);
    manager_->stopMonitoring();
  }
}

TEST_F(ClipboardManagerTest, StoredFormHasTheTwoKeysAndTimesSince2001) {
  clock_->setNow(Clock::WallTime{std::chrono::seconds{978'307'200 + 100}} + 500ms);
  manager_->importItems({"你好"});
  const auto data = defaults_->dataForKey(ClipboardManager::clipboardHistoryKey);
  ASSERT_TRUE(data);
  const auto json = nlohmann::json::parse(std::string(data->begin(), data->end()));
  ASSERT_TRUE(json.is_array());
  ASSERT_EQ(json.size(), 1u);
  EXPECT_EQ(json[0].size(), 2u);
  EXPECT_EQ(json[0]["text"], "你好");
  EXPECT_DOUBLE_EQ(json[0]["timestamp"].get<double>(), 100.5);
  EXPECT_EQ(manager_->loadHistory().front().timestamp, clock_->now());

  // An undecodable stored value reads as empty and is overwritten by the next recording.
  for (const std::string bad : {"not json", "[{\"text\":1,\"timestamp\":2}]", "{}", "[{\"text\":\"a\"}]"}) {
    defaults_->set(ClipboardManager::clipboardHistoryKey, PropertyValue(PropertyValue::Data(bad.begin(), bad.end())));
    EXPECT_TRUE(manager_->loadHistory().empty()) << bad;
  }
  manager_->importItems({"fresh"});
  EXPECT_EQ(texts(), std::vector<std::string>{"fresh"});
}

TEST_F(ClipboardManagerTest, RemovingAnUnknownTextStoresNothing) {
  manager_->removeItem("absent");
  EXPECT_FALSE(defaults_->objectForKey(ClipboardManager::clipboardHistoryKey));
  manager_->importItems({"a", "b"});
  manager_->removeItem("a");
  EXPECT_EQ(texts(), std::vector<std::string>{"b"});
}

TEST_F(ClipboardManagerTest, ATickAfterTheManagerIsGoneDoesNothing) {
  manager_->startMonitoring([this] { ++changes_; }, 1.0);
  manager_.reset();
  copy({"late"});
  tick();
  EXPECT_EQ(changes_, 0);
  EXPECT_FALSE(defaults_->objectForKey(ClipboardManager::clipboardHistoryKey));
}

}  // namespace
}  // namespace mivela
