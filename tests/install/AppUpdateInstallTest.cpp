// Downloading, verifying and installing an update from a real https server
// on 127.0.0.1 into a running bundle in a temporary folder, with bundles,
// seals and archives made here; and the relaunch of the new program.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <thread>

#include "UpdateTestSupport.h"
#include "mivela/install/BundleSeal.h"
#include "support/ArchiveWriter.h"
#include "support/BuildLocations.h"

// POSIX leaves the declaration of environ to the program. The spawn calls below hand it on, so
// that sh and sleep run with this process's environment.
extern char** environ;

namespace mivela {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Kind = AppUpdateService::UpdateError::Kind;
using test::ArchiveKind;
using test::ArchiveMember;

// Everything under a folder: path -> mode and contents (or link target).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // An ordered map, so two snapshots of the same tree compare equal whatever order the directory
  // iteration happens to give.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // symlink_status looks at the link itself. With status a link would be followed, recorded with
    // its target's mode, and never be seen as a link.
    const auto status = fs::symlink_status(entry.path());
    // The mode goes in as a decimal number: a folder with mode 0755 becomes "493:", and a file
    // with that mode "493:" followed by its contents. A change of mode alone therefore makes two
    // snapshots differ.
    std::string value = std::to_string(static_cast<unsigned>(status.permissions())) + ":";
    if (fs::is_symlink(status)) {
      value += "->" + fs::read_symlink(entry.path()).string();
    } else if (fs::is_regular_file(status)) {
      value += test::readText(entry.path());
    }
    // lexically_relative works on the text of the path and resolves nothing, so a link is listed
    // under its own name and not under its target's.
    entries[entry.path().lexically_relative(folder).string()] = value;
  }
  return entries;
}

// What an update run gave: "ok" or the failure's kind and text.
struct Outcome {
  // Takes one of three shapes from describe: "ok", "<kind number> <text>" or "file system
  // <message>".
  std::string result;
  std::vector<double> progress;
  // The working folder's mode, at each progress report.
  std::vector<unsigned> workingFolderModes;
};

// Turns the completion's argument into one comparable string; an empty optional means success. The
// "<number> <text>" form has to stay the same as the one failure() builds, because the tests
// compare the two directly.
std::string describe(const std::optional<AppUpdateService::InstallFailure>& failure) {
  if (!failure) return "ok";
  if (const auto* error = std::get_if<AppUpdateService::UpdateError>(&*failure)) {
    return std::to_string(static_cast<int>(error->kind)) + " " + error->text;
  }
  return "file system " + std::get<AppUpdateService::FileSystemError>(*failure).message;
}

// The expected counterpart of describe. Without a text the result ends in a space, which makes it
// usable as a prefix as well: "1 " does not match the start of "12 ...".
std::string failure(Kind kind, const std::string& text = {}) { return std::to_string(static_cast<int>(kind)) + " " + text; }

// The constructor registers the download routes, buildBundle makes and seals a new version,
// serveArchive packs and publishes it, and install runs the service until it reports. One archive
// is on offer at a time: another serveArchive call replaces what the archive routes answer, so a
// digest belongs to the latest call.
class AppUpdateInstallTest : public ::testing::Test, protected test::UpdateWorld {
 protected:
  AppUpdateInstallTest() {
    // Handlers run on the server's threads while the test thread may be replacing archive_ in
    // serveArchive, hence the lock.
    server.server().Get("/u.zip", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(archive_, "application/zip");
    });
    server.server().Get("/unsized.zip", [this](const httplib::Request&, httplib::Response& res) {
      // The content provider below runs after this handler has returned, when the lock is gone, so
      // it gets a copy of the bytes instead of a reference to archive_.
      std::string bytes;
      {
        std::lock_guard lock(mutex_);
        bytes = archive_;
      }
      // A chunked answer carries no Content-Length, so the client cannot work out a fraction while
      // bytes arrive. The case "no announced length" expects a single progress report of 1.0 for
      // it.
      res.set_chunked_content_provider("application/zip", [bytes](std::size_t, httplib::DataSink& sink) {
        sink.write(bytes.data(), bytes.size());
        sink.done();
        return true;
      });
    });
    // Redirects from https to the plain http server, which does serve the archive under that path.
    // A failed install is then down to the refused redirect and not to a missing file.
    server.server().Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", plain.url("/u.zip", kDownloadHost));
    });
    // Answers once the test lets it (or after 30 s).
    server.server().Get("/held.zip", [this](const httplib::Request&, httplib::Response& res) {
      // wait_for gives the mutex up while it waits, so the test thread can still serve archives
      // and set releaseHeld_. That needs a unique_lock; a lock_guard cannot be unlocked in
      // between.
      std::unique_lock lock(mutex_);
      heldReleased_.wait_for(lock, std::chrono::seconds(30), [this] { return releaseHeld_; });
      res.set_content(archive_, "application/zip");
    });
    // The same archive as on the https server, so that a download over http would succeed if the
    // service let it happen.
    plain.server().Get("/u.zip", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(archive_, "application/zip");
    });
  }

  // A new version of the host bundle, sealed; `edit` runs on the bundle
  // before sealing, `tamper` after.
  struct NewBundle {
    // Matches the 2.0 (2) that manifest() offers. A case that changes one side without the other
    // ends in a version mismatch.
    json info = test::hostInfo("2.0", "2");
    std::string signer = kSigner;
    // Null means the fixture's own keys, whose public half the default deployment is expected to
    // accept.
    const test::Ed25519Keys* keys = nullptr;
    std::function<void(const fs::path&)> tamper = nullptr;
  };

  fs::path buildBundle(const std::string& name, const NewBundle& spec) {
    // The running number gives each bundle a folder of its own, so the same bundle name can be
    // built many times in one test.
    const fs::path bundle = dir / "made" / std::to_string(++made_) / name;
    test::makeHostBundle(bundle, spec.info, "#!/bin/sh\necho new\n");
    // A file the 1.0 bundle does not have; finding it in the running bundle later proves that the
    // new contents arrived.
    test::writeText(bundle / "Contents/Resources/new.txt", "only in the new version");
    // Sealing comes after all regular writes, because the seal covers the files as they are at
    // this moment. What tamper does afterwards is meant to break it.
    const auto failure = BundleSeal::seal(bundle, (spec.keys ? spec.keys : &keys)->privatePem, spec.signer);
    EXPECT_EQ(failure, std::nullopt);
    if (spec.tamper) spec.tamper(bundle);
    return bundle;
  }

  // Serves an archive of these members and gives its digest.
  std::string serveArchive(const std::vector<ArchiveMember>& members, ArchiveKind kind = ArchiveKind::zip) {
    // The digest is taken from the finished archive file, after any tampering with the bundle. A
    // tampered bundle therefore passes the hash check, and the seal is what has to catch it.
    const fs::path file = dir / ("archive-" + std::to_string(++made_));
    test::writeArchive(file, kind, members);
    std::lock_guard lock(mutex_);
    archive_ = test::readText(file);
    return *AppUpdateService::fileSHA256(file);
  }

  std::string serveBundle() { return serveBundle(NewBundle{}); }
  std::string serveBundle(const NewBundle& spec) {
    return serveArchive(test::membersOf(buildBundle("mivelakeyboard.app", spec), "mivelakeyboard.app"));
  }

  AppUpdateService::Manifest manifest(const std::string& digest, const std::string& path = "/u.zip") const {
    // The defaults describe the untouched NewBundle. Tests that need a different offer change the
    // returned copy.
    return {.shortVersion = "2.0", .buildVersion = "2", .downloadURL = downloadURL(path), .sha256 = digest,
            .releaseNotes = std::nullopt, .minimumSystemVersion = std::nullopt};
  }

  // Makes the asynchronous update look synchronous: it starts the run, then pumps the queue on
  // this thread until the completion sets done or 30 seconds have passed.
  Outcome install(AppUpdateService& service, const AppUpdateService::Manifest& offered) {
    Outcome outcome;
    outcome.workingFolderModes = {};
    bool done = false;
    service.downloadAndInstall(
        offered,
        [&](double fraction) {
          // Progress and completion have to arrive on the queue's thread. That is also why outcome
          // and done need no lock.
          EXPECT_TRUE(queue.isCurrentThread());
          outcome.progress.push_back(fraction);
          // The working folder is gone once the run is over, so its mode has to be read from the
          // disk while progress is being reported.
          for (const auto& entry : fs::directory_iterator(runningBundle().parent_path())) {
            if (entry.path().filename().string().starts_with("MivelaUpdate-")) {
              outcome.workingFolderModes.push_back(static_cast<unsigned>(fs::status(entry.path()).permissions()));
            }
          }
        },
        [&](std::optional<AppUpdateService::InstallFailure> failure) {
          EXPECT_TRUE(queue.isCurrentThread());
          outcome.result = describe(failure);
          done = true;
        });
    EXPECT_TRUE(queue.pumpUntil([&] { return done; }, std::chrono::seconds(30)));
    return outcome;
  }

  // The folder that holds the running bundle has nothing else in it but the
  // lock file: no working folder, no old copy.
  void expectOnlyTheBundleBeside() const {
    // Needs an update to have been tried before, since the lock file is expected to be there: it
    // stays behind after a run, and its absence fails the comparison too.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(runningBundle().parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order. After sorting, the lock file comes first because '.'
    // sorts before 'm'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".mivelakeyboard.app.update-lock", "mivelakeyboard.app"}));
  }

  // Back to version 1.0 (1), so that an offer of 2.0 (2) is newer again. The old bundle is removed
  // first, otherwise new.txt from an earlier successful install would remain. The lock file beside
  // it is left alone.
  void resetRunningBundle() {
    fs::remove_all(runningBundle());
    test::makeHostBundle(runningBundle(), test::hostInfo("1.0", "1"));
  }

  void releaseHeldDownload() {
    {
      // The flag changes under the mutex, so the handler cannot check it, miss the notification
      // and then sleep on. It stays true from here on, and later requests for /held.zip are
      // answered at once.
      std::lock_guard lock(mutex_);
      releaseHeld_ = true;
    }
    heldReleased_.notify_all();
  }

  // Guards archive_ and releaseHeld_, which the test thread and the server's threads share.
  std::mutex mutex_;
  std::condition_variable heldReleased_;
  bool releaseHeld_ = false;  // guarded by mutex_
  std::string archive_;
  // Counts bundles and archives together, so the numbers in their paths have gaps but do not
  // repeat. Used on the test thread alone.
  int made_ = 0;
};

TEST_F(AppUpdateInstallTest, InstallsTheNewVersionInPlaceOfTheRunningBundle) {
  const auto digest = serveBundle();
  auto service = makeService();
  const auto outcome = install(*service, manifest(digest));
  EXPECT_EQ(outcome.result, "ok");
  ASSERT_FALSE(outcome.progress.empty());
  EXPECT_EQ(outcome.progress.back(), 1.0);
  // The download lands beside the bundle, where only this user may look.
  ASSERT_FALSE(outcome.workingFolderModes.empty());
  EXPECT_EQ(outcome.workingFolderModes.back(), 0700u);
  // The same service object has to report the new version, without being made again after the
  // swap.
  EXPECT_EQ(service->bundleInfoString("CFBundleShortVersionString"), "2.0");
  EXPECT_EQ(test::readText(runningBundle() / "Contents/Resources/new.txt"), "only in the new version");
  // The executable bits have to survive the way through the zip archive, or the installed program
  // could not be started.
  EXPECT_EQ(fs::status(runningBundle() / "Contents/MacOS/mivelakeyboard").permissions(), fs::perms(0755));
  // The installed bundle still carries a valid seal.
  EXPECT_TRUE(std::holds_alternative<BundleSeal::Sealed>(BundleSeal::verify(runningBundle(), keys.publicPem)));
  expectOnlyTheBundleBeside();
}

TEST_F(AppUpdateInstallTest, FailuresLeaveTheRunningBundleAsItWas) {
  // The process id keeps test runs on one machine apart, so that a file of another run is not
  // taken for an escaped entry.
  const std::string absoluteEntry = "/tmp/mivela-update-absolute-" + std::to_string(::getpid());
  test::Ed25519Keys strangerKeys;
  // Prepare is a function and not a finished manifest because the fixture serves one archive at a
  // time: preparing all cases up front would leave just the last archive behind every digest. Some
  // cases expect "ok"; they mark the border to the failures next to them.
  struct Case {
    std::string name;
    // Serves the archive and gives the manifest to install.
    std::function<AppUpdateService::Manifest()> prepare;
    // "ok", the exact text from describe, or the bare word "network", which accepts any text of
    // that kind.
    std::string expected;
    // Set for the cases that need a configuration other than the fixture's usual one.
    std::optional<UpdateDeployment> deployment = std::nullopt;
  };
  auto withoutKey = deployment();
  // Without a key the update must be refused, not installed unchecked.
  withoutKey.publicKeyPem.clear();
  const std::vector<Case> cases = {
      {"no announced length", [&] { return manifest(serveBundle(), "/unsized.zip"); }, "ok"},
      {"404", [&] { return manifest(serveBundle(), "/missing.zip"); }, failure(Kind::network, "HTTP 404")},
      {"upper-case digest",
       [&] {
         // The digest's letter case must not matter, while the next case shows that a trailing
         // space does.
         auto digest = serveBundle();
         std::transform(digest.begin(), digest.end(), digest.begin(), ::toupper);
         return manifest(digest);
       },
       "ok"},
      {"digest with a trailing space", [&] { return manifest(serveBundle() + " "); }, failure(Kind::hashMismatch)},
      {"the bundle one folder deeper",
       [&] {
         // A bundle is looked for at the top of the archive, not deeper. The entry for "outer" is
         // put in front because membersOf is asked here for the bundle's own members.
         auto members = test::membersOf(buildBundle("mivelakeyboard.app", NewBundle{}), "outer/mivelakeyboard.app");
         members.insert(members.begin(), ArchiveMember{.name = "outer", .type = AE_IFDIR, .perm = 0755});
         return manifest(serveArchive(members));
       },
       failure(Kind::unzipFailed, "no .app in archive")},
      {"two bundles: the first by name",
       [&] {
         // Zed.app comes first in the archive but Alpha.app first by name. Zed.app is also another
         // program, which is refused elsewhere in this table, so "ok" is possible only if
         // Alpha.app was picked.
         auto members = test::membersOf(buildBundle("Zed.app", {.info = test::hostInfo("3.0", "3", "com.other")}),
                                        "Zed.app");
         const auto first = test::membersOf(buildBundle("Alpha.app", NewBundle{}), "Alpha.app");
         members.insert(members.end(), first.begin(), first.end());
         return manifest(serveArchive(members));
       },
       "ok"},
      {"a link named like a bundle",
       [&] {
         // The link points to the folder it lies in, so following it would find a folder. Its name
         // alone must not make it a bundle.
         return manifest(serveArchive({{.name = "mivelakeyboard.app", .type = AE_IFLNK, .link = "."}}, ArchiveKind::tar));
       },
       failure(Kind::unzipFailed, "no .app in archive")},
      {"an entry above the folder",
       [&] {
         // The valid-looking bundle folder after the bad entry must not rescue the archive: one
         // entry outside the target fails the whole unpacking.
         return manifest(serveArchive({{.name = "../../escape", .contents = "x"},
                                       {.name = "mivelakeyboard.app", .type = AE_IFDIR, .perm = 0755}}));
       },
       failure(Kind::unzipFailed, "an entry lies outside the target folder: ../../escape")},
      {"an absolute entry",
       [&] { return manifest(serveArchive({{.name = absoluteEntry, .contents = "x"}}, ArchiveKind::tar)); },
       failure(Kind::unzipFailed, "an entry lies outside the target folder: " + absoluteEntry)},
      {"a file changed after sealing",
       [&] {
         // The manifest's digest is that of the changed bundle's archive, so the download itself
         // is accepted and the failure comes from the seal.
         return manifest(serveBundle(
             {.tamper = [](const fs::path& b) { test::writeText(b / "Contents/Resources/new.txt", "evil"); }}));
       },
       failure(Kind::signatureInvalid, "changed: Contents/Resources/new.txt")},
      {"a file added after sealing",
       [&] {
         // The seal has to cover the full set of files; checking the listed ones alone would let
         // an extra program through.
         return manifest(serveBundle({.tamper = [](const fs::path& b) { test::writeText(b / "Contents/MacOS/x", "x"); }}));
       },
       failure(Kind::signatureInvalid, "not sealed: Contents/MacOS/x")},
      {"another key", [&] { return manifest(serveBundle({.keys = &strangerKeys})); },
       failure(Kind::signatureInvalid, "the seal's signature is invalid")},
      {"another signer", [&] { return manifest(serveBundle({.signer = "SOMEONE-ELSE"})); },
       failure(Kind::signatureInvalid, "unexpected signer identifier")},
      {"another program", [&] { return manifest(serveBundle({.info = test::hostInfo("2.0", "2", "com.other")})); },
       failure(Kind::signatureInvalid, "rejected by local policy")},
      {"an older sealed bundle behind a newer offer",
       [&] { return manifest(serveBundle({.info = test::hostInfo("0.9", "1")})); },
       failure(Kind::versionMismatch, "0.9 (1)")},
      {"a sealed bundle of another version than offered",
       [&] { return manifest(serveBundle({.info = test::hostInfo("3.0", "3")})); },
       failure(Kind::versionMismatch, "3.0 (3)")},
      {"an offer of the running version",
       [&] {
         // Offer and bundle agree on 1.0 (1) here. The refusal comes from comparing with the
         // running bundle, which has the same version and is therefore not older.
         auto offered = manifest(serveBundle({.info = test::hostInfo("1.0", "1")}));
         offered.shortVersion = "1.0";
         offered.buildVersion = "1";
         return offered;
       },
       failure(Kind::versionMismatch, "1.0 (1)")},
      {"a redirect to http", [&] { return manifest(serveBundle(), "/to-http"); }, "network"},
      {"no key configured", [&] { return manifest(serveBundle()); },
       failure(Kind::signatureInvalid, "no usable public key"), withoutKey},
      {"an http download address",
       [&] {
         // The host is the one used for downloads elsewhere, so the refusal is about the scheme,
         // although its kind and text name the host.
         auto offered = manifest(serveBundle());
         offered.downloadURL = plain.url("/u.zip", kDownloadHost);
         return offered;
       },
       failure(Kind::untrustedHost, kDownloadHost)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier "ok" case leaves version 2.0 behind. The reset has to come before the snapshot,
    // or the comparison below would start from the wrong bundle.
    resetRunningBundle();
    const auto before = snapshot(runningBundle());
    auto service = makeService(c.deployment);
    const auto outcome = install(*service, c.prepare());
    // For the refused redirect the kind is compared, not the wording that follows it.
    if (c.expected == "network") {
      EXPECT_TRUE(outcome.result.starts_with(failure(Kind::network))) << outcome.result;
    } else {
      EXPECT_EQ(outcome.result, c.expected);
    }
    if (c.expected == "ok") {
      EXPECT_EQ(service->bundleInfoString("CFBundleShortVersionString"), "2.0");
    } else {
      // Compares names, modes, contents and link targets, so a half-done replacement shows up even
      // if the version still reads 1.0.
      EXPECT_EQ(snapshot(runningBundle()), before);
    }
    expectOnlyTheBundleBeside();
    // Places where the "../../escape" and absolute entries could have landed had they been
    // written.
    EXPECT_FALSE(fs::exists(dir / "escape"));
    EXPECT_FALSE(fs::exists(dir / "Apps/escape"));
    EXPECT_FALSE(fs::exists(absoluteEntry));
    if (c.name == "no announced length") {
      EXPECT_EQ(outcome.progress, std::vector<double>{1.0});
    }
  }
}

TEST_F(AppUpdateInstallTest, AFailedSwapOrANewBundleThatDoesNotReadLeavesTheOldOne) {
  const auto digest = serveBundle();
  struct Case {
    std::string name;
    // Carries hooks that force a failure at one step: failSwap supplies the error of the swap
    // itself, and installedBundleReads makes the check after a completed swap fail, so that the
    // old bundle has to be put back.
    AppUpdateService::Options options;
  };
  std::vector<Case> cases;
  cases.push_back({"the file system refuses the swap",
                   {.failSwap = [] { return std::make_error_code(std::errc::read_only_file_system); }}});
  cases.push_back({"the new bundle does not read after the swap",
                   {.installedBundleReads = [](const fs::path&) { return false; }}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetRunningBundle();
    const auto before = snapshot(runningBundle());
    // Completes the options from the table, which hold just the hook. The service is built by hand
    // here because these options have to reach it.
    c.options.system = SystemInfo(dir / "os-release");
    AppUpdateService service(*client, queue, deployment(), runningBundle(), c.options);
    const auto outcome = install(service, manifest(digest));
    // Both cases share the kind but not the text, so the prefix is compared.
    EXPECT_TRUE(outcome.result.starts_with(failure(Kind::replaceFailed))) << outcome.result;
    EXPECT_EQ(snapshot(runningBundle()), before);
    expectOnlyTheBundleBeside();
  }
}

TEST_F(AppUpdateInstallTest, OneUpdateAtATime) {
  const auto digest = serveBundle();
  auto first = makeService();
  auto second = makeService();
  std::optional<std::string> firstResult, secondResult;
  // Neither call is followed by pumping, so both updates are under way together. The first has to
  // hold the lock before the second asks for it; otherwise the results below would not be
  // predictable.
  first->downloadAndInstall(manifest(digest), [](double) {}, [&](auto failure) { firstResult = describe(failure); });
  second->downloadAndInstall(manifest(digest), [](double) {}, [&](auto failure) { secondResult = describe(failure); });
  ASSERT_TRUE(queue.pumpUntil([&] { return firstResult && secondResult; }, std::chrono::seconds(30)));
  EXPECT_EQ(*firstResult, "ok");
  EXPECT_EQ(*secondResult, failure(Kind::replaceFailed, "another update is running"));

  // Another process holding the lock keeps this one out as well.
  resetRunningBundle();
  // Opened without O_CREAT: the lock file must still exist from the update above. A flock belongs
  // to the open file, not to the process, so this separate open conflicts with the service just as
  // another process would.
  const int held = ::open((runningBundle().parent_path() / ".mivelakeyboard.app.update-lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // LOCK_NB makes this fail instead of hang if the finished update had not let go of its lock.
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(install(*first, manifest(digest)).result, failure(Kind::replaceFailed, "another update is running"));
  ::close(held);
  // Closing the descriptor dropped the lock. The same service then succeeds, so a refused attempt
  // leaves nothing behind that blocks the next one.
  EXPECT_EQ(install(*first, manifest(digest)).result, "ok");
}

TEST_F(AppUpdateInstallTest, AFolderThatCannotBeWrittenIsTheFileSystemsError) {
  const auto digest = serveBundle();
  // A running bundle whose folder is gone: nothing can be made beside it.
  AppUpdateService service(*client, queue, deployment(), dir / "gone/mivelakeyboard.app",
                           AppUpdateService::Options{.system = SystemInfo(dir / "os-release")});
  const auto outcome = install(service, manifest(digest));
  // The message after the prefix comes from the system and is not compared. The prefix shows that
  // the failure arrived as a FileSystemError and not as an UpdateError.
  EXPECT_TRUE(outcome.result.starts_with("file system ")) << outcome.result;
  // No progress means that the run gave up before it downloaded anything.
  EXPECT_TRUE(outcome.progress.empty());
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

// The working folders beside the running bundle, by name.
std::vector<std::string> workingFolders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().starts_with("MivelaUpdate-")) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(AppUpdateInstallTest, TheNextCheckRemovesWorkingFoldersThatNoRunningUpdateHolds) {
  const fs::path beside = runningBundle().parent_path();
  // Left by a run that was killed half-way: a download and a half-unpacked bundle.
  const fs::path killed = beside / "MivelaUpdate-00000000-0000-4000-8000-000000000001";
  // One MiB of filler, so the folder holds a file of some size as well as a nested tree, and
  // removing it has to be recursive.
  test::writeText(killed / "update.zip", std::string(1 << 20, 'z'));
  test::writeText(killed / "unpacked/mivelakeyboard.app/Contents/Info.json", "{}");
  // One held by a run of another process, which is then killed with SIGKILL.
  const fs::path other = beside / "MivelaUpdate-00000000-0000-4000-8000-000000000002";
  fs::create_directories(other);
  // A named string, because holder keeps its c_str() and the pointer must stay valid until the
  // spawn.
  const std::string otherPath = other.string();
  // One process that locks the folder and keeps the lock: a shell that
  // becomes sleep.
  const char* holder[] = {"sh", "-c", "exec 9<\"$0\"; flock 9; exec sleep 60", otherPath.c_str(), nullptr};
  pid_t holderPid = 0;
  // The shell takes the argument after the script as $0, so the path is never part of the script
  // text. Descriptor 9 stays open across exec, and the lock stays with it for as long as sleep
  // runs.
  ASSERT_EQ(::posix_spawnp(&holderPid, "sh", nullptr, nullptr, const_cast<char**>(holder), environ), 0);
  // The holder has its lock once a try of our own fails.
  const auto heldByOther = [&] {
    // Each try opens the folder anew and closes it again, so a lock won by mistake before the
    // holder is ready is given back at once.
    const int descriptor = ::open(otherPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool held = ::flock(descriptor, LOCK_EX | LOCK_NB) != 0;
    ::close(descriptor);
    return held;
  };
  // At most 500 tries of 10 ms, about 5 seconds, and then the assertion below decides.
  for (int i = 0; i < 500 && !heldByOther(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(heldByOther());

  // A run of this process, still downloading.
  const auto digest = serveBundle();
  auto updating = makeService();
  std::optional<std::string> updated;
  updating->downloadAndInstall(manifest(digest, "/held.zip"), [](double) {},
                               [&](auto failure) { updated = describe(failure); });
  // The killed run's folder, the other process's folder and the one of the update just started.
  // Nothing has been pumped yet, so downloadAndInstall must create its folder before it returns.
  ASSERT_EQ(workingFolders(beside).size(), 3u);

  // Uses a fresh service, as a newly started program would. The result of the check does not
  // matter; the cleaning has to be done by the time the callback arrives.
  const auto check = [&] {
    auto checking = makeService();
    bool checked = false;
    checking->checkForUpdate([&](AppUpdateService::CheckResult) { checked = true; });
    EXPECT_TRUE(queue.pumpUntil([&] { return checked; }, std::chrono::seconds(30)));
  };
  check();
  auto left = workingFolders(beside);
  EXPECT_EQ(std::count(left.begin(), left.end(), killed.filename().string()), 0) << "the killed run's folder stays";
  EXPECT_EQ(std::count(left.begin(), left.end(), other.filename().string()), 1) << "a held folder was removed";
  // The two left are the other process's folder and the one still downloading, which belongs to a
  // different service in this same process.
  EXPECT_EQ(left.size(), 2u) << "the running update's folder was removed";

  ::kill(holderPid, SIGKILL);
  // The kernel drops the lock as the holder ends. Waiting for that end keeps the next check from
  // still finding the folder held.
  int status = 0;
  ::waitpid(holderPid, &status, 0);
  check();
  left = workingFolders(beside);
  EXPECT_EQ(std::count(left.begin(), left.end(), other.filename().string()), 0);

  releaseHeldDownload();
  ASSERT_TRUE(queue.pumpUntil([&] { return updated.has_value(); }, std::chrono::seconds(30)));
  // The download had its folder through both checks and can still finish with it.
  EXPECT_EQ(*updated, "ok");
  expectOnlyTheBundleBeside();
}

// A process to wait for, reaped on a thread of its own.
class Sleeper {
 public:
  // Takes the duration as text because it goes straight into sleep's argument list.
  explicit Sleeper(const char* seconds) {
    const char* argv[] = {"sleep", seconds, nullptr};
    ::posix_spawnp(&pid_, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    // A child that has ended but was not waited for still counts as an existing process. Reaping
    // it at once on a thread lets others see that it is gone.
    reaper_ = std::thread([this] {
      int status = 0;
      ::waitpid(pid_, &status, 0);
      ended_ = true;
    });
  }
  // The kill comes first, or join would wait for the rest of the sleep. The join is needed because
  // destroying a joinable std::thread ends the program.
  ~Sleeper() {
    ::kill(pid_, SIGKILL);
    reaper_.join();
  }
  int pid() const { return pid_; }
  bool ended() const { return ended_; }

 private:
  pid_t pid_ = 0;
  // Written by the reaper thread and read by the test thread, hence atomic. It turns true after
  // waitpid has returned.
  std::atomic<bool> ended_ = false;
  std::thread reaper_;
};

class RelaunchTest : public AppUpdateInstallTest {
 protected:
  // Puts the probe in the place of the bundle's program and tells it through the environment where
  // to write. The started program inherits that variable, so this has to run before relaunch.
  void useProbeAt(const fs::path& bundle) {
    fs::remove_all(bundle);
    test::makeHostBundle(bundle, test::hostInfo("2.0", "2"));
    fs::copy_file(MIVELA_RELAUNCH_PROBE, bundle / "Contents/MacOS/mivelakeyboard", fs::copy_options::overwrite_existing);
    ::setenv("MIVELA_PROBE_OUTPUT", output().c_str(), 1);
  }
  fs::path output() const { return dir / "relaunched.txt"; }
  // Polls every 10 ms and looks once more after the deadline, so a file that appears during the
  // last sleep still counts. The steady clock keeps changes of the system time out of it.
  bool waitForOutput(std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(output()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fs::exists(output());
  }
};

TEST_F(RelaunchTest, TheNewProgramStartsOnlyOnceTheOldProcessHasEnded) {
  useProbeAt(runningBundle());
  ::setenv("MIVELA_PROBE_ROUNDS", "200", 1);
  auto service = makeService();
  Sleeper old("0.5");
  EXPECT_EQ(service->relaunch(old.pid()), std::nullopt);
  while (!old.ended()) {
    // The output can appear in the short gap between the old process's end and the reaper setting
    // its flag. The 200 ms give the reaper time to catch up, so that gap is not reported as an
    // early start.
    if (fs::exists(output())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(old.ended()) << "started while the old process still ran";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(waitForOutput(std::chrono::seconds(10)));
  // One line each for the program's path, the flag and the process id. These are the arguments
  // that relaunchedAfter reads back in the new program.
  EXPECT_EQ(test::readText(output()), (runningBundle() / "Contents/MacOS/mivelakeyboard").string() +
                                          "\n--relaunched-after\n" + std::to_string(old.pid()) + "\n");
}

TEST_F(RelaunchTest, TheNewProgramStartsAfterTheWaitEvenWhenTheOldProcessLives) {
  useProbeAt(runningBundle());
  ::setenv("MIVELA_PROBE_ROUNDS", "4", 1);
  auto service = makeService();
  // Sleeps 30 seconds while the output is awaited for 10, so the old process is still alive when
  // the new one has to appear. The destructor ends it early.
  Sleeper old("30");
  EXPECT_EQ(service->relaunch(old.pid()), std::nullopt);
  ASSERT_TRUE(waitForOutput(std::chrono::seconds(10)));
  EXPECT_FALSE(old.ended());
}

TEST_F(RelaunchTest, APathWithShellCharactersIsPassedAsItIs) {
  // Quotes, both forms of command substitution and a semicolon: if the path went through a shell
  // unquoted or in double quotes, at least one touch would run.
  const fs::path bundle = dir / "My Apps \"$(touch pwned)\" `touch pwned2`; touch pwned3" / "mivelakeyboard.app";
  useProbeAt(bundle);
  ::setenv("MIVELA_PROBE_ROUNDS", "1", 1);
  AppUpdateService service(*client, queue, deployment(), bundle,
                           AppUpdateService::Options{.system = SystemInfo(dir / "os-release")});
  EXPECT_EQ(service.relaunch(), std::nullopt);
  ASSERT_TRUE(waitForOutput(std::chrono::seconds(10)));
  // The probe received the path with its characters unchanged, not expanded.
  EXPECT_NE(test::readText(output()).find("$(touch pwned)"), std::string::npos);
  // A touch that did run would leave its file in the working directory of its shell, so the likely
  // folders are searched.
  for (const char* name : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(fs::exists(fs::current_path() / name)) << name;
    EXPECT_FALSE(fs::exists(dir / name)) << name;
    EXPECT_FALSE(fs::exists(bundle.parent_path() / name)) << name;
  }

  // With the program gone, relaunch has to return a text at once, so that the caller learns the
  // start failed before it quits.
  fs::remove(bundle / "Contents/MacOS/mivelakeyboard");
  const auto failure = service.relaunch();
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("cannot start"), std::string::npos) << *failure;
}

TEST(AppUpdateServiceArguments, FindsTheProcessToWaitFor) {
  // The flag is found behind other arguments, here a settings address.
  const char* withPid[] = {"host", "mivelakeyboard://settings", "--relaunched-after", "4242"};
  EXPECT_EQ(AppUpdateService::relaunchedAfter(4, withPid), 4242);
  // Digits followed by something else are refused as a whole and not read as 42.
  const char* bad[] = {"host", "--relaunched-after", "42x"};
  EXPECT_EQ(AppUpdateService::relaunchedAfter(3, bad), std::nullopt);
  // The flag is the last argument and the array has no null after it, so the lookup must check the
  // count before it reads a value.
  const char* missing[] = {"host", "--relaunched-after"};
  EXPECT_EQ(AppUpdateService::relaunchedAfter(2, missing), std::nullopt);
}

}  // namespace
}  // namespace mivela
