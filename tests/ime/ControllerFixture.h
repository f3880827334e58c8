#pragma once
// Input controllers as the input-method process runs them, for tests: a real
// server on a socket in a temporary folder creating MivelaIMEControllers
// over a shared context, the settings model and composition model over
// defaults in that folder, a main queue on a manual clock that the test
// pumps, and recording stand-ins for the panels, tips, sync, address
// opening and quitting. Clients are InputMethodTestClients.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "mivela/core/CloudSyncTrigger.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/ControllerPanels.h"
#include "mivela/ime/EngineTipPresenter.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/ime/MivelaIMEController.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "platform/InputMethodTestClient.h"
#include "support/ControllerEnvironment.h"
#include "support/TempDir.h"

namespace mivela::test {

// Answers each input from a table; the candidates' pinyin is the input.
class TableQueryService final : public InputQueryService {
 public:
  // The key is the exact input and the value its candidates in display order: with {"ni", {"你",
  // "尼"}} the input "ni" gives 你 first.
  explicit TableQueryService(std::map<std::string, std::vector<std::string>> table) : table_(std::move(table)) {}

  void setScheme(DoublePinyinScheme) override {}
  // Returning the input unchanged keeps the typed letters as the lookup key, whatever scheme was
  // set.
  std::string convertDoublePinyin(std::string_view input) override { return std::string(input); }
  std::vector<PinyinSegmentationResult> segment(std::string_view) override { return {}; }
  CandidateQueryResult queryCandidates(std::string_view input, const std::vector<PinyinSegmentationResult>&, InputMode,
                                       const std::optional<std::string>&, std::optional<std::string_view>) override {
    CandidateQueryResult result;
    const auto found = table_.find(std::string(input));
    // The match is on the whole input, not a prefix. An input missing from the table, such as "x",
    // gets a result to which no candidate was added, and that is not treated as an error.
    if (found == table_.end()) return result;
    for (const auto& text : found->second) {
      result.candidates.push_back(Candidate{.text = text, .pinyin = std::string(input)});
    }
    return result;
  }
  void resetSession() override {}
  bool isEnglishMode() const override { return false; }
  bool englishLikeness(std::string_view) override { return false; }

 private:
  // Fixed at construction, so lookups on the query queue need no lock against the test's thread.
  const std::map<std::string, std::vector<std::string>> table_;
};

// Everything the stand-ins were asked, in order, across all controllers.
struct ControllerEvents {
  // Entries are plain strings such as "panel 1 show 2", "sync forced" or "open " followed by the
  // address. Tests compare them literally, so changing a wording here breaks those expectations.
  std::vector<std::string> log;
  // What opening an address answers, and the schemes with a handler.
  Workspace::OpenResult openResult = Workspace::OpenResult::opened;
  std::set<std::string> handledSchemes = {"mivelakeyboard"};
  // Counts whole entries only: "panel 1" does not match "panel 1 hide".
  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
};

class RecordingPanels final : public ControllerPanels {
 public:
  // The number tells apart the panels of different controllers in the shared log. The fixture
  // hands out numbers from 1 in order of creation.
  RecordingPanels(std::shared_ptr<ControllerEvents> events, int number) : events_(std::move(events)), number_(number) {}
  void showCandidatePanel(const CandidateBarState& state) override {
    // Logs how many candidates were shown, not their texts: two candidates on the first panels
    // give "panel 1 show 2".
    events_->log.push_back("panel " + std::to_string(number_) + " show " + std::to_string(state.candidates.size()));
  }
  void hideCandidatePanel() override { events_->log.push_back("panel " + std::to_string(number_) + " hide"); }
  void orderOutAll() override { events_->log.push_back("panel " + std::to_string(number_) + " orderOut"); }

 private:
  std::shared_ptr<ControllerEvents> events_;
  int number_;
};

class RecordingTips final : public EngineTipPresenter {
 public:
  struct Tip {
    std::string title, message, button, suppression;
    std::function<void(bool)> completion;
  };
  void present(const std::string& title, const std::string& message, const std::string& button,
               const std::string& suppression, std::function<void(bool)> completion) override {
    // The completion is stored, not called, so a tip stays unanswered until the test calls
    // tips[i].completion with the state of the suppression box.
    tips.push_back({title, message, button, suppression, std::move(completion)});
  }
  std::vector<Tip> tips;
};

class RecordingSync final : public CloudSyncTrigger {
 public:
  explicit RecordingSync(std::shared_ptr<ControllerEvents> events) : events_(std::move(events)) {}
  void sync(bool force, std::function<void()> completion) override {
    events_->log.push_back(force ? "sync forced" : "sync");
    // Completes before sync returns, so the caller must cope with its completion running inside
    // its own call, and must pass a callable one.
    completion();
  }

 private:
  std::shared_ptr<ControllerEvents> events_;
};

// The environment is a base class so that its settings, notification center, main queue and folder
// exist before the members below, whose initialisers use them, and outlive those members.
class ControllerFixture : public ::testing::Test, protected ControllerEnvironment {
 protected:
  ControllerFixture() {
    IMEControllerServices services;
    services.viewModel = model_;
    services.settings = &settings_;
    services.center = &center_;
    services.sharedDefaults = &sharedDefaults_;
    services.mainQueue = &main_;
    // The callbacks that only log capture a copy of the shared pointer rather than the fixture, so
    // the log lives as long as any callback that can write to it.
    services.startDatabaseBootstrap = [events = events_] { events->log.push_back("bootstrap"); };
    services.startSettingsRelay = [events = events_] { events->log.push_back("relay"); };
    services.cloudSync = std::make_shared<RecordingSync>(events_);
    services.engineTips = tips_;
    // As the program's: the desktop's answer comes later, on the main queue.
    services.openURL = [events = events_, queue = &main_](const std::string& url,
                                                          std::function<void(Workspace::OpenResult)> done) {
      events->log.push_back("open " + url);
      const auto result = events->handledSchemes.contains(url.substr(0, url.find(':')))
                              ? events->openResult
                              : Workspace::OpenResult::noHandler;
      // The result is settled when the address is opened, so changing openResult afterwards does
      // not alter an answer still waiting. The caller hears nothing until the main queue is
      // pumped.
      queue->post([done = std::move(done), result] { done(result); });
    };
    services.registerInputMethod = [events = events_] { events->log.push_back("register"); };
    services.exitProcess = [events = events_] { events->log.push_back("exit"); };
    // Captures the fixture itself because it advances panelsMade_, so it may be called only while
    // the fixture lives. The increment comes first, which makes the first number 1.
    services.makePanels = [this] { return std::make_unique<RecordingPanels>(events_, ++panelsMade_); };
    services.createTranslationBridge = [events = events_] { events->log.push_back("bridge"); };
    services.localize = [](std::string_view key) { return "<" + std::string(key) + ">"; };
    context_ = std::make_shared<IMEControllerContext>(std::move(services));
    server_ = std::make_unique<InputMethodServer>(
        "MivelaIM_Test_Connection", "com.mivela.inputmethod.test",
        [this](const std::shared_ptr<TextInputClient>& client) {
          auto controller = MivelaIMEController::create(context_, client);
          // Recorded at creation, so the index passed to controller() is the order in which the
          // server asked for controllers.
          controllers_.push_back(controller);
          return controller;
        },
        InputMethodServerOptions{.queryTimeout = std::chrono::milliseconds(500),
                                 .mainQueue = &main_,
                                 .runtimeDirectory = dir_.path()});
    // An EXPECT, because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(server_->start(), InputMethodServer::StartResult::started);
  }
  ~ControllerFixture() override {
    // The order matters: clients go before the server they are connected to, and the pump comes
    // last to run what both left on the main queue. Left to the members' own destruction, that
    // work would not be run while the context and model are alive.
    clients_.clear();
    server_.reset();
    main_.pump();
  }

  // A connected client; the document switches make it an awkward one.
  InputMethodTestClient& connect(const std::string& bundle, TextInputDocumentOptions options = {}) {
    // A bundle identifier already set in the options wins, so a test can have the document report
    // a different one from the bundle the client itself is given.
    if (options.bundleIdentifier.empty()) options.bundleIdentifier = bundle;
    // Held by pointer so that the returned reference stays valid when later connections make the
    // vector grow.
    clients_.push_back(std::make_unique<InputMethodTestClient>(main_, server_->socketPath(), bundle, options));
    EXPECT_TRUE(clients_.back()->connected());
    return *clients_.back();
  }

  MivelaIMEController& controller(std::size_t index) {
    auto controller = controllers_.at(index).lock();
    EXPECT_TRUE(controller);
    return *controller;
  }

  // Types into the shared composition as the key handling will, and lets
  // the query come back.
  void compose(const std::string& letters) {
    // Appends one byte at a time, as single key presses would, so the letters must be ASCII; a
    // multi-byte character would be split.
    for (const char letter : letters) model_->appendInput(std::string(1, letter));
    settleQueries();
  }
  void settleQueries() {
    // The empty task waits its turn behind the queries already queued, so they have finished when
    // sync returns. Only then does the pump find their results on the main queue; pumping first
    // could miss them.
    model_->queryQueue().sync([] {});
    main_.pump();
  }

  SharedUserDefaults sharedDefaults_{defaults_, {.clock = clock_, .localeIdentifier = "en_US"}};
  // Declared before model_, which takes it as its query service: members are initialised in
  // declaration order. The table holds the prefixes of "ni" and "hao", so candidates exist after
  // each letter of either.
  std::shared_ptr<TableQueryService> queries_ =
      std::make_shared<TableQueryService>(std::map<std::string, std::vector<std::string>>{
          {"n", {"你", "呢"}}, {"ni", {"你", "尼"}}, {"h", {"好"}}, {"ha", {"哈"}}, {"hao", {"好", "号"}}});
  std::shared_ptr<KeyViewModel> model_ =
      KeyViewModel::create({.defaults = defaults_, .mainQueue = &main_, .center = &center_, .queryService = queries_});
  std::shared_ptr<ControllerEvents> events_ = std::make_shared<ControllerEvents>();
  std::shared_ptr<RecordingTips> tips_ = std::make_shared<RecordingTips>();
  int panelsMade_ = 0;
  std::shared_ptr<IMEControllerContext> context_;
  // Weak, so the fixture does not prolong a controller's life and a test can see it released.
  // Expired entries stay in place, which keeps the later indices stable.
  std::vector<std::weak_ptr<MivelaIMEController>> controllers_;
  std::unique_ptr<InputMethodServer> server_;
  std::vector<std::unique_ptr<InputMethodTestClient>> clients_;
};

}  // namespace mivela::test
