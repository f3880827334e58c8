/*
 * Drives the model downloader against loopback servers, feeding it archives built in memory, and
 * checks the final state, the files on disk and the install record. A test builds an archive from
 * members, puts it in `served`, makes a downloader whose manifest describes those bytes, and pumps
 * the main queue until the state leaves downloading and installing. One fixture pins size and
 * digest over plain http; the other leaves both out and relies on https, a byte cap and a member
 * list. The server has to be running before a manifest is made, since its URL comes from the
 * server, and the handlers read `served` at request time.
 */
#include "mivela/speech/KokoroModelDownloader.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <fstream>

#include "mivela/core/Sha256.h"
#include "mivela/platform/MainQueue.h"
#include "InstalledModelRecord.h"
#include "support/LoopbackServer.h"
#include "support/TlsLoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Case = KokoroDownloadState::Case;

// One member of a generated archive: a regular file unless told otherwise.
struct Member {
  // The fields are filled by position in the tests' brace lists, so their order matters: {name,
  // "", AE_IFLNK, target} is a link, and a mode such as 0755 can only be given after link and
  // sparseSize.
  std::string name = {};
  std::string contents = {};
  mode_t type = AE_IFREG;
  std::string link = {};           // symbolic link target
  std::int64_t sparseSize = 0;     // > 0: a sparse file of this length holding `contents` at its end
  int perm = 0644;
};

// A tar.bz2 archive of the given members, made in memory.
std::string tarArchive(const std::vector<Member>& members) {
  // The compressed archive has to fit into these 4 MiB. Runs of zeros may be larger than that
  // before compression, because bzip2 shrinks them to almost nothing; bytes from random() count in
  // full.
  std::vector<char> buffer(4 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  // The restricted pax format adds extended headers only where plain ustar cannot express an
  // entry, as with the sparse map and the 10 GB length.
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_bzip2(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, member.type);
    archive_entry_set_perm(entry, static_cast<mode_t>(member.perm));
    if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link.c_str());
    if (member.type == AE_IFCHR) archive_entry_set_rdev(entry, makedev(1, 3));
    const bool regular = member.type == AE_IFREG;
    if (member.sparseSize > 0) {
      archive_entry_set_size(entry, member.sparseSize);
      // The header declares the full length but lists a single data region at the end. With a
      // length of 10 << 30 and one byte of contents, the region starts at 10737418239 and is 1
      // byte long, so the archive stays small.
      archive_entry_sparse_add_entry(entry, member.sparseSize - static_cast<la_int64_t>(member.contents.size()),
                                     static_cast<la_int64_t>(member.contents.size()));
    } else {
      // Links, devices and FIFOs carry no data, so their size is 0 and the write of contents below
      // is skipped for them.
      archive_entry_set_size(entry, regular ? static_cast<la_int64_t>(member.contents.size()) : 0);
    }
    archive_write_header(writer, entry);
    if (regular) archive_write_data(writer, member.contents.data(), member.contents.size());
    archive_entry_free(entry);
  }
  // Closing flushes what bzip2 still holds and the end of the archive, so `used` is final only
  // after this call.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// Bytes bzip2 cannot shrink.
std::string random(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed start value gives the same bytes on each run, which keeps archive sizes repeatable.
  // The state wraps modulo 2^32, and the top byte is taken because the low bits of such a
  // generator repeat quickly. The first step gives 7 * 1664525 + 1013904223 = 1025555898, whose
  // top byte is 61.
  std::uint32_t state = 7;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The smallest archive these tests install: the model file, whose presence counts as installed,
// and a token table of 4 bytes. The model bytes can be chosen so that a test can tell the new
// install from an old one.
std::string modelArchive(std::string modelBytes = "onnx") {
  return tarArchive({{"kokoro-int8-multi-lang-v1_0/model.int8.onnx", modelBytes},
                     {"kokoro-int8-multi-lang-v1_0/tokens.txt", "$ 0\n"}});
}

class KokoroModelDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    server.server().set_keep_alive_max_count(1);  // stops at once
  }

  // Registers the route and starts the server, so it is called once per test. The handler reads
  // `served` for each request instead of keeping a copy, so a later assignment to `served` changes
  // what the running server sends.
  void serve(std::string archive, int status = 200) {
    served = std::move(archive);
    server.server().Get("/voice.tar.bz2", [this, status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(served, "application/octet-stream");
    });
    server.start();
  }
  // Size and digest in the manifest come from `digestOf` if given, otherwise from `served`.
  // Passing other bytes than those served makes a manifest that the download does not match. Call
  // it after the server has started and after any change to `storageBase`, as both are read here.
  std::unique_ptr<KokoroModelDownloader> make(std::optional<std::string> digestOf = std::nullopt,
                                              std::int64_t unpackedSize = 0) {
    const std::string& bytes = digestOf ? *digestOf : served;
    return std::make_unique<KokoroModelDownloader>(KokoroModelDownloaderOptions{
        .storageBase = storageBase,
        .http = &http,
        .mainQueue = &mainQueue,
        .manifest = KokoroModelManifest{server.url("/voice.tar.bz2"), static_cast<std::int64_t>(bytes.size()),
                                        sha256HexText(sha256Digest(bytes)), unpackedSize},
    });
  }
  // Runs a download to its end, recording every progress value.
  KokoroDownloadState download(KokoroModelDownloader& downloader) {
    // Subscribed before the start so that the first value, 0.0, is not missed. The subscription
    // ends with this function; `progress` is not cleared between calls.
    auto subscription = downloader.state.subscribe([this](const KokoroDownloadState& s) {
      if (s.kind == Case::downloading) progress.push_back(s.progress);
    });
    downloader.startDownload(true);
    // The start leaves the state at downloading, or at a final state if there is nothing to do, so
    // this cannot end too early. After 10 seconds the wait gives up and the unfinished state is
    // returned, which fails the caller's comparison.
    mainQueue.pumpUntil(
        [&] { return downloader.state->kind != Case::downloading && downloader.state->kind != Case::installing; }, 10s);
    return *downloader.state;
  }
  // Built from `dir`, not from `storageBase`. A test that moves `storageBase` has to look for its
  // model with installedModelText(storageBase) instead.
  fs::path installed() const { return dir / "kokoro-int8-multi-lang-v1_0"; }
  void installOld() {
    fs::create_directories(installed());
    std::ofstream(installed() / "model.int8.onnx") << "old";
  }
  std::string installedModel() const { return installedModelText(dir.path()); }
  // A folder named "elsewhere" holds the model file directly, as the target of a linked model
  // folder does; any other base is a storage folder with the model folder inside. A missing file
  // reads as an empty string, so a comparison with expected text fails.
  static std::string installedModelText(const fs::path& base) {
    std::ifstream in(base.filename() == "elsewhere" ? base / "model.int8.onnx"
                                                    : base / "kokoro-int8-multi-lang-v1_0" / "model.int8.onnx");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Nothing of the download is left behind but the model folder.
  void expectNoScratch() const {
    // Looks only at the top level of `dir`, and an empty folder passes too. Tests that put other
    // folders there, such as a link's target, cannot use it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), "kokoro-int8-multi-lang-v1_0") << entry.path();
    }
  }

  // The order of these members matters: `storageBase` is built from `dir`, and `http` takes the
  // queue. The server comes last and is therefore destroyed first, while the `served` text its
  // handler reads still exists.
  test::TempDir dir;
  fs::path storageBase = dir.path();
  MainQueue mainQueue;
  HttpClient http{mainQueue};
  std::string served;
  std::vector<double> progress;
  test::LoopbackServer server;
};

TEST_F(KokoroModelDownloaderTest, AGeneratedArchiveInstallsWithProgressUpToOne) {
  serve(modelArchive("new"));
  auto downloader = make();
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_EQ(download(*downloader), KokoroDownloadState::of(Case::installed));
  EXPECT_EQ(installedModel(), "new");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0.0);
  for (double p : progress) EXPECT_LE(p, 1.0);
  expectNoScratch();

  // Present: a start does nothing but say so.
  downloader->startDownload(false);
  EXPECT_EQ(downloader->state->kind, Case::installed);
  // Nothing pumps the queue between this call and the checks, so the state change and the removal
  // of the folder both have to happen before deleteModel returns.
  downloader->deleteModel();
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(KokoroModelDownloaderTest, TheInstallIsRecordedAndAChangedFileIsFoundAtLoad) {
  serve(modelArchive("new"));
  auto downloader = make();
  ASSERT_EQ(download(*downloader), KokoroDownloadState::of(Case::installed));
  const auto record = InstalledModelRecord::read(installed());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->archiveSHA256, sha256HexText(sha256Digest(served)));
  EXPECT_EQ(record->archiveSize, static_cast<std::int64_t>(served.size()));
  // The vectors are compared in order, with names relative to the model folder. The sizes are the
  // byte counts of the contents: 3 for "new" and 4 for "$ 0\n". The record does not list itself.
  EXPECT_EQ(record->files, (std::vector<InstalledModelRecord::File>{
                               {"model.int8.onnx", 3, sha256HexText(sha256Digest("new"))},
                               {"tokens.txt", 4, sha256HexText(sha256Digest("$ 0\n"))},
                           }));
  // An empty result means that the files match the record; otherwise the text names the file that
  // differs. The second call shows that a repeated check gives the same answer, and the write that
  // follows shows that a remembered answer does not hide a later change.
  EXPECT_EQ(InstalledModelRecord::verify(installed()), std::nullopt);
  EXPECT_EQ(InstalledModelRecord::verify(installed()), std::nullopt) << "remembered";
  // The same length, other bytes: found although the size did not change.
  std::ofstream(installed() / "model.int8.onnx", std::ios::trunc) << "NEW";
  EXPECT_EQ(InstalledModelRecord::verify(installed()), "changed: model.int8.onnx");
  // With the model's original bytes put back below, the missing tokens.txt is the only difference
  // left, so the expected text cannot depend on which file is checked first.
  fs::remove(installed() / "tokens.txt");
  std::ofstream(installed() / "model.int8.onnx", std::ios::trunc) << "new";
  EXPECT_EQ(InstalledModelRecord::verify(installed()), "missing: tokens.txt");
}

TEST_F(KokoroModelDownloaderTest, AFlippedBitIsRefusedAndTheOldInstallStays) {
  std::string archive = modelArchive("new");
  const std::string good = archive;
  // One bit changes and the length does not, so the size in the manifest still fits and only the
  // digest can tell the two archives apart.
  archive[archive.size() / 2] ^= 0x01;
  serve(archive);
  installOld();
  fs::remove(installed() / "model.int8.onnx");  // present folder, missing model: downloads
  std::ofstream(installed() / "voices.bin") << "old voices";
  // The manifest describes the undamaged archive while the server sends the damaged one. The
  // expected message is the one for a failed check, not for a failed install.
  auto downloader = make(good);
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("校验失败：文件损坏，请重试"));
  EXPECT_TRUE(fs::exists(installed() / "voices.bin"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, AnArchiveWithoutTheModelFileIsIncomplete) {
  serve(tarArchive({{"kokoro-int8-multi-lang-v1_0/tokens.txt", "$ 0\n"}}));
  installOld();
  // Renaming the model makes the folder count as not installed, so a download starts, and leaves a
  // file whose survival shows that the earlier folder was not replaced.
  fs::rename(installed() / "model.int8.onnx", installed() / "kept");
  auto downloader = make();
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("安装失败：压缩包内容不完整"));
  EXPECT_TRUE(fs::exists(installed() / "kept"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, EntriesLeavingTheFolderAreRefused) {
  // The valid model comes first, so the refusal comes after a member that could be unpacked, and
  // the checks below show that no half-made model folder stays.
  serve(tarArchive({{"kokoro-int8-multi-lang-v1_0/model.int8.onnx", "new"}, {"../escape.txt", "outside"}}));
  auto downloader = make();
  const auto state = download(*downloader);
  EXPECT_EQ(state.kind, Case::failed);
  EXPECT_TRUE(state.message.starts_with("安装失败：")) << state.message;
  // Taken from the storage folder, "../escape.txt" would land in its parent, which is checked
  // here. Taken from a folder one level down it would land in the storage folder itself, where
  // expectNoScratch would report it.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(installed()));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, AModelUnderALinkedStorageFolderInstalls) {
  // A linked home or data folder: the path to the storage has a link in it.
  fs::create_directories(dir / "real" / "data");
  // The link lies in the path to the storage, outside what the archive can name. Refusing links
  // that an archive brings along must not refuse this one.
  fs::create_directory_symlink(dir / "real", dir / "home");
  storageBase = dir / "home" / "data";
  serve(modelArchive("new"));
  auto downloader = make();
  EXPECT_EQ(download(*downloader), KokoroDownloadState::of(Case::installed));
  EXPECT_EQ(installedModelText(storageBase), "new");
}

TEST_F(KokoroModelDownloaderTest, ALinkedModelFolderIsNotInstalled) {
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "elsewhere" / "model.int8.onnx") << "foreign";
  fs::create_directory_symlink(dir / "elsewhere", installed());
  serve(modelArchive("new"));
  auto downloader = make();
  // The model file can be reached through the link, yet the state is notDownloaded: only a real
  // folder counts as an install. The download then puts a real folder in the link's place and
  // leaves the link's target as it was.
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_EQ(download(*downloader), KokoroDownloadState::of(Case::installed));
  EXPECT_FALSE(fs::is_symlink(installed()));
  EXPECT_EQ(installedModel(), "new");
  EXPECT_EQ(installedModelText(dir / "elsewhere"), "foreign") << "the link's target is left alone";
}

// Each archive is refused by the unpacking with nothing left behind and the
// earlier install kept.
TEST_F(KokoroModelDownloaderTest, ArchivesTheUnpackingRefuses) {
  const std::string folder = "kokoro-int8-multi-lang-v1_0/";
  const Member model{folder + "model.int8.onnx", "new"};
  // This local type hides the `Case` alias of the state enum for the rest of the test.
  struct Case {
    const char* what;
    std::vector<Member> members;
    std::int64_t unpackedSize;
    const char* message;
  };
  // Each row starts with the valid model, so the second member is what gets refused. In the second
  // row the total is 3 + 5000 = 5003 bytes against a bound of 4096. In the rows with 0 the
  // manifest sets no bound of its own, and the zeros and the sparse member are still refused. The
  // sparse member is refused for its declared 10737418240 bytes, though the archive itself is
  // tiny.
  const std::vector<Case> cases = {
      {"zeros far beyond the archive's size", {model, {folder + "voices.bin", std::string(4 << 20, '\0')}}, 0,
       "安装失败：解包失败：解包后的大小超出上限"},
      {"past the manifest's bound", {model, {folder + "voices.bin", std::string(5000, 'v')}}, 4096,
       "安装失败：解包失败：解包后的大小超出上限"},
      {"a sparse 10 GB member", {model, {folder + "voices.bin", "v", AE_IFREG, "", std::int64_t{10} << 30}}, 0,
       "安装失败：解包失败：解包后的大小超出上限"},
      {"a character device", {model, {folder + "null", "", AE_IFCHR}}, 0,
       "安装失败：解包失败：不支持的条目类型：kokoro-int8-multi-lang-v1_0/null"},
      {"a FIFO", {model, {folder + "pipe", "", AE_IFIFO}}, 0,
       "安装失败：解包失败：不支持的条目类型：kokoro-int8-multi-lang-v1_0/pipe"},
      {"a link out of the folder", {model, {folder + "out", "", AE_IFLNK, "/etc/passwd"}}, 0,
       "安装失败：解包失败：链接指向目录之外：kokoro-int8-multi-lang-v1_0/out"},
  };
  installOld();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string archive = tarArchive(c.members);
    served = archive;
    // Only the first round registers the route and starts the server. Later rounds just replace
    // `served`, which has to happen before make() takes the size and digest from it.
    if (server.port() == 0) serve(archive);
    auto downloader = make(std::nullopt, c.unpackedSize);
    downloader->refreshState();
    // In the first round the old model is still present when the downloader is made and refreshed,
    // and goes only now. The start therefore has to look at the disk again, or no download would
    // take place. In later rounds the file is already gone and the removal does nothing.
    fs::remove(installed() / "model.int8.onnx");
    std::ofstream(installed() / "kept") << "old";
    EXPECT_EQ(download(*downloader), KokoroDownloadState::failed(c.message));
    EXPECT_TRUE(fs::exists(installed() / "kept"));
    EXPECT_FALSE(fs::exists(installed() / "null"));
    EXPECT_FALSE(fs::exists(installed() / "pipe"));
    expectNoScratch();
  }
}

TEST_F(KokoroModelDownloaderTest, ANotFoundPageIsAnHttpFailure) {
  serve("Not Found", 404);
  // The short error page fits neither the size nor the digest of this manifest. The expected
  // message still names the HTTP status, so the status has to be judged before the content.
  auto downloader = make(modelArchive());
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("下载失败：HTTP 404"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, CancelIsSilent) {
  std::string big(8 << 20, 'x');
  server.server().Get("/voice.tar.bz2", [&](const httplib::Request&, httplib::Response& response) {
    // The data comes in pieces of 64 KiB, each after a pause of 20 ms. The 8 MiB make 128 pieces
    // and take over 2.5 seconds, so the cancel about 100 ms in is sure to meet a running transfer.
    response.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      std::this_thread::sleep_for(20ms);
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      return sink.write(big.data() + offset, std::min<size_t>(64 << 10, big.size() - offset));
    });
  });
  server.start();
  auto downloader = make(big);
  downloader->startDownload(false);
  EXPECT_EQ(downloader->state->kind, Case::downloading);
  mainQueue.pumpUntil([] { return false; }, 100ms);
  downloader->cancelDownload();
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  // A predicate that stays false makes this a plain wait of 200 ms. Results of the cancelled
  // transfer that still reach the queue have time to run here, and they must not turn the state
  // into a failure.
  mainQueue.pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  // Starting again after a failure or cancel fetches afresh.
  expectNoScratch();
}

// Without a pinned digest: an archive from an https server whose certificate
// the client trusts, bounded by the manifest's byte cap and member list.
class UnpinnedModelInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    tls.server().Get("/voice.tar.bz2", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(served, "application/octet-stream");
    });
    tls.start();
  }
  // A size of 0 and an empty digest leave the archive unpinned. The cap of 64 << 10 is 65536 bytes
  // of download. A listed name ending in a slash admits what lies beneath that folder, while the
  // other names admit exactly one file.
  KokoroModelManifest manifest() const {
    return KokoroModelManifest{tls.url("/voice.tar.bz2"), 0, "", 0, 64 << 10,
                               {"model.int8.onnx", "tokens.txt", "espeak-ng-data/", "bin/setup.sh"}};
  }
  // The downloader lives only for this call, so the final state is returned as a copy. Each call
  // starts from what is on disk under `base`.
  KokoroDownloadState download(const fs::path& base, KokoroModelManifest manifest) {
    KokoroModelDownloader downloader(KokoroModelDownloaderOptions{
        .storageBase = base, .http = &https, .mainQueue = &mainQueue, .manifest = std::move(manifest)});
    downloader.startDownload(false);
    mainQueue.pumpUntil(
        [&] { return downloader.state->kind != Case::downloading && downloader.state->kind != Case::installing; },
        10s);
    return *downloader.state;
  }
  // Nothing is left in `base`: no model, no scratch files.
  static void expectEmpty(const fs::path& base) {
    for (const auto& entry : fs::directory_iterator(base)) ADD_FAILURE() << "left behind: " << entry.path();
  }

  test::TempDir dir;
  MainQueue mainQueue;
  // The authority comes before the server and the client because both are built from it: the
  // server's certificate is issued by it, and the client trusts its CA file.
  test::TestCertificateAuthority authority;
  test::TlsLoopbackServer tls{authority};
  HttpClient https{mainQueue, HttpClient::Options{.caFile = authority.caFile()}};
  std::string served;
};

TEST_F(UnpinnedModelInstallTest, AListedArchiveInstallsUnderALinkedFolderAndItsDigestIsRecorded) {
  const std::string folder = "kokoro-int8-multi-lang-v1_0/";
  served = tarArchive({{folder + "model.int8.onnx", "model"},
                       {folder + "tokens.txt", "$ 0\n"},
                       {folder + "espeak-ng-data/en_dict", "dict"},
                       {folder + "bin/setup.sh", "#!/bin/sh\n", AE_IFREG, "", 0, 0755}});
  fs::create_directories(dir / "real" / "data");
  fs::create_directory_symlink(dir / "real", dir / "home");
  const fs::path base = dir / "home" / "data";
  EXPECT_EQ(download(base, manifest()), KokoroDownloadState::of(Case::installed));
  const fs::path model = base / "kokoro-int8-multi-lang-v1_0";
  const auto record = InstalledModelRecord::read(model);
  ASSERT_TRUE(record);
  // The manifest gave no digest or size, so the recorded values can only come from the bytes that
  // were received. They match the served archive.
  EXPECT_EQ(record->archiveSHA256, sha256HexText(sha256Digest(served)));
  EXPECT_EQ(record->archiveSize, static_cast<std::int64_t>(served.size()));
  EXPECT_EQ(record->files.size(), 4u);
  // The files match the record right after the install, although the script lost its execute
  // permission on unpacking.
  EXPECT_EQ(InstalledModelRecord::verify(model), std::nullopt);
  // The script the manifest names is unpacked, but not as a program.
  EXPECT_EQ(fs::status(model / "bin/setup.sh").permissions() & fs::perms::others_exec, fs::perms::none);
  EXPECT_EQ(fs::status(model / "bin/setup.sh").permissions() & fs::perms::owner_exec, fs::perms::none);
  // Changed on disk afterwards: the load refuses it.
  std::ofstream(model / "model.int8.onnx", std::ios::app) << "!";
  EXPECT_EQ(InstalledModelRecord::verify(model), "changed: model.int8.onnx");
}

TEST_F(UnpinnedModelInstallTest, ArchivesOutsideTheManifestsBoundsAreRefusedWithNothingLeft) {
  const std::string folder = "kokoro-int8-multi-lang-v1_0/";
  const Member model{folder + "model.int8.onnx", "model"};
  struct Row {
    const char* what;
    std::vector<Member> members;
    const char* message;
  };
  // An executable below a listed folder is refused, unlike the script that the manifest lists by
  // its full name. The 3 MiB of zeros pass the 65536 byte cap when compressed and fail while
  // unpacking; the 102400 random bytes do not shrink and fail while downloading. The "\x7f"
  // literal is kept apart from "ELF" because E is a hex digit and would become part of the escape.
  const std::vector<Row> rows = {
      {"an executable under a listed folder",
       {model, {folder + "espeak-ng-data/run", "\x7f" "ELF", AE_IFREG, "", 0, 0755}},
       "安装失败：解包失败：可执行的条目：kokoro-int8-multi-lang-v1_0/espeak-ng-data/run"},
      {"a member the manifest does not list", {model, {folder + "extra.txt", "extra"}},
       "安装失败：解包失败：清单之外的条目：kokoro-int8-multi-lang-v1_0/extra.txt"},
      {"a member outside the model folder", {model, {"other/model.int8.onnx", "model"}},
       "安装失败：解包失败：清单之外的条目：other/model.int8.onnx"},
      {"a too large unpacked total", {model, {folder + "tokens.txt", std::string(3 << 20, '\0')}},
       "安装失败：解包失败：解包后的大小超出上限"},
      {"a download past the byte cap", {model, {folder + "tokens.txt", random(100 << 10)}},
       "下载失败：文件大小与预期不符"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    served = tarArchive(row.members);
    // A new folder for each row, so files left by one row cannot be blamed on the next.
    test::TempDir base;
    EXPECT_EQ(download(base.path(), manifest()), KokoroDownloadState::failed(row.message));
    mainQueue.pumpUntil([] { return false; }, 50ms);  // a cancelled download's file goes
    expectEmpty(base.path());
  }
}

TEST_F(UnpinnedModelInstallTest, OnlyHttpsIsSpokenRedirectsIncluded) {
  served = tarArchive({{"kokoro-int8-multi-lang-v1_0/model.int8.onnx", "model"}});
  test::LoopbackServer plain;
  bool plainAsked = false;
  plain.server().Get("/voice.tar.bz2", [&](const httplib::Request&, httplib::Response& response) {
    plainAsked = true;
    response.set_content(served, "application/octet-stream");
  });
  plain.start();
  tls.server().Get("/moved", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plain.url("/voice.tar.bz2"));
  });
  // Only the URL differs from the usual manifest. The first request goes to the trusted https
  // server, so the failure has to come from the redirect to plain http.
  KokoroModelManifest moved = manifest();
  moved.url = tls.url("/moved");
  const auto state = download(dir.path(), moved);
  EXPECT_EQ(state.kind, Case::failed);
  EXPECT_TRUE(state.message.starts_with("下载失败：")) << state.message;
  // A failed state alone would also fit a file that was fetched and then rejected. The plain
  // server's own flag shows that the redirect was not followed at all.
  EXPECT_FALSE(plainAsked);
  expectEmpty(dir.path());
}

// Unpinned, the built-in manifest bounds the download: https, a byte cap and
// the member list, which names the file that means "installed".
TEST(KokoroModelManifest, TheBuiltInManifestBoundsAnUnpinnedDownload) {
  const auto manifest = KokoroModelManifest::builtIn();
  EXPECT_TRUE(manifest.url.starts_with("https://"));
  EXPECT_TRUE(manifest.url.ends_with("/kokoro-int8-multi-lang-v1_0.tar.bz2"));
  // With a digest set, its length of 64 hex digits is checked and the bounds are not looked at.
  // Without one, a cap and a member list are required; a cap left at 0 fails the comparison below.
  if (!manifest.sha256.empty()) {
    EXPECT_EQ(manifest.sha256.size(), 64u);
    return;
  }
  EXPECT_GT(manifest.maxSize, 100'000'000);
  EXPECT_NE(std::find(manifest.files.begin(), manifest.files.end(), "model.int8.onnx"), manifest.files.end());
}

// Without a digest and without bounds nothing is fetched.
TEST_F(KokoroModelDownloaderTest, AnUnpinnedManifestWithoutBoundsFetchesNothing) {
  bool asked = false;
  server.server().Get("/voice.tar.bz2", [&](const httplib::Request&, httplib::Response& response) {
    asked = true;
    response.set_content(modelArchive(), "application/octet-stream");
  });
  server.start();
  // The first manifest has neither cap nor list. The second has both, but its URL is http, so
  // bounds alone are not enough. Both fail with the message for a failed check.
  for (const KokoroModelManifest& manifest :
       {KokoroModelManifest{server.url("/voice.tar.bz2")},
        KokoroModelManifest{server.url("/voice.tar.bz2"), 0, "", 0, 1 << 20, {"model.int8.onnx"}}}) {
    KokoroModelDownloader downloader(KokoroModelDownloaderOptions{
        .storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue, .manifest = manifest});
    downloader.startDownload(true);
    // The queue is not pumped between the start and this check, so the refusal has to be made
    // inside startDownload.
    EXPECT_EQ(*downloader.state, KokoroDownloadState::failed("校验失败：文件损坏，请重试"));
  }
  mainQueue.pumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(asked) << "an http URL is not fetched without a digest";
}

}  // namespace
}  // namespace mivela
