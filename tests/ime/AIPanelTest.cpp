// The controller's AI panel through the whole key path, with real panels
// offscreen and a chat provider on loopback: the shortcuts' states, the
// grammar check after commits with each of its gates, and a chosen proposal
// replacing exactly the text it was made for.

#include "mivela/ime/AIPanel.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "ime/PanelKeyPathFixture.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ime/views/AICompletionResultView.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/platform/HttpClient.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Drives a real controller and AI panel from a test client, with a loopback HTTP server as the
// chat provider. connectWithPanel() comes first in a test, since it makes panel_ and routes it
// into the controller. The server replies with whatever answer() last set, while hold() and
// release() keep a request in flight long enough to look at the panel. The test's side advances as
// main_ is pumped, so the helpers pump or settle before results are checked.
class AIPanelTest : public test::PanelKeyPathFixture {
 protected:
  AIPanelTest() {
    startApplication();
    IMEControllerServices services = context_->services();
    useRealPanels(std::move(services));

    server_http_.server().Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      // Counted before the wait, so a request being held already shows in hits().
      ++hits_;
      // The second message of the chat request is the one with the user's text.
      lastUserText_ = json::parse(request.body)["messages"][1]["content"].get<std::string>();
      // Waiting gives up the mutex, so the test can still call hits(), answer() and release().
      // Status and reply are read afterwards, so an answer set during the hold is the one sent.
      held_.wait(lock, [this] { return !holding_; });
      response.status = status_;
      response.set_content(reply_, "application/json");
    });
    server_http_.start();
    config_.endpoint = server_http_.url("/v1/chat");
  }
  ~AIPanelTest() override {
    // A handler still held would otherwise stay blocked during teardown. Clients are closed here,
    // while the members that the panel's callbacks use still exist.
    release();
    closeClients();
  }

  // A client whose controller has the AI panel as the program makes it.
  test::InputMethodTestClient& connectWithPanel(const std::string& bundle = "org.example.editor") {
    auto& client = connect(bundle);
    // The controller owns the panel through its routes, so the panel gets only a weak pointer back
    // and no ownership cycle forms.
    std::weak_ptr<MivelaIMEController> weak = context_->currentController();
    // The callbacks read the fixture's fields at each call, so a test can change config_,
    // pasteboard_ or a setting after connecting.
    panel_ = std::make_shared<AIPanel>(
        weak, AIPanelServices{
                  .api = &api_,
                  .loadConfig = [this] { return config_; },
                  .useLocalModelForAI = [this] { return defaults_->boolForKey(CustomAPIManager::kUseLocalModelKey); },
                  .isAutoGrammarEnabled = [this] { return settings_.isAutoGrammarEnabled.get(); },
                  .pasteboardText = [this] { return pasteboard_; },
                  .printLine = [this](const std::string& line) { printed_.push_back(line); },
                  .panelRegistry = &panelRegistry_,
              });
    // The routes are set as a whole, so the translation and voice routes are passed again beside
    // the new panel.
    controller().setRoutes({.translation = translation_, .ai = panel_, .voice = voice_});
    return client;
  }

  // The provider's next replies: the chat reply's content as JSON text.
  void answer(const json& content, int status = 200) {
    std::lock_guard lock(mutex_);
    status_ = status;
    // The content is JSON text inside a JSON string, hence the inner dump(). With any status but
    // 200 the content argument is ignored and a fixed error body is sent.
    reply_ = status == 200 ? json{{"choices", json::array({{{"message", {{"content", content.dump()}}}}})}}.dump()
                           : std::string(R"({"error":"down"})");
  }
  void hold() {
    std::lock_guard lock(mutex_);
    holding_ = true;
  }
  void release() {
    {
      // The inner scope frees the mutex before the notification, so a woken handler can take it at
      // once.
      std::lock_guard lock(mutex_);
      holding_ = false;
    }
    held_.notify_all();
  }
  int hits() {
    std::lock_guard lock(mutex_);
    return hits_;
  }

  // Commits text at the caret as a chosen candidate would, and lets the
  // grammar check that follows run to its end.
  void commit(test::InputMethodTestClient& client, const std::string& text) {
    controller().commitText(text);
    // The check has to start before its end can be awaited, because hasGrammarTask() is false
    // before it begins as well as after it finishes.
    settle(client);
    main_.pumpUntil([this] { return !panel_->hasGrammarTask(); }, 10s);
    settle(client);
  }
  void waitForContent(AICompletionResultView::Shown shown) {
    // The view is tested first because the panel may have none before it is first shown.
    EXPECT_TRUE(main_.pumpUntil([&] { return panel_->view() && panel_->view()->shown() == shown; }, 10s));
  }
  bool panelVisible() { return panel_->isPanelVisible(); }
  void choose(test::InputMethodTestClient& client, std::size_t row) {
    // A failed ASSERT in a helper leaves only the helper; the calling test goes on.
    ASSERT_NE(panel_->view(), nullptr);
    ASSERT_LT(row, panel_->view()->choiceRows().size());
    QWidget* widget = panel_->view()->choiceRows()[row];
    // Clicks three pixels from the right edge, so the row must react across its width and not just
    // on its text.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() - 3, widget->height() / 2));
    settle(client);
  }
  void select(test::InputMethodTestClient& client, TextRange range) {
    client.call([range](InputMethodClient*, TextInputDocument& document) {
      document.setSelection(range);
      return 0;
    });
  }


  test::LoopbackServer server_http_;
  // The handler holds this mutex when it touches the fields from here to lastUserText_, which it
  // shares with the test's thread.
  std::mutex mutex_;
  std::condition_variable held_;
  bool holding_ = false;
  int hits_ = 0;
  int status_ = 200;
  std::string reply_;
  std::string lastUserText_;

  HttpClient http_{main_};
  std::shared_ptr<LocalLLMManager> local_ =
      LocalLLMManager::create({.sharedDefaults = defaults_, .modelDirectory = dir_ / "LLMModels", .mainQueue = &main_});
  // Any provider lookup answers custom, which sends requests to the endpoint in config_.
  CustomAPIManager api_{{.http = &http_,
                         .mainQueue = &main_,
                         .sharedDefaults = defaults_,
                         .localModel = local_,
                         .providerOf = [](std::string_view) { return AIProvider::custom; },
                         .voicePrompt = [] { return std::string("Clean up."); }}};
  // The endpoint stays empty until the constructor has started the server and can ask for its
  // address.
  AICustomConfig config_{.endpoint = {},
                         .apiKey = "test-key",
                         .model = "m1",
                         .systemPrompt = "Polish.",
                         .outputCount = 3};
  // No value stands for a clipboard without text.
  std::optional<std::string> pasteboard_;
  std::vector<std::string> printed_;
  std::shared_ptr<AIPanel> panel_;
};

// Here the panel comes from the factory in the services, not from connectWithPanel(). The cast
// proves that the route the controller holds is a real AIPanel.
TEST_F(AIPanelTest, TheProgramsContextGivesEachControllerItsAIPanel) {
  IMEControllerServices services = context_->services();
  services.makeAIPanel = [this](std::weak_ptr<MivelaIMEController> controller) -> std::shared_ptr<AIPanelRoute> {
    return std::make_shared<AIPanel>(std::move(controller),
                                     AIPanelServices{.api = &api_,
                                                     .loadConfig = [this] { return config_; },
                                                     .panelRegistry = &panelRegistry_});
  };
  auto context = std::make_shared<IMEControllerContext>(std::move(services));
  auto controller = MivelaIMEController::create(context, nullptr);
  EXPECT_NE(dynamic_cast<AIPanel*>(controller->routes().ai.get()), nullptr);
}

TEST_F(AIPanelTest, GrammarProposalReplacesExactlyTheSentenceAndIsRememberedWithoutASecondRequest) {
  auto& editor = connectWithPanel();
  answer({{"corrected", "He goes to school every day."}});
  prefill(editor, "I like it. He go to school every day");
  commit(editor, ". ");
  ASSERT_TRUE(panelVisible());
  EXPECT_EQ(hits(), 1);
  // The request carries only the last sentence: the one before it and the trailing space are left
  // out.
  EXPECT_EQ(lastUserText_, "He go to school every day.");
  EXPECT_TRUE(controller().isShowingGrammar());
  ASSERT_EQ(panel_->view()->choiceRows().size(), 1u);
  // "[Grammar]" lines carry lengths, never the sentence.
  ASSERT_FALSE(printed_.empty());
  for (const auto& line : printed_) EXPECT_EQ(line.find("school"), std::string::npos) << line;

  // More text that leaves the sentence alone shows the same proposal again.
  panel_->orderOut();
  // The panel was hidden just before, so finding it visible proves that it was shown anew, and the
  // unchanged hit count that the proposal was remembered.
  commit(editor, " ");
  EXPECT_TRUE(panelVisible());
  EXPECT_EQ(hits(), 1);
  EXPECT_EQ(panel_->boundRange(), (TextRange{11, 26}));

  choose(editor, 0);
  // Both spaces typed after the sentence survive, because only the bound range is replaced.
  EXPECT_EQ(text(editor), "I like it. He goes to school every day.  ");
  EXPECT_FALSE(panelVisible());
  EXPECT_FALSE(controller().isShowingGrammar());
  ASSERT_FALSE(learning_->recorded.empty());
  EXPECT_EQ(learning_->recorded.back().text, "He goes to school every day.");
  // Remembering the corrected text as checked is what keeps the next commit from sending a request
  // for it.
  EXPECT_EQ(panel_->lastGrammarCheckedText(), "He goes to school every day.");

  // The corrected sentence proposes nothing and asks nothing.
  commit(editor, " ");
  EXPECT_FALSE(panelVisible());
  EXPECT_EQ(hits(), 1);
}

TEST_F(AIPanelTest, GrammarCheckAsksNothingForSentencesOutsideItsGates) {
  auto& editor = connectWithPanel();
  answer({{"corrected", "changed"}});
  // With the committed "." the sentence is 401 characters long.
  const std::string long401 = "The cat " + std::string(388, 'a') + " sat";
  // 8 characters before the run of 388 and 4 after it make 400, and the full stop adds one.
  ASSERT_EQ(long401.size() + 1, 401u);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"one word", "\nHello"},
      {"a Chinese character", "\nI like 你 very much"},
      {"401 characters", "\n" + long401},
      {"French", "\nNous avons mange dans un petit restaurant avec nos amis hier soir"},
  };
  for (const auto& [name, sentence] : cases) {
    SCOPED_TRACE(name);
    prefill(editor, sentence);
    // commit() is avoided here: it waits for a running check to end, so hasGrammarTask() would be
    // false afterwards even if one had started.
    controller().commitText(".");
    settle(editor);
    EXPECT_FALSE(panel_->hasGrammarTask());
  }
  // The control case: this sentence passes the text checks, so below it can only be the selection
  // or the switch that stops it.
  EXPECT_TRUE(AIPanel::isCheckableSentence("He go to school every day."));

  // A selection at commit time: no check at all.
  prefill(editor, "\nHe go to school every day");
  select(editor, {3, 4});
  panel_->runGrammarCheck();
  EXPECT_FALSE(panel_->hasGrammarTask());

  // Switched off: nothing either.
  settings_.isAutoGrammarEnabled.set(false);
  // A zero-length range is a bare caret, which rules out the selection as the reason for no check.
  select(editor, {static_cast<std::int64_t>(text(editor).size()), 0});
  panel_->runGrammarCheck();
  EXPECT_FALSE(panel_->hasGrammarTask());
  // The condition never holds, so this pumps for the full 200 ms and gives a stray request time to
  // reach the server.
  main_.pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(hits(), 0);
  EXPECT_FALSE(panelVisible());
}

TEST_F(AIPanelTest, AResultAfterTheCaretMovedIsDroppedAndAFailureOnlyPrinted) {
  auto& editor = connectWithPanel();
  answer({{"corrected", "He goes to school."}});
  // Holding the reply keeps the check running while the caret moves, so the result arrives for a
  // position that no longer applies.
  hold();
  prefill(editor, "He go to school");
  controller().commitText(".");
  settle(editor);
  ASSERT_TRUE(panel_->hasGrammarTask());
  editor.call([](InputMethodClient*, TextInputDocument& document) {
    document.moveCaret(-3);
    return 0;
  });
  release();
  EXPECT_TRUE(main_.pumpUntil([this] { return !panel_->hasGrammarTask(); }, 10s));
  EXPECT_EQ(hits(), 1);
  EXPECT_FALSE(panelVisible());
  EXPECT_FALSE(panel_->lastGrammarCheckedText().has_value()) << "a dropped result is not even cached";

  answer({}, 500);
  // Puts the caret back at the end, so that the sentence is again the text just before it.
  editor.call([](InputMethodClient*, TextInputDocument& document) {
    document.setSelection({static_cast<std::int64_t>(document.length()), 0});
    return 0;
  });
  printed_.clear();
  commit(editor, " ");
  // The dropped result left nothing behind, so the same sentence is asked about a second time.
  EXPECT_EQ(hits(), 2);
  EXPECT_FALSE(panelVisible());
  ASSERT_EQ(printed_.size(), 1u);
  // Finding the prefix at position 0 means that the line starts with it.
  EXPECT_EQ(printed_[0].rfind("[Grammar] keyboard error: ", 0), 0u) << printed_[0];
  // The kind of failure and lengths only, never the provider's text.
  EXPECT_EQ(printed_[0].find("down"), std::string::npos) << printed_[0];
  EXPECT_NE(printed_[0].find("CustomAPIManager 500"), std::string::npos) << printed_[0];
}

TEST_F(AIPanelTest, ACorrectionEqualToTheSentenceHidesAGrammarProposalOnShow) {
  auto& editor = connectWithPanel();
  answer({{"corrected", "She goes home."}});
  prefill(editor, "She go home");
  commit(editor, ".");
  ASSERT_TRUE(panelVisible());
  // The user rewrote it; the provider has nothing to change now.
  prefill(editor, " She goes home");
  commit(editor, ".");
  // The rewritten sentence was typed and not chosen from the panel, so it is not known as checked
  // and costs a request. Its answer equals the sentence, and the earlier proposal goes away.
  EXPECT_EQ(hits(), 2);
  EXPECT_FALSE(panelVisible());
  EXPECT_FALSE(controller().isShowingGrammar());
}

TEST_F(AIPanelTest, PolishingASelectionShowsLoadingThenChoicesAndReplacesTheSelection) {
  auto& editor = connectWithPanel();
  // Three entries, matching the outputCount of 3 in config_.
  answer({{"s1", "A polished line."}, {"s2", "Another line."}, {"s3", "Third line."}});
  prefill(editor, "keep this rough line keep");
  // "keep this " is 10 units long, and so is "rough line".
  select(editor, {10, 10});
  // Without the hold the reply could replace the spinner before it is checked.
  hold();
  panel_->showPolishing();
  ASSERT_TRUE(panelVisible());
  EXPECT_EQ(panel_->view()->shown(), AICompletionResultView::Shown::spinner);
  EXPECT_EQ(panel_->boundRange(), (TextRange{10, 10}));
  release();
  waitForContent(AICompletionResultView::Shown::choices);
  EXPECT_EQ(lastUserText_, "rough line");
  ASSERT_EQ(panel_->view()->choiceRows().size(), 3u);
  // Rows count from zero, so this picks "Another line."
  choose(editor, 1);
  EXPECT_EQ(text(editor), "keep this Another line. keep");
  EXPECT_FALSE(panelVisible());
}

TEST_F(AIPanelTest, ShortcutErrorsNameTheMissingContextTheMissingKeyAndTheProviderFailure) {
  auto& editor = connectWithPanel();
  // Nothing in the client and nothing on the clipboard.
  panel_->showVoiceOptimization();
  EXPECT_EQ(panel_->view()->errorText(), QStringLiteral("<AI_No_Context>"));

  // Text before the caret, no key, the local model not chosen.
  prefill(editor, "um so the meeting is at ten");
  // The configuration is loaded again for the next request, so clearing the key here takes effect
  // without a new panel.
  config_.apiKey.clear();
  panel_->showVoiceOptimization();
  EXPECT_EQ(panel_->view()->errorText(), QStringLiteral("<API_Key_Missing>"));
  main_.pumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(hits(), 0);

  // The local model chosen: asked even without a key (none is installed here,
  // so its failure is what shows).
  defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(true));
  panel_->showVoiceOptimization();
  EXPECT_EQ(panel_->view()->shown(), AICompletionResultView::Shown::spinner);
  waitForContent(AICompletionResultView::Shown::error);
  EXPECT_EQ(panel_->view()->errorText().indexOf(QStringLiteral("<AI_Error>: ")), 0) << panel_->view()->errorText().toStdString();

  // The provider fails.
  defaults_->set(CustomAPIManager::kUseLocalModelKey, PropertyValue(false));
  // The key is restored so that the request gets as far as the provider and does not stop at the
  // missing key.
  config_.apiKey = "test-key";
  answer({}, 500);
  panel_->showVoiceOptimization();
  waitForContent(AICompletionResultView::Shown::error);
  // This is the server's first request: the missing context, the missing key and the local model
  // all ended without reaching it.
  EXPECT_EQ(hits(), 1);
  EXPECT_EQ(lastUserText_, "um so the meeting is at ten");
  EXPECT_EQ(panel_->view()->errorText().indexOf(QStringLiteral("<AI_Error>: ")), 0);
  // Something must follow the prefix, so the message says more than that an error occurred.
  EXPECT_GT(panel_->view()->errorText().size(), QStringLiteral("<AI_Error>: ").size());
}

TEST_F(AIPanelTest, ClipboardTextIsUsedWhenTheClientHasNoneAndTheChoiceGoesInAtTheCaret) {
  auto& editor = connectWithPanel();
  pasteboard_ = "copied words";
  answer({{"optimized_text", "Copied words."}});
  panel_->showVoiceOptimization();
  waitForContent(AICompletionResultView::Shown::choices);
  EXPECT_EQ(lastUserText_, "copied words");
  // Clipboard text has no place in the client, so there is no range to replace and the choice is
  // inserted at the caret.
  EXPECT_TRUE(panel_->boundRange().isNotFound());
  choose(editor, 0);
  EXPECT_EQ(text(editor), "Copied words.");
}

TEST(AIPanelSentences, LastSentenceAndItsRangeInTheClient) {
  EXPECT_EQ(AIPanel::lastSentence("First one. Second one here."), "Second one here.");
  // A question mark ends a sentence too, and an unfinished last sentence still counts.
  EXPECT_EQ(AIPanel::lastSentence("Is it? yes it is"), "yes it is");
  EXPECT_EQ(AIPanel::lastSentence(""), "");
  // "你好" is 2 UTF-16 units before the sentence; the run after it is 2.
  EXPECT_EQ(AIPanel::sentenceRange("你好 He go.  ", "He go.", 11), (TextRange{3, 6}));
  // Only blanks may stand between the sentence and the caret; the "x" means that the text has
  // moved on, so no range is given.
  EXPECT_EQ(AIPanel::sentenceRange("He go. x ", "He go.", 9), std::nullopt);
}

}  // namespace
}  // namespace mivela
