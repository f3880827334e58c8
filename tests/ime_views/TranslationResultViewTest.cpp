/*
 * Checks the card that shows a translation, a single word or a list of looked-up words, together
 * with its AI section, header buttons and word action bar. Tests build a state with the fixture's
 * helpers, whose callbacks write into the fixture's counters and lists, hand it to the view, click
 * widgets and compare what was recorded. Speech goes to a fake player that only takes notes, so a
 * test sets the playing flag itself. Much of the checking is about what survives a new state: an
 * armed delete button and a tapped word stay while the content is the same and go when it changes.
 */
#include "mivela/ime/views/TranslationResultView.h"

#include <QDir>
#include <QImage>
#include <QLabel>

#include "ViewsTestSupport.h"
#include "mivela/core/Localization.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/ime/views/TappableWords.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

// Records the calls; playing is whatever the test publishes.
class FakeAudioPlayer final : public AudioPlayerManager {
 public:
  // The three lists grow together, so the same index in each describes one call. The playing flag
  // is left alone, and a test that needs playback sets it.
  void play(const std::string& text, const std::optional<std::string>& languageTag, float rate) override {
    played.push_back(text);
    tags.push_back(languageTag);
    rates.push_back(rate);
  }
  void stop() override { ++stopped; }

  std::vector<std::string> played;
  std::vector<std::optional<std::string>> tags;
  std::vector<float> rates;
  int stopped = 0;
};

// Fields that are not parameters keep their defaults; the screenshot test fills in the
// pronunciation and examples itself.
LearningRecord record(std::int64_t enId, std::string word, std::string pos = "", std::string meaning = "") {
  return LearningRecord{.enId = enId, .englishWord = std::move(word), .pos = std::move(pos), .meaning = std::move(meaning)};
}

// Drops the row widgets and keeps the words in display order, so that a whole list can be compared
// at once.
std::vector<std::string> words(const std::vector<std::pair<std::string, QWidget*>>& rows) {
  std::vector<std::string> result;
  for (const auto& row : rows) result.push_back(row.first);
  return result;
}

// A failed assertion returns only from this helper, not from the calling test, which goes on and
// is reported as failed. The click lands in the middle of the widget.
void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
}

class TranslationResultViewTest : public test::PanelsFixture {
 protected:
  // The callbacks capture the fixture and record into its members. A test can set one to null
  // afterwards to see how the card looks without that action. With no original text given, the
  // state has none, which is different from an empty one.
  TranslationResultViewState translation(std::string translated, std::optional<std::string> original = std::nullopt) {
    return {.content = TranslationContent::translation(std::move(translated)),
            .aiState = AIExpressionState::none(),
            .fontSize = 16,
            .onSelect = [this](const std::string& text) { selected.push_back(text); },
            .onClose = [this] { ++closed; },
            .onDelete = [this] { ++deleted; },
            .onRequestAIExpression = [this] { ++requested; },
            .onWordAction = [this](WordAction action, const std::string& word) { actions.emplace_back(action, word); },
            .originalText = std::move(original)};
  }
  // Starts from an empty translation only to get the same callbacks and font size, then replaces
  // the content and the AI state.
  TranslationResultViewState withContent(TranslationContent content, AIExpressionState ai = AIExpressionState::none()) {
    auto state = translation("");
    state.content = std::move(content);
    state.aiState = std::move(ai);
    return state;
  }

  // The views receive this player's address. As a fixture member it outlives the views that the
  // test bodies create.
  FakeAudioPlayer player_;
  // This and the members below are filled by the callbacks that translation() sets up.
  std::vector<std::string> selected;
  std::vector<std::pair<WordAction, std::string>> actions;
  int closed = 0;
  int deleted = 0;
  int requested = 0;
};

// The content key puts the original text directly before the translated one and leaves the
// original out for a word. The shown words are lower-cased, which lets AI expressions be compared
// with them regardless of case; a plain translation has none. For a lookup, the text to speak is
// the query, not the words found.
TEST(TranslationResultViewValues, DerivedValuesFollowTheContent) {
  using View = TranslationResultView;
  const auto translated = TranslationContent::translation("Hello world");
  const auto word = TranslationContent::learningRecord(record(7, "Apple"));
  const auto lookup = TranslationContent::learningRecords("苹果", {record(1, "Apple"), record(2, "PEAR")});
  EXPECT_EQ(View::speechText(translated), "Hello world");
  EXPECT_EQ(View::speechText(word), "Apple");
  EXPECT_EQ(View::speechText(lookup), "苹果");
  EXPECT_EQ(View::contentKey(translated, "你好世界"), "你好世界Hello world");
  EXPECT_EQ(View::contentKey(translated, std::nullopt), "Hello world");
  EXPECT_EQ(View::contentKey(word, "ignored"), "Apple");
  EXPECT_EQ(View::shownWords(translated), std::set<std::string>{});
  EXPECT_EQ(View::shownWords(word), std::set<std::string>{"apple"});
  EXPECT_EQ(View::shownWords(lookup), (std::set<std::string>{"apple", "pear"}));
  EXPECT_EQ(record(42, "apple").uniqueKey(), "42-apple");
}

// Of words that differ only in case, the first one stays with its own spelling, and records with
// an empty word are dropped.
TEST_F(TranslationResultViewTest, ListsDropEmptyAndCaseInsensitiveRepeats) {
  TranslationResultView view(&player_);
  view.setState(withContent(TranslationContent::learningRecords(
      "苹果", {record(1, "Apple", "n.", "苹果"), record(2, "apple"), record(3, ""), record(4, "Pear")})));
  EXPECT_EQ(words(view.recordRows()), (std::vector<std::string>{"Apple", "Pear"}));
  // The row is named after the record that was kept, id 1, with the capital letter unchanged.
  EXPECT_EQ(view.recordRows()[0].second->objectName(), QStringLiteral("1-Apple"));
  EXPECT_TRUE(view.bodyTexts().contains(QStringLiteral("n. 苹果")));
  // Rows are counted after filtering, so index 1 is the fourth record, Pear.
  click(view.recordRows()[1].second);
  EXPECT_EQ(selected, std::vector<std::string>{"Pear"});

  // AI expressions: de-duplicated, and never a word already on the card.
  view.setState(withContent(TranslationContent::learningRecord(record(1, "Apple")),
                            AIExpressionState::ready({record(0, "apple"), record(0, "fruit"), record(0, "Fruit")})));
  // "apple" goes because the card already shows Apple, and "Fruit" goes because "fruit" came
  // first.
  EXPECT_EQ(words(view.expressionRows()), std::vector<std::string>{"fruit"});
  EXPECT_EQ(view.requestButton(), nullptr);
  click(view.expressionRows()[0].second);
  // The earlier click on Pear is still in the list, so only the last entry is compared.
  EXPECT_EQ(selected.back(), "fruit");
}

TEST_F(TranslationResultViewTest, TheAIStateDecidesTheRequestButtonAndTheSection) {
  TranslationResultView view(&player_);
  struct Case {
    const char* name;
    AIExpressionState ai;
    bool withRequest;
    bool requestButton;
    bool retryButton;
    std::string status;
    std::vector<std::string> expressions;
  };
  // The request button needs both the none state and a request callback; the retry button needs
  // the failed state and the callback. The failure text is shown either way. A ready state whose
  // expressions are all filtered out looks the same as an empty one.
  const Case cases[] = {
      {"none with a request", AIExpressionState::none(), true, true, false, "", {}},
      {"none without", AIExpressionState::none(), false, false, false, "", {}},
      {"loading", AIExpressionState::loading(), true, false, false, "Translation_AI_Generating", {}},
      {"failed with a request", AIExpressionState::failed(), true, false, true, "Translation_AI_Failed", {}},
      {"failed without", AIExpressionState::failed(), false, false, false, "Translation_AI_Failed", {}},
      {"ready and empty", AIExpressionState::ready({}), true, false, false, "", {}},
      {"ready with only shown words", AIExpressionState::ready({record(0, "PEAR")}), true, false, false, "", {}},
      {"ready", AIExpressionState::ready({record(0, "a pear"), record(0, "")}), true, false, false, "", {"a pear"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The card's own word is "pear", which is why the case offering only "PEAR" ends up with no
    // expressions.
    auto state = withContent(TranslationContent::learningRecord(record(1, "pear")), c.ai);
    if (!c.withRequest) state.onRequestAIExpression = nullptr;
    view.setState(state);
    EXPECT_EQ(view.requestButton() != nullptr, c.requestButton);
    EXPECT_EQ(view.retryButton() != nullptr, c.retryButton);
    // The table holds localization keys, which are resolved here so that the check doesn't depend
    // on the wording. An empty entry stands for no text and is not looked up.
    EXPECT_EQ(view.aiStatusText().toStdString(), c.status.empty() ? "" : localizedString(c.status));
    EXPECT_EQ(words(view.expressionRows()), c.expressions);
  }
  view.setState(withContent(TranslationContent::learningRecord(record(1, "pear")), AIExpressionState::none()));
  click(view.requestButton());
  view.setState(withContent(TranslationContent::learningRecord(record(1, "pear")), AIExpressionState::failed()));
  click(view.retryButton());
  // Both buttons lead to the same callback, one call each; nothing was clicked during the loop
  // above.
  EXPECT_EQ(requested, 2);
}

// The first tap arms the button and changes its symbol, the second deletes and returns it to the
// unarmed state. Being armed belongs to the content: a new AI state for the same word keeps it,
// another word clears it, so a second tap can't delete a word the first tap wasn't meant for.
TEST_F(TranslationResultViewTest, DeleteNeedsTwoTapsAndNewContentDisarmsIt) {
  TranslationResultView view(&player_);
  view.setState(withContent(TranslationContent::learningRecord(record(1, "Apple"))));
  EXPECT_EQ(view.headerSymbols(),
            (QStringList{"xmark.circle.fill", "trash", "speaker.wave.2.fill", "MenuIcon"}));
  click(view.deleteButton());
  EXPECT_TRUE(view.confirmingDelete());
  EXPECT_EQ(view.deleteSymbol(), QStringLiteral("trash.fill"));
  EXPECT_EQ(deleted, 0);
  click(view.deleteButton());
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(view.confirmingDelete());
  EXPECT_EQ(view.deleteSymbol(), QStringLiteral("trash"));

  // Armed, then the same content again (a new AI state): still armed.
  click(view.deleteButton());
  view.setState(withContent(TranslationContent::learningRecord(record(1, "Apple")), AIExpressionState::loading()));
  EXPECT_TRUE(view.confirmingDelete());
  // Another word: disarmed, and one tap only arms again.
  view.setState(withContent(TranslationContent::learningRecord(record(2, "Pear"))));
  EXPECT_FALSE(view.confirmingDelete());
  click(view.deleteButton());
  // The count is still 1 from the first pair of taps; this tap only armed the button for the new
  // word.
  EXPECT_EQ(deleted, 1);

  // Without onDelete the header has no delete button.
  auto state = withContent(TranslationContent::learningRecord(record(2, "Pear")));
  state.onDelete = nullptr;
  view.setState(state);
  EXPECT_EQ(view.deleteButton(), nullptr);
  EXPECT_EQ(view.headerSymbols(), (QStringList{"xmark.circle.fill", "speaker.wave.2.fill", "MenuIcon"}));
  click(view.closeButton());
  EXPECT_EQ(closed, 1);
}

TEST_F(TranslationResultViewTest, SpeakFollowsIsPlaying) {
  TranslationResultView view(&player_);
  view.setState(translation("Good morning", "早上好"));
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("speaker.wave.2.fill"));
  click(view.speakButton());
  // Only the translated text is spoken, not the Chinese original. The assertion also guards the
  // reads at index 0 below, since the player's lists grow together.
  ASSERT_EQ(player_.played, std::vector<std::string>{"Good morning"});
  EXPECT_EQ(player_.tags[0], std::nullopt);
  EXPECT_FLOAT_EQ(player_.rates[0], 0.5f);

  // The view follows the flag at once: the symbol is compared without running any events in
  // between.
  player_.isPlaying = true;
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("stop.circle.fill"));
  click(view.speakButton());
  EXPECT_EQ(player_.stopped, 1);
  // While playing, the same button stops the playback and starts no new one.
  EXPECT_EQ(player_.played.size(), 1u);
  player_.isPlaying = false;
  EXPECT_EQ(view.speakSymbol(), QStringLiteral("speaker.wave.2.fill"));

  // The silent player of a program without speech output never plays.
  SilentAudioPlayerManager silent;
  TranslationResultView quiet(&silent);
  quiet.setState(translation("Hi"));
  click(quiet.speakButton());
  EXPECT_FALSE(silent.isPlaying.get());
  EXPECT_EQ(quiet.speakSymbol(), QStringLiteral("speaker.wave.2.fill"));
}

TEST_F(TranslationResultViewTest, TappedWordShowsTheActionBarUntilTheContentChanges) {
  TranslationResultView view(&player_);
  view.setState(translation("Hello, world!", ""));
  // An empty source text has no heading: only the translated text is tappable.
  ASSERT_EQ(view.tappableTexts().size(), 1u);
  // Used only until the next state is set; after that the test asks the view for its texts again.
  TappableWords* text = view.tappableTexts()[0];
  // The state's font size of 16 is applied as a pixel size.
  EXPECT_EQ(text->piece(0)->font().pixelSize(), 16);
  EXPECT_EQ(view.wordActionBar(), nullptr);
  click(text->piece(0));
  // The comma after the word is not part of the tapped word.
  ASSERT_EQ(view.tappedWord(), std::optional<std::string>("Hello"));
  ASSERT_NE(view.wordActionBar(), nullptr);
  EXPECT_EQ(view.wordActionBar()->word(), "Hello");

  // The bar's actions: speak plays the word, even over a playback; the
  // others go to the controller with the word.
  player_.isPlaying = true;
  // Unlike the header's button, which would stop the playback here, this one starts the word.
  click(view.wordActionBar()->button(WordAction::speak));
  EXPECT_EQ(player_.played, std::vector<std::string>{"Hello"});
  click(view.wordActionBar()->button(WordAction::favorite));
  click(view.wordActionBar()->button(WordAction::eudic));
  // The speak click is absent because the view handles it with the player and doesn't report it as
  // a word action.
  EXPECT_EQ(actions, (std::vector<std::pair<WordAction, std::string>>{{WordAction::favorite, "Hello"},
                                                                      {WordAction::eudic, "Hello"}}));
  EXPECT_EQ(view.wordActionBar()->buttonSymbol(WordAction::favorite), QStringLiteral("checkmark.circle.fill"));

  // A new AI state keeps the word and the bar's marks.
  auto loading = translation("Hello, world!", "");
  loading.aiState = AIExpressionState::loading();
  view.setState(loading);
  EXPECT_EQ(view.tappedWord(), std::optional<std::string>("Hello"));
  ASSERT_NE(view.wordActionBar(), nullptr);
  EXPECT_EQ(view.wordActionBar()->buttonSymbol(WordAction::favorite), QStringLiteral("checkmark.circle.fill"));
  // A second word replaces the first and clears the marks.
  click(view.tappableTexts()[0]->piece(1));
  EXPECT_EQ(view.tappedWord(), std::optional<std::string>("world"));
  EXPECT_EQ(view.wordActionBar()->buttonSymbol(WordAction::favorite), QStringLiteral("heart"));

  // Other content hides it.
  view.setState(translation("Goodbye"));
  EXPECT_EQ(view.tappedWord(), std::nullopt);
  EXPECT_EQ(view.wordActionBar(), nullptr);

  // The return button inserts the translated text.
  click(view.returnButton());
  // This is the only entry, so none of the earlier taps on words inserted any text.
  EXPECT_EQ(selected, std::vector<std::string>{"Goodbye"});
}

TEST_F(TranslationResultViewTest, WordActionBarMarksFavouriteAndHistoryPerWord) {
  std::vector<WordAction> seen;
  WordActionBar bar("serendipitously-long-word-that-does-not-fit-anywhere",
                    [&](WordAction action) { seen.push_back(action); });
  // Gives the bar its minimum width plus 80 points, far less than the long word needs, so the
  // label has to shorten its text while the buttons stay whole.
  bar.resize(bar.minimumSizeHint().width() + 80, bar.sizeHint().height());
  bar.show();
  // Lets the layout run before label text and button sizes are read.
  QApplication::processEvents();
  // Cut at the end; the buttons keep their size.
  EXPECT_TRUE(bar.wordLabel()->text().endsWith(QChar(0x2026)))
      << bar.wordLabel()->text().toStdString() << " " << bar.wordLabel()->width();
  for (const auto& item : WordActionBar::items()) {
    EXPECT_EQ(bar.button(item.action)->size(), bar.button(item.action)->sizeHint());
  }
  // The favourite button is pressed twice: both presses are reported, and the second one doesn't
  // take the mark away.
  for (const WordAction action : {WordAction::speak, WordAction::eudic, WordAction::favorite, WordAction::favorite,
                                  WordAction::history}) {
    click(bar.button(action));
  }
  EXPECT_EQ(seen, (std::vector<WordAction>{WordAction::speak, WordAction::eudic, WordAction::favorite,
                                           WordAction::favorite, WordAction::history}));
  EXPECT_EQ(bar.buttonSymbol(WordAction::speak), QStringLiteral("speaker.wave.2.fill"));
  EXPECT_EQ(bar.buttonSymbol(WordAction::eudic), QStringLiteral("book"));
  EXPECT_EQ(bar.buttonSymbol(WordAction::favorite), QStringLiteral("checkmark.circle.fill"));
  EXPECT_EQ(bar.buttonSymbol(WordAction::history), QStringLiteral("checkmark.circle.fill"));
  bar.setWord(bar.word());
  // Only favourite and history leave a mark; speak and eudic don't. Setting the same word again
  // keeps the two marks, while a different word clears them.
  EXPECT_EQ(bar.done().size(), 2u);
  bar.setWord("other");
  EXPECT_TRUE(bar.done().empty());
  EXPECT_EQ(bar.buttonSymbol(WordAction::favorite), QStringLiteral("heart"));
}

// Renders one card of each kind of content in each language, checks glyphs and untranslated keys,
// and saves the picture for a person to look at.
TEST_F(TranslationResultViewTest, ScreenshotOfEachContentShowsItsGlyphs) {
  const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const std::string& language : test::kScreenshotLanguages) {
    SCOPED_TRACE(language);
    test::RealLocalization localization(language);
    LearningRecord apple = record(1, "apple", "n.", "苹果；苹果树");
    apple.ipa = "/ˈæp.əl/";
    apple.example = "An apple a day keeps the doctor away.";
    apple.exampleCn = "一天一苹果，医生远离我。";
    // Between them the cards cover an original with its translation, a full word record with ready
    // expressions, of which "Apple" is dropped as a repeat, and a lookup whose AI request failed.
    const std::pair<const char*, TranslationResultViewState> cards[] = {
        {"translation", translation("Good morning, how are you today?", "早上好，你今天怎么样？")},
        {"word", withContent(TranslationContent::learningRecord(apple),
                             AIExpressionState::ready({record(0, "a red fruit"), record(0, "Apple")}))},
        {"lookup", withContent(TranslationContent::learningRecords("苹果", {apple, record(2, "malus", "n.", "苹果属")}),
                               AIExpressionState::failed())},
    };
    for (const auto& [name, state] : cards) {
      SCOPED_TRACE(name);
      FloatingPanel panel(FloatingPanel::Options{.translucent = false});
      auto* view = new TranslationResultView(&player_);
      panel.setContent(view);
      panel.resize(TranslationResultView::kWidth, TranslationResultView::kHeight);
      view->setState(state);
      panel.show();
      QApplication::processEvents();
      // Each body text is matched to the label that shows the same string, so its glyphs are
      // checked in the font that label really uses.
      for (const QString& text : view->bodyTexts()) {
        for (const QObject* child : view->findChildren<QLabel*>()) {
          // The search returns only labels, so the cast down from QObject is valid.
          const auto* label = static_cast<const QLabel*>(child);
          if (label->text() == text) test::expectRealGlyphs(text, label->font());
        }
      }
      test::expectNoRawKeys(panel);
      const QImage shot = panel.grab().toImage();
      ASSERT_TRUE(shot.save(folder + QStringLiteral("/translation-card-%1-%2.png").arg(QString::fromLatin1(name)).arg(QString::fromStdString(language))));
      // The grabbed image is measured in device pixels, so the card's 540 by 320 points are
      // multiplied by the pixel ratio; at a ratio of 2 it would be 1080 by 640.
      EXPECT_EQ(shot.size(), QSize(540, 320) * shot.devicePixelRatio());
    }
  }
}

}  // namespace
}  // namespace mivela
