// Commits into a client: live English replacement, automatic replacement,
// the split of a trailing space, empty commits, the readers of the client's
// text, returned-text learning and the caret trace.

#include <gtest/gtest.h>

#include "ime/KeyPathFixture.h"
#include "mivela/platform/Log.h"

namespace mivela {
namespace {

using test::InputMethodTestClient;

class MivelaIMEControllerCommitTest : public test::KeyPathFixture {
 protected:
  std::vector<std::string> history(InputMethodTestClient& client) { return client.history(); }
  std::string lastInsert(InputMethodTestClient& client) {
    const auto lines = client.history();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (line->starts_with("insertText")) return *line;
    }
    return {};
  }
};

TEST_F(MivelaIMEControllerCommitTest, ACompletedLiveEnglishWordReplacesItsTypedLetters) {
  auto& editor = connect("org.example.editor");
  prefill(editor, "I said ");
  tapShift(editor);
  type(editor, "he");
  EXPECT_EQ(editor.describe(), "text=\"I said he\" caret=9 marked=none");
  // A digit key reaches positions 0 to 8 only, hence the check against 9 before the position is
  // turned into a key.
  const auto hello = pageIndexOf("hello");
  ASSERT_GE(hello, 0);
  ASSERT_LT(hello, 9);
  EXPECT_EQ(press(editor, static_cast<char>('1' + hello)), true);
  // The word replaces the two letters before the caret; its space follows
  // as an insertion of its own.
  EXPECT_EQ(text(editor), "I said hello ");
  const auto lines = history(editor);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "insertText \"hello\" at 7/2");
  EXPECT_EQ(lines.back(), "insertText \" \" at none");
  EXPECT_EQ(model_->liveReplaceCount(), 0);
  // The start of the word stays at 7, where the letters began, although the text behind it has
  // grown.
  EXPECT_EQ(controller().liveWordStart(), 7);
}

// For this bundle identifier the letters stay marked text, 0/2, and the live count stays 0. The
// same keys in the editor of the test above go in as plain text with nothing marked.
TEST_F(MivelaIMEControllerCommitTest, ExcludedClientsKeepLiveEnglishLettersInTheComposition) {
  auto& chat = connect("com.tencent.xinWeChat");
  tapShift(chat);
  type(chat, "he");
  EXPECT_EQ(model_->liveInsertedCount(), 0);
  EXPECT_EQ(chat.describe(), "text=\"he\" caret=2 marked=0/2");
}

TEST_F(MivelaIMEControllerCommitTest, EmptyCommitClearsShownMarkedTextOnly) {
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  ASSERT_TRUE(controller().hasMarkedText());
  controller().commitText("");
  editor.settle();
  EXPECT_EQ(editor.describe(), "text=\"\" caret=0 marked=none");
  EXPECT_FALSE(controller().hasMarkedText());
  // Taken after the first empty commit has cleared the composition, so equal histories show that
  // the second one sent the client nothing at all.
  const auto before = history(editor);
  controller().commitText("");
  editor.settle();
  EXPECT_EQ(history(editor), before);
}

TEST_F(MivelaIMEControllerCommitTest, AWordWithOneTrailingSpaceGoesInAsWordThenSpace) {
  // The split needs a word and exactly one space after it: "ok " becomes two insertions, while two
  // blanks alone or a word without a space stay one.
  const struct {
    const char* text;
    std::vector<std::string> inserts;
  } cases[] = {
      {"ok ", {"insertText \"ok\" at none", "insertText \" \" at none"}},
      {"你 ", {"insertText \"你\" at none", "insertText \" \" at none"}},
      {"  ", {"insertText \"  \" at none"}},
      {"a", {"insertText \"a\" at none"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A new client for each case starts with an empty history, so the whole list can be compared.
    auto& client = connect("org.example.notes");
    controller().commitText(c.text);
    client.settle();
    EXPECT_EQ(history(client), c.inserts);
  }
}

TEST_F(MivelaIMEControllerCommitTest, AChosenTranslationReplacesItsSourceOnlyWhileItStandsBeforeTheCaret) {
  const Candidate source{.text = "hello", .pinyin = "hello", .isEnglish = true};
  // In "say hello" the word before the caret is the expected one and gives way to the translation.
  // In "say hullo" it differs by a letter, so the translation goes in behind it and the user's
  // text is left alone.
  const struct {
    const char* before;
    const char* after;
  } cases[] = {
      {"say hello", "say 你好 "},
      {"say hullo", "say hullo你好 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    auto& client = connect("org.example.notes");
    prefill(client, c.before);
    controller().setAutoReplaceOriginal("hello");
    controller().setAutoReplaceCursorText("hello");
    controller().selectAITranslation(source, "你好");
    client.settle();
    EXPECT_EQ(text(client), c.after);
    // The next replacement expects the translation before the caret.
    EXPECT_EQ(controller().autoReplaceCursorText(), "你好 ");
  }
  // Not armed when the choice is not the text it would replace.
  auto& client = connect("org.example.notes");
  prefill(client, "say hello");
  controller().setAutoReplaceCursorText("hello");
  controller().selectAITranslation(Candidate{.text = "help", .pinyin = "help", .isEnglish = true}, "帮助");
  client.settle();
  EXPECT_EQ(text(client), "say hello帮助 ");
}

// Only an ASCII letter right before the caret makes the context non-Chinese: "abc" does, but
// "abc1", "ok " and "a." do not. The last case is a character of two UTF-16 units, which has to
// come back whole.
TEST_F(MivelaIMEControllerCommitTest, PunctuationContextReadsTheCharacterBeforeTheCaret) {
  const struct {
    const char* before;
    bool isChinese;
  } cases[] = {{"", true}, {"abc", false}, {"abc1", true}, {"你好", true}, {"ok ", true}, {"a.", true}, {"𠀀", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    auto& client = connect("org.example.notes");
    prefill(client, c.before);
    const auto context = controller().punctuationContext();
    EXPECT_EQ(context.isChinese, c.isChinese);
    if (*c.before) {
      EXPECT_EQ(context.text, c.before);
    }
  }
  // Only the last 30 units are read, in pieces.
  auto& client = connect("org.example.notes");
  // The document holds 41 units, 40 letters and one Chinese character, so the last 30 are 29
  // letters and that character.
  prefill(client, std::string(40, 'x') + "你");
  EXPECT_EQ(controller().punctuationContext().text, std::string(29, 'x') + "你");
  // A client that gives no caret is a Chinese context with no text.
  auto& blind = connect("org.example.blind", {.reportsCaret = false});
  prefill(blind, "abc");
  EXPECT_TRUE(controller().punctuationContext().isChinese);
  EXPECT_FALSE(controller().punctuationContext().text);
}

TEST_F(MivelaIMEControllerCommitTest, ReturnLearnsTheCurrentLineOrTheTextAroundTheCaret) {
  struct Case {
    const char* name;
    bool fullText;
    std::string expected;
    std::string pinyin;
  };
  // With the setting off, the learnt text is the caret's line without its leading blanks and
  // without what follows the caret. With it on, both sides of the caret and the line break are
  // kept, and in the pinyin the non-Chinese parts stay as they are.
  const std::vector<Case> cases = {
      {"current line", false, "你好 世界", "ni hao shi jie"},
      {"around the caret", true, "first\n  你好 世界 tail", "first\n  ni hao shi jie tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults_->set(KeyboardSettingsKeys::isReturnRecordFullTextEnabled, PropertyValue(c.fullText));
    // Emptied for each case, so the check for exactly one record counts this case's Return alone.
    learning_->recorded.clear();
    auto& client = connect("org.example.notes");
    prefill(client, "first\n  你好 世界 tail");
    client.call([](InputMethodClient*, TextInputDocument& document) {
      // " tail" is five units long, so the caret ends up right behind 世界.
      document.moveCaret(-5);
      return 0;
    });
    // The answer is false although the line is learnt: learning happens on the way, and the client
    // still breaks the line itself.
    EXPECT_EQ(pressNamed(client, "return"), false);
    ASSERT_EQ(learning_->recorded.size(), 1u);
    EXPECT_EQ(learning_->recorded[0].text, c.expected);
    EXPECT_EQ(learning_->recorded[0].pinyin, c.pinyin);
    EXPECT_FALSE(learning_->recorded[0].isEnglish);
  }
  // Nothing is learnt with the recording switched off.
  learning_->recorded.clear();
  learning_->setSelectionRecordEnabled(false);
  auto& client = connect("org.example.notes");
  prefill(client, "hello");
  EXPECT_EQ(pressNamed(client, "return"), false);
  EXPECT_TRUE(learning_->recorded.empty());
}

TEST_F(MivelaIMEControllerCommitTest, TheCaretTraceLogsLengthsNotCommittedText) {
  auto& editor = connect("org.example.editor");
  {
    LogCapture log;
    type(editor, "nihao");
    EXPECT_EQ(pressNamed(editor, "space"), true);
    // The test clock is moved by hand, so both probes, at 0.05 and 2.5 seconds, fall due in one
    // pump without real waiting.
    clock_->advance(std::chrono::milliseconds(2500));
    main_.pump();
    EXPECT_TRUE(log.contains("insertText len=2 repl="));
    EXPECT_TRUE(log.contains("[org.example.editor] caret="));
    EXPECT_TRUE(log.contains("caret=2/0 probe +0.05s"));
    EXPECT_TRUE(log.contains("caret=2/0 probe +2.5s"));
    // The commit is traced by its length, the two units of 你好, and the words themselves must not
    // show up anywhere in the captured log.
    EXPECT_FALSE(log.contains("你好"));
    // A commit made at the caret is handed to the grammar check.
    EXPECT_EQ(events_->count("grammar check"), 1);
  }
  LogCapture log;
  // The switch is static and so outlasts this test's controller. It is turned off again below, or
  // later tests in the same process would log committed text.
  MivelaIMEController::setTracesCommittedText(true);
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  MivelaIMEController::setTracesCommittedText(false);
  EXPECT_TRUE(log.contains("insertText \"你\" repl="));
}

TEST_F(MivelaIMEControllerCommitTest, AutomaticTranslationFollowsTheLastOfQuickSelections) {
  settings_.isAutoTranslationEnabled = true;
  // Lets the changed setting take effect before the first key is sent.
  main_.pump();
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  type(editor, "hao");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  // The clock has not moved between the two selections, so neither has waited out the delay yet.
  EXPECT_EQ(events_->count("auto translation"), 0);
  // One step of exactly the delay yields a single translation, not two: the second selection took
  // the place of the first one's pending request.
  clock_->advance(MivelaIMEController::kAutoTranslationDelay);
  main_.pump();
  EXPECT_EQ(events_->count("auto translation"), 1);
}

}  // namespace
}  // namespace mivela
