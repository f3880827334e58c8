// The translation panel's translations end to end: the real controller and
// key path with the terminal client's document, the real translation
// service asking a custom cloud provider on 127.0.0.1, and the real panels
// offscreen. The shortcut translates the selection (else the text before
// the caret, else the clipboard) into the card at the selection; automatic
// translation after a commit sends the last sentence once and shows its
// result in the candidate bar for 15 s; the dictionary action opens Eudic
// or the system dictionary.

#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "ime/PanelKeyPathFixture.h"
#include "mivela/ai/AIExpressionManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LiveTranslationIntegrationService.h"
#include "mivela/engine/CandidateSpeaker.h"
#include "mivela/ime/HostContext.h"
#include "mivela/ime/TranslationPanelController.h"
#include "mivela/ime/views/TranslationResultView.h"
#include "mivela/ime/WordDetailCoordinator.h"
#include "mivela/ime/views/CandidatePanels.h"
#include "mivela/ime/views/FloatingPanel.h"
#include "mivela/platform/HttpClient.h"
#include "LexiconUserBehaviorService.h"
#include "support/LoopbackServer.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A cloud translator speaking the custom provider's format: each text's
// translation from a table (none: an empty reply), a status for failing
// texts, and replies held back until the test releases them.
class Translator {
 public:
  Translator() {
    server_.server().Post("/translate", [this](const httplib::Request& request, httplib::Response& response) {
      const auto body = nlohmann::json::parse(request.body);
      const auto texts = body.at("q").get<Strings>();
      std::unique_lock lock(mutex_);
      for (const auto& text : texts) requests_.push_back(text);
      const std::string text = texts.empty() ? std::string() : texts.front();
      released_.wait_for(lock, 20s, [&] { return !held_.contains(text); });
      if (failing_.contains(text)) {
        response.status = 500;
        return;
      }
      Strings translations;
      if (const auto found = table_.find(text); found != table_.end()) translations.push_back(found->second);
      response.set_content(nlohmann::json{{"translations", translations}}.dump(), "application/json");
    });
    server_.start();
  }
  ~Translator() {
    release();
    server_.stop();
  }

  void answer(const std::string& text, const std::string& translation) {
    std::lock_guard lock(mutex_);
    table_[text] = translation;
  }
  void fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    failing_.insert(text);
  }
  void hold(const std::string& text) {
    std::lock_guard lock(mutex_);
    held_.insert(text);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    released_.notify_all();
  }
  Strings requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  std::string url() const { return server_.url("/translate"); }

 private:
  test::LoopbackServer server_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::map<std::string, std::string> table_;
  std::set<std::string> failing_;
  std::set<std::string> held_;
  Strings requests_;
};

// What the speech router was asked to say (the router itself is tested
// with espeak-ng in ControllerSpeechTest).
class RecordingSpeaker final : public CandidateSpeaker {
 public:
  void speak(const std::string& text, const std::string& language) override { spoken.push_back(text + "@" + language); }
  Strings spoken;
};

class TranslationPanelTranslationTest : public test::PanelKeyPathFixture {
 protected:
  TranslationPanelTranslationTest() {
    startApplication();
    QGuiApplication::clipboard()->clear();
    // The composition model with the program's translation service on the
    // cloud path.
    service_ = LiveTranslationIntegrationService::create({
        .defaults = defaults_,
        .mainQueue = &main_,
        .cloud = &cloud_,
        .loadConfig =
            [this] {
              TranslationCustomConfig config;
              config.provider = TranslationProvider::custom;
              config.endpoint = translator_.url();
              config.isCustomAPIEnabled = true;
              return config;
            },
        .center = &center_,
    });
    useModelLearningWith(learning_);
  }
  // The composition model over the translation service and `learning`, and
  // a context whose controllers show it in the real panels.
  void useModelLearningWith(std::shared_ptr<UserBehaviorService> learning) {
    model_ = KeyViewModel::create({.defaults = defaults_,
                                   .mainQueue = &main_,
                                   .center = &center_,
                                   .queryService = queries_,
                                   .translationService = service_,
                                   .userBehaviorService = std::move(learning),
                                   .syllableValidator = syllables_,
                                   .englishFlags = englishFlags_});
    model_->queryQueue().sync([] {});
    IMEControllerServices services = context_->services();
    services.viewModel = model_;
    services.engineTips = tips_;
    services.speaker = speaker_;
    useRealPanels(std::move(services));
  }
  ~TranslationPanelTranslationTest() override {
    translator_.release();
    panel_.reset();
    closeClients();
  }

  // Connects a client and gives its controller the real translation panel.
  test::InputMethodTestClient& open(TextInputDocumentOptions options = {}) {
    auto& editor = connect("org.example.editor", std::move(options));
    panel_ = TranslationPanelController::create(
        context_->currentController(),
        {.coordinator = coordinator_,
         .audioPlayer = &context_->audioPlayer(),
         .openURL =
             [this](const std::string& url) {
               opened_.push_back(url);
               return openResult_;
             },
         .hasSchemeHandler =
             [this](const std::string& scheme) {
               asked_.push_back(scheme);
               return eudicRegistered_;
             },
         .clipboardText = nullptr,
         .panelRegistry = &panelRegistry_});
    controller().setRoutes({.translation = panel_, .ai = ai_, .voice = voice_});
    return editor;
  }
  void select(test::InputMethodTestClient& client, TextRange range) {
    client.call([range](InputMethodClient*, TextInputDocument& document) {
      document.setSelection(range);
      return 0;
    });
  }
  std::optional<bool> pressShortcut(test::InputMethodTestClient& client) {
    return press(client, KeyEvent{KeyEvent::Type::keyDown, 50, ModifierFlag::option, "`"});
  }
  TextRect caretAt(test::InputMethodTestClient& client, std::int64_t index) {
    return client.call([index](InputMethodClient*, TextInputDocument& document) {
      return document.lineHeightRectangle(index).value_or(TextRect{});
    });
  }
  CandidatePanels& panels() { return *static_cast<CandidatePanels*>(controller().panels()); }
  bool panelShown() { return panel_->isPanelVisible(); }
  bool waitFor(const std::function<bool()>& done) { return main_.pumpUntil(done, 10s); }
  void advance(std::chrono::milliseconds by) {
    clock_->advance(by);
    main_.pump();
  }
  Strings barTexts() {
    Strings texts;
    for (const auto& candidate : model_->displayedCandidates()) texts.push_back(candidate.text);
    return texts;
  }
  bool barShows(const std::string& text) {
    const auto texts = barTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // Commits the candidate for `pinyin` with its digit, as a user does.
  void choose(test::InputMethodTestClient& client, const std::string& pinyin, const std::string& word) {
    type(client, pinyin);
    const auto index = pageIndexOf(word);
    ASSERT_GE(index, 0) << word;
    ASSERT_LT(index, 9);
    EXPECT_EQ(press(client, static_cast<char>('1' + index)), true);
  }

  Translator translator_;
  HttpClient http_{main_};
  CustomTranslationManager cloud_{{.http = &http_,
                                   .mainQueue = &main_,
                                   .postEngineFailed = [this](std::string reason) {
                                     SharedUserDefaults::postTranslationEngineFailed(std::move(reason), main_,
                                                                                     center_);
                                   }}};
  std::shared_ptr<LiveTranslationIntegrationService> service_;
  std::shared_ptr<test::RecordingTips> tips_ = std::make_shared<test::RecordingTips>();
  std::shared_ptr<RecordingSpeaker> speaker_ = std::make_shared<RecordingSpeaker>();
  AIExpressionManager expressions_{{.sharedDefaults = defaults_,
                                    .httpClient = &http_,
                                    .mainQueue = &main_,
                                    .localModel = LocalLLMManager::create(
                                        {.sharedDefaults = defaults_, .modelDirectory = {}, .mainQueue = &main_})}};
  std::shared_ptr<WordDetailCoordinator> coordinator_ = WordDetailCoordinator::create({
      .repository = repository_.get(),
      .sharedDefaults = defaults_,
      .loadConfig = [] { return AICustomConfig{}; },
      .expressions = &expressions_,
      .mainQueue = &main_,
  });
  std::shared_ptr<TranslationPanelController> panel_;
  Strings opened_;
  Strings asked_;
  bool eudicRegistered_ = false;
  Workspace::OpenResult openResult_ = Workspace::OpenResult::opened;
};

TEST_F(TranslationPanelTranslationTest, TheShortcutTranslatesTheSelectionIntoTheCardAtIt) {
  translator_.answer("hello world", "你好世界");
  translator_.hold("hello world");
  auto& editor = open();
  prefill(editor, "say hello world now");
  select(editor, {4, 11});
  EXPECT_EQ(pressShortcut(editor), true);
  EXPECT_TRUE(context_->isAwaitingSelectionTranslation());
  translator_.release();

  ASSERT_TRUE(waitFor([&] { return panelShown(); }));
  EXPECT_EQ(translator_.requests(), Strings{"hello world"});
  EXPECT_FALSE(context_->isAwaitingSelectionTranslation());
  const auto& state = panel_->view()->state();
  EXPECT_EQ(state.content, TranslationContent::translation("你好世界"));
  EXPECT_EQ(state.originalText, "hello world");
  EXPECT_FALSE(state.onDelete) << "a plain translation has no delete button";
  // The card stands below the selection's start.
  const TextRect start = caretAt(editor, 4);
  EXPECT_EQ(panels().lastKnownRect(), start);
  const TextRect frame = placeFloatingPanel(start, kFloatingPanelSize, {}, {0, 0, 1440, 875}).frame;
  EXPECT_EQ(panel_->panel()->geometry(),
            QRect(static_cast<int>(frame.x), static_cast<int>(900 - frame.y - frame.height), 540, 320));
  EXPECT_EQ(text(editor), "say hello world now") << "the selection stays";
}

// The program's learning asks for the translation of a committed word that
// has no partner yet; the shortcut right after asks for the same text. One
// request serves both, and a translation already back is taken from the
// cache.
TEST_F(TranslationPanelTranslationTest, ACommitAndTheShortcutAfterItSendOneRequest) {
  useModelLearningWith(LexiconUserBehaviorService::create(*repository_));
  // The English word the learning table pairs with the Chinese one, if any.
  const auto learnt = [&](const std::string& chinese) -> std::optional<std::string> {
    for (const auto& row : lexicon_.database().query(
             "SELECT e.word AS en FROM learning_table l JOIN chinese_table c ON c.id = l.cn_id "
             "JOIN english_table e ON e.id = l.en_id WHERE c.word = ?",
             {chinese})) {
      return row.text("en");
    }
    return std::nullopt;
  };
  const auto panelShows = [&](const std::string& translation) {
    return panelShown() && panel_->view()->state().content == TranslationContent::translation(translation);
  };
  translator_.answer("你好", "hello");
  translator_.answer("西安", "Xi'an");
  auto& editor = open();

  // The learning record's request is under way when the shortcut comes.
  translator_.hold("你好");
  choose(editor, "nihao", "你好");
  ASSERT_TRUE(waitFor([&] { return translator_.requests() == Strings{"你好"}; }));
  EXPECT_EQ(pressShortcut(editor), true);
  translator_.release();
  ASSERT_TRUE(waitFor([&] { return panelShows("hello") && learnt("你好") == "hello"; }));
  EXPECT_EQ(translator_.requests(), Strings{"你好"});

  // The learning record has its translation before the shortcut comes.
  choose(editor, "xian", "西安");
  ASSERT_TRUE(waitFor([&] { return learnt("西安") == "Xi'an"; }));
  select(editor, {2, 2});
  EXPECT_EQ(pressShortcut(editor), true);
  ASSERT_TRUE(waitFor([&] { return panelShows("Xi'an"); }));
  EXPECT_EQ(translator_.requests(), (Strings{"你好", "西安"}));
}

TEST_F(TranslationPanelTranslationTest, HostContextFromTheSelectionTheTextBeforeTheCaretOrTheClipboard) {
  auto& editor = open();
  const auto client = [&] { return controller().resolvedClient(); };
  std::string letters;
  for (int i = 0; i < 1200; ++i) letters.push_back(static_cast<char>('a' + i % 26));
  prefill(editor, letters + "   ");
  // A selection of blanks counts as none: the 500 units before it are read.
  select(editor, {1200, 3});
  HostContext host = fetchHostContext(client(), true);
  EXPECT_EQ(host.text, letters.substr(700));
  EXPECT_EQ(host.range, (TextRange{700, 500}));
  // No selection, the caret at the end: the last 500 units, trimmed.
  select(editor, {1203, 0});
  host = fetchHostContext(client(), true);
  EXPECT_EQ(host.text, letters.substr(703));
  EXPECT_EQ(host.range, (TextRange{703, 500}));

  // The caret at the start: the text before the document's end.
  clients_.clear();
  auto& short_ = open();
  prefill(short_, "  two words\n");
  select(short_, {0, 0});
  host = fetchHostContext(client(), true);
  EXPECT_EQ(host.text, "two words");
  EXPECT_EQ(host.range, (TextRange{0, 12}));
  EXPECT_EQ(fetchHostContext(nullptr, true).text, std::nullopt);

  // A client that gives no text: the clipboard, through Qt.
  clients_.clear();
  auto& silent = open({.bundleIdentifier = {}, .reportsCaret = true, .providesText = false, .zeroRectangles = false});
  EXPECT_EQ(fetchHostContext(client(), true).text, std::nullopt) << "an empty clipboard gives nothing";
  QGuiApplication::clipboard()->setText(" copied words \n");
  host = fetchHostContext(client(), true);
  EXPECT_EQ(host.text, "copied words");
  EXPECT_EQ(host.range, (TextRange{TextRange::kNotFound, 0}));

  // Through the shortcut the card's source is the clipboard's text.
  translator_.answer("copied words", "复制的词");
  EXPECT_EQ(pressShortcut(silent), true);
  ASSERT_TRUE(waitFor([&] { return panelShown(); }));
  EXPECT_EQ(panel_->view()->state().originalText, "copied words");
}

TEST(LastSentence, TakesWhatFollowsTheLastTerminator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"今天很好。明天呢", "明天呢"},
      {"Done! and then ", "and then"},
      {"It ends here.", "It ends here."},
      {"一行\n第二行", "第二行"},
      {"12:30", "12:30"},
      {"……", "……"},
      {"...", "..."},
      {"", ""},
  };
  for (const auto& [text, sentence] : cases) EXPECT_EQ(lastSentence(text), sentence) << text;
  EXPECT_TRUE(containsLetterOrNumber("12:30"));
  EXPECT_TRUE(containsLetterOrNumber("明天"));
  EXPECT_FALSE(containsLetterOrNumber("……"));
  EXPECT_FALSE(containsLetterOrNumber("..."));
}

TEST_F(TranslationPanelTranslationTest, AutomaticTranslationSendsTheLastSentenceOnceToTheBar) {
  settings_.isAutoTranslationEnabled = true;
  translator_.answer("你好", "hello");
  auto& editor = open();
  prefill(editor, "早上好。");
  choose(editor, "nihao", "你好");
  EXPECT_EQ(text(editor), "早上好。你好");
  advance(50ms);
  ASSERT_TRUE(waitFor([&] { return barShows("hello"); }));
  EXPECT_EQ(translator_.requests(), Strings{"你好"});
  EXPECT_FALSE(panelShown());
  EXPECT_EQ(panel_->lastAutoTranslatedText(), "你好");
  EXPECT_TRUE(panel_->pendingAutoTranslationSources().empty());

  // The same sentence again is not sent again; an ellipsis is not sent.
  panel_->runAutoTranslation();
  prefill(editor, "。……");
  panel_->runAutoTranslation();
  main_.pumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(translator_.requests(), Strings{"你好"});
}

TEST_F(TranslationPanelTranslationTest, AnAutomaticResultAfter15SecondsGoesToThePanel) {
  settings_.isAutoTranslationEnabled = true;
  translator_.answer("12:30 你好", "12:30 hello");
  translator_.hold("12:30 你好");
  auto& editor = open();
  prefill(editor, "12:30 ");
  choose(editor, "nihao", "你好");
  advance(50ms);
  ASSERT_TRUE(waitFor([&] { return translator_.requests() == Strings{"12:30 你好"}; }))
      << "no terminator: the whole text before the caret";
  advance(15s);
  EXPECT_TRUE(panel_->pendingAutoTranslationSources().empty());
  translator_.release();
  ASSERT_TRUE(waitFor([&] { return panelShown(); })) << testing::PrintToString(barTexts());
  EXPECT_EQ(panel_->view()->state().content, TranslationContent::translation("12:30 hello"));
  EXPECT_FALSE(barShows("12:30 hello"));
}

TEST_F(TranslationPanelTranslationTest, TheWaitEndsWhenTheTranslationComesBackEmptyOrFails) {
  translator_.fail("hello world\ngoodbye");
  translator_.hold("hello world");
  auto& editor = open();
  prefill(editor, "hello world");
  EXPECT_EQ(pressShortcut(editor), true);
  EXPECT_TRUE(context_->isAwaitingSelectionTranslation());
  translator_.release();
  // No translation for it: the provider's reply repeats the text.
  ASSERT_TRUE(waitFor([&] { return !context_->isAwaitingSelectionTranslation(); }));
  EXPECT_FALSE(context_->isAwaitingSelectionTranslation());
  EXPECT_FALSE(panelShown());

  prefill(editor, "\ngoodbye");
  EXPECT_EQ(pressShortcut(editor), true);
  EXPECT_EQ(context_->lastSelectionTranslationSource(), "hello world\ngoodbye");
  ASSERT_TRUE(waitFor([&] { return !context_->isAwaitingSelectionTranslation(); }));
  EXPECT_FALSE(context_->isAwaitingSelectionTranslation());
  EXPECT_FALSE(panelShown());
}

TEST_F(TranslationPanelTranslationTest, DictatedTextIsTranslatedIntoTheBarAndSpoken) {
  settings_.isSimultaneousInterpretationEnabled.set(true);
  translator_.answer("早上好", "good morning");
  auto& editor = open();
  (void)editor;
  controller().routes().translation->addVoiceSpeakSource(" 早上好\n");
  service_->translateText("早上好");
  ASSERT_TRUE(waitFor([&] { return barShows("good morning"); }));
  EXPECT_FALSE(panelShown());
  ASSERT_EQ(speaker_->spoken.size(), 1u);
  EXPECT_EQ(speaker_->spoken.front().substr(0, 13), "good morning@");
  EXPECT_TRUE(panel_->pendingVoiceSpeakSources().empty());

  // Once forgotten by the dictation, its result goes to the panel.
  panel_->addVoiceSpeakSource("晚安");
  panel_->removeVoiceSpeakSources({"晚安"});
  translator_.answer("晚安", "good night");
  service_->translateText("晚安");
  ASSERT_TRUE(waitFor([&] { return panelShown(); }));
  EXPECT_EQ(speaker_->spoken.size(), 1u);
}

TEST_F(TranslationPanelTranslationTest, TheDictionaryActionOpensEudicOrTheSystemDictionary) {
  translator_.answer("look it up", "查一下");
  auto& editor = open();
  prefill(editor, "look it up");
  EXPECT_EQ(pressShortcut(editor), true);
  ASSERT_TRUE(waitFor([&] { return panelShown(); }));
  const auto action = panel_->view()->state().onWordAction;
  ASSERT_TRUE(action);

  action(WordAction::eudic, "look up");
  EXPECT_EQ(opened_, Strings{"dict://look%20up"}) << "no Eudic handler: the system dictionary";
  EXPECT_EQ(asked_, Strings{"eudic"});
  eudicRegistered_ = true;
  action(WordAction::eudic, "查");
  EXPECT_EQ(opened_.back(), "eudic://dict/%E6%9F%A5");
  EXPECT_TRUE(tips_->tips.empty());

  openResult_ = Workspace::OpenResult::openerMissing;
  action(WordAction::eudic, "word");
  ASSERT_EQ(tips_->tips.size(), 1u);
  EXPECT_EQ(tips_->tips[0].title, "<Dictionary_Unavailable_Title>");
  EXPECT_EQ(tips_->tips[0].message, "<Dictionary_Opener_Missing>");
}

}  // namespace
}  // namespace mivela
