#pragma once
// The input controller's whole key path for tests: a real server on a socket
// in a temporary folder, clients with a real text document, and the
// composition model over the real candidate query (Chinese and English
// stages) on a small fixture lexicon with the shipped syllable list. Keys go
// through the client as key events; a key the input method does not handle
// is typed by the client itself, as a text view would. Panels, dictation and
// learning are recording stand-ins.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ime/ControllerFixture.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "LexiconEnglishStage.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Utf16.h"
#include "support/BuildLocations.h"
#include "support/LexiconFixture.h"

namespace mivela::test {

// The constructor reads the syllable list out of this bundle, so the input-method app must be
// built into place before these tests run.
inline const std::filesystem::path kInputMethodBundle =
    std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" / "MivelaKeyboardMacOs.app";

// Requests become log lines. No method here turns `visible` on: a test sets it to play an open
// panel.
class RecordingTranslationRoute final : public TranslationPanelRoute {
 public:
  explicit RecordingTranslationRoute(std::shared_ptr<ControllerEvents> events) : events_(std::move(events)) {}
  void translateSelection() override { events_->log.push_back("translate selection"); }
  void runAutoTranslation() override { events_->log.push_back("auto translation"); }
  // Logs the candidate's text and the looked-up text side by side, so a test can check both in one
  // line, as in "word detail 你 你".
  void showWordDetail(const Candidate& candidate, const std::string& lookupText) override {
    events_->log.push_back("word detail " + candidate.text + " " + lookupText);
  }
  bool isPanelVisible() const override { return visible; }
  // Logs only if the panel was showing, so the count of this line is the number of real closings
  // and a second hide leaves no trace.
  void hidePanel() override {
    if (visible) events_->log.push_back("hide translation panel");
    visible = false;
  }
  void addVoiceSpeakSource(const std::string& source) override { voiceSpeakSources.insert(source); }
  // Erasing a source that was never added does nothing, so the order of adding and removing needs
  // no care here.
  void removeVoiceSpeakSources(const std::set<std::string>& sources) override {
    for (const auto& source : sources) voiceSpeakSources.erase(source);
  }
  bool visible = false;
  // Dictated turns whose translation goes to the bar and is spoken.
  std::set<std::string> voiceSpeakSources;

 private:
  std::shared_ptr<ControllerEvents> events_;
};

class RecordingAIRoute final : public AIPanelRoute {
 public:
  explicit RecordingAIRoute(std::shared_ptr<ControllerEvents> events) : events_(std::move(events)) {}
  void showVoiceOptimization() override { events_->log.push_back("voice optimization"); }
  void showPolishing() override { events_->log.push_back("polishing"); }
  void runGrammarCheck() override { events_->log.push_back("grammar check"); }

 private:
  std::shared_ptr<ControllerEvents> events_;
};

// Dictation starts out unavailable, and its shortcut is then an ordinary key for the client; a
// test sets `available` to have it start and stop recording.
class RecordingVoiceRoute final : public VoiceInputRoute {
 public:
  explicit RecordingVoiceRoute(std::shared_ptr<ControllerEvents> events) : events_(std::move(events)) {}
  bool isAvailable() const override { return available; }
  bool isRecording() const override { return recording; }
  // The flag is what isRecording reports, so the next press of the shortcut finds a running
  // recording and stops it.
  void startRecording() override {
    recording = true;
    events_->log.push_back("start recording");
  }
  void stopRecording() override {
    recording = false;
    events_->log.push_back("stop recording");
  }
  bool available = false;
  bool recording = false;

 private:
  std::shared_ptr<ControllerEvents> events_;
};

// Records the returned texts the controller hands over for learning.
class RecordingLearning final : public UserBehaviorService {
 public:
  // Recording is on from the start so that returned text gets as far as recordSelection; a test
  // that wants nothing learnt switches it off itself.
  RecordingLearning() { setSelectionRecordEnabled(true); }
  void appendSessionCandidate(const Candidate&, const std::shared_ptr<TranslationIntegrationService>&) override {}
  void updateSelectionFrequency() override {}
  // Keeps a copy of the candidate, which stays readable after the call; the input string and the
  // translation service are dropped, so tests cannot check them.
  void recordSelection(const std::string&, const Candidate& candidate,
                       const std::shared_ptr<TranslationIntegrationService>&) override {
    recorded.push_back(candidate);
  }
  void learnContext(const std::string&, const std::string&) override {}
  std::vector<Candidate> recorded;
};

class KeyPathFixture : public ::testing::Test, protected ControllerEnvironment {
 protected:
  // The lexicon is filled before the repository opens its file, and the parts that follow each
  // take the ones made before them.
  KeyPathFixture() {
    addLexicon();
    // The path leads straight to the fixture's database, and the output mode and language are
    // fixed, so candidates do not depend on the settings of the machine running the tests.
    repository_ = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [path = lexicon_.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
    repository_->openDatabase(false);
    syllables_ = std::make_shared<const PinyinValidator>(std::vector<Bundle>{Bundle(kInputMethodBundle)});
    // A constructor cannot use the ASSERT macros, which return from the function, so a missing
    // list is recorded as a failure and the set-up goes on.
    EXPECT_TRUE(syllables_->isLoaded()) << "no syllable list in " << kInputMethodBundle;
    // The stage gets plain pointers to the repository and the segmenter, so both members have to
    // outlive it; their place in the member list sees to that.
    auto english = std::make_shared<LexiconEnglishStage>(LexiconEnglishStageOptions{
        .repository = repository_.get(), .segmenter = &englishSegmenter_, .defaults = defaults_});
    // Background work runs at once on the calling thread. That leaves settle only the query queue
    // and the main queue to drain, with no further thread to wait for.
    queries_ = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
        .repository = repository_.get(),
        .segmenter = PinyinSegmentValidator::create(syllables_, nullptr, nullptr, nullptr),
        .syllables = syllables_,
        .defaults = defaults_,
        .stages = QueryStages{.english = english},
        .runInBackground = [](std::function<void()> work) { work(); },
    });
    model_ = KeyViewModel::create({.defaults = defaults_,
                                   .mainQueue = &main_,
                                   .center = &center_,
                                   .queryService = queries_,
                                   .userBehaviorService = learning_,
                                   .syllableValidator = syllables_,
                                   .englishFlags = englishFlags_});
    // The model hands its first settings to the query service on the query
    // queue, which writes the scheme back to the defaults; let that finish
    // before a test changes the settings.
    model_->queryQueue().sync([] {});

    IMEControllerServices services;
    services.viewModel = model_;
    services.settings = &settings_;
    services.center = &center_;
    services.sharedDefaults = &sharedDefaults_;
    services.mainQueue = &main_;
    // The counter is raised before it is passed on, so the first set of panels is number 1.
    services.makePanels = [this] { return std::make_unique<RecordingPanels>(events_, ++panelsMade_); };
    // A label comes back as its key in angle brackets, so a check names the key and does not hang
    // on the wording of a language.
    services.localize = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    context_ = std::make_shared<IMEControllerContext>(std::move(services));
    // The socket lies in the test's own temporary folder, so the fixed connection name cannot
    // clash with another test's server.
    server_ = std::make_unique<InputMethodServer>(
        "MivelaIM_Keys_Connection", "com.mivela.inputmethod.test",
        [this](const std::shared_ptr<TextInputClient>& client) {
          auto controller = MivelaIMEController::create(context_, client);
          // makeVoiceRoute_ is looked up when a controller is made, not when the fixture is. A
          // test has to set it before connecting a client; a controller made earlier keeps the
          // route it was given.
          controller->setRoutes({.translation = translation_,
                                 .ai = ai_,
                                 .voice = makeVoiceRoute_ ? makeVoiceRoute_(controller) : voice_});
          controllers_.push_back(controller);
          return controller;
        },
        InputMethodServerOptions{
            .queryTimeout = std::chrono::milliseconds(2000), .mainQueue = &main_, .runtimeDirectory = dir_.path()});
    EXPECT_EQ(server_->start(), InputMethodServer::StartResult::started);
  }
  // Clients go first, while the server they talk to still runs, then the server. The last pump
  // runs what both left on the main queue while the model and the context it may use still exist.
  ~KeyPathFixture() override {
    clients_.clear();
    server_.reset();
    main_.pump();
  }

  // Chinese words for full pinyin, a dozen readings of "shi" for paging, a
  // sogou double-pinyin reading, and a few English words with prefixes (one
  // of them accented).
  void addLexicon() {
    // The frequencies differ within a reading so that the ranking is fixed: "shi" runs from 是 at
    // 99000 down to 实 at 88000, and a step to the right from the first candidate lands on 事. Its
    // twelve words do not fit on one page of at most nine. Changing a number can reorder the
    // candidates that tests pick by position.
    const std::vector<std::tuple<const char*, const char*, std::int64_t>> chinese = {
        {"你好", "ni hao", 100000}, {"你", "ni", 90000},  {"尼", "ni", 50000},   {"泥", "ni", 40000},
        {"好", "hao", 90000},      {"号", "hao", 50000}, {"星", "xing", 80000}, {"行", "xing", 70000},
        {"和", "he", 90000},       {"喝", "he", 50000},  {"西", "xi", 60000},   {"西安", "xi an", 60000},
        {"是", "shi", 99000},      {"事", "shi", 98000}, {"时", "shi", 97000},  {"十", "shi", 96000},
        {"市", "shi", 95000},      {"师", "shi", 94000}, {"式", "shi", 93000},  {"试", "shi", 92000},
        {"石", "shi", 91000},      {"世", "shi", 90000}, {"史", "shi", 89000},  {"实", "shi", 88000},
        {"擦", "ca", 70000},
    };
    for (const auto& [word, pinyin, frequency] : chinese) {
      lexicon_.addChinese({.word = word, .pinyin = pinyin, .frequency = frequency});
    }
    std::map<std::string, std::int64_t> ids;
    for (const auto& [word, frequency] : std::vector<std::pair<std::string, std::int64_t>>{
             {"he", 800000}, {"hello", 500000}, {"help", 400000}, {"ok", 3000}, {"café", 2000}}) {
      // Only "café" gets a normalized spelling, "cafe", which ties the accented word to letters
      // typed without the accent.
      ids[word] = lexicon_.addEnglish(
          {.word = word, .frequency = frequency, .wordNormalized = word == "café" ? "cafe" : ""});
    }
    // Joins the row ids into one string: ids 1, 2 and 3 give "M:1,M:2,M:3", the empty string
    // marking the first entry, which takes no comma. Name only words added above, since looking up
    // an unknown one would quietly put id 0 in the list.
    const auto list = [&](std::initializer_list<const char*> words) {
      std::string text;
      for (const auto* word : words) text += (text.empty() ? "M:" : ",M:") + std::to_string(ids[word]);
      return text;
    };
    // Prefixes are indexed one by one, not derived from the words. "hell" or "ok" has no row, so a
    // test that needs English words for another prefix must add it here.
    lexicon_.addPrefixIndex("h", list({"he", "hello", "help"}));
    lexicon_.addPrefixIndex("he", list({"he", "hello", "help"}));
    lexicon_.addPrefixIndex("hel", list({"hello", "help"}));
    lexicon_.addPrefixIndex("caf", list({"café"}));
    lexicon_.addPrefixIndex("cafe", list({"café"}));
  }

  // A connected and activated client.
  InputMethodTestClient& connect(const std::string& bundle, TextInputDocumentOptions options = {}) {
    // The bundle name only fills a gap: a test can pass options with another identifier and have
    // the document and the connection differ.
    if (options.bundleIdentifier.empty()) options.bundleIdentifier = bundle;
    // Each client has its own allocation, so a reference returned earlier stays valid when later
    // connects make the vector grow.
    clients_.push_back(std::make_unique<InputMethodTestClient>(main_, server_->socketPath(), bundle, options));
    EXPECT_TRUE(clients_.back()->connected());
    EXPECT_TRUE(clients_.back()->activate());
    return *clients_.back();
  }

  // Ask again at each use. Which controller is current changes as tests connect and activate
  // clients, and the returned reference does not keep the controller alive.
  MivelaIMEController& controller() {
    auto controller = context_->currentController();
    EXPECT_TRUE(controller);
    return *controller;
  }

  // One key event through the client; the client types a key that the input
  // method did not handle. Then the queries and what they show settle.
  std::optional<bool> press(InputMethodTestClient& client, const KeyEvent& event) {
    // The answer has three states, and only an explicit false makes the client type the key.
    // Without a connection or an answer it is empty, which is not equal to false, so the document
    // stays untouched. An unhandled change of modifier keys types nothing either.
    const auto handled = client.call([event](InputMethodClient* connection, TextInputDocument& document) {
      auto answer = connection ? connection->handleEvent(event) : std::nullopt;
      if (answer == false && event.type == KeyEvent::Type::keyDown) typeLocally(document, event);
      return answer;
    });
    settle(client);
    return handled;
  }
  // The key that types `character` on the ANSI keyboard, with extra flags.
  std::optional<bool> press(InputMethodTestClient& client, char character, std::uint64_t flags = 0) {
    auto event = AnsiKeyboard::keyDownFor(character);
    EXPECT_TRUE(event) << character;
    // The flags are added to those the key's event already has, so a character's own modifiers are
    // kept.
    event->modifierFlags |= flags;
    return press(client, *event);
  }
  std::optional<bool> pressNamed(InputMethodTestClient& client, std::string_view name, std::uint64_t flags = 0) {
    const auto code = AnsiKeyboard::keyCodeNamed(name);
    EXPECT_TRUE(code) << name;
    // Only space and tab carry text. The other named keys have empty characters, so typeLocally
    // has to know them by key code.
    const std::string characters = name == "space" ? " " : name == "tab" ? "\t" : "";
    return press(client, KeyEvent{KeyEvent::Type::keyDown, code.value_or(0), flags, characters});
  }
  // A change of the modifier keys to `flags`.
  void modifiers(InputMethodTestClient& client, std::uint64_t flags) {
    // `flags` is the full new state, not the difference: 0 means that every modifier has been
    // released.
    press(client, KeyEvent{KeyEvent::Type::flagsChanged, 56, flags, {}});
  }
  // No key event comes between the two changes, which is what makes it a lone tap; a letter typed
  // in between would keep it from toggling English.
  void tapShift(InputMethodTestClient& client) {
    modifiers(client, ModifierFlag::shift);
    modifiers(client, 0);
  }
  // Each character as its key; all must be handled.
  void type(InputMethodTestClient& client, std::string_view keys) {
    // An empty answer fails here as well as false. Keys meant to reach the client go through
    // press, whose answer the test checks itself.
    for (const char key : keys) EXPECT_EQ(press(client, key), true) << "key " << key;
  }
  // Text the user had typed before, straight into the document.
  void prefill(InputMethodTestClient& client, const std::string& text) {
    // Goes around the connection, so no key event reaches the controller and nothing is composed
    // or learnt from this text.
    client.call([text](InputMethodClient*, TextInputDocument& document) {
      document.typeText(text);
      return 0;
    });
  }
  std::string text(InputMethodTestClient& client) {
    return client.call([](InputMethodClient*, TextInputDocument& document) { return document.text(); });
  }
  std::vector<MarkedTextAttribute> markedAttributes(InputMethodTestClient& client) {
    return client.call([](InputMethodClient*, TextInputDocument& document) { return document.markedAttributes(); });
  }
  // The position of the first displayed candidate with that text on the
  // current page, or -1.
  std::int64_t pageIndexOf(const std::string& text) {
    // Positions count from 0 while the digit keys count from 1, so a word found at 1 is chosen
    // with '2'. A position without a candidate is skipped.
    for (std::int64_t i = 0; i < model_->pageSize(); ++i) {
      if (const auto candidate = model_->candidateAtPageIndex(i); candidate && candidate->text == text) return i;
    }
    return -1;
  }

  // A key queues a query, its result comes back over the main queue, and that may queue more work,
  // so both are drained in turn for three rounds. The client settles last because the main queue's
  // work may still send it text.
  void settle(InputMethodTestClient& client) {
    for (int round = 0; round < 3; ++round) {
      model_->queryQueue().sync([] {});
      main_.pump();
    }
    client.settle();
  }

  // What a text view does with a key that reaches it.
  static void typeLocally(TextInputDocument& document, const KeyEvent& event) {
    // Option is not in this mask: an unhandled Option and space still types a space, while Control
    // and Command chords type nothing.
    if ((event.modifierFlags & (ModifierFlag::control | ModifierFlag::command)) != 0) return;
    if (event.keyCode == AnsiKeyboard::keyCodeNamed("backspace")) {
      document.deleteBackward();
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("left")) {
      document.moveCaret(-1);
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("right")) {
      document.moveCaret(1);
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("return")) {
      document.typeText("\n");
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("home")) {
      // Home and End go to the ends of the whole text, not of the current line.
      document.setSelection({0, 0});
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("end")) {
      const auto length = static_cast<std::int64_t>(document.length());
      document.setSelection({length, 0});
    } else if (event.keyCode == AnsiKeyboard::keyCodeNamed("delete")) {
      const auto caret = document.selectedRange();
      // Selects the one unit after the caret and deletes that: in "ab" with the caret at 1 the
      // selection is {1, 1} and "b" goes. At the end of the text, or without a caret, nothing
      // happens.
      if (!caret.isNotFound() && caret.location < static_cast<std::int64_t>(document.length())) {
        document.setSelection({caret.location, 1});
        document.deleteBackward();
      }
    } else if (!event.characters.empty() && static_cast<unsigned char>(event.characters[0]) >= 0x20) {
      // Text that begins below 0x20 does not get here, so a passed Tab leaves the document as it
      // was. The unsigned cast keeps the first byte of a Chinese character from counting as
      // negative and being dropped.
      document.typeText(event.characters);
    }
  }

  // The order of these members matters: they are destroyed from the bottom up, so clients, server,
  // context and model go before the queries, the repository and the lexicon file beneath them.
  SharedUserDefaults sharedDefaults_{defaults_, {.clock = clock_, .localeIdentifier = "en_US"}};
  LexiconFixture lexicon_{dir_ / "keyboard.db"};
  std::unique_ptr<PinyinRepository> repository_;
  std::shared_ptr<const PinyinValidator> syllables_;
  // The segmenter and the model get this same object, so both work from one set of flags. It must
  // stand above the segmenter, which takes it while the members are being initialized.
  std::shared_ptr<EnglishSegmenterFlags> englishFlags_ = std::make_shared<EnglishSegmenterFlags>();
  EnglishSegmenter englishSegmenter_{englishFlags_};
  std::shared_ptr<LexiconInputQueryService> queries_;
  std::shared_ptr<RecordingLearning> learning_ = std::make_shared<RecordingLearning>();
  std::shared_ptr<KeyViewModel> model_;
  // Must stand above the routes, which copy this pointer in their own initializers.
  std::shared_ptr<ControllerEvents> events_ = std::make_shared<ControllerEvents>();
  std::shared_ptr<RecordingTranslationRoute> translation_ = std::make_shared<RecordingTranslationRoute>(events_);
  std::shared_ptr<RecordingAIRoute> ai_ = std::make_shared<RecordingAIRoute>(events_);
  std::shared_ptr<RecordingVoiceRoute> voice_ = std::make_shared<RecordingVoiceRoute>(events_);
  // A test's own dictation route for each new controller; null: voice_.
  std::function<std::shared_ptr<VoiceInputRoute>(const std::shared_ptr<MivelaIMEController>&)> makeVoiceRoute_;
  int panelsMade_ = 0;
  std::shared_ptr<IMEControllerContext> context_;
  // Held weakly, so the list does not keep a controller alive once the server has let it go.
  std::vector<std::weak_ptr<MivelaIMEController>> controllers_;
  std::unique_ptr<InputMethodServer> server_;
  std::vector<std::unique_ptr<InputMethodTestClient>> clients_;
};

}  // namespace mivela::test
