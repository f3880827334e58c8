// Key sequences typed through a client into the input controller, over the
// real composition model and candidate query on a fixture lexicon.

#include <gtest/gtest.h>

#include <functional>

#include "ime/KeyPathFixture.h"

namespace mivela {
namespace {

using test::InputMethodTestClient;

class MivelaIMEControllerKeyTest : public test::KeyPathFixture {};

constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kCommand = ModifierFlag::command;
constexpr std::uint64_t kOption = ModifierFlag::option;
constexpr std::uint64_t kControl = ModifierFlag::control;
constexpr std::uint64_t kCapsLock = ModifierFlag::capsLock;

TEST_F(MivelaIMEControllerKeyTest, PinyinShowsAsMarkedTextAndSpaceCommitsTheFirstWord) {
  auto& editor = connect("org.example.editor");
  type(editor, "nihao");
  EXPECT_EQ(model_->currentInput(), "nihao");
  // The composition stands in the client as marked text, underlined whole.
  EXPECT_EQ(editor.describe(), "text=\"ni hao\" caret=6 marked=0/6");
  const auto underlines = markedAttributes(editor);
  ASSERT_FALSE(underlines.empty());
  EXPECT_EQ(underlines.front().range, (TextRange{0, 6}));
  EXPECT_EQ(underlines.front().underline, MarkedTextAttribute::Underline::single);
  ASSERT_EQ(model_->candidateAtPageIndex(0)->text, "你好");

  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_EQ(editor.describe(), "text=\"你好\" caret=2 marked=none");
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_FALSE(controller().hasMarkedText());
  // Space with nothing composed is the client's.
  EXPECT_EQ(pressNamed(editor, "space"), false);
  EXPECT_EQ(text(editor), "你好 ");
}

TEST_F(MivelaIMEControllerKeyTest, DigitsChooseByPositionOnThePage) {
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  const auto second = model_->candidateAtPageIndex(1);
  ASSERT_TRUE(second);
  EXPECT_EQ(press(editor, '2'), true);
  EXPECT_EQ(text(editor), second->text);

  // A digit with nothing composed, and Shift and a digit, reach the client.
  EXPECT_EQ(press(editor, '3'), false);
  EXPECT_EQ(text(editor), second->text + "3");
}

// A key the input method passes on while composing acts after the
// composition is settled: the highlighted candidate goes in once, then the
// client does what the key does.
TEST_F(MivelaIMEControllerKeyTest, KeysThatPassWhileComposingActAfterTheSettledPhrase) {
  struct Case {
    const char* name;
    std::function<std::optional<bool>(InputMethodTestClient&)> press;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"shift and a digit", [&](InputMethodTestClient& client) { return press(client, '!'); }, "text=\"你好!\" caret=3"},
      {"home", [&](InputMethodTestClient& client) { return pressNamed(client, "home"); }, "text=\"你好\" caret=0"},
      {"end", [&](InputMethodTestClient& client) { return pressNamed(client, "end"); }, "text=\"你好\" caret=2"},
      {"forward delete at the end", [&](InputMethodTestClient& client) { return pressNamed(client, "delete"); },
       "text=\"你好\" caret=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& editor = connect(std::string("org.example.") + c.name);
    type(editor, "nihao");
    ASSERT_EQ(model_->candidateAtPageIndex(model_->highlightedIndex())->text, "你好");
    EXPECT_EQ(c.press(editor), false);
    EXPECT_EQ(editor.describe(), std::string(c.expected) + " marked=none");
    EXPECT_TRUE(model_->currentInput().empty()) << "nothing is left composing";
  }
}

TEST_F(MivelaIMEControllerKeyTest, ShiftAndADigitAfterPinyinTypeThePhraseOnceThenTheMark) {
  auto& editor = connect("org.example.editor");
  type(editor, "nihao");
  EXPECT_EQ(press(editor, '!'), false);
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_EQ(text(editor), "你好!你");
}

TEST_F(MivelaIMEControllerKeyTest, DigitZeroAsksForTheTenthPosition) {
  auto& editor = connect("org.example.editor");
  // The query waits, so the choice is remembered by position until the list
  // arrives.
  std::promise<void> gate;
  model_->queryQueue().async([future = gate.get_future().share()] { future.wait(); });
  for (const char key : std::string("shi")) {
    ASSERT_EQ(editor.key(*AnsiKeyboard::keyDownFor(key)), true);
  }
  ASSERT_EQ(editor.key(*AnsiKeyboard::keyDownFor('0')), true);
  ASSERT_TRUE(model_->pendingSelectionIndex());
  EXPECT_EQ(model_->pendingSelectionIndex()->index, 9);
  gate.set_value();
  settle(editor);

  // No page holds ten candidates, so nothing was chosen; the key stays taken.
  ASSERT_GT(model_->displayedCandidates().size(), 10u);
  EXPECT_LE(model_->pageSize(), 9);
  EXPECT_EQ(model_->currentInput(), "shi");
  EXPECT_EQ(press(editor, '0'), true);
  EXPECT_EQ(model_->currentInput(), "shi");
  EXPECT_EQ(editor.describe(), "text=\"shi\" caret=3 marked=0/3");
}

TEST_F(MivelaIMEControllerKeyTest, ALoneShiftTogglesEnglish) {
  struct Case {
    const char* name;
    std::function<void(InputMethodTestClient&)> keys;
    bool toggles;
  };
  const std::vector<Case> cases = {
      {"pressed and released alone", [this](InputMethodTestClient& c) { tapShift(c); }, true},
      {"across a Command chord",
       [this](InputMethodTestClient& c) {
         modifiers(c, kShift);
         modifiers(c, kShift | kCommand);
         EXPECT_EQ(press(c, 'c', kShift | kCommand), false);
         modifiers(c, kShift);
         modifiers(c, 0);
       },
       true},
      {"held while a letter is typed",
       [this](InputMethodTestClient& c) {
         modifiers(c, kShift);
         EXPECT_EQ(press(c, 'a', kShift), true);
         modifiers(c, 0);
       },
       false},
  };
  auto& editor = connect("org.example.editor");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(editor.deactivate());
    ASSERT_TRUE(editor.activate());
    c.keys(editor);
    EXPECT_EQ(controller().isShiftToggledEnglish(), c.toggles);
    EXPECT_EQ(model_->isForcedEnglish(), c.toggles);
  }
  // Shift held with a letter put the lower-case letter into the composition.
  EXPECT_EQ(model_->currentInput(), "a");

  // Toggling while composing commits the letters as typed.
  type(editor, "ni");
  tapShift(editor);
  EXPECT_TRUE(controller().isShiftToggledEnglish());
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_EQ(editor.describe(), "text=\"ani\" caret=3 marked=none");
  // In English, Shift and a letter commit the capital; the second tap
  // switches back.
  EXPECT_EQ(press(editor, 'A', kShift), true);
  EXPECT_EQ(text(editor), "aniA");
  tapShift(editor);
  EXPECT_FALSE(controller().isShiftToggledEnglish());
}

TEST_F(MivelaIMEControllerKeyTest, MinusPagesWhileComposingAndTypesAHyphenByContextOtherwise) {
  auto& editor = connect("org.example.editor");
  type(editor, "shi");
  ASSERT_GT(model_->pageBreakpoints().size(), 1u);
  EXPECT_EQ(press(editor, '='), true);
  EXPECT_EQ(model_->currentPage(), 1);
  EXPECT_EQ(press(editor, '-'), true);
  EXPECT_EQ(model_->currentPage(), 0);
  // "[" on the first page collapses the grid, "]" expands it.
  EXPECT_EQ(press(editor, ']'), true);
  EXPECT_TRUE(model_->isExpanded());
  EXPECT_EQ(press(editor, '['), true);
  EXPECT_FALSE(model_->isExpanded());
  EXPECT_EQ(model_->currentInput(), "shi");
  EXPECT_EQ(pressNamed(editor, "escape"), true);

  struct Case {
    const char* before;
    const char* key;
    const char* after;
  };
  const Case cases[] = {
      {"", "-", "\uFF0D"},            // start of the text: Chinese
      {"你好", "-", "你好\uFF0D"},    // after Chinese text
      {"abc", "-", "abc-"},           // after an ASCII letter
      {"abc1", "-", "abc1\uFF0D"},    // after a digit
      {"abc", "_", "abc_"},           // shifted, ASCII
      {"你好", "_", "你好\u2014\u2014"},  // shifted, Chinese
      {"你好", ",", "你好\uFF0C"},
      {"ok", ",", "ok,"},
      {"你好", "<", "你好\u300A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + c.key);
    auto& client = connect("org.example.notes");
    prefill(client, c.before);
    EXPECT_EQ(press(client, c.key[0]), true);
    EXPECT_EQ(text(client), c.after);
  }
}

// A decimal point and a time's colon after a digit stay half-width; the
// other marks, and these two elsewhere, follow the usual context.
TEST_F(MivelaIMEControllerKeyTest, PointAndColonAfterADigitStayHalfWidth) {
  struct Case {
    const char* before;
    const char* keys;
    const char* after;
  };
  const Case cases[] = {
      {"", "3.14", "3.14"},
      {"", "10:30", "10:30"},
      {"你好", "3.", "你好3."},
      {"3", ",", "3\uFF0C"},          // a comma after a digit stays Chinese
      {"3", ">", "3\u300B"},          // so does the shifted point
      {"3 ", ".", "3 \u3002"},        // a blank stands between
      {"你好", ".", "你好\u3002"},
      {"你好", ":", "你好\uFF1A"},
      {"ok", ".", "ok."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.before) + c.keys);
    auto& client = connect("org.example.notes");
    prefill(client, c.before);
    for (const char key : std::string_view(c.keys)) press(client, key);
    EXPECT_EQ(text(client), c.after);
    EXPECT_TRUE(model_->currentInput().empty());
  }
  // After a composition the word decides: "nihao." is still Chinese.
  auto& editor = connect("org.example.editor");
  type(editor, "nihao.");
  EXPECT_EQ(text(editor), "你好\u3002");
}

// Page up and down turn the candidate pages while composing and stay the
// client's otherwise; neither commits anything.
TEST_F(MivelaIMEControllerKeyTest, PageUpAndPageDownTurnCandidatePagesOnlyWhileComposing) {
  struct Case {
    const char* composing;  // nothing: idle
    std::vector<const char*> keys;
    std::optional<bool> lastHandled;
    std::int64_t page;
  };
  const std::vector<Case> cases = {
      {"shi", {"pagedown"}, true, 1},
      {"shi", {"pagedown", "pageup"}, true, 0},
      {"shi", {"pageup"}, true, 0},  // already on the first page
      {"shi", {"pagedown", "pagedown", "pagedown", "pagedown", "pagedown", "pagedown"}, true, -1},  // the last
      {"", {"pagedown"}, false, 0},
      {"", {"pageup"}, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.composing) + " " + std::to_string(c.keys.size()) + " " + c.keys.back());
    auto& client = connect("org.example.pages");
    type(client, c.composing);
    std::optional<bool> handled;
    for (const char* key : c.keys) handled = pressNamed(client, key);
    EXPECT_EQ(handled, c.lastHandled);
    EXPECT_EQ(model_->currentInput(), c.composing) << "nothing was committed";
    EXPECT_EQ(text(client).find("\u662F"), std::string::npos) << text(client);
    if (*c.composing != '\0') {
      const auto last = static_cast<std::int64_t>(model_->pageBreakpoints().size()) - 1;
      ASSERT_GT(last, 0);
      EXPECT_EQ(model_->currentPage(), c.page < 0 ? last : c.page);
    }
    pressNamed(client, "escape");
  }
}

// An accented letter typed as text ends an English word instead of
// following a Chinese conversion of the letters.
TEST_F(MivelaIMEControllerKeyTest, AnAccentedLetterEndsTheEnglishWordOfTheLetters) {
  const auto input = [](InputMethodTestClient& client, const std::string& text) {
    return client.call([&](InputMethodClient* connection, TextInputDocument&) { return connection->inputText(text); });
  };
  struct Case {
    const char* letters;
    const char* expected;
  };
  // The English candidate as the bar offers it: capitalised at the start of
  // the text.
  const Case cases[] = {
      {"cafe", "Caf\u00E9"},          // the accent over the last letter
      {"caf", "Caf\u00E9"},           // the letter that ends it
      // Letters that begin English words the lexicon has no accented
      // spelling of: as typed, the accented letter in place of its own.
      {"he", "h\u00E9"},
      {"hel", "hel\u00E9"},
      {"nihao", "你好\u00E9"},        // pinyin: the word, then the letter
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letters);
    auto& client = connect("org.example.notes");
    type(client, c.letters);
    EXPECT_EQ(input(client, "\u00E9"), true);
    settle(client);
    EXPECT_EQ(text(client), c.expected);
    EXPECT_TRUE(model_->currentInput().empty());
  }
}

TEST_F(MivelaIMEControllerKeyTest, PunctuationClosesTheCompositionWithItsFirstCandidate) {
  auto& editor = connect("org.example.editor");
  type(editor, "nihao");
  EXPECT_EQ(press(editor, '.'), true);
  EXPECT_EQ(editor.describe(), "text=\"你好。\" caret=3 marked=none");
  // Quotation marks open and close by what stands before the caret.
  EXPECT_EQ(press(editor, '\''), true);
  EXPECT_EQ(press(editor, '\''), true);
  EXPECT_EQ(press(editor, '"', kShift), true);
  EXPECT_EQ(text(editor), "你好。\u2018\u2019\u201C");
  // While composing the quote separates syllables.
  type(editor, "xi'an");
  EXPECT_EQ(model_->currentInput(), "xi|an");
}

TEST_F(MivelaIMEControllerKeyTest, SogouSemicolonIsALetterOfTheComposition) {
  settings_.doublePinyinScheme = DoublePinyinScheme::sogou;
  settings_.isDoublePinyinEnabled = true;
  main_.pump();
  ASSERT_TRUE(model_->cachedIsDoublePinyinEnabled());
  ASSERT_EQ(model_->cachedDoublePinyinScheme(), DoublePinyinScheme::sogou);
  auto& editor = connect("org.example.editor");
  type(editor, "x;");
  EXPECT_EQ(model_->currentInput(), "x;");
  ASSERT_TRUE(model_->candidateAtPageIndex(0));
  EXPECT_EQ(model_->candidateAtPageIndex(0)->text, "星");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_EQ(text(editor), "星");
  // With Shift it is the colon, Chinese after Chinese text.
  EXPECT_EQ(press(editor, ':', kShift), true);
  EXPECT_EQ(text(editor), "星\uFF1A");
  // In another scheme the semicolon is punctuation.
  settings_.doublePinyinScheme = DoublePinyinScheme::flypy;
  center_.post(std::string(KeyboardSettingsStore::kSettingsDidChange));
  main_.pump();
  EXPECT_EQ(press(editor, ';'), true);
  EXPECT_EQ(text(editor), "星\uFF1A\uFF1B");
}

// Every save in the settings program, a fuzzy-pinyin change included, sends
// the settings notice; what the user is typing stays in the composition.
TEST_F(MivelaIMEControllerKeyTest, ASettingsChangeWhileComposingKeepsTheComposition) {
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  settings_.candidateFontSize = CandidateFontSize::large;
  center_.post(std::string(KeyboardSettingsStore::kSettingsDidChange));
  settle(editor);
  EXPECT_EQ(model_->currentInput(), "ni");
  EXPECT_EQ(text(editor), "ni");
  ASSERT_TRUE(model_->candidateAtPageIndex(0));
  type(editor, "hao");
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_EQ(text(editor), "你好");
}

TEST_F(MivelaIMEControllerKeyTest, TabIsTheClientsUnlessItTogglesALayer) {
  auto& editor = connect("org.example.editor");
  EXPECT_EQ(pressNamed(editor, "tab"), false);
  // While composing, the default layer toggle takes it.
  settings_.currentMode = InputMode::chinesePreview;
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "tab"), true);
  EXPECT_EQ(model_->activeLayer(), ActiveLayer::english);
  EXPECT_EQ(pressNamed(editor, "tab"), true);
  EXPECT_EQ(model_->activeLayer(), ActiveLayer::chinese);
  // With the toggle on another key, Tab is never handled.
  settings_.tabToggleShortcut = KeyShortcut{.keyCode = 48, .modifiers = kOption, .displayName = "⌥ TAB"};
  main_.pump();
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "tab"), false);
  EXPECT_TRUE(model_->currentInput().empty()) << "the composition is settled before the client's Tab";
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "tab", kOption), true);
  EXPECT_EQ(model_->activeLayer(), ActiveLayer::english);
}

TEST_F(MivelaIMEControllerKeyTest, CommandControlAndOptionPassToTheClient) {
  auto& editor = connect("org.example.editor");
  type(editor, "ni");
  EXPECT_EQ(press(editor, 'c', kCommand), false);
  EXPECT_EQ(press(editor, 'a', kControl), false);
  EXPECT_EQ(press(editor, 'a', kOption), false);
  EXPECT_EQ(model_->currentInput(), "ni");
  // Option and a digit asks for the word's details, when there is a word.
  EXPECT_EQ(press(editor, '1', kOption), true);
  EXPECT_EQ(events_->count("word detail 你 你"), 1);
  EXPECT_EQ(controller().lastLookupText(), "你");
  EXPECT_EQ(press(editor, '9', kOption), false);
}

TEST_F(MivelaIMEControllerKeyTest, CapsLockSendsKeysToTheClient) {
  auto& editor = connect("org.example.editor");
  prefill(editor, "你好");
  EXPECT_EQ(press(editor, 'A', kCapsLock), false);
  EXPECT_EQ(press(editor, ',', kCapsLock), true);
  EXPECT_EQ(press(editor, '<', kCapsLock | kShift), true);
  EXPECT_EQ(text(editor), "你好A,<");
  EXPECT_TRUE(model_->currentInput().empty());
  // Escape closes a visible panel, else it is the client's.
  EXPECT_EQ(pressNamed(editor, "escape", kCapsLock), false);
  translation_->visible = true;
  EXPECT_EQ(pressNamed(editor, "escape", kCapsLock), true);
  EXPECT_FALSE(translation_->visible);
}

TEST_F(MivelaIMEControllerKeyTest, BackspaceAfterLiveEnglishLettersIsTheClientsWhileTheCompositionShrinks) {
  auto& editor = connect("org.example.editor");
  tapShift(editor);
  type(editor, "hel");
  // The letters stand in the client as typed, not as marked text.
  EXPECT_EQ(editor.describe(), "text=\"hel\" caret=3 marked=none");
  EXPECT_EQ(model_->liveInsertedCount(), 3);
  for (const char* left : {"he", "h", ""}) {
    SCOPED_TRACE(left);
    EXPECT_EQ(pressNamed(editor, "backspace"), false);
    EXPECT_EQ(text(editor), left);
    EXPECT_EQ(model_->currentInput(), left);
  }
  EXPECT_EQ(model_->liveInsertedCount(), 0);
  // Composing normally, backspace is the composition's.
  tapShift(editor);
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "backspace"), true);
  EXPECT_EQ(model_->currentInput(), "n");
}

TEST_F(MivelaIMEControllerKeyTest, EscapeCancelsTheCompositionOrClosesPanels) {
  auto& editor = connect("org.example.editor");
  EXPECT_EQ(pressNamed(editor, "escape"), false);
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "escape"), true);
  EXPECT_EQ(editor.describe(), "text=\"\" caret=0 marked=none");
  translation_->visible = true;
  EXPECT_EQ(pressNamed(editor, "escape"), true);
  EXPECT_EQ(events_->count("hide translation panel"), 1);
}

TEST_F(MivelaIMEControllerKeyTest, ReturnCommitsTheLettersOrBreaksTheLine) {
  auto& editor = connect("org.example.editor");
  type(editor, "nihao");
  EXPECT_EQ(pressNamed(editor, "return"), true);
  EXPECT_EQ(editor.describe(), "text=\"nihao\" caret=5 marked=none");
  // Nothing composed: the client breaks the line and the line is learnt.
  EXPECT_EQ(pressNamed(editor, "return"), false);
  EXPECT_EQ(text(editor), "nihao\n");
  ASSERT_EQ(learning_->recorded.size(), 1u);
  EXPECT_EQ(learning_->recorded[0].text, "nihao");
  EXPECT_TRUE(learning_->recorded[0].isEnglish);
}

TEST_F(MivelaIMEControllerKeyTest, ArrowsMoveTheHighlightWhileComposing) {
  auto& editor = connect("org.example.editor");
  type(editor, "shi");
  EXPECT_EQ(pressNamed(editor, "right"), true);
  EXPECT_EQ(model_->highlightedIndex(), 1);
  EXPECT_EQ(pressNamed(editor, "space"), true);
  EXPECT_EQ(text(editor), "事");
  EXPECT_EQ(pressNamed(editor, "left"), false);
}

TEST_F(MivelaIMEControllerKeyTest, ShortcutsAreRoutedToTheirPanelsAndDictation) {
  auto& editor = connect("org.example.editor");
  EXPECT_EQ(press(editor, '`', kOption), true);
  EXPECT_EQ(press(editor, '`', kControl), true);
  EXPECT_EQ(press(editor, '~', kControl | kShift), true);
  EXPECT_EQ(events_->count("translate selection"), 1);
  EXPECT_EQ(events_->count("polishing"), 1);
  EXPECT_EQ(events_->count("voice optimization"), 1);

  // Without dictation its shortcut is an ordinary key; with it, the
  // composition is committed and recording starts, then stops.
  EXPECT_EQ(pressNamed(editor, "space", kOption), false);
  EXPECT_EQ(text(editor), " ");
  voice_->available = true;
  type(editor, "ni");
  EXPECT_EQ(pressNamed(editor, "space", kOption), true);
  EXPECT_TRUE(voice_->recording);
  EXPECT_EQ(editor.describe(), "text=\" ni\" caret=3 marked=none");
  EXPECT_EQ(pressNamed(editor, "space", kOption), true);
  EXPECT_FALSE(voice_->recording);
}

TEST_F(MivelaIMEControllerKeyTest, TextWithoutAKeyIsTakenOnlyWhereAKeyWouldBe) {
  auto& editor = connect("org.example.editor");
  const auto input = [&](const std::string& text) {
    return editor.call([&](InputMethodClient* client, TextInputDocument&) { return client->inputText(text); });
  };
  EXPECT_EQ(input("a"), true);
  EXPECT_EQ(input("A"), false);
  EXPECT_EQ(input(";"), false);
  // Other text while composing goes in after the settled composition.
  type(editor, "nihao");
  EXPECT_EQ(input("\xC3\xA9"), true);
  EXPECT_EQ(text(editor), "你好\xC3\xA9");
  EXPECT_TRUE(model_->currentInput().empty());
}

}  // namespace
}  // namespace mivela
