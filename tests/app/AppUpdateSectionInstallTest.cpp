// The update card over the real update service (an https server on
// 127.0.0.1 serving a sealed host bundle) and the real installation service
// in a temporary folder: the swap of the host bundle and the installation
// of the input method it carries share the per-user installation lock with
// every other installation, of this process or another.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <map>

#include "app/HostTestSupport.h"
#include "ime/Subprocess.h"
#include "install/UpdateTestSupport.h"
#include "mivela/app/install/AppUpdateSection.h"
#include "mivela/install/BundleSeal.h"
#include "support/ArchiveWriter.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Case = AppUpdateSection::Phase::Case;

const fs::path kCarriedInputMethod = "Contents/Library/Input Methods/MivelaKeyboardMacOs.app";

// The input-method bundle a host bundle carries, of the given version.
void addCarriedInputMethod(const fs::path& host, const std::string& version) {
  const fs::path bundle = host / kCarriedInputMethod;
  test::writeText(bundle / "Contents/Info.json", nlohmann::json{{"CFBundleIdentifier", "com.mivela.inputmethod.macos.plugin"},
                                                                {"CFBundleExecutable", "MivelaKeyboardMacOs"},
                                                                {"CFBundleShortVersionString", version},
                                                                {"CFBundleVersion", version}}
                                                     .dump());
  test::writeText(bundle / "Contents/MacOS/MivelaKeyboardMacOs", "#!/bin/sh\nexit 0\n");
  fs::permissions(bundle / "Contents/MacOS/MivelaKeyboardMacOs", fs::perms(0755));
}

// Every entry under a folder with its contents (or link target).
std::map<std::string, std::string> folderContents(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const auto status = fs::symlink_status(entry.path());
    std::string value = fs::is_symlink(status) ? "->" + fs::read_symlink(entry.path()).string()
                        : fs::is_regular_file(status) ? test::readText(entry.path())
                                                      : std::string("folder");
    entries[entry.path().lexically_relative(folder).string()] = value;
  }
  return entries;
}

// Whether someone holds the installation lock on the folder now: a flock
// of a description of our own fails while it is held, by this process too.
bool installLockIsHeld(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(descriptor);
  return held;
}

class AppUpdateSectionInstallTest : public ::testing::Test, protected test::UpdateWorld {
 protected:
  AppUpdateSectionInstallTest() {
    test::testApplication();
    test::setInterfaceLanguage("en");
    addCarriedInputMethod(runningBundle(), "1.0");
    server.server().Get("/u.zip", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive_, "application/zip");
    });
    // Version 2 of the host, carrying version 2 of the input method.
    const fs::path made = dir / "made/mivelakeyboard.app";
    test::makeHostBundle(made, test::hostInfo("2.0", "2"), "#!/bin/sh\necho new\n");
    addCarriedInputMethod(made, "2.0");
    EXPECT_EQ(BundleSeal::seal(made, keys.privatePem, kSigner), std::nullopt);
    test::writeArchive(dir / "u.zip", test::ArchiveKind::zip, test::membersOf(made, "mivelakeyboard.app"));
    archive_ = test::readText(dir / "u.zip");
    manifest_ = {.shortVersion = "2.0", .buildVersion = "2", .downloadURL = downloadURL("/u.zip"),
                 .sha256 = *AppUpdateService::fileSHA256(dir / "u.zip"), .releaseNotes = std::nullopt,
                 .minimumSystemVersion = std::nullopt};
  }

  IMEInstallService installer() const {
    return IMEInstallService(IMEInstallService::Places{.carriedBundle = runningBundle() / kCarriedInputMethod,
                                                       .targetDirectory = dir / "data/mivela/Input Methods",
                                                       .systemBundle = dir / "system/MivelaKeyboardMacOs.app",
                                                       .registryFile = dir / "input-sources.json"},
                             IMEInstallService::Options{.terminateWait = std::chrono::milliseconds(0),
                                                        .registrationWait = std::chrono::milliseconds(0),
                                                        .sourceScans = 1});
  }

  std::unique_ptr<AppUpdateSection> card(AppUpdateService::Options options = {}) {
    options.system = SystemInfo(dir / "os-release");
    auto service = std::make_shared<AppUpdateService>(*client, queue, deployment(), runningBundle(), std::move(options));
    return std::make_unique<AppUpdateSection>(makeAppUpdating(service),
                                              makeInputMethodInstallation(installer(), fs::path("/opt/mivela/x")));
  }

  // Runs the update service's queue and the window's events until the card
  // has finished its update, one way or the other.
  bool settled(const AppUpdateSection& section) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto ended = [&] { return section.phase().kind == Case::done || section.phase().kind == Case::failed; };
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      queue.pumpUntil(ended, std::chrono::milliseconds(10));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  std::string archive_;
  AppUpdateService::Manifest manifest_;
};

TEST_F(AppUpdateSectionInstallTest, AnUpdateWhileAnotherProcessInstallsIsRefusedAndLeavesTheHostBundle) {
  const fs::path folder = installer().places().targetDirectory;
  fs::create_directories(folder);
  // Another process holds the per-user lock as an installation does: the
  // shell takes it on its descriptor of the folder and keeps it into sleep.
  test::Subprocess other({"/bin/sh", "-c", "exec 9<\"$0\" && /usr/bin/flock -n 9 && echo held && exec sleep 600",
                          folder.string()});
  ASSERT_EQ(other.readLine(), "held");
  const auto before = folderContents(runningBundle());

  auto section = card();
  section->runUpdate(manifest_);
  ASSERT_TRUE(settled(*section));
  EXPECT_EQ(section->phase().kind, Case::failed);
  EXPECT_EQ(section->phase().message.toStdString(),
            "Another installation of the input method is running. Please wait for it to finish.");
  EXPECT_EQ(folderContents(runningBundle()), before);
  EXPECT_FALSE(fs::exists(installer().installedBundlePath()));

  SCOPED_TRACE("once the other installation has ended, the update runs");
  ::kill(other.pid(), SIGTERM);
  ASSERT_TRUE(other.waitForExit().has_value());
  section->runUpdate(manifest_);
  ASSERT_TRUE(settled(*section));
  EXPECT_EQ(section->phase().kind, Case::done) << section->phase().message.toStdString();
  EXPECT_EQ(test::readText(runningBundle() / "Contents/MacOS/mivelakeyboard"), "#!/bin/sh\necho new\n");
}

TEST_F(AppUpdateSectionInstallTest, AnUpdateHoldsTheInstallLockOverTheSwapAndInstallsTheInputMethodItself) {
  const fs::path folder = installer().places().targetDirectory;
  std::atomic<int> swaps = 0;
  std::atomic<bool> heldAtSwap = false;
  auto section = card(AppUpdateService::Options{.installedBundleReads = [&](const fs::path& installed) {
    ++swaps;
    heldAtSwap = installLockIsHeld(folder);
    return fs::exists(installed / "Contents/MacOS/mivelakeyboard");
  }});
  section->runUpdate(manifest_);
  ASSERT_TRUE(settled(*section));
  EXPECT_EQ(section->phase().kind, Case::done) << section->phase().message.toStdString();
  EXPECT_EQ(swaps.load(), 1);
  EXPECT_TRUE(heldAtSwap.load());
  // The input method of the new host bundle, installed by the card itself.
  const auto installed = IMEInstallService::bundleInfo(installer().installedBundlePath());
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(installed->shortVersion, "2.0");
  EXPECT_NE(section->restartAlert(), nullptr);
  EXPECT_FALSE(installLockIsHeld(folder));
}

}  // namespace
}  // namespace mivela
