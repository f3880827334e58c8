/*
 * Exercises the installation of a carried input-method bundle into the per-user folder with real
 * files, processes and locks. A fixture points HOME into a temporary folder, builds a small
 * carried bundle and hands both to the service under test. Most tests install once, disturb
 * something (a version, a running process, a lock, the staged copy) and then look at the result
 * variant and at what is left on disk. The service's options serve as hooks, so that a test can
 * shorten waits, count scans or step in between staging and the swap.
 */
#include "mivela/install/IMEInstallService.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "ime/Subprocess.h"
#include "mivela/core/Sha256.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/MainQueue.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using test::Subprocess;
using Kind = IMEInstallService::UpdateState::Kind;

// Creates the parent folders first, because an ofstream does not, and replaces a file that already
// exists. The temporary stream is closed on return, so the text can be read at once.
void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A carried input-method bundle whose executable is a copy of sleep, with a
// resource reached through a symbolic link.
struct TestBundle {
  // Builds the whole bundle on disk at the given root. The executable is a real program because
  // tests start it with an argument of 60 and need a process that stays alive until it is
  // signalled.
  explicit TestBundle(const fs::path& root) : root(root) {
    writeInfo(R"({"CFBundleIdentifier": "com.mivela.inputmethod.macos.plugin",
                  "CFBundleExecutable": "MivelaKeyboardMacOs",
                  "CFBundleShortVersionString": "1.0.0", "CFBundleVersion": "1",
                  "InputSources": [{"InputSourceID": "com.mivela.inputmethod.macos.plugin.Hans", "Name": "Mivela"}]})");
    fs::create_directories(root / "Contents/MacOS");
    fs::copy_file("/bin/sleep", executable(), fs::copy_options::overwrite_existing);
    writeFile(root / "Contents/Resources/keyboard.db", "lexicon");
    fs::create_symlink("keyboard.db", root / "Contents/Resources/current.db");
  }
  // Replaces the whole information file, so keys left out of the new text are gone afterwards.
  // Tests use this to publish another version or to drop a key.
  void writeInfo(const std::string& json) const { writeFile(root / "Contents/Info.json", json); }
  fs::path executable() const { return root / "Contents/MacOS/MivelaKeyboardMacOs"; }

  fs::path root;
};

// Each test runs under a temporary HOME without XDG folders of its own, so
// the per-user places (and anything registration writes for the desktop)
// land in the test's folder.
struct TemporaryHome {
  explicit TemporaryHome(const fs::path& home) {
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
};

// Takes the per-user folder and the registry file from the defaults, which depend on HOME, and
// replaces the other two places. HOME must therefore already point into the test's folder when
// this is called.
IMEInstallService::Places testPlaces(const fs::path& carried, const fs::path& system) {
  auto places = IMEInstallService::defaultPlaces();
  places.carriedBundle = carried;
  places.systemBundle = system;
  return places;
}

struct InstallFixture : ::testing::Test {
  // A process gets up to two seconds to end after the request. The waits for registration and
  // between scans are zero, so that tests which exhaust the repeated scans do not slow the suite
  // down.
  InstallFixture()
      : home(dir / "home"),
        carried(dir / "host.app/Contents/Library/Input Methods/MivelaKeyboardMacOs.app"),
        service(testPlaces(carried.root, dir / "system/MivelaKeyboardMacOs.app"),
                IMEInstallService::Options{.terminateWait = std::chrono::milliseconds(2000),
                                           .registrationWait = std::chrono::milliseconds(0),
                                           .scanWait = std::chrono::milliseconds(0)}) {}

  fs::path installedExecutable() const { return service.installedBundlePath() / "Contents/MacOS/MivelaKeyboardMacOs"; }
  // Opens the registry file anew on each call, so it shows what the service has written so far. It
  // gives the first source, or nothing when the list cannot be read or is empty.
  std::optional<InputSource> source() const {
    const auto list = InputSourceRegistry(service.places().registryFile).inputSourceList(true);
    if (!list || list->empty()) return std::nullopt;
    return list->front();
  }

  // The order of these members matters, since they are initialised in the order of declaration.
  // The folder comes first, then HOME is redirected, and only then is the service built from the
  // default places. Moving the service above home would aim it at the real user's folders.
  test::TempDir dir;
  TemporaryHome home;
  TestBundle carried;
  IMEInstallService service;
};

TEST_F(InstallFixture, ThePerUserPlacesLieUnderHome) {
  EXPECT_EQ(service.places().targetDirectory, dir / "home/.local/share/mivela/Input Methods");
  EXPECT_EQ(service.installedBundlePath(), dir / "home/.local/share/mivela/Input Methods/MivelaKeyboardMacOs.app");
  EXPECT_EQ(service.places().registryFile, dir / "home/.config/mivela/input-sources.json");
}

TEST_F(InstallFixture, InstallMovesFromNotInstalledToUpToDateAndRegistersEnablesAndSelects) {
  EXPECT_EQ(service.updateState().kind, Kind::notInstalled);
  EXPECT_FALSE(service.isInstalled());

  const auto result = service.installEmbeddedBundle();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(result));
  const auto& info = std::get<IMEInstallService::IMEBundleInfo>(result);
  EXPECT_EQ(info.url, service.installedBundlePath());
  EXPECT_EQ(info.shortVersion, "1.0.0");
  EXPECT_EQ(info.buildVersion, "1");
  // The carried executable is a plain copy of sleep, so hashing the original gives the expected
  // value without trusting the installed copy.
  EXPECT_EQ(info.executableHash, IMEInstallService::executableHash("/bin/sleep"));

  EXPECT_EQ(service.updateState().kind, Kind::upToDate);
  EXPECT_TRUE(service.isInstalled());
  // Links stay links; nothing is left under a temporary name.
  const fs::path link = service.installedBundlePath() / "Contents/Resources/current.db";
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "keyboard.db");
  EXPECT_TRUE(fs::exists(installedExecutable()));
  EXPECT_EQ(std::distance(fs::directory_iterator(service.places().targetDirectory), fs::directory_iterator()), 1);
  // Registered as the input method's own "--install" does.
  const auto registered = source();
  ASSERT_TRUE(registered.has_value());
  EXPECT_EQ(registered->inputSourceID, "com.mivela.inputmethod.macos.plugin.Hans");
  EXPECT_EQ(registered->bundlePath, service.installedBundlePath());
  EXPECT_TRUE(registered->isEnabled);
  EXPECT_TRUE(registered->isSelected);
  EXPECT_EQ(service.isInputSourceEnabled(), true);
  const auto bundles = InputSourceRegistry(service.places().registryFile).registeredBundles();
  // The size is checked behind the first condition, so a registry that cannot be read fails the
  // assertion and is never dereferenced.
  ASSERT_TRUE(bundles && bundles->size() == 1);
  EXPECT_EQ(bundles->front().path, service.installedBundlePath());

  // A new carried version is an update.
  carried.writeInfo(R"({"CFBundleShortVersionString": "1.1.0", "CFBundleVersion": "2"})");
  const auto update = service.updateState();
  EXPECT_EQ(update.kind, Kind::updateAvailable);
  ASSERT_TRUE(update.installed && update.embedded);
  EXPECT_EQ(update.installed->shortVersion, "1.0.0");
  EXPECT_EQ(update.embedded->shortVersion, "1.1.0");
}

TEST_F(InstallFixture, AMissingCarriedInformationFileIsEmbeddedMissingAndEndsNobody) {
  service.installEmbeddedBundle();
  // Started from the installed path, so an installation that went ahead would end it. It has to
  // outlive the refused one, which shows that the carried bundle is checked before any process is
  // signalled.
  Subprocess running({installedExecutable().string(), "60"});
  fs::remove(carried.root / "Contents/Info.json");

  EXPECT_EQ(service.updateState().kind, Kind::embeddedMissing);
  const auto result = service.installEmbeddedBundle();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallError>(result));
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(result).kind, IMEInstallService::InstallError::Kind::embeddedMissing);
  // Waits a short while before concluding that the process lives, as a signal sent just before
  // could still take effect.
  EXPECT_FALSE(running.waitForExit(std::chrono::milliseconds(200)).has_value()) << "nobody is signalled";
}

TEST_F(InstallFixture, InstallEndsTheRunningInputMethodButNotAProgramOfTheSameName) {
  service.installEmbeddedBundle();
  Subprocess inputMethod({installedExecutable().string(), "60"});
  // Same file name and same program, but in another folder. It must survive, so the service has to
  // go by the path of the executable and not by its name.
  const fs::path lookalike = dir / "elsewhere/MivelaKeyboardMacOs";
  fs::create_directories(lookalike.parent_path());
  fs::copy_file("/bin/sleep", lookalike);
  Subprocess foreign({lookalike.string(), "60"});
  ASSERT_TRUE(service.processStatus().isRunning);

  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
  const auto exit = inputMethod.waitForExit();
  ASSERT_TRUE(exit.has_value());
  // The code holds a signal number here, because the process was ended by a signal and did not
  // return by itself. SIGTERM shows that the polite request was enough and no harder signal was
  // used.
  EXPECT_TRUE(exit->signalled);
  EXPECT_EQ(exit->code, SIGTERM);
  // A wait of zero only polls. The lookalike still runs at this point, yet the next check must
  // report no running input method.
  EXPECT_FALSE(foreign.waitForExit(std::chrono::milliseconds(0)).has_value()) << "must still run";
  EXPECT_FALSE(service.processStatus().isRunning);
}

TEST_F(InstallFixture, StalenessComparesTheLaunchWithTheBundleTime) {
  EXPECT_EQ(service.processStatus().isRunning, false);
  service.installEmbeddedBundle();
  Subprocess inputMethod({installedExecutable().string(), "60"});
  const auto status = service.processStatus();
  ASSERT_TRUE(status.isRunning);
  ASSERT_TRUE(status.launchDate.has_value());
  // The launch time only has to be plausible, hence the wide margin of 30 seconds around now.
  EXPECT_LT(std::chrono::abs(*status.launchDate - std::chrono::system_clock::now()), std::chrono::seconds(30));

  // Sets the modification time of the bundle folder itself, the time that the launch is compared
  // with. The file clock may count from another epoch than the system clock, so the time is
  // converted first.
  const auto setBundleTime = [&](std::chrono::system_clock::time_point time) {
    fs::last_write_time(service.installedBundlePath(), std::chrono::file_clock::from_sys(time));
  };
  // A bundle an hour newer than the launch means that the process runs replaced code and is stale.
  // With a bundle an hour older than the launch, the process was started from the present copy and
  // is current.
  setBundleTime(*status.launchDate + std::chrono::hours(1));
  EXPECT_TRUE(service.processStatus().isStale);
  setBundleTime(*status.launchDate - std::chrono::hours(1));
  EXPECT_FALSE(service.processStatus().isStale);
}

TEST_F(InstallFixture, AProcessThatIgnoresTheRequestAndSurvivesTheReplacementIsStale) {
  service.installEmbeddedBundle();
  // A shell that ignores SIGTERM, run from the installed executable.
  fs::copy_file("/bin/sh", installedExecutable(), fs::copy_options::overwrite_existing);
  Subprocess stubborn({installedExecutable().string(), "-c", "trap '' TERM; echo ready; while :; do sleep 1; done"});
  // The shell prints this line only after its trap is set. Without waiting for it, the request to
  // end could arrive while the signal still had its default effect and kill the shell.
  ASSERT_EQ(stubborn.readLine(), "ready");
  // The shell will never obey, so the full two seconds would be spent for nothing.
  service.options().terminateWait = std::chrono::milliseconds(100);
  // Puts a clear gap between the launch and the time of the new bundle, since staleness depends on
  // which of the two is later.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));

  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
  const auto status = service.processStatus();
  EXPECT_TRUE(status.isRunning);
  // The installation succeeds although the old process is still there. The process is reported as
  // running after its bundle was replaced, and the newer bundle time makes it stale. Since it
  // ignores SIGTERM, the test has to end it with SIGKILL.
  EXPECT_TRUE(status.isStale);
  ::kill(stubborn.pid(), SIGKILL);
}

TEST_F(InstallFixture, AFailedCopyLeavesThePreviousInstallationInPlace) {
  service.installEmbeddedBundle();
  const auto before = service.installedBundleInfo();
  carried.writeInfo(R"({"CFBundleShortVersionString": "2.0.0", "CFBundleVersion": "9"})");
  // A named pipe cannot be copied: the copy fails half-way.
  ASSERT_EQ(::mkfifo((carried.root / "Contents/Resources/zz-pipe").c_str(), 0600), 0);

  const auto result = service.installEmbeddedBundle();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallError>(result));
  const auto& error = std::get<IMEInstallService::InstallError>(result);
  EXPECT_EQ(error.kind, IMEInstallService::InstallError::Kind::copyFailed);
  EXPECT_FALSE(error.message.empty());
  // The old version is still the one reported, and the count below shows that the half-made copy
  // was removed from the folder as well.
  EXPECT_EQ(service.installedBundleInfo(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(service.places().targetDirectory), fs::directory_iterator()), 1);
  // The message fills the localised text's slot.
  Bundle::setMainBundlePath(fs::path(MIVELA_BUILD_BUNDLE));
  // The text comes from the main bundle's localisation, so the built bundle is set just for this
  // call and taken back afterwards, to keep the setting from reaching other tests.
  const std::string described = error.localizedDescription();
  Bundle::setMainBundlePath(std::nullopt);
  EXPECT_NE(described.find(error.message), std::string::npos);
  EXPECT_EQ(described.find("%@"), std::string::npos);
}

TEST_F(InstallFixture, BundleInformationFallsBackOnMissingKeysAndComparesVersionTexts) {
  // One pair of information files and the state expected from comparing them. In the first case
  // both sides lack their versions and fall back to the same text, so they are equal. In the
  // second, 1.2 and 1.2.0 differ as texts, which is enough for an update. In the third, the number
  // 3 is no string and counts as missing, like the absent key on the other side; the executable
  // removed there changes the hash, but not the state.
  struct Case {
    const char* info;
    const char* installedInfo;
    bool removeExecutable;
    Kind expected;
  } cases[] = {
      {R"({})", R"({})", false, Kind::upToDate},
      {R"({"CFBundleShortVersionString": "1.2", "CFBundleVersion": "1"})",
       R"({"CFBundleShortVersionString": "1.2.0", "CFBundleVersion": "1"})", false, Kind::updateAvailable},
      {R"({"CFBundleShortVersionString": 3, "CFBundleVersion": "1"})", R"({"CFBundleVersion": "1"})", true,
       Kind::upToDate},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.info);
    test::TempDir scratch;
    const TestBundle embedded(scratch / "carried.app");
    const TestBundle installed(scratch / "system/MivelaKeyboardMacOs.app");
    embedded.writeInfo(test.info);
    installed.writeInfo(test.installedInfo);
    if (test.removeExecutable) fs::remove(installed.executable());
    // Nothing is ever put into the target folder, so the installed side of the comparison comes
    // from the system-wide bundle.
    const IMEInstallService only(IMEInstallService::Places{.carriedBundle = embedded.root,
                                                           .targetDirectory = scratch / "home",
                                                           .systemBundle = installed.root,
                                                           .registryFile = scratch / "registry.json"});
    EXPECT_EQ(only.updateState().kind, test.expected);
    const auto info = IMEInstallService::bundleInfo(installed.root);
    ASSERT_TRUE(info.has_value());
    if (std::string(test.installedInfo) == "{}") {
      EXPECT_EQ(info->shortVersion, "?");
      EXPECT_EQ(info->buildVersion, "?");
    }
    // Without "CFBundleExecutable" the default executable name is hashed.
    EXPECT_EQ(info->executableHash, test.removeExecutable ? "--------" : *IMEInstallService::executableHash("/bin/sleep"));
  }
}

TEST_F(InstallFixture, AnUnreadablePerUserCopyFallsBackToTheSystemWideOne) {
  const TestBundle system(service.places().systemBundle);
  system.writeInfo(R"({"CFBundleShortVersionString": "0.9", "CFBundleVersion": "1"})");
  // The per-user folder exists but its information file cannot be parsed. The lookup has to move
  // on to the system-wide copy and not stop at the first folder it finds.
  writeFile(service.installedBundlePath() / "Contents/Info.json", "not json");
  EXPECT_TRUE(service.isInstalled());
  ASSERT_TRUE(service.installedBundleInfo().has_value());
  EXPECT_EQ(service.installedBundleInfo()->url, system.root);
  // The system-wide copy says 0.9 and the carried one 1.0.0, so the fallback also decides the
  // update state.
  EXPECT_EQ(service.updateState().kind, Kind::updateAvailable);
}

TEST(IMEInstallServiceHash, AFileOverFourMebibytesHashesAsOneDigest) {
  test::TempDir dir;
  // This makes 4194304 + 12345 = 4206649 bytes, so a hash taken over the first four mebibytes
  // alone would come out different.
  std::string bytes(4 * 1024 * 1024 + 12345, '\0');
  // Neighbouring bytes differ: index 0 gives 0, index 1 gives 7919 >> 3 = 989, of which the low
  // byte 221 is kept, and index 2 gives 1979, which leaves 187.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  writeFile(dir / "large", bytes);
  const auto hex = sha256Hex(sha256Digest(bytes));
  // The service reports a shortened hash, the first four elements of the hex digest joined
  // together. A missing file gives no value and not the hash of empty input.
  EXPECT_EQ(IMEInstallService::executableHash(dir / "large"), hex[0] + hex[1] + hex[2] + hex[3]);
  EXPECT_EQ(IMEInstallService::executableHash(dir / "missing"), std::nullopt);
}

TEST_F(InstallFixture, AnInputSourceThatNeverAppearsIsLookedForFiveTimes) {
  // The bundle now registers a source under a foreign identifier, so the one the service looks for
  // never turns up. The installation still counts as a success, as a missing source is not an
  // installation error.
  carried.writeInfo(R"({"CFBundleIdentifier": "com.example.other",
                        "InputSources": [{"InputSourceID": "com.example.other.source", "Name": "Other"}]})");
  int scans = 0;
  service.options().onSourceScan = [&] { ++scans; };
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
  EXPECT_EQ(scans, 5);
  EXPECT_FALSE(source()->isEnabled) << "another bundle's source is left alone";
  scans = 0;
  // No value means that the source was not found, which is different from a source that is found
  // but disabled.
  EXPECT_EQ(service.isInputSourceEnabled(), std::nullopt);
  EXPECT_EQ(scans, 5);
}

TEST_F(InstallFixture, AnInstallOnAWorkerFinishesWhileTheMainThreadWaitsForIt) {
  MainQueue mainQueue;
  mainQueue.bindToCurrentThread();
  // Starts out as an error, so the check after the join passes only if the worker really stored a
  // success.
  IMEInstallService::InstallResult result = IMEInstallService::InstallError{};
  // The main thread blocks on the worker: nothing may need it meanwhile.
  std::thread worker([&] { result = service.installEmbeddedBundle(); });
  worker.join();
  EXPECT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(result));

  std::optional<IMEInstallService::InstallResult> delivered;
  std::thread background = service.installEmbeddedBundleInBackground(
      mainQueue, [&](IMEInstallService::InstallResult value) { delivered = value; });
  // The outcome is kept and asserted only after the join. A failing assertion leaves the test at
  // once, and destroying a thread that is still joinable would terminate the whole program.
  const bool arrived = mainQueue.pumpUntil([&] { return delivered.has_value(); }, std::chrono::seconds(20));
  // The worker may still be inside the post when the result is pumped.
  background.join();
  ASSERT_TRUE(arrived);
  EXPECT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(*delivered));
}

TEST_F(InstallFixture, RevealShowsTheInstalledBundleOrElseItsFolder) {
  std::vector<fs::path> shown;
  service.options().showInFileManager = [&](const fs::path& path) { shown.push_back(path); };
  // Called before anything is installed, this has to fall back to the folder. The expected list
  // below depends on the order of the two calls.
  service.revealInstalledBundle();
  service.installEmbeddedBundle();
  service.revealInstalledBundle();
  EXPECT_EQ(shown, (std::vector<fs::path>{service.places().targetDirectory, service.installedBundlePath()}));
}

TEST_F(InstallFixture, RestartEndsTheRunningInputMethodAndStartsTheInstalledOne) {
  service.installEmbeddedBundle();
  Subprocess old({installedExecutable().string(), "60"});
  ASSERT_TRUE(service.processStatus().isRunning);
  // The installed executable becomes a script that leaves a mark when started.
  const fs::path mark = dir / "started";
  // The file is removed first, because Linux refuses to open a running executable for writing. The
  // old process keeps its unlinked file, and the service must still recognise it as the input
  // method.
  fs::remove(installedExecutable());
  writeFile(installedExecutable(), "#!/bin/sh\necho started > '" + mark.string() + "'\n");
  fs::permissions(installedExecutable(), fs::perms::owner_all);

  EXPECT_TRUE(service.restartInputMethod());
  const auto exit = old.waitForExit();
  ASSERT_TRUE(exit.has_value());
  EXPECT_EQ(exit->code, SIGTERM);
  // The script runs on its own after restart returns, so its mark is polled for up to 250 times 20
  // ms, five seconds in all.
  for (int i = 0; i < 250 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(fs::exists(mark));
}

// Path -> kind, size and link target of everything under a bundle.
std::map<std::string, std::string> bundleEntries(const fs::path& bundle) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
    // Looks at the entry itself and does not follow links, so a link that was copied as a plain
    // file shows up as a difference.
    const auto status = fs::symlink_status(entry.path());
    std::string value = std::to_string(static_cast<int>(status.type()));
    if (fs::is_symlink(status)) value += "->" + fs::read_symlink(entry.path()).string();
    if (fs::is_regular_file(status)) value += ":" + std::to_string(fs::file_size(entry.path()));
    // Keys are relative to the bundle, which lets copies under different roots compare equal. The
    // file keyboard.db holds "lexicon" and gets its type number followed by ":7", while the link
    // current.db gets its type number followed by "->keyboard.db". Contents are not compared, only
    // sizes.
    entries[entry.path().lexically_relative(bundle).string()] = value;
  }
  return entries;
}

TEST_F(InstallFixture, OneInstallAtATimeEachInItsOwnStagingFolder) {
  // A bundle of many files, so that a second copy would overlap the first.
  for (int i = 0; i < 300; ++i) {
    writeFile(carried.root / "Contents/Resources/data" / ("file-" + std::to_string(i)), std::string(512, 'x'));
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fs::path> staged;
  bool holdFirst = true;
  bool released = false;
  // Runs on the installing thread once the copy is staged. Only the first caller blocks, so a
  // second installation that wrongly got this far would be recorded and go on, not hang the test.
  service.options().afterStaging = [&](const fs::path& folder) {
    std::unique_lock lock(mutex);
    staged.push_back(folder);
    changed.notify_all();
    if (staged.size() == 1 && holdFirst) changed.wait(lock, [&] { return released; });
  };
  IMEInstallService::InstallResult first = IMEInstallService::InstallError{};
  std::thread worker([&] { first = service.installEmbeddedBundle(); });
  {
    std::unique_lock lock(mutex);
    // Waits until the first installation is known to be past staging and to hold the lock.
    // Otherwise the second could win the race and be the one that goes through.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !staged.empty(); }));
  }

  // While the first holds its staged copy, a second one is refused at once.
  const auto second = service.installEmbeddedBundle();
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so the waiting thread cannot test the flag, miss the notification
    // and then sleep for good.
    released = true;
  }
  changed.notify_all();
  worker.join();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallError>(second));
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(second).kind,
            IMEInstallService::InstallError::Kind::alreadyInstalling);
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(first));
  EXPECT_EQ(bundleEntries(service.installedBundlePath()), bundleEntries(carried.root));
  // The refused call never reached staging. The list can be read without the mutex here because
  // the worker has been joined.
  EXPECT_EQ(staged.size(), 1u);

  // Installs one after the other each stage in a folder of their own.
  holdFirst = false;
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
  ASSERT_EQ(staged.size(), 2u);
  EXPECT_NE(staged[0], staged[1]);
  EXPECT_EQ(bundleEntries(service.installedBundlePath()), bundleEntries(carried.root));
}

TEST_F(InstallFixture, AnInstallOfAnotherProcessKeepsThisOneOut) {
  // Creates the per-user folder, which must exist before it can be opened and locked below.
  service.installEmbeddedBundle();
  // The lock is the per-user folder itself, held with flock by any process.
  const int held = ::open(service.places().targetDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file description, not to the process. This separate open therefore
  // conflicts with the service's own just as another process would.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto refused = service.installEmbeddedBundle();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallError>(refused));
  const auto& error = std::get<IMEInstallService::InstallError>(refused);
  EXPECT_EQ(error.kind, IMEInstallService::InstallError::Kind::alreadyInstalling);
  Bundle::setMainBundlePath(fs::path(MIVELA_BUILD_BUNDLE));
  const std::string described = error.localizedDescription();
  Bundle::setMainBundlePath(std::nullopt);
  // A text key that was not found would show up as itself, so its prefix must not appear. Closing
  // the descriptor afterwards releases the lock, and the next installation goes through.
  EXPECT_EQ(described.find("IME_Err"), std::string::npos) << described;
  ::close(held);
  EXPECT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
}

TEST_F(InstallFixture, AHeldLockKeepsOthersOutAndLetsItsOwnInstallationThrough) {
  auto taken = service.lockInstallation();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallLock>(taken));
  // Refers into the variant above, so taken has to stay alive and unchanged for as long as the
  // lock is used.
  const auto& lock = std::get<IMEInstallService::InstallLock>(taken);
  // The lock is not re-entrant: even the service that holds it is refused unless the lock is
  // handed over. If a call returned something other than an error, std::get would throw and the
  // test would fail.
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(service.lockInstallation()).kind,
            IMEInstallService::InstallError::Kind::alreadyInstalling);
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(service.installEmbeddedBundle()).kind,
            IMEInstallService::InstallError::Kind::alreadyInstalling);
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle(lock)));
  EXPECT_EQ(bundleEntries(service.installedBundlePath()), bundleEntries(carried.root));

  // A lock of another folder does not stand for this one's: while another
  // holds this one, the installation is refused.
  auto otherPlaces = service.places();
  otherPlaces.targetDirectory = dir / "other/Input Methods";
  const IMEInstallService other(otherPlaces, service.options());
  auto otherLock = other.lockInstallation();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallLock>(otherLock));
  // The lock passed in belongs to the first folder, so the service has to try for its own folder's
  // lock, which otherLock holds. The last check makes sure that nothing was written there.
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(other.installEmbeddedBundle(lock)).kind,
            IMEInstallService::InstallError::Kind::alreadyInstalling);
  EXPECT_FALSE(fs::exists(other.installedBundlePath()));
}

TEST_F(InstallFixture, AStagedCopyThatLostAFileIsNeverSwappedIn) {
  service.installEmbeddedBundle();
  const auto before = bundleEntries(service.installedBundlePath());
  // Makes the carried bundle differ from the installed one, so a swap that happened after all
  // would show in the comparison with the earlier entries.
  writeFile(carried.root / "Contents/Resources/extra.txt", "new");
  // Something takes a file out of the staged copy before the swap.
  service.options().afterStaging = [](const fs::path& staged) { fs::remove(staged / "Contents/Resources/keyboard.db"); };
  const auto result = service.installEmbeddedBundle();
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::InstallError>(result));
  EXPECT_EQ(std::get<IMEInstallService::InstallError>(result).kind, IMEInstallService::InstallError::Kind::copyFailed);
  EXPECT_EQ(bundleEntries(service.installedBundlePath()), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(service.places().targetDirectory), fs::directory_iterator()), 1);
}

TEST_F(InstallFixture, AStagingFolderLeftByAnInterruptedInstallIsRemovedByTheNext) {
  // Follows the name pattern of a staging folder. The leading dot does not hide it from the count
  // below, since a directory iterator skips only the entries for the folder itself and its parent.
  const fs::path left = service.places().targetDirectory / ".MivelaKeyboardMacOs.app.new-12345";
  writeFile(left / "Contents/Info.json", "{}");
  ASSERT_TRUE(std::holds_alternative<IMEInstallService::IMEBundleInfo>(service.installEmbeddedBundle()));
  EXPECT_FALSE(fs::exists(left));
  EXPECT_EQ(std::distance(fs::directory_iterator(service.places().targetDirectory), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace mivela
