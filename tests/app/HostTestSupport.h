/*
 * Sets up the process once for the host window tests and gives each test a fixture of services
 * that it controls. The folder set-up comes before both the language setting and the application,
 * so a test may begin with either call. The fixture hands its fakes and its own defaults store to
 * the widgets in one services value. The fakes count calls, return the answers that the test
 * assigns, and keep completions until the test runs them. Test body and widgets share these fakes,
 * so an answer changed between two steps takes effect at the next call.
 */
#pragma once
// Shared set-up of the host window tests: the process's App Group container
// and runtime folder in a temporary folder (set before anything reads
// them), the string tables of the built host bundle, an interface language
// of choice, and an installation whose answers the test sets.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

#include "mivela/app/AppUpdating.h"
#include "mivela/app/ContentView.h"
#include "mivela/app/InputMethodInstallation.h"
#include "mivela/app/about/AboutView.h"
#include "mivela/core/CloudSyncTrigger.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/FuzzyPinyinStore.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"
#include "app/VocabularyPageSupport.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela::test {

// The process-wide folders; call first in every test.
inline const std::filesystem::path& hostTestFolder() {
  // Made before any service that keeps files in it, so removed at exit
  // after them.
  static TempDir folder;
  // The initialiser of a static runs once per process, so later calls only return the path. It
  // uses `folder`, which therefore has to be declared before it.
  static const bool prepared = [] {
    ::setenv("MIVELA_GROUP_CONTAINER", (folder.path() / "group").c_str(), 1);
    // Unlike the group folder, which is only named here, the runtime folder has to exist before
    // XDG_RUNTIME_DIR points to it.
    std::filesystem::create_directories(folder.path() / "runtime");
    // XDG expects a runtime folder that its owner alone can enter (mode 0700); the mode of a newly
    // created folder would depend on the umask.
    std::filesystem::permissions(folder.path() / "runtime", std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "runtime").c_str(), 1);
    // services() takes its resource and deployment paths from Bundle::main(), so this has to be
    // set before a fixture builds them.
    Bundle::setMainBundlePath(std::filesystem::path(MIVELA_BUILD_BUNDLE));
    return true;
  }();
  (void)prepared;
  return folder.path();
}

// The language goes into the shared defaults, not the fixture's own store, so it outlasts the test
// that set it. The folder call comes first so that the container's path is set before the shared
// defaults are reached.
inline void setInterfaceLanguage(const std::string& language) {
  hostTestFolder();
  SharedUserDefaults::shared().userDefaults().set("appLanguage", PropertyValue(language));
}

// Qt allows one QApplication at a time, so the first call makes it and later calls reuse it. It is
// not deleted, which keeps Qt's teardown out of the static destructors at exit.
inline QApplication& testApplication() {
  hostTestFolder();
  // QApplication keeps a reference to argc and the argv pointer, so they have to live as long as
  // it does.
  static int argc = 1;
  static char name[] = "app_tests";
  static char* argv[] = {name, nullptr};
  static auto* application = new QApplication(argc, argv);
  return *application;
}

// A hold without a lock of its own: it installs through the installation
// that gave it, which it keeps alive (a card's installation may outlive
// the test's window).
class ForwardingHold final : public InputMethodInstallation::Hold {
 public:
  explicit ForwardingHold(std::shared_ptr<const InputMethodInstallation> installation)
      : installation_(std::move(installation)) {}
  IMEInstallService::InstallResult installEmbeddedBundle() const override {
    return installation_->installEmbeddedBundle();
  }

 private:
  const std::shared_ptr<const InputMethodInstallation> installation_;
};

// shared_from_this() needs an object that a shared_ptr already owns, as the fixture's is; on any
// other it throws std::bad_weak_ptr.
class FakeInstallation final : public InputMethodInstallation,
                               public std::enable_shared_from_this<FakeInstallation> {
 public:
  HoldResult holdInstallation() const override { return std::make_unique<ForwardingHold>(shared_from_this()); }
  bool isInstalled() const override { return installed; }
  IMEInstallService::UpdateState updateState() const override { return state; }
  // The count rises before the sleep, so `installs` reads 1 while the first install is still
  // running. The sleep blocks the calling thread and leaves a test time to look at the busy state.
  // Only a result with bundle info sets `installed`; an InstallError leaves it as it was.
  IMEInstallService::InstallResult installEmbeddedBundle() const override {
    ++installs;
    std::this_thread::sleep_for(installDelay);
    if (std::holds_alternative<IMEInstallService::IMEBundleInfo>(result)) installed = true;
    return result;
  }
  void restartInputMethod() const override { ++restarts; }
  void revealInstalledBundle() const override { ++reveals; }

  // Mutable because the interface's methods are const, and atomic because an install may run on a
  // worker while the test reads. `result`, `state` and `installDelay` are plain members, so set
  // them before an install starts.
  mutable std::atomic<bool> installed = false;
  std::chrono::milliseconds installDelay{0};
  IMEInstallService::UpdateState state{.kind = IMEInstallService::UpdateState::Kind::upToDate,
                                       .installed = std::nullopt,
                                       .embedded = std::nullopt};
  IMEInstallService::InstallResult result = IMEInstallService::IMEBundleInfo{
      .url = "/x", .shortVersion = "1.4", .buildVersion = "27", .executableHash = "0a1b2c3d"};
  mutable std::atomic<int> installs = 0;
  mutable std::atomic<int> restarts = 0;
  mutable std::atomic<int> reveals = 0;
};

// The self-update as the test has it answer: checks answer at once with
// `checkResult` unless held; downloads wait for the test to finish them.
class FakeUpdating final : public AppUpdating {
 public:
  // Unless held, the completion runs before this call returns, so a test can look at the card's
  // phase right after show() or click() without an event loop.
  void checkForUpdate(AppUpdateService::CheckCompletion completion) override {
    ++checks;
    if (holdChecks) {
      heldChecks.push_back(std::move(completion));
    } else {
      completion(checkResult);
    }
  }
  // A second download replaces the stored progress and completion of the first, while `downloaded`
  // keeps both manifests. The test ends a download with downloadCompletion(std::nullopt) for
  // success or with an InstallFailure.
  void downloadAndInstall(const AppUpdateService::Manifest& manifest, AppUpdateService::Progress progress,
                          AppUpdateService::InstallCompletion completion) override {
    downloaded.push_back(manifest);
    downloadProgress = std::move(progress);
    downloadCompletion = std::move(completion);
  }
  // Starts nothing: nullopt stands for success, a text for the reason of the failure.
  std::optional<std::string> relaunch() override {
    ++relaunches;
    return relaunchFailure;
  }
  // An absent key gives nullopt, which is not the same as an empty value; the version line shows 0
  // for it.
  std::optional<std::string> bundleInfoString(std::string_view key) const override {
    const auto found = info.find(std::string(key));
    if (found == info.end()) return std::nullopt;
    return found->second;
  }

  // An optional without a manifest is a check that worked and found nothing newer; a failed check
  // is an UpdateError instead.
  AppUpdateService::CheckResult checkResult = std::optional<AppUpdateService::Manifest>();
  bool holdChecks = false;
  std::vector<AppUpdateService::CheckCompletion> heldChecks;
  int checks = 0;
  std::vector<AppUpdateService::Manifest> downloaded;
  AppUpdateService::Progress downloadProgress;
  AppUpdateService::InstallCompletion downloadCompletion;
  std::optional<std::string> relaunchFailure;
  int relaunches = 0;
  std::map<std::string, std::string> info = {{"CFBundleShortVersionString", "1.0"}, {"CFBundleVersion", "1"}};
};

// Records each sync it is asked for; the test finishes them.
class RecordingCloudSync final : public CloudSyncTrigger {
 public:
  // The completion is not run here, so the caller sees the sync as unfinished until the test calls
  // it.
  void sync(bool, std::function<void()> completion) override { completions.push_back(std::move(completion)); }
  std::vector<std::function<void()>> completions;
};

// A window's services over a defaults store of the test's own.
struct HostWindowFixture : ::testing::Test {
  // Widgets need the application first. The language is set again for each test because an earlier
  // one may have left another in the process-wide defaults.
  HostWindowFixture() {
    testApplication();
    setInterfaceLanguage("en");
  }

  // The factories capture `this`, so a view made from these services has to go before the fixture
  // does. Each factory call makes a new object over the same defaults store.
  ContentViewServices services() {
    return ContentViewServices{
        .defaults = defaults,
        .installation = installation,
        .updating = updating,
        .seeder = SharedDatabaseSeeder(dir.path() / "container", dir.path() / "embedded.db"),
        .makeSettings =
            [this] {
              return std::make_unique<KeyboardSettingsStore>(
                  InputMode::chinesePreview, KeyboardSettingsStoreServices{.defaults = defaults,
                                                                           .center = &center,
                                                                           .darwin = &darwin,
                                                                           .mainQueue = &mainQueue,
                                                                           .cloudSync = sync});
            },
        .pages = {.makeFuzzyStore =
                      [this] {
                        return std::make_unique<FuzzyPinyinStore>(
                            std::make_shared<DefaultsPinyinSettingsStorage>(defaults), center, &darwin);
                      },
                  .makeAbout = [this]() -> QWidget* {
                    // The resources are the built bundle's real ones, but the version strings come
                    // from the fake's `info`.
                    const auto resources = Bundle::main().resourcePath();
                    return new AboutView(
                        {.deployment = ProductDeployment::ofBundle(Bundle::main().bundlePath()),
                         .defaults = defaults,
                         .workspace = desktop.workspace,
                         .infoString = [this](std::string_view key) { return updating->bundleInfoString(key); },
                         .icon = resources / "mivelakeyboard.svg",
                         .onboarding = {.resources = resources}});
                  }},
        .onboarding = {.resources = Bundle::main().resourcePath(), .workspace = desktop.workspace},
    };
  }

  // The ASSERT macros return from this function only: a failure marks the test as failed, but its
  // body goes on. mkpath() also succeeds when the folder exists, so screenshots can share one.
  void saveScreenshot(QWidget& widget, const QString& name) {
    const QString folder = QString::fromUtf8(MIVELA_SCREENSHOT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Let pending layouts settle first.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    const QImage shot = widget.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    ASSERT_TRUE(shot.save(folder + QLatin1Char('/') + name));
  }

  // Declared first and so destroyed last, after the members that keep files under it. The members
  // below follow their dependencies too: `center` needs the queue, and `darwin` refers to both
  // notification centres.
  TempDir dir;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir / "defaults.sqlite");
  MainQueue mainQueue;
  NotificationCenter center{&mainQueue};
  DistributedNotificationCenter distributed{dir / "notify"};
  DarwinNotificationHelper darwin{distributed, center};
  std::shared_ptr<FakeInstallation> installation = std::make_shared<FakeInstallation>();
  std::shared_ptr<FakeUpdating> updating = std::make_shared<FakeUpdating>();
  std::shared_ptr<RecordingCloudSync> sync = std::make_shared<RecordingCloudSync>();
  // Records the addresses that the pages open.
  RecordingDesktop desktop{dir.path()};
};

}  // namespace mivela::test
