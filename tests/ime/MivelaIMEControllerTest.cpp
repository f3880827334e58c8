/*
 * Drives input controllers through test clients and checks what arrives in the clients' documents,
 * in the shared model and in the event log. The controllers share one context and one model, so
 * activation decides which client a composition goes to. Results pass through queues: a test
 * settles the queries, pumps the main queue and settles the client before it reads a document.
 * Delays and day limits follow the test clock, which the tests advance by hand. Two tests skip the
 * socket and hand a controller a client object of their own, whose calls can be checked at once.
 */
#include "mivela/ime/MivelaIMEController.h"

#include <gtest/gtest.h>

#include "ime/ControllerFixture.h"
#include "mivela/engine/Direction.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/ime/TranslationPanelRoute.h"
#include "mivela/platform/TextInputDocument.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using test::ControllerFixture;
using test::InputMethodTestClient;

// Gives the log entries added after a size noted earlier. The start is held to the log's present
// size, so a log that has become shorter gives an empty list and not an iterator past the end.
std::vector<std::string> since(const std::vector<std::string>& log, std::size_t from) {
  return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
}

class MivelaIMEControllerTest : public ControllerFixture {};

TEST_F(MivelaIMEControllerTest, EachClientGetsItsOwnControllerAndTheLatestActivatedOneReceivesTheComposition) {
  auto& editor = connect("org.example.editor");
  auto& notes = connect("org.example.notes");
  // Connecting is enough to make a controller; which of the two is current is settled by the
  // activations below.
  ASSERT_EQ(controllers_.size(), 2u);
  // Every initialiser starts the bootstrap and the relay; the bridge is made once.
  EXPECT_EQ(events_->count("bootstrap"), 2);
  EXPECT_EQ(events_->count("relay"), 2);
  EXPECT_EQ(events_->count("bridge"), 1);

  ASSERT_TRUE(editor.activate());
  EXPECT_EQ(context_->currentController().get(), &controller(0));
  // compose() works on the shared model and names no client. The text lands in the editor because
  // its controller was activated last.
  compose("ni");
  editor.settle();
  EXPECT_EQ(editor.describe(), "text=\"ni\" caret=2 marked=0/2");

  // Focus moves: the editor's composition is committed into the editor.
  ASSERT_TRUE(editor.deactivate());
  // The editor must be deactivated first: that commits "ni" where it was composed, before the
  // model serves the notes client.
  ASSERT_TRUE(notes.activate());
  EXPECT_EQ(context_->currentController().get(), &controller(1));
  compose("hao");
  notes.settle();
  EXPECT_EQ(editor.describe(), "text=\"ni\" caret=2 marked=none");
  EXPECT_EQ(notes.describe(), "text=\"hao\" caret=3 marked=0/3");
  model_->selectCandidate(0, std::nullopt);
  // The choice is followed through the query queue first and the client second; the document is
  // read only after both have caught up.
  settleQueries();
  notes.settle();
  EXPECT_EQ(notes.describe(), "text=\"好\" caret=1 marked=none");
  // The insertion names no replacement range, so the client puts the text in place of its marked
  // text: "ni" stands once, not twice.
  EXPECT_EQ(editor.history().back(), "insertText \"ni\" at none");
}

TEST_F(MivelaIMEControllerTest, ASettingsChangeReappliesTheSettingsAndKeepsTheComposition) {
  auto& editor = connect("org.example.editor");
  auto& notes = connect("org.example.notes");
  // The notes controller has a finished session behind it, so the test also covers a controller
  // that exists but is inactive while the settings change.
  ASSERT_TRUE(notes.activate());
  ASSERT_TRUE(notes.deactivate());
  ASSERT_TRUE(editor.activate());
  compose("ni");
  editor.settle();
  const auto notesBefore = notes.history();
  const auto editorBefore = editor.history();
  const auto logBefore = events_->log.size();

  // The value is flipped, not set to a constant, so that it is a real change whatever the default
  // is.
  settings_.isEmojiEnabled = !settings_.isEmojiEnabled.get();
  main_.pump();
  editor.settle();
  notes.settle();

  // Nothing was committed: the composition stays, its query ran again; the
  // notes client heard nothing and no session ended.
  EXPECT_EQ(model_->currentInput(), "ni");
  const auto editorAfter = editor.history();
  // Only the entries after the noted length are checked. The rerun query may mark the composition
  // again, so the history may grow, but not by an insertText.
  for (std::size_t i = editorBefore.size(); i < editorAfter.size(); ++i) {
    EXPECT_FALSE(editorAfter[i].starts_with("insertText")) << editorAfter[i];
  }
  EXPECT_EQ(notes.history(), notesBefore);
  EXPECT_TRUE(controller(0).isActive());
  EXPECT_FALSE(controller(1).isActive());
  EXPECT_EQ(context_->currentController().get(), &controller(0));
  const auto after = since(events_->log, logBefore);
  // Deactivation logs a "sync", so a count of zero shows that the change was not handled by ending
  // and restarting the session.
  EXPECT_EQ(std::count(after.begin(), after.end(), "sync"), 0);
}

TEST_F(MivelaIMEControllerTest, EveryControllerFollowsTheInputMode) {
  connect("org.example.editor");
  connect("org.example.notes");
  EXPECT_EQ(controller(0).currentInputMode(), InputMode::chinese);
  // Nothing is pumped between this assignment and the checks, so both controllers and the model
  // must have taken over the mode by the time it returns.
  settings_.currentMode = InputMode::chinesePreview;
  EXPECT_EQ(controller(0).currentInputMode(), InputMode::chinesePreview);
  EXPECT_EQ(controller(1).currentInputMode(), InputMode::chinesePreview);
  EXPECT_EQ(model_->inputMode(), InputMode::chinesePreview);
}

TEST_F(MivelaIMEControllerTest, TranslationResultsReachTheCurrentTranslationRouteOnTheMainQueue) {
  // Stands in for the translation panel and keeps what it is handed, so the test can tell a result
  // still waiting in the queue from a delivered one.
  struct Route final : TranslationPanelRoute {
    void translationResultArrived(const TranslationResult& result) override { results.push_back(result); }
    std::vector<TranslationResult> results;
  };
  InputMethodTestClient editor(main_, server_->socketPath(), "org.example.editor");
  ASSERT_TRUE(editor.activate());
  const auto route = std::make_shared<Route>();
  context_->currentController()->setRoutes({.translation = route});
  context_->beginAwaitingSelectionTranslation("你好");

  // The service reports the result here, but the route sees it only when the main queue runs.
  // Until that pump the list is empty and the wait is still on, which the next two checks hold
  // fast.
  model_->translationService()->onTranslationResultUpdate(TranslationResult{"你好", "hello"});
  EXPECT_TRUE(route->results.empty());
  EXPECT_TRUE(context_->isAwaitingSelectionTranslation());
  main_.pump();
  ASSERT_EQ(route->results.size(), 1u);
  EXPECT_EQ(route->results[0].translatedText, "hello");
  EXPECT_FALSE(context_->isAwaitingSelectionTranslation());
}

// While a selection translation is awaited, a deactivation is ignored as a whole: no commit, no
// hidden panel, no sync, and the controller stays active. Each case ends the wait in another way
// and then deactivates again, which must now take its usual course.
TEST_F(MivelaIMEControllerTest, DeactivatingWhileASelectionTranslationIsAwaitedChangesNothingUntilTheWaitEnds) {
  struct Case {
    const char* name;
    std::function<void()> endWait;
  };
  // An empty translation and one equal to its source count as an end of the wait, just as a
  // failure does. The last case moves the clock without pumping, so the expiry task has not run
  // and the deadline itself must be compared with the clock.
  const std::vector<Case> cases = {
      {"the engine failed",
       [this] {
         center_.post(std::string(SharedUserDefaults::kTranslationEngineFailed), {},
                        {{"reason", std::string("api_network")}});
         main_.pump();
       }},
      {"the translation came back empty",
       [this] {
         model_->translationService()->onTranslationResultUpdate(TranslationResult{"hello", ""});
         main_.pump();
       }},
      {"the translation came back equal to its source",
       [this] {
         model_->translationService()->onTranslationResultUpdate(TranslationResult{"hello", "hello"});
         main_.pump();
       }},
      {"fifteen seconds passed",
       [this] {
         clock_->advance(IMEControllerContext::kSelectionTranslationTimeout);
         main_.pump();
       }},
      {"fifteen seconds passed before the expiry had its turn",
       [this] { clock_->advance(IMEControllerContext::kSelectionTranslationTimeout); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own client, which goes at the end of the loop body, so no text or history
    // is carried into the next case.
    InputMethodTestClient editor(main_, server_->socketPath(), "org.example.editor");
    ASSERT_TRUE(editor.activate());
    auto& current = *context_->currentController();
    compose("ni");
    editor.settle();
    context_->beginAwaitingSelectionTranslation("hello");
    const auto historyBefore = editor.history();
    const auto logBefore = events_->log.size();

    ASSERT_TRUE(editor.deactivate());
    // One second is well inside the fifteen-second limit. Pumping after it gives delayed work,
    // such as hiding the panel, a chance to show up in the log if the deactivation had started
    // any.
    clock_->advance(1s);
    main_.pump();
    editor.settle();
    EXPECT_EQ(editor.history(), historyBefore);
    EXPECT_EQ(editor.describe(), "text=\"ni\" caret=2 marked=0/2");
    EXPECT_EQ(model_->currentInput(), "ni");
    EXPECT_TRUE(current.isActive()) << "the base class must not hear of it";
    EXPECT_TRUE(since(events_->log, logBefore).empty()) << "no panel hidden, no sync";

    c.endWait();
    EXPECT_FALSE(context_->isAwaitingSelectionTranslation());
    // The deactivation that was ignored is not made up for when the wait ends. The controller is
    // still active here, and this second call is what commits "ni" and ends the session.
    ASSERT_TRUE(editor.deactivate());
    EXPECT_FALSE(current.isActive());
    EXPECT_EQ(editor.describe(), "text=\"ni\" caret=2 marked=none");
    EXPECT_TRUE(model_->currentInput().empty());
  }
}

TEST_F(MivelaIMEControllerTest, CommittingTheCompositionInsertsItUnlessItsLettersWereTypedLive) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(editor.activate());

  // Live English: each letter stands in the client as typed.
  for (const char letter : std::string("hel")) {
    // The count goes up before the letter is appended, so it already covers that letter when the
    // model takes it in. After "hel" the count and the input length are both 3.
    model_->setLiveInsertedCount(model_->liveInsertedCount() + 1);
    model_->appendInput(std::string(1, letter));
    // The letter is typed straight into the document, past the input method, so the client's
    // history stays empty and a later entry can only come from the commit.
    editor.call([letter](InputMethodClient*, TextInputDocument& document) {
      document.typeText(std::string(1, letter));
      return 0;
    });
  }
  settleQueries();
  editor.settle();
  ASSERT_TRUE(editor.commitComposition());
  // The three letters already stand in the client; inserting them at the commit would give
  // "helhel". The commit therefore only empties the model and sets the live count back to 0.
  EXPECT_TRUE(editor.history().empty()) << "nothing inserted, nothing marked";
  EXPECT_EQ(editor.describe(), "text=\"hel\" caret=3 marked=none");
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_EQ(model_->liveInsertedCount(), 0);

  compose("ni");
  editor.settle();
  ASSERT_TRUE(editor.commitComposition());
  // The count of live letters was reset, so "ni" is inserted as usual after "hel": 3 + 2 = 5.
  EXPECT_EQ(editor.describe(), "text=\"helni\" caret=5 marked=none");
  // Nothing composed: nothing to commit.
  const auto before = editor.history();
  ASSERT_TRUE(editor.commitComposition());
  EXPECT_EQ(editor.history(), before);
}

TEST_F(MivelaIMEControllerTest, ActivationResetsTheCompositionAndEnglishAndBindsTheModelToTheNewController) {
  auto& editor = connect("org.example.editor");
  auto& notes = connect("org.example.notes");
  ASSERT_TRUE(editor.activate());
  model_->setForcedEnglish(true);
  compose("ni");
  // The editor is not deactivated first, so the clearing of the composition and of forced English
  // seen below comes from the activation alone.
  ASSERT_TRUE(notes.activate());
  EXPECT_TRUE(model_->currentInput().empty());
  EXPECT_FALSE(model_->isForcedEnglish());
  EXPECT_FALSE(controller(1).isShiftToggledEnglish());

  // The model's output callback is called directly. It must lead to the controller activated last,
  // so the character appears in the notes client.
  model_->onTextOutput("好");
  notes.settle();
  EXPECT_EQ(notes.describe(), "text=\"好\" caret=1 marked=none");

  // A controller that has gone leaves callbacks that do nothing.
  clients_.pop_back();
  // Something may still hold the controller after its client is gone, so the queue is pumped until
  // the weak pointer expires. The callbacks below are then called with no controller behind them.
  EXPECT_TRUE(main_.pumpUntil([&] { return controllers_[1].expired(); }));
  const auto editorBefore = editor.history();
  model_->onTextOutput("x");
  // With the controller gone the model still has its callback, which answers nullopt, the same as
  // when there is no text to read.
  EXPECT_EQ(model_->onRequestTextBeforeCursor(), std::nullopt);
  editor.settle();
  EXPECT_EQ(editor.history(), editorBefore);
  // Its panels were ordered out after it went.
  EXPECT_EQ(events_->count("panel 2 orderOut"), 1);
}

TEST_F(MivelaIMEControllerTest, DeactivationHidesTheCandidatePanelAfterAShortDelayAndStartsASync) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(editor.activate());
  compose("ni");
  // The number at the end is the count of candidates: "ni" has two here, 你 and 尼.
  EXPECT_EQ(events_->log.back(), "panel 1 show 2");
  ASSERT_TRUE(editor.deactivate());
  // The sync is logged at once, while the hide waits for its delay. The panel therefore goes only
  // after the clock has advanced and the main queue has run.
  EXPECT_EQ(events_->log.back(), "sync");
  EXPECT_EQ(events_->count("panel 1 hide"), 0);
  clock_->advance(MivelaIMEController::kCandidatePanelHideDelay);
  main_.pump();
  EXPECT_EQ(events_->count("panel 1 hide"), 1);
}

// A client whose desktop draws the candidate pages at the caret (IBus's
// lookup table on Wayland), over a plain document.
class PageDrawingClient final : public TextInputClient {
 public:
  // Text calls go to a real document, so the controller reads back proper ranges and caret
  // rectangles. The candidate pages and annotations are merely recorded.
  void insertText(const std::string& text, TextRange range) override { document.insertText(text, range); }
  void setMarkedText(const MarkedText& text, TextRange selection, TextRange replacement) override {
    document.setMarkedText(text, selection, replacement);
  }
  TextRange selectedRange() override { return document.selectedRange(); }
  TextRange markedRange() override { return document.markedRange(); }
  std::int64_t length() override { return document.length(); }
  std::optional<std::string> attributedSubstring(TextRange range) override {
    return document.attributedSubstring(range);
  }
  std::optional<TextRect> lineHeightRectangle(std::int64_t index) override {
    return document.lineHeightRectangle(index);
  }
  std::optional<std::string> bundleIdentifier() override { return "org.example.wayland"; }
  void showCandidatePage(const std::vector<std::string>& texts, std::int64_t, const CandidatePagePosition&) override {
    pages.push_back(texts);
  }
  // This answer sets the client apart: with true, the controller sends it the pages and keeps its
  // own panel hidden.
  bool drawsCandidatePages() const override { return true; }
  void showCandidateAnnotation(const std::string& text) override { annotations.push_back(text); }

  TextInputDocument document;
  std::vector<std::vector<std::string>> pages;
  std::vector<std::string> annotations;
};

TEST_F(MivelaIMEControllerTest, AClientThatDrawsThePagesKeepsTheInputMethodsOwnPanelHidden) {
  const auto client = std::make_shared<PageDrawingClient>();
  // The controller is made in this process and calls the client object directly, so there is no
  // connection to settle before the recorded pages are read.
  const auto controller = MivelaIMEController::create(context_, client);
  controller->activateServer(client);
  compose("ni");
  ASSERT_FALSE(client->pages.empty());
  EXPECT_EQ(client->pages.back(), (std::vector<std::string>{"你", "尼"}));
  // The hide as last entry is not proof enough, since a show could have come before it; the count
  // rules that out.
  EXPECT_EQ(events_->count("panel 1 show 2"), 0);
  EXPECT_EQ(events_->log.back(), "panel 1 hide");
}

// What the own panel's translation row would show goes with the page the
// desktop draws: the highlighted candidate's translation.
TEST_F(MivelaIMEControllerTest, AClientThatDrawsThePagesIsGivenTheHighlightedCandidatesTranslation) {
  const auto client = std::make_shared<PageDrawingClient>();
  const auto controller = MivelaIMEController::create(context_, client);
  controller->activateServer(client);
  // "(none)" tells a client that was given no annotation from one that was given an empty text,
  // which is what a candidate without a translation sends.
  const auto last = [&] { return client->annotations.empty() ? std::string("(none)") : client->annotations.back(); };
  compose("ni");
  EXPECT_EQ(last(), "") << "the single-layer bar shows no translations";

  settings_.currentMode = InputMode::chinesePreview;
  main_.pump();
  // The translation is in the cache before the page is composed, and only for the second
  // candidate. Any text shown for the first would belong to the wrong one.
  model_->translationService()->cache().store("尼", {"nun", "Buddhist nun"});
  compose("ni");
  ASSERT_EQ(client->pages.back(), (std::vector<std::string>{"你", "尼"}));
  EXPECT_EQ(last(), "") << "你 has no translation";
  // One step to the right moves the highlight from 你 to 尼. Of the two stored texts the annotation
  // carries the first.
  controller->moveHighlight(Direction::right);
  EXPECT_EQ(last(), "nun");
}

TEST_F(MivelaIMEControllerTest, TheTextBeforeTheCaretIsReadForTheComposition) {
  struct Case {
    const char* name;
    TextInputDocumentOptions options;
    std::int64_t caret;
    std::optional<std::string> expected;
  };
  // At most three units are read: with the caret at 4 in 你好世界 that is 1 to 4, with the caret at 2
  // it is 0 to 2. No caret, or nothing before it, gives nullopt, while a client that has a caret
  // but withholds its text gives an empty string.
  const std::vector<Case> cases = {
      {"three units before the caret", {}, 4, "好世界"},
      {"fewer at the start", {}, 2, "你好"},
      {"nothing at the start", {}, 0, std::nullopt},
      {"a client without a caret", {.bundleIdentifier = "x", .reportsCaret = false}, 4, std::nullopt},
      {"a client without text", {.bundleIdentifier = "x", .reportsCaret = true, .providesText = false}, 4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InputMethodTestClient client(main_, server_->socketPath(), "org.example.editor", c.options);
    // Text and caret are put in place before the activation, so the controller finds them as a
    // user would have left them.
    client.call([&](InputMethodClient*, TextInputDocument& document) {
      document.typeText("你好世界");
      document.setSelection({c.caret, 0});
      return 0;
    });
    ASSERT_TRUE(client.activate());
    EXPECT_EQ(model_->onRequestTextBeforeCursor(), c.expected);
  }
}

TEST_F(MivelaIMEControllerTest, MarkedTextIsUnderlinedInUtf16RangesAndClearedByAnEmptyUpdate) {
  auto& editor = connect("org.example.editor");
  ASSERT_TRUE(editor.activate());
  auto& current = controller(0);
  // The emoji takes two units, so the text is 2 + 2 + 1 + 3 = 8 long. "ni" is at {2, 2} and "hao"
  // at {5, 3}; the range {7, 10} runs past the end and is cut to {7, 1}.
  current.updateMarkedText("😀ni hao", MarkedTextRange{2, 2}, {{5, 3}, {7, 10}});
  EXPECT_TRUE(current.hasMarkedText());
  using Underline = MarkedTextAttribute::Underline;
  using Color = MarkedTextAttribute::Color;
  // The client pumps its connection inside the call, so the update has time to arrive before the
  // attributes are read.
  const auto attributes = editor.call(
      [](InputMethodClient* client, TextInputDocument& document) {
        client->pump(20ms);
        return document.markedAttributes();
      });
  EXPECT_EQ(attributes, (std::vector<MarkedTextAttribute>{{{0, 8}, Underline::single, Color::none},
                                                          {{2, 2}, Underline::thick, Color::none},
                                                          {{5, 3}, Underline::none, Color::red},
                                                          {{7, 1}, Underline::none, Color::red}}));
  EXPECT_EQ(editor.describe(), "text=\"😀ni hao\" caret=8 marked=0/8");

  // An empty text clears the marking instead of marking an empty range, so the client reports no
  // marked range afterwards.
  current.updateMarkedText("", std::nullopt, {});
  editor.settle();
  EXPECT_FALSE(current.hasMarkedText());
  EXPECT_EQ(editor.describe(), "text=\"\" caret=0 marked=none");
}

TEST_F(MivelaIMEControllerTest, TheEngineTipShowsOnTheCurrentControllerOnceADayUnlessSuppressed) {
  connect("org.example.editor");
  auto& notes = connect("org.example.notes");
  ASSERT_TRUE(notes.activate());
  // The notification is handled on the main queue, so the post is followed by a pump; the tip
  // count may be read as soon as this returns.
  auto fail = [&](std::map<std::string, std::any> info) {
    center_.post(std::string(SharedUserDefaults::kTranslationEngineFailed), {}, std::move(info));
    main_.pump();
  };

  fail({{"reason", std::string("api_auth")}});
  ASSERT_EQ(tips_->tips.size(), 1u) << "one tip, though two controllers exist";
  EXPECT_EQ(tips_->tips[0].title, "<Engine_Tip_Title>");
  EXPECT_EQ(tips_->tips[0].message, "<Engine_Tip_api_auth>");
  EXPECT_EQ(tips_->tips[0].button, "<OK>");
  EXPECT_EQ(tips_->tips[0].suppression, "<Engine_Tip_Do_Not_Show_Again>");

  // Three failures that add no tip: the same reason on the same day, no reason at all, and a
  // reason that is a number and not a string. The last must be passed over without a failed cast.
  fail({{"reason", std::string("api_auth")}});
  fail({});
  fail({{"reason", 42}});
  EXPECT_EQ(tips_->tips.size(), 1u) << "once a day, and only with a reason text";

  // The tip waits for the user while typing goes on; ticking the box dismisses the reason.
  tips_->tips[0].completion(true);
  // A full day lifts the daily limit, so the silence on "api_auth" that follows comes from the
  // ticked box alone. The dismissal holds for that reason only: "api_network" brings up the second
  // tip.
  clock_->advance(std::chrono::hours(24));
  fail({{"reason", std::string("api_auth")}});
  fail({{"reason", std::string("api_network")}});
  ASSERT_EQ(tips_->tips.size(), 2u);
  EXPECT_EQ(tips_->tips[1].message, "<Engine_Tip_api_network>");
  // Closed without the tick, the reason is held back just by the daily limit, and the same failure
  // a day later gives the third tip.
  tips_->tips[1].completion(false);
  clock_->advance(std::chrono::hours(24));
  fail({{"reason", std::string("api_network")}});
  EXPECT_EQ(tips_->tips.size(), 3u);
}

TEST_F(MivelaIMEControllerTest, TheMenuOffersSettingsAndQuitSeparated) {
  auto& editor = connect("org.example.editor");
  const auto menu = editor.call([](InputMethodClient* client, TextInputDocument&) { return client->menu(); });
  ASSERT_TRUE(menu.has_value());
  ASSERT_EQ(menu->size(), 3u);
  EXPECT_EQ((*menu)[0].title, "<Settings_Menu_Item>");
  EXPECT_EQ((*menu)[0].action, "openSettingsFromMenu:");
  EXPECT_TRUE((*menu)[1].isSeparator);
  EXPECT_EQ((*menu)[2].title, "<Quit_Service_Menu_Item>");
  EXPECT_EQ((*menu)[2].action, "quitService");

  // Sends the action string the menu item carries, as a client does when the user picks it, and
  // returns whether the choice was accepted.
  auto choose = [&](const std::string& action) {
    return editor.call([&](InputMethodClient* client, TextInputDocument&) { return client->chooseMenuItem(action); });
  };
  const auto logBefore = events_->log.size();
  EXPECT_EQ(choose("openSettingsFromMenu:"), true);
  EXPECT_EQ(choose("quitService"), true);
  // The whole list is compared, so the order counts as well: "register" has to come before "exit".
  // In the test both are entries in the log and the process goes on.
  EXPECT_EQ(since(events_->log, logBefore),
            (std::vector<std::string>{"open mivelakeyboard://settings", "register", "exit"}));
}

// "Settings…" that cannot open says why, in the client and in the log.
TEST_F(MivelaIMEControllerTest, SettingsThatCannotOpenTellTheClientWhy) {
  struct Case {
    bool handlerRegistered;
    Workspace::OpenResult opened;
    std::vector<std::string> notices;
  };
  // In the second case opening would report success, yet the notice appears: the missing handler
  // decides before the result of opening does.
  const std::vector<Case> cases = {
      {true, Workspace::OpenResult::opened, {}},
      // Nothing registered for the settings addresses: start the host once.
      {false, Workspace::OpenResult::opened, {"<Settings_Open_No_Handler>"}},
      {true, Workspace::OpenResult::openerMissing, {"<Workspace_Open_No_Opener>"}},
      {true, Workspace::OpenResult::failed, {"<Workspace_Open_Failed>"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notices.empty() ? "opened" : c.notices.front());
    // The handler set and the open result are what the test's workspace answers with, so both are
    // set before the menu item is chosen.
    events_->handledSchemes = c.handlerRegistered ? std::set<std::string>{"mivelakeyboard"} : std::set<std::string>{};
    events_->openResult = c.opened;
    auto& editor = connect("org.example.editor");
    const auto performed = editor.call(
        [](InputMethodClient* client, TextInputDocument&) { return client->chooseMenuItem("openSettingsFromMenu:"); });
    // Choosing the item succeeds even where the settings cannot open. The reply says only that the
    // action was taken up; the reason for a failure comes as a notice.
    EXPECT_EQ(performed, true);
    // The item runs after the reply; its notice follows.
    editor.settle();
    const auto notices =
        editor.call([](InputMethodClient*, TextInputDocument& document) { return document.notices(); });
    EXPECT_EQ(notices, c.notices);
  }
}

TEST_F(MivelaIMEControllerTest, SettingsAddressesOnlyCarryPlainTabNames) {
  struct Case {
    std::optional<std::string> tab;
    std::optional<std::string> address;
  };
  // No tab gives the plain address, while an empty tab name is refused. Letters, digits, "_" and
  // "-" pass; a space, "&", "=" or a non-ASCII character refuses the whole name, so a tab name
  // cannot add a parameter of its own to the address.
  const std::vector<Case> cases = {
      {std::nullopt, "mivelakeyboard://settings"},
      {"translation", "mivelakeyboard://settings?tab=translation"},
      {"ai_models-2", "mivelakeyboard://settings?tab=ai_models-2"},
      {"", std::nullopt},
      {"a b", std::nullopt},
      {"general&tab=evil", std::nullopt},
      {"设置", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tab.value_or("<none>"));
    EXPECT_EQ(MivelaIMEController::settingsAddress(c.tab), c.address);
  }
  connect("org.example.editor");
  // A refused name does not fall back to the plain settings page: nothing is opened.
  controller(0).openSettings("a b");
  EXPECT_EQ(events_->count("open mivelakeyboard://settings"), 0);
}

}  // namespace
}  // namespace mivela
