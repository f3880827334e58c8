#include "mivela/speech/KokoroModelDownloader.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

#include "mivela/core/Sha256.h"
#include "mivela/platform/MainQueue.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Case = KokoroDownloadState::Case;

// A tar.bz2 archive of the given entries (name -> contents), made in memory.
std::string tarArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<char> buffer(4 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_bzip2(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& [name, contents] : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, contents.data(), contents.size());
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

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

  void serve(std::string archive, int status = 200) {
    served = std::move(archive);
    server.server().Get("/voice.tar.bz2", [this, status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(served, "application/octet-stream");
    });
    server.start();
  }
  std::unique_ptr<KokoroModelDownloader> make(std::optional<std::string> digestOf = std::nullopt) {
    const std::string& bytes = digestOf ? *digestOf : served;
    return std::make_unique<KokoroModelDownloader>(KokoroModelDownloaderOptions{
        .storageBase = dir.path(),
        .http = &http,
        .mainQueue = &mainQueue,
        .manifest = KokoroModelManifest{server.url("/voice.tar.bz2"), static_cast<std::int64_t>(bytes.size()),
                                        sha256HexText(sha256Digest(bytes))},
    });
  }
  // Runs a download to its end, recording every progress value.
  KokoroDownloadState download(KokoroModelDownloader& downloader) {
    auto subscription = downloader.state.subscribe([this](const KokoroDownloadState& s) {
      if (s.kind == Case::downloading) progress.push_back(s.progress);
    });
    downloader.startDownload(true);
    mainQueue.pumpUntil(
        [&] { return downloader.state->kind != Case::downloading && downloader.state->kind != Case::installing; }, 10s);
    return *downloader.state;
  }
  fs::path installed() const { return dir / "kokoro-int8-multi-lang-v1_0"; }
  void installOld() {
    fs::create_directories(installed());
    std::ofstream(installed() / "model.int8.onnx") << "old";
  }
  std::string installedModel() const {
    std::ifstream in(installed() / "model.int8.onnx");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Nothing of the download is left behind but the model folder.
  void expectNoScratch() const {
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().filename(), "kokoro-int8-multi-lang-v1_0") << entry.path();
    }
  }

  test::TempDir dir;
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
  downloader->deleteModel();
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(KokoroModelDownloaderTest, AFlippedBitIsRefusedAndTheOldInstallStays) {
  std::string archive = modelArchive("new");
  const std::string good = archive;
  archive[archive.size() / 2] ^= 0x01;
  serve(archive);
  installOld();
  fs::remove(installed() / "model.int8.onnx");  // present folder, missing model: downloads
  std::ofstream(installed() / "voices.bin") << "old voices";
  auto downloader = make(good);
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("校验失败：文件损坏，请重试"));
  EXPECT_TRUE(fs::exists(installed() / "voices.bin"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, AnArchiveWithoutTheModelFileIsIncomplete) {
  serve(tarArchive({{"kokoro-int8-multi-lang-v1_0/tokens.txt", "$ 0\n"}}));
  installOld();
  fs::rename(installed() / "model.int8.onnx", installed() / "kept");
  auto downloader = make();
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("安装失败：压缩包内容不完整"));
  EXPECT_TRUE(fs::exists(installed() / "kept"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, EntriesLeavingTheFolderAreRefused) {
  serve(tarArchive({{"kokoro-int8-multi-lang-v1_0/model.int8.onnx", "new"}, {"../escape.txt", "outside"}}));
  auto downloader = make();
  const auto state = download(*downloader);
  EXPECT_EQ(state.kind, Case::failed);
  EXPECT_TRUE(state.message.starts_with("安装失败：")) << state.message;
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
  EXPECT_FALSE(fs::exists(installed()));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, ANotFoundPageIsAnHttpFailure) {
  serve("Not Found", 404);
  auto downloader = make(modelArchive());
  EXPECT_EQ(download(*downloader), KokoroDownloadState::failed("下载失败：HTTP 404"));
  expectNoScratch();
}

TEST_F(KokoroModelDownloaderTest, CancelIsSilent) {
  std::string big(8 << 20, 'x');
  server.server().Get("/voice.tar.bz2", [&](const httplib::Request&, httplib::Response& response) {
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
  mainQueue.pumpUntil([] { return false; }, 200ms);
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded);
  // Starting again after a failure or cancel fetches afresh.
  expectNoScratch();
}

TEST(KokoroModelManifest, TheBuiltInManifestRefusesUntilItsDigestIsPinned) {
  const auto manifest = KokoroModelManifest::builtIn();
  EXPECT_TRUE(manifest.url.ends_with("/kokoro-int8-multi-lang-v1_0.tar.bz2"));
  MainQueue mainQueue;
  mainQueue.bindToCurrentThread();
  HttpClient http(mainQueue);
  test::TempDir dir;
  KokoroModelDownloader downloader(
      KokoroModelDownloaderOptions{.storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue});
  downloader.startDownload(true);
  if (manifest.sha256.empty()) {
    EXPECT_EQ(*downloader.state, KokoroDownloadState::failed("校验失败：文件损坏，请重试"));
  } else {
    EXPECT_EQ(manifest.sha256.size(), 64u);
    downloader.cancelDownload();
  }
}

}  // namespace
}  // namespace mivela
