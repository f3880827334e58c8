// The voice diagnostics page over an installation and microphone whose
// answers the test sets and a real voice input manager (scripted dictation
// engine): each row over its inputs, the repairs with their rechecks, the
// recording test and the log.

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "app/HostTestSupport.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/app/HostText.h"
#include "mivela/app/vocabulary/WordLookupSheet.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/app/settings/VoiceDiagnosticsView.h"
#include "mivela/speech/AudioInputEngine.h"
#include "mivela/speech/VoiceInputManager.h"
#include "app/VoiceTestSupport.h"
#include "speech/ScriptedDictation.h"

namespace mivela {
namespace {

using Status = DiagnosticStatus;
using Row = VoiceDiagnosticsView::Row;
using Kind = IMEInstallService::UpdateState::Kind;

const IMEInstallService::IMEBundleInfo kInstalled{.url = "/i", .shortVersion = "1.4", .buildVersion = "12", .executableHash = "3fa2c0d1"};
const IMEInstallService::IMEBundleInfo kCarried{.url = "/c", .shortVersion = "1.5", .buildVersion = "13", .executableHash = "0b1c2d3e"};

// Answers set by the test; an installation waits until released when held.
struct TestInstallation final : InputMethodInstallation, std::enable_shared_from_this<TestInstallation> {
  // This stays true even when a test sets the state to notInstalled, so the row's verdict there
  // has to come from updateState().
  bool isInstalled() const override { return true; }
  IMEInstallService::UpdateState updateState() const override {
    std::lock_guard lock(mutex);
    return state;
  }
  // Stands in for a slow installation. Waiting on the condition variable gives up the mutex, so
  // the other answers can still be read while an installation is held. The result is read after
  // the wait, so it is the one in force at release.
  IMEInstallService::InstallResult installEmbeddedBundle() const override {
    std::unique_lock lock(mutex);
    released.wait(lock, [this] { return !hold; });
    return result;
  }
  HoldResult holdInstallation() const override {
    // shared_from_this needs an object that a shared_ptr owns, which the fixture provides through
    // make_shared. On a plain local object it would throw.
    return std::make_unique<test::ForwardingHold>(shared_from_this());
  }
  // Restarting and enabling are merely counted and change no answer. A test that wants the repair
  // to take effect has to set process or inputSource itself before the delayed recheck reads them.
  void restartInputMethod() const override { ++restarts; }
  // This is where the "up to date" row gets its version text, as the state in that case carries no
  // bundle information.
  std::optional<IMEInstallService::IMEBundleInfo> installedBundleInfo() const override { return kInstalled; }
  IMEInstallService::IMEProcessStatus processStatus() const override {
    std::lock_guard lock(mutex);
    return process;
  }
  // There are three answers: true for enabled, false for registered but off, and no value for a
  // source that is not registered.
  std::optional<bool> isInputSourceEnabled() const override {
    std::lock_guard lock(mutex);
    return inputSource;
  }
  void enableAndSelectInputSource() const override { ++enables; }
  // The flag changes under the mutex and before the notification, so a waiting installation cannot
  // miss the wake-up. One that starts later finds hold already false and does not wait.
  void release() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    released.notify_all();
  }

  mutable std::mutex mutex;
  mutable std::condition_variable released;
  bool hold = false;
  // The defaults describe a healthy installation, so a test sets just the answers it wants to be
  // wrong.
  IMEInstallService::UpdateState state{.kind = Kind::upToDate, .installed = std::nullopt, .embedded = std::nullopt};
  // Holds either a bundle, meaning success, or an InstallError. By default the installation
  // succeeds and reports the carried bundle.
  IMEInstallService::InstallResult result = kCarried;
  IMEInstallService::IMEProcessStatus process{.isRunning = true, .launchDate = std::nullopt, .isStale = false};
  std::optional<bool> inputSource = true;
  // Mutable because the interface's methods are const, and atomic so that a call from another
  // thread can be counted while the test reads.
  mutable std::atomic<int> restarts = 0;
  mutable std::atomic<int> enables = 0;
};

struct TestMicrophone final : MicrophoneAccess {
  Status status() const override { return answer.load(); }
  // The reply comes at once, inside the call. Granting access does not change answer, so a test
  // that expects a different status afterwards must set that as well.
  void request(std::function<void(bool)> reply) const override { reply(grant); }
  std::atomic<Status> answer = Status::authorized;
  bool grant = true;
};

struct VoiceDiagnosticsTest : test::HostWindowFixture {
  VoiceDiagnosticsTest() { mainQueue.bindToCurrentThread(); }

  // The tick is the step of the recording test's countdown, and a short one lets a whole countdown
  // pass quickly. Showing the page starts a check run, so the page is returned after that run has
  // ended and its lines are in the log.
  std::unique_ptr<VoiceDiagnosticsView> open(std::chrono::milliseconds tick = std::chrono::milliseconds(1000)) {
    auto page = std::make_unique<VoiceDiagnosticsView>(VoiceDiagnosticsServices{
        .manager = manager.get(),
        .installation = installation,
        .microphone = microphone,
        .defaults = defaults,
        .system = SystemInfo::current().withVoiceInputSupported(true),
        .openSoundSettings =
            [this] {
              ++soundSettings;
              // Read when the button is clicked, so a test can change the outcome while the page
              // stays open.
              return soundSettingsResult;
            },
        .tick = tick});
    page->resize(620, 760);
    page->show();
    EXPECT_TRUE(settled(*page));
    return page;
  }
  // Runs the main queue and the Qt events on this thread while it waits, since answers from
  // workers arrive through them. The condition is tested before the deadline in each round, so one
  // met during the last round still counts. On a timeout it returns false and leaves the failure
  // to the caller.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      mainQueue.pump();
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  bool settled(const VoiceDiagnosticsView& page) {
    // This returns at once if no run is under way, so it has to be called after the run has begun.
    // recheck() relies on isChecking() being true when runAllChecks() returns.
    return waitUntil([&] { return !page.isChecking(); });
  }
  bool recheck(VoiceDiagnosticsView& page) {
    page.runAllChecks();
    return settled(page);
  }
  static int count(const VoiceDiagnosticsView& page, const QString& text) {
    int n = 0;
    // Lines are compared by their end because each begins with a time stamp.
    for (const QString& line : page.logLines()) n += line.endsWith(text) ? 1 : 0;
    return n;
  }

  // The page shares these objects with the fixture, so a test can change an answer after the page
  // has opened.
  std::shared_ptr<TestInstallation> installation = std::make_shared<TestInstallation>();
  std::shared_ptr<TestMicrophone> microphone = std::make_shared<TestMicrophone>();
  std::shared_ptr<test::QuietInput> input = std::make_shared<test::QuietInput>();
  test::ScriptedEngine engine;
  test::InstalledAssets assets;
  // Built from the engine and assets above it and used by the manager below it, so the order of
  // these members matters in construction and destruction alike.
  SpeechTranscriberManager transcriber{engine, assets, mainQueue, defaults,
                                       [](std::int64_t) { return std::vector<std::string>{}; }};
  std::shared_ptr<VoiceInputManager> manager = test::makeVoiceManager(mainQueue, defaults, input, transcriber, dir.path());
  int soundSettings = 0;
  Workspace::OpenResult soundSettingsResult = Workspace::OpenResult::opened;
};

TEST_F(VoiceDiagnosticsTest, EachRowFollowsItsInputs) {
  auto page = open();
  struct Case {
    const char* name;
    std::function<void()> set;
    Row row;
    Status status;
    QString detail;  // a part of the detail
    QString action;  // empty: none
  };
  const auto at = std::chrono::system_clock::from_time_t(1'700'000'000);
  // The expected text is formatted in local time just as the row does it, so the test holds in any
  // time zone.
  const QString launched = QDateTime::fromSecsSinceEpoch(1'700'000'000).toString(QStringLiteral("MM-dd HH:mm"));
  const Case cases[] = {
      {"up to date", [&] { installation->state = {.kind = Kind::upToDate, .installed = std::nullopt, .embedded = std::nullopt}; },
       Row::inputMethod, Status::pass, "1.4 (12) #3fa2c0d1", ""},
      {"update", [&] { installation->state = {.kind = Kind::updateAvailable, .installed = kInstalled, .embedded = kCarried}; },
       Row::inputMethod, Status::warning, "Installed 1.4 (12) #3fa2c0d1, this app carries 1.5 (13) #0b1c2d3e", "Install"},
      {"not installed", [&] { installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt}; },
       Row::inputMethod, Status::fail, "not installed", "Install"},
      {"none carried", [&] { installation->state = {.kind = Kind::embeddedMissing, .installed = std::nullopt, .embedded = std::nullopt}; },
       Row::inputMethod, Status::fail, "carries no input method", ""},
      {"source on", [&] { installation->inputSource = true; }, Row::inputSource, Status::pass, "Enabled", ""},
      {"source off", [&] { installation->inputSource = false; }, Row::inputSource, Status::warning, "Not enabled", "Enable"},
      {"source missing", [&] { installation->inputSource = std::nullopt; }, Row::inputSource, Status::fail, "Not registered", ""},
      {"not running", [&] { installation->process = {.isRunning = false, .launchDate = std::nullopt, .isStale = false}; },
       Row::process, Status::warning, "Not running", ""},
      {"stale", [&] { installation->process = {.isRunning = true, .launchDate = at, .isStale = true}; }, Row::process,
       Status::fail, "older version", "Restart"},
      {"running since", [&] { installation->process = {.isRunning = true, .launchDate = at, .isStale = false}; },
       Row::process, Status::pass, "Running since " + launched, ""},
      {"running", [&] { installation->process = {.isRunning = true, .launchDate = std::nullopt, .isStale = false}; },
       Row::process, Status::pass, "Running", ""},
      {"mic unknown", [&] { microphone->answer = MicrophoneAccess::Status::notDetermined; }, Row::microphone,
       Status::warning, "Not checked yet", "Check Access"},
      {"mic restricted", [&] { microphone->answer = MicrophoneAccess::Status::restricted; }, Row::microphone,
       Status::fail, "No input device", "Sound Settings"},
      {"mic denied", [&] { microphone->answer = MicrophoneAccess::Status::denied; }, Row::microphone, Status::fail,
       "not allowed", "Sound Settings"},
      {"mic ready", [&] { microphone->answer = MicrophoneAccess::Status::authorized; }, Row::microphone, Status::pass,
       "Ready", ""},
  };
  // One page serves the whole table, and each case leaves its setting behind. The input method
  // thus still counts as having no carried bundle while the later rows are judged, which shows
  // that each row looks at its own input.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    // These rows do not watch their inputs, so a changed answer appears after a new check run.
    ASSERT_TRUE(recheck(*page));
    DiagnosticRow* row = page->row(c.row);
    EXPECT_EQ(row->status(), c.status);
    // The detail is matched in part, but the action must match in full, so an empty action means
    // that the row offers no button.
    EXPECT_TRUE(row->detail().contains(c.detail)) << row->detail().toStdString();
    EXPECT_EQ(row->actionText(), c.action);
  }
  // The model row follows the manager's published values.
  defaults->set("voiceInputLanguage", PropertyValue(std::string("ja_JP")));
  // From here no check run is requested: the row has to change as soon as the manager's values do.
  manager->downloadingLocaleIdentifier = std::string("ja_JP");
  manager->modelState = DictationModelState::downloading(0.999);
  settled(*page);
  QApplication::processEvents();
  EXPECT_EQ(page->row(Row::model)->status(), Status::warning);
  // The percentage is cut off and not rounded: 0.999 gives 99 %, so the row does not claim 100 %
  // before the download is complete.
  EXPECT_EQ(page->row(Row::model)->detail(), "Downloading the model of ja_JP: 99 %");
  EXPECT_TRUE(page->row(Row::model)->actionText().isEmpty());
  manager->downloadingLocaleIdentifier = std::nullopt;
  manager->modelState = DictationModelState::error("disk full");
  QApplication::processEvents();
  EXPECT_EQ(page->row(Row::model)->status(), Status::fail);
  EXPECT_EQ(page->row(Row::model)->detail(), "Model error: disk full");
  // After an error the row offers the download again, whereas it had no action while the download
  // was running.
  EXPECT_EQ(page->row(Row::model)->actionText(), "Download");
  manager->installedLocaleIdentifiers = std::set<std::string>{"ja_JP"};
  manager->modelState = DictationModelState::of(DictationModelState::Case::ready);
  QApplication::processEvents();
  EXPECT_EQ(page->row(Row::model)->status(), Status::pass);
  EXPECT_TRUE(page->row(Row::model)->actionText().isEmpty());
  // open() passes system information with voice input marked as supported, so this row does not
  // depend on the machine running the test.
  EXPECT_EQ(page->row(Row::system)->status(), Status::pass);
}

TEST_F(VoiceDiagnosticsTest, InstallingRunsOnAWorkerThenLogsAndChecksAgain) {
  installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  auto page = open();
  // Set before the click, so the installation stops inside installEmbeddedBundle() and the state
  // in between can be looked at.
  installation->hold = true;
  int fired = 0;
  // The timer lives on the test's thread and can fire only while that thread's event loop runs.
  // Three beats during a held installation show that the installation does not block the window.
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] { ++fired; });
  beat.start(5);
  page->row(Row::inputMethod)->actionButton()->click();
  EXPECT_EQ(page->row(Row::inputMethod)->actionText(), "Installing…");
  // The disabled button keeps a second click from starting another installation while the first is
  // under way.
  EXPECT_FALSE(page->row(Row::inputMethod)->actionButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return fired >= 3; })) << "the event loop runs during the install";
  EXPECT_TRUE(page->isInstalling());
  const int checks = count(*page, "Checking…");
  // The new state is in place before the release, so the recheck that follows the installation
  // finds the repaired bundle.
  installation->state = {.kind = Kind::upToDate, .installed = std::nullopt, .embedded = std::nullopt};
  installation->release();
  ASSERT_TRUE(waitUntil([&] { return count(*page, "Installed 1.5 (13) #0b1c2d3e") == 1; }));
  // The wait above ends as soon as the success line is logged. At that moment the number of check
  // runs is unchanged, so the recheck comes afterwards as a step of its own.
  EXPECT_EQ(count(*page, "Checking…"), checks) << "not yet";
  ASSERT_TRUE(waitUntil([&] { return count(*page, "Checking…") == checks + 1 && !page->isChecking(); }));
  EXPECT_EQ(page->row(Row::inputMethod)->status(), Status::pass);

  installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  installation->result = IMEInstallService::InstallError{.kind = IMEInstallService::InstallError::Kind::embeddedMissing, .message = {}};
  // The Install button comes back only when a check run sees the missing installation again. hold
  // is still false from the release, so this second installation answers without waiting.
  ASSERT_TRUE(recheck(*page));
  page->row(Row::inputMethod)->actionButton()->click();
  ASSERT_TRUE(waitUntil([&] {
    // The emptiness test comes first because back() must not be called on an empty list.
    return !page->logLines().isEmpty() && page->logLines().back().contains(QStringLiteral("Installation failed: "));
  }));
}

TEST_F(VoiceDiagnosticsTest, WorkStillRunningWhenThePageGoesDoesNothing) {
  installation->state = {.kind = Kind::notInstalled, .installed = std::nullopt, .embedded = std::nullopt};
  installation->inputSource = false;
  auto page = open();
  // Three pieces of work are now started that outlast the page: a held installation, the recheck
  // due after enabling, and a check run.
  installation->hold = true;
  page->row(Row::inputMethod)->actionButton()->click();
  page->row(Row::inputSource)->actionButton()->click();
  page->runAllChecks();
  // The page has to go before the release. In the other order, the installation's answer could
  // arrive while the page still exists and the case would not be tested. The release is needed in
  // any case, or the worker would wait for ever.
  page.reset();
  installation->release();
  // The install's answer, the check run and the delayed rechecks find no page.
  QTest::qWait(1300);
  // The point of the test is to reach this line without a crash. The count adds that the single
  // click acted once and nothing repeated it.
  EXPECT_EQ(installation->enables.load(), 1);
}

TEST_F(VoiceDiagnosticsTest, EnableAndRestartCheckAgainAfterTheirDelays) {
  installation->inputSource = false;
  auto page = open();
  page->row(Row::inputSource)->actionButton()->click();
  // The number of lines right after the click is also the index of the next line: with 7 lines
  // logged, the next one is at index 7. That is how the first line of the recheck is found below.
  const qsizetype enabling = page->logLines().size();
  EXPECT_TRUE(page->logLines().back().endsWith("Enabling the input source…"));
  installation->inputSource = true;
  ASSERT_TRUE(waitUntil([&] { return page->logLines().size() > enabling && !page->isChecking(); }));
  EXPECT_TRUE(page->logLines()[enabling].endsWith("Checking…"));
  EXPECT_EQ(installation->enables.load(), 1);
  EXPECT_EQ(page->row(Row::inputSource)->status(), Status::pass);

  installation->process = {.isRunning = true, .launchDate = std::nullopt, .isStale = true};
  // The Restart button appears once a check run has seen the stale process.
  ASSERT_TRUE(recheck(*page));
  page->row(Row::process)->actionButton()->click();
  installation->process = {.isRunning = true, .launchDate = std::nullopt, .isStale = false};
  ASSERT_TRUE(waitUntil([&] { return page->logLines().back().endsWith("The input method was restarted"); }));
  const QStringList& lines = page->logLines();
  // The process line directly before the restart message shows that the message is logged when the
  // recheck has finished, not when the restart is requested.
  EXPECT_TRUE(lines[lines.size() - 2].endsWith("Input method process: running")) << "after the check run's lines";
  EXPECT_EQ(installation->restarts.load(), 1);
}

TEST_F(VoiceDiagnosticsTest, TheRecordingTestEndsBySilenceTextOrError) {
  // With a tick of 20 milliseconds the countdown runs out fast enough to be awaited in full.
  auto page = open(std::chrono::milliseconds(20));
  DiagnosticRow* test = page->row(Row::recordingTest);
  EXPECT_EQ(test->actionText(), "Start Test");
  test->actionButton()->click();
  EXPECT_TRUE(page->isTestingRecording());
  EXPECT_EQ(test->actionText(), "Stop");
  ASSERT_TRUE(waitUntil([&] { return !page->isTestingRecording(); }));
  // Nothing was recognised, so this test ended because the countdown reached zero.
  EXPECT_EQ(page->testCountdown(), 0);
  EXPECT_EQ(test->detail(), "No speech recognised yet");
  EXPECT_TRUE(page->logLines().back().endsWith("Recording test ended without speech"));

  // Recognised text.
  test->actionButton()->click();
  // Text can be delivered only once a dictation exists and its result callback is set.
  ASSERT_TRUE(waitUntil([&] { return !engine.made.empty() && engine.made.back()->onResult; }));
  engine.made.back()->emit("你好", true);
  // The result travels over the main queue, so it is pumped before the end of the test is awaited.
  mainQueue.pump();
  ASSERT_TRUE(waitUntil([&] { return !page->isTestingRecording(); }));
  EXPECT_TRUE(page->logLines().back().endsWith("Recording test passed: 你好")) << page->logLines().back().toStdString();
  EXPECT_EQ(test->status(), Status::pass);

  // A failing recording ends the test within one tick; Start again clears it.
  input->fail = true;
  test->actionButton()->click();
  ASSERT_TRUE(waitUntil([&] { return manager->errorMessage.get().has_value(); }));
  // Taken when the error is first seen. The countdown may drop by one more at most, so with 8 left
  // it has to stop at 7 or 8. A test that ignored the error would run down to zero.
  const int left = page->testCountdown();
  ASSERT_TRUE(waitUntil([&] { return !page->isTestingRecording(); }));
  EXPECT_GE(page->testCountdown(), left - 1);
  EXPECT_TRUE(page->logLines().back().contains("Recording test failed: ")) << page->logLines().back().toStdString();
  EXPECT_EQ(test->status(), Status::fail);
  input->fail = false;
  test->actionButton()->click();
  // Checked straight after the click, without running the queue, so the old error has to be
  // cleared within the click itself.
  EXPECT_FALSE(manager->errorMessage.get().has_value());

  // Leaving the page stops the recording and ends the test: its countdown
  // no longer ticks while the page is hidden.
  ASSERT_TRUE(waitUntil([&] { return manager->isRecording.get(); }));
  // Makes sure the countdown is running before the page is hidden, as the checks after hide()
  // would otherwise prove nothing.
  ASSERT_TRUE(page->isCountdownRunning());
  page->hide();
  // No events are processed after hide(), so the recording and the test must have been stopped
  // inside that call.
  EXPECT_FALSE(manager->isRecording.get());
  EXPECT_FALSE(page->isCountdownRunning());
  EXPECT_FALSE(page->isTestingRecording());
  const int stoppedAt = page->testCountdown();
  // A hundred milliseconds are five ticks, enough for a countdown still running to show a lower
  // number.
  QTest::qWait(100);
  EXPECT_EQ(page->testCountdown(), stoppedAt);
}

// The buttons that hand something to the desktop: the lookup sheet's web
// search (through openers that fail in each way) and this page's sound
// settings. Each open that fails shows its message in the window (the
// desktop's one wording, or that no sound-settings program was found); one
// that succeeds shows nothing.
TEST_F(VoiceDiagnosticsTest, AnOpenThatFailsShowsItsMessageInTheWindow) {
  using Result = Workspace::OpenResult;
  // Writes a small program and returns its path. The temporary stream closes at the end of its
  // statement, so the text is on disk before the file is made executable and run.
  const auto script = [&](const char* name, const std::string& body) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  };
  const struct {
    const char* button;
    Result result;
    std::string opener;  // the web search's opener
  } cases[] = {
      {"web search", Result::opened, script("opens", "exit 0")},
      {"web search", Result::noHandler, script("no-handler", "exit 3")},
      {"web search", Result::failed, script("fails", "exit 4")},
      {"web search", Result::openerMissing, (dir / "no-such-opener").string()},
      // Still at work at its time limit (it waits for the browser): opened.
      {"web search", Result::opened, script("slow", "sleep 5")},
      {"sound settings", Result::opened, {}},
      {"sound settings", Result::noHandler, {}},
      {"sound settings", Result::failed, {}},
  };
  test::PinyinRepositoryHarness lexicon;
  std::shared_ptr<PinyinRepository> repository = lexicon.makeRepository();
  // A denied microphone gives the row its sound settings button. It is set before open(), whose
  // check run puts the button there.
  microphone->answer = MicrophoneAccess::Status::denied;
  auto page = open();
  for (const auto& test : cases) {
    // With no sound-settings program there is no address to speak of.
    const bool noSoundProgram = std::string(test.button) == "sound settings" && test.result == Result::noHandler;
    // An empty key means that there is no message to show, which is the case for a successful
    // open.
    const std::string key = noSoundProgram ? "SystemSettings_Sound_Not_Found" : Workspace::failureMessageKey(test.result);
    SCOPED_TRACE(std::string(test.button) + ": " + (key.empty() ? "opened" : key));
    if (std::string(test.button) == "web search") {
      auto workspace = std::make_shared<Workspace>(Workspace::Programs{
          .opener = test.opener, .mimeQuery = (dir / "no-such-query").string(),
          // Short only for the opener that sleeps: a loaded machine must not
          // turn another opener's verdict into "still at work".
          .openTimeLimit = test.opener.ends_with("slow") ? std::chrono::milliseconds(300)
                                                         : std::chrono::milliseconds(30000)});
      // A new sheet for each case, so an error from an earlier opener cannot be taken for this
      // one's.
      WordLookupSheet sheet("run", nullptr,
                            {.repository = repository,
                             .player = std::make_shared<test::RecordingPlayer>(),
                             .pasteboard = std::make_shared<MemoryPasteboard>(),
                             .workspace = workspace,
                             .clock = lexicon.clock});
      // The sheet has to be shown, because isVisible() is false for a label whose window is
      // hidden, even if its text is set.
      sheet.show();
      sheet.chip("web")->click();
      if (key.empty()) {
        // A success gives no signal to wait for, so the test waits a fixed time. Half a second is
        // longer than the 300 milliseconds allowed to the slow opener, so its verdict has been
        // reached by then.
        QTest::qWait(500);
        EXPECT_FALSE(sheet.errorLabel()->isVisible());
      } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.errorLabel()->isVisible(); }, 30000));
        EXPECT_EQ(sheet.errorLabel()->text(), hostText(key));
      }
      continue;
    }
    // Set before the click, since the callback given to the page returns this value.
    soundSettingsResult = test.result;
    const int before = soundSettings;
    const auto lines = page->logLines().size();
    DiagnosticRow* mic = page->row(Row::microphone);
    // Confirms which button this is before it is clicked, as the row's action changes with the
    // microphone's status.
    ASSERT_EQ(mic->actionText(), hostText("VoiceDiag_Open_SysSettings"));
    mic->actionButton()->click();
    EXPECT_EQ(soundSettings, before + 1);
    if (key.empty()) {
      // The log is compared right after the click with no waiting, so the outcome has to be logged
      // within it: no line for a success, and exactly one for a failure.
      EXPECT_EQ(page->logLines().size(), lines);
    } else {
      ASSERT_EQ(page->logLines().size(), lines + 1);
      EXPECT_TRUE(page->logLines().back().endsWith(hostText(key))) << page->logLines().back().toStdString();
    }
  }
}

TEST_F(VoiceDiagnosticsTest, TheLogKeepsEveryLineStampedAndShowsTheLast) {
  auto page = open();
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(recheck(*page));
  const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
  // Opening the page makes one check run and the loop adds 12, which gives 13 runs of 6 lines, or
  // 78 lines in all.
  EXPECT_EQ(page->logLines().size(), 13 * 6);
  for (const QString& line : page->logLines()) EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
  // The text view keeps one block for each line. Equal counts show that the view drops no old
  // lines and that no entry is spread over several.
  EXPECT_EQ(page->logView()->blockCount(), page->logLines().size());
  QScrollBar* bar = page->logView()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  // Without this the check above could pass for a log too short to scroll, where value and maximum
  // are both zero.
  EXPECT_GT(bar->maximum(), 0);
}

TEST_F(VoiceDiagnosticsTest, Screenshots) {
  // These answers give the input method, input source and microphone rows a button each, so the
  // loop below has action buttons to look at.
  installation->state = {.kind = Kind::updateAvailable, .installed = kInstalled, .embedded = kCarried};
  installation->inputSource = false;
  microphone->answer = MicrophoneAccess::Status::notDetermined;
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    auto page = open();
    for (QPushButton* button : page->findChildren<QPushButton*>()) {
      // Buttons that would stay hidden with the page shown are skipped, since they need no name at
      // that moment.
      if (!button->isVisibleTo(page.get())) continue;
      EXPECT_FALSE(button->accessibleName().isEmpty());
    }
    saveScreenshot(*page, QStringLiteral("voice-diagnostics-%1.png").arg(QString::fromLatin1(language)));
  }
  // Set back to English because the language outlasts this test and the others expect English
  // texts.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
