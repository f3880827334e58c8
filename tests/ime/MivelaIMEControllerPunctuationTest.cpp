// Punctuation typed before the composition's query has come back: the word
// that closes the composition goes into the client first, then the
// punctuation, whatever the query's timing.

#include <gtest/gtest.h>

#include <future>

#include "ime/KeyPathFixture.h"

namespace mivela {
namespace {

using test::InputMethodTestClient;

class MivelaIMEControllerPunctuationTest : public test::KeyPathFixture {
 protected:
  // Holds every query back until release().
  void holdQueries() {
    gate_ = std::promise<void>();
    model_->queryQueue().async([future = gate_.get_future().share()] { future.wait(); });
  }
  void release(InputMethodTestClient& client) {
    gate_.set_value();
    settle(client);
  }
  // The keys, each handled, with no query answered in between.
  void typeAhead(InputMethodTestClient& client, std::string_view keys) {
    for (const char key : keys) ASSERT_EQ(client.key(*AnsiKeyboard::keyDownFor(key)), true) << key;
  }

  std::promise<void> gate_;
};

TEST_F(MivelaIMEControllerPunctuationTest, PunctuationFollowsTheWordOfAQueryStillRunning) {
  auto& editor = connect("org.example.editor");
  // What the second candidate of "ni" is when its list is on show.
  type(editor, "ni");
  const auto second = model_->candidateAtPageIndex(1);
  ASSERT_TRUE(second);
  ASSERT_EQ(pressNamed(editor, "escape"), true);

  struct Case {
    const char* keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // The first candidate closes the composition.
      {"nihao,", "你好，"},
      {"nihao.", "你好。"},
      // A digit typed ahead stays the choice that closes it.
      {"ni2,", second->text + "，"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    prefill(editor, "\n");
    const std::string before = text(editor);
    holdQueries();
    typeAhead(editor, c.keys);
    EXPECT_TRUE(controller().hasDeferredPunctuation());
    // Nothing went in ahead of the word.
    const std::string typed = text(editor).substr(before.size());
    EXPECT_EQ(typed.find("，"), std::string::npos) << typed;
    EXPECT_EQ(typed.find("。"), std::string::npos) << typed;
    release(editor);
    EXPECT_EQ(text(editor), before + c.expected);
    EXPECT_FALSE(controller().hasDeferredPunctuation());
    EXPECT_TRUE(model_->currentInput().empty());
    EXPECT_FALSE(controller().hasMarkedText());
  }
}

TEST_F(MivelaIMEControllerPunctuationTest, KeyTypedBeforeTheWordCameBackActsAfterBoth) {
  auto& editor = connect("org.example.editor");
  holdQueries();
  typeAhead(editor, "nihao,");
  // The next key cannot wait for the query: the letters go in as typed,
  // then the punctuation (ASCII after a Latin letter), then the key.
  typeAhead(editor, "n");
  EXPECT_FALSE(controller().hasDeferredPunctuation());
  release(editor);
  EXPECT_EQ(model_->currentInput(), "n");
  EXPECT_EQ(editor.describe(), "text=\"nihao,n\" caret=7 marked=6/1");

  // Leaving the client works the same way.
  ASSERT_EQ(pressNamed(editor, "escape"), true);
  holdQueries();
  typeAhead(editor, "hao;");
  ASSERT_TRUE(editor.deactivate());
  release(editor);
  EXPECT_EQ(text(editor), "nihao,hao;");
}

TEST_F(MivelaIMEControllerPunctuationTest, LettersNoWordCoversGoInAsTypedAheadOfThePunctuation) {
  auto& editor = connect("org.example.editor");
  // The first candidate of "nihaoxing" is 你好, which leaves "xing".
  type(editor, "nihaoxing");
  ASSERT_EQ(model_->candidateAtPageIndex(0)->text, "你好");
  EXPECT_EQ(press(editor, ','), true);
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_FALSE(controller().hasMarkedText());
  EXPECT_EQ(editor.describe(), "text=\"你好xing,\" caret=7 marked=none");

  // After 西 is chosen from "xian", "an" finds no candidate at all.
  ASSERT_EQ(pressNamed(editor, "return"), false);
  type(editor, "xian");
  const auto index = pageIndexOf("西");
  ASSERT_GE(index, 0);
  EXPECT_EQ(press(editor, static_cast<char>('1' + index)), true);
  ASSERT_EQ(model_->currentInput(), "an");
  ASSERT_TRUE(model_->displayedCandidates().empty());
  EXPECT_EQ(press(editor, ','), true);
  EXPECT_FALSE(controller().hasDeferredPunctuation());
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_EQ(text(editor), "你好xing,\n西an,");
}

}  // namespace
}  // namespace mivela
