/*
 * Tests the manager that loads the chosen model on first need, keeps it for later requests and
 * publishes its state. The model name comes from the shared defaults and the file from the
 * LLMModels folder. Requests and loads report back through the main queue, so the tests pump it
 * before they look at a result, at loadState or at the recorded states in seen_.
 */
#include "mivela/ai/LocalLLMManager.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/TinyGguf.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using State = LocalLLMManager::LoadState;

class LocalLLMManagerTest : public ::testing::Test {
 protected:
  LocalLLMManagerTest() {
    main_.bindToCurrentThread();
    std::filesystem::create_directories(dir_ / "LLMModels");
    states_ = manager_->loadState.subscribe([this](State state) { seen_.push_back(state); });
    // Discards anything the subscription itself delivered, so seen_ holds only the state changes a
    // test causes.
    seen_.clear();
  }

  void choose(const std::string& name) {
    ASSERT_TRUE(defaults_->set(LocalLLMManager::kSelectedModelKey, PropertyValue(name)));
  }
  LocalLLMResult ask(const std::string& prompt, const std::string& system = "") {
    std::optional<LocalLLMResult> result;
    // The grammar allows only an object with the key a and one to four lower-case letters, so the
    // reply is short and closed well within 64 tokens, whatever the model prefers.
    manager_->generate(system, prompt, std::string(R"(root ::= "{" "\"a\"" ":" "\"" [a-z]{1,4} "\"" "}")"), 64,
                       [] { return false; }, nullptr, [&](LocalLLMResult r) { result = std::move(r); });
    // The callback writes to a local variable, so this waits until it has run. The pump after it
    // delivers state changes still in the queue before a test reads seen_.
    EXPECT_TRUE(main_.pumpUntil([&] { return result.has_value(); }, 30s));
    main_.pump();
    return result.value_or(LocalLLMResult{});
  }

  test::TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  std::shared_ptr<LocalLLMManager> manager_ = LocalLLMManager::create(
      {.sharedDefaults = defaults_,
       .modelDirectory = dir_ / "LLMModels",
       .mainQueue = &main_,
       .contextSize = 256,
       .probe = test::modelProbe()});
  std::vector<State> seen_;
  Cancellable states_;
};

TEST_F(LocalLLMManagerTest, MissingChoiceOrFileFailsWithoutAStateChange) {
  auto result = ask("hi");
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(result.error, "未选择模型，请先在设置里下载并选用一个模型");

  choose("gone.gguf");
  result = ask("hi");
  EXPECT_EQ(result.error, "模型文件不存在：gone.gguf");

  // A name from settings never reaches outside the folder.
  test::writeTinyGguf(dir_ / "outside.gguf");
  // The file exists one level above the model folder, so the error comes from the name being
  // refused and not from a missing file.
  choose("../outside.gguf");
  result = ask("hi");
  EXPECT_EQ(result.error, "模型文件不存在：../outside.gguf");
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(*manager_->loadState, State::idle);
}

TEST_F(LocalLLMManagerTest, LoadsOnFirstNeedKeepsTheModelAndDropsItAfterAFailure) {
  test::writeTinyGguf(dir_ / "LLMModels" / "tiny.gguf");
  choose("tiny.gguf");
  auto result = ask("hello", "system");
  ASSERT_TRUE(result.ok()) << result.error;
  EXPECT_EQ(result.text->substr(0, 6), R"({"a":")");
  EXPECT_EQ(seen_, (std::vector<State>{State::loading, State::ready}));
  EXPECT_EQ(*manager_->loadInfo, "tiny.gguf（0.0B 参数 / 0MB，CPU）");

  ASSERT_TRUE(ask("again").ok());
  EXPECT_EQ(seen_.size(), 2u) << "the loaded model is reused";

  // Too long a prompt fails and drops the model; the next request loads it.
  result = ask(std::string(300, 'a'));
  // 300 letters cannot fit a context of 256. The message is compared by its start only, since the
  // token count follows. The state stays ready although the model is gone, so the reload shows up
  // only as a second loading and ready pair in seen_.
  EXPECT_EQ(result.error.rfind("输入过长（", 0), 0u) << result.error;
  EXPECT_EQ(*manager_->loadState, State::ready) << "a failed request publishes nothing";
  ASSERT_TRUE(ask("hello").ok());
  EXPECT_EQ(seen_, (std::vector<State>{State::loading, State::ready, State::loading, State::ready}));

  manager_->unload();
  ASSERT_TRUE(main_.pumpUntil([&] { return *manager_->loadState == State::idle; }, 10s));
  EXPECT_EQ(*manager_->loadInfo, "");
}

TEST_F(LocalLLMManagerTest, ABrokenModelFileIsPublishedAsFailed) {
  std::ofstream(dir_ / "LLMModels" / "broken.gguf") << "GGUF but not a model";
  choose("broken.gguf");
  manager_->load();
  ASSERT_TRUE(main_.pumpUntil([&] { return *manager_->loadState == State::failed; }, 10s));
  EXPECT_EQ(*manager_->loadInfo, "模型加载失败（文件损坏或内存不足）");
}

TEST_F(LocalLLMManagerTest, AFileThatWouldAbortTheLoaderIsNeverLoadedHereAndAChangedFileIsCheckedAgain) {
  const auto file = dir_ / "LLMModels" / "m.gguf";
  // The probe given to the manager checks the file before it is loaded in this process. A file
  // that would abort the loader therefore ends as a failed state with an error text, and the test
  // process lives on.
  test::writeTinyGguf(file, {.duplicateToken = true});
  choose("m.gguf");
  auto result = ask("hello");
  ASSERT_FALSE(result.ok());
  EXPECT_FALSE(result.error.empty());
  EXPECT_EQ(*manager_->loadState, State::failed);
  EXPECT_EQ(*manager_->loadInfo, result.error);

  test::writeTinyGguf(file, {.weightSeed = 8});
  result = ask("hello");
  ASSERT_TRUE(result.ok()) << result.error;

  // Changed behind the loaded model's back (another program downloaded it
  // again): unloaded, then checked before it is loaded again.
  manager_->unload();
  // Cutting off the last 4096 bytes changes a file that has already passed the check; the earlier
  // pass must not count for the new content.
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - 4096);
  result = ask("hello");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(*manager_->loadState, State::failed);
}

TEST(LocalLLMManagerThink, ClosedThinkBlocksGoAnUnclosedOneStays) {
  // Tags match in lower case only, and a block goes only when its opening tag is followed by a
  // closing one. White space is trimmed at both ends of the result, while the space before an
  // unclosed tag stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<think>plan</think>\n\nanswer", "answer"},
      {"a<think>1</think>b<think>2</think>c", "abc"},
      {"  <think>x</think> answer <think>unclosed", "answer <think>unclosed"},
      {"</think>answer<think>", "</think>answer<think>"},
      {"<THINK>kept</THINK>", "<THINK>kept</THINK>"},
      {"\n plain \t\n", "plain"},
  };
  for (const auto& [reply, expected] : cases) EXPECT_EQ(LocalLLMManager::stripThinkBlocks(reply), expected) << reply;
}

}  // namespace
}  // namespace mivela
