/*
 * Runs the model runner on tiny generated model files, so loading, prompting, sampling and
 * stopping are tested for real. A runner loads its file in the constructor; generate() then turns
 * the messages into a prompt, checks its length and samples under an optional grammar, polling a
 * stop function as it goes. Failures arrive as RunError with a message for the user. Where a test
 * needs an exact reply, the grammar leaves only one possible text, so the model's weights do not
 * matter.
 */
#include "LlamaRunner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "ai/TinyGguf.h"
#include "JsonObjectGrammar.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

const auto never = [] { return false; };

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LlamaRunnerTest : public ::testing::Test {
 protected:
  // The models are written once and shared by the suite. The directory is a pointer so that it can
  // be created and removed at these two points instead of at static initialization and exit.
  static void SetUpTestSuite() {
    dir = new test::TempDir;
    test::writeTinyGguf(*dir / "tiny.gguf");
    test::writeTinyGguf(*dir / "quotes.gguf", {.quoteBias = 200.0f});
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  static std::string model(const char* name = "tiny.gguf") { return (*dir / name).string(); }

  static test::TempDir* dir;
};

test::TempDir* LlamaRunnerTest::dir = nullptr;

TEST_F(LlamaRunnerTest, FilesThatAreNotModelsFailToLoadWithoutACrash) {
  const std::string good = fileBytes(*dir / "tiny.gguf");
  std::string badMagic = good;
  badMagic[0] = 'X';
  std::string hugeCount = good;
  // The tensor count right after the magic and version: far more than exist.
  for (int i = 8; i < 16; ++i) hugeCount[static_cast<std::size_t>(i)] = '\x7f';
  // The random case passes its length of 12 because its fifth byte is zero, where a plain C string
  // would end. The truncated cases are cut from a file that loads, so the missing bytes are their
  // only fault.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"empty", ""},
      {"magic only", "GGUF"},
      {"html", "<!DOCTYPE html><html><body>404 Not Found</body></html>"},
      {"random", std::string("\x13\x37\xfe\xed\x00\x01\x02\x03\xff\xee\xdd\xcc", 12)},
      {"truncated header", good.substr(0, 40)},
      {"truncated tensors", good.substr(0, good.size() / 2)},
      {"last byte missing", good.substr(0, good.size() - 1)},
      {"bad magic", badMagic},
      {"huge tensor count", hugeCount},
  };
  for (const auto& [name, bytes] : cases) {
    const auto path = *dir / ("bad-" + std::to_string(&name - &cases[0].first) + ".gguf");
    writeBytes(path, bytes);
    try {
      LlamaRunner runner(path.string(), 256, true);
      ADD_FAILURE() << name << " loaded";
    } catch (const LlamaRunner::RunError& error) {
      EXPECT_STREQ(error.what(), "模型加载失败（文件损坏或内存不足）") << name;
    }
  }
  EXPECT_THROW(LlamaRunner((*dir / "missing.gguf").string(), 256, true), LlamaRunner::RunError);
}

TEST_F(LlamaRunnerTest, GrammarHoldsTheReplyToAJsonObjectWithExactlyTheKeys) {
  LlamaRunner runner(model("quotes.gguf"), 512, true);
  const auto grammar = jsonObjectGrammar({"s1", "s2", "s3"});
  for (const std::uint32_t seed : {1u, 7u, 1234u}) {
    const auto text = runner.generate({{"system", "只输出 JSON"}, {"user", "你好 hello"}}, 200, grammar, never, nullptr, seed);
    // With exceptions turned off, a parse failure gives a value that is not an object, so the next
    // check reports the seed and the text. A reply cut off by the 200 token limit would fail here
    // too.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(json.is_object()) << "seed " << seed << ": " << text;
    ASSERT_EQ(json.size(), 3u) << text;
    for (const char* key : {"s1", "s2", "s3"}) EXPECT_TRUE(json.contains(key) && json[key].is_string()) << text;
  }
  EXPECT_EQ(runner.describeModel(), "0.0B 参数 / 0MB");
}

TEST_F(LlamaRunnerTest, TokenAndPromptLimits) {
  LlamaRunner runner(model(), 256, false);
  const auto grammar = jsonObjectGrammar({"s1"});
  EXPECT_EQ(runner.generate({{"user", "hi"}}, 0, grammar, never), "");

  // Every "a" is one token of the tiny vocabulary.
  const auto base = static_cast<int>(runner.tokenize(runner.applyChatTemplate({{"user", ""}})).size());
  const int limit = runner.nCtx() - 16;
  const std::string atLimit(static_cast<std::size_t>(limit - base), 'a');
  ASSERT_EQ(static_cast<int>(runner.tokenize(runner.applyChatTemplate({{"user", atLimit}})).size()), limit);
  try {
    runner.generate({{"user", atLimit}}, 4, grammar, never);
    ADD_FAILURE() << "a prompt of nCtx - 16 tokens ran";
  } catch (const LlamaRunner::RunError& error) {
    EXPECT_EQ(error.message(),
              "输入过长（" + std::to_string(limit) + " token，上限 " + std::to_string(runner.nCtx()) + "）");
  }
  EXPECT_NO_THROW(runner.generate({{"user", atLimit.substr(1)}}, 4, grammar, never));

  // A reply that would not end stops silently at nCtx - 4.
  const auto endless = runner.generate({{"user", atLimit.substr(20)}}, 1000, std::string(R"(root ::= "a" root)"), never);
  EXPECT_EQ(endless, std::string(32, 'a'));
}

TEST_F(LlamaRunnerTest, StopDuringThePromptThrowsAndDuringSamplingReturnsTheTextSoFar) {
  LlamaRunner runner(model(), 256, true);
  try {
    runner.generate({{"user", "hello"}}, 10, std::nullopt, [] { return true; });
    ADD_FAILURE() << "a stopped request ran";
  } catch (const LlamaRunner::RunError& error) {
    EXPECT_STREQ(error.what(), "请求已被取消");
  }
  // The first poll belongs to the prompt and polls two to four each allow one b. The fifth makes
  // the condition true, and the text so far is returned instead of an error.
  int polls = 0;
  // One poll per prompt slice, then one per token: stop after three tokens.
  const auto text = runner.generate({{"user", "hello"}}, 50, std::string(R"(root ::= "b"+)"), [&] { return ++polls > 4; });
  EXPECT_EQ(text, "bbb");
}

TEST_F(LlamaRunnerTest, AMultiByteCharacterSplitOverTokensArrivesWhole) {
  test::writeTinyGguf(*dir / "bytes.gguf", {.weightSeed = 5, .chineseMerges = false, .chatTemplate = false});
  LlamaRunner runner(model("bytes.gguf"), 256, true);
  // Without a template of its own the model is prompted as ChatML.
  EXPECT_EQ(runner.applyChatTemplate({{"user", "x"}}), "<|im_start|>user\nx<|im_end|>\n<|im_start|>assistant\n");
  std::vector<std::string> pieces;
  // Each character is three bytes in UTF-8, and without the Chinese merges it is spread over
  // several tokens. The callback must wait for the last byte: two whole pieces arrive, with no
  // broken UTF-8 between them.
  const auto text = runner.generate({{"user", "你"}}, 10, std::string(R"(root ::= "你好")"), never,
                                    [&](const std::string& piece) { pieces.push_back(piece); }, 3);
  EXPECT_EQ(text, "你好");
  EXPECT_EQ(pieces, (std::vector<std::string>{"你", "好"}));
}

TEST_F(LlamaRunnerTest, ARejectedGrammarFailsTheRequestQuotingIt) {
  LlamaRunner runner(model(), 256, true);
  const std::string broken = "root ::= (";
  try {
    runner.generate({{"user", "hi"}}, 4, broken, never);
    ADD_FAILURE() << "a broken grammar ran";
  } catch (const LlamaRunner::RunError& error) {
    EXPECT_EQ(error.message(), "GBNF 语法解析失败（约束将失效，已中止）：\n" + broken);
  }
  // One and two are returned as they are, four and six give two less, and sixteen is held to 8.
  EXPECT_EQ(LlamaRunner::threadCount(1), 1);
  EXPECT_EQ(LlamaRunner::threadCount(2), 2);
  EXPECT_EQ(LlamaRunner::threadCount(4), 2);
  EXPECT_EQ(LlamaRunner::threadCount(6), 4);
  EXPECT_EQ(LlamaRunner::threadCount(16), 8);
}

}  // namespace
}  // namespace mivela
