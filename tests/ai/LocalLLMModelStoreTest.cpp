/*
 * Drives LocalLLMModelStore through downloads, cancelling, listing, selecting and deleting, with a
 * loopback HTTP server as the source of models. The outcome of a download comes back through the
 * main queue, so a test pumps that queue before it looks at the result. Outcomes are read from the
 * store's public fields, the files in a temporary folder, the selection kept in UserDefaults and
 * two callback counters. The served bodies are tiny GGUF models told apart by weight seed, or
 * bodies with one chosen defect.
 */
#include "mivela/ai/LocalLLMModelStore.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "ai/TinyGguf.h"
#include "mivela/ai/ModelProbe.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/BuildLocations.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
using Model = LocalLLMModelStore::ModelFile;

// Returns the bytes because the temporary folder is gone on return. Equal options must give equal
// bytes: a test compares a downloaded file with a second call.
std::string tinyModel(const test::TinyGgufOptions& options = {}) {
  test::TempDir dir;
  test::writeTinyGguf(dir / "m.gguf", options);
  std::ifstream in(dir / "m.gguf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because directory_iterator promises no order. It throws on a missing folder, so callers
// also rely on the folder surviving a failed download.
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Hidden: the model checks' records.
    if (!entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Route handlers run on the server's threads, so mutex_ guards the two members they share with a
// test, tinyBody_ and release_. The store borrows http_ and main_ by pointer and is declared after
// them, so it is destroyed first.
class LocalLLMModelStoreTest : public ::testing::Test {
 protected:
  LocalLLMModelStoreTest() {
    main_.bindToCurrentThread();
    auto serve = [](std::string body, int status = 200, std::string type = "application/octet-stream") {
      return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
      };
    };
    server_.server().Get("/missing.gguf", serve("<html>Not Found</html>", 404, "text/html"));
    // With status 200 the refusal has to come from the content, not from the HTTP status.
    server_.server().Get("/mirror.gguf", serve("<html><body>mirror error</body></html>", 200, "text/html"));
    server_.server().Get("/four.gguf", serve("GGUF"));
    server_.server().Get("/tiny.gguf", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      res.set_content(tinyBody_, "application/octet-stream");
    });
    server_.server().Get("/other.gguf", serve(tinyModel({.weightSeed = 2})));
    // This URL has no extension and "/" has no name at all, so the store must complete one file
    // name and make up the other.
    server_.server().Get("/weights", serve(tinyModel({.weightSeed = 3})));
    server_.server().Get("/", serve(tinyModel({.weightSeed = 4})));
    server_.server().Get("/damaged.gguf", serve(tinyModel({.duplicateToken = true})));
    // The first 4000 bytes still begin with the GGUF signature, so a look at the start cannot
    // reveal the cut.
    server_.server().Get("/cut.gguf", serve(tinyModel().substr(0, 4000)));
    // The server sees the decoded path.
    server_.server().Get("/dir/.*", serve(tinyModel({.weightSeed = 5})));
    // Announces 1000 bytes, sends 4 and then blocks, which leaves a download in progress for as
    // long as a test needs it. The wait ends with release_ or after 10 s, and returning false
    // breaks off the response.
    server_.server().Get("/held.gguf", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("GGUF", 4);
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, 10s, [&] { return release_; });
        return false;
      });
    });
    server_.start();
  }
  ~LocalLLMModelStoreTest() override {
    {
      // Set under the mutex so that a handler between testing the flag and going to sleep cannot
      // miss it and sit out its 10 s.
      std::lock_guard lock(mutex_);
      release_ = true;
    }
    released_.notify_all();
  }

  // Downloads and waits until the store has checked the result.
  void download(const std::string& path) {
    // startDownload must mark the store busy before it returns, or the wait below would end at
    // once. A failed ASSERT leaves this helper but not the calling test.
    store_->startDownload(server_.url(path));
    ASSERT_TRUE(main_.pumpUntil([&] { return !store_->isDownloading(); }, 10s)) << path;
  }
  std::optional<std::string> selection() const { return defaults_->stringForKey(LocalLLMModelStore::kSelectedModelKey); }

  test::TempDir dir_;
  std::filesystem::path folder_ = dir_ / "LLMModels";
  std::shared_ptr<UserDefaults> defaults_ = UserDefaults::open(dir_ / "defaults.sqlite");
  MainQueue main_;
  HttpClient http_{main_};
  test::LoopbackServer server_;
  int announcements_ = 0;
  int unloads_ = 0;
  std::shared_ptr<LocalLLMModelStore> store_ = LocalLLMModelStore::create({
      .modelDirectory = folder_,
      .sharedDefaults = defaults_,
      .http = &http_,
      .mainQueue = &main_,
      .announceSettingsChanged = [this] { ++announcements_; },
      .unloadModel = [this] { ++unloads_; },
      .probe = test::modelProbe(),
  });
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::string tinyBody_ = tinyModel();
};

TEST_F(LocalLLMModelStoreTest, FailedDownloadsExplainThemselvesAndLeaveNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/missing.gguf", "下载失败（HTTP 404），请检查链接"},
      {"/mirror.gguf", "下载到的不是 GGUF 模型文件（可能是镜像站的错误页），请换个链接重试"},
      {"/four.gguf", "下载内容为空，请检查链接"},
  };
  for (const auto& [path, message] : cases) {
    download(path);
    EXPECT_EQ(*store_->downloadError, message) << path;
    EXPECT_TRUE(folderEntries(folder_).empty()) << path;
    EXPECT_FALSE(store_->downloadProgress->has_value());
    EXPECT_FALSE(store_->downloadingName->has_value());
  }
  EXPECT_FALSE(selection());
  EXPECT_EQ(announcements_, 0);
}

// The first model is selected because nothing was chosen before. Later downloads leave both the
// selection and the announcement count alone.
TEST_F(LocalLLMModelStoreTest, AFirstDownloadIsSelectedALaterOneIsNot) {
  download("/tiny.gguf");
  EXPECT_FALSE(store_->downloadError->has_value());
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"tiny.gguf"});
  EXPECT_EQ(*store_->models, (std::vector<Model>{{"tiny.gguf", 0}}));
  EXPECT_EQ(selection(), "tiny.gguf");
  EXPECT_EQ(announcements_, 1);

  download("/other.gguf");
  download("/weights");
  download("/");
  EXPECT_EQ(folderEntries(folder_), (std::vector<std::string>{"model.gguf", "other.gguf", "tiny.gguf", "weights.gguf"}));
  EXPECT_EQ(selection(), "tiny.gguf");
  EXPECT_EQ(announcements_, 1);

  // The same name again replaces the file.
  {
    std::lock_guard lock(mutex_);
    tinyBody_ = tinyModel({.weightSeed = 9});
  }
  download("/tiny.gguf");
  std::ifstream in(folder_ / "tiny.gguf", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), tinyModel({.weightSeed = 9}));
}

TEST_F(LocalLLMModelStoreTest, ADamagedModelIsRefusedByTheCheckAndNeverSelected) {
  for (const std::string path : {"/damaged.gguf", "/cut.gguf"}) {
    download(path);
    ASSERT_TRUE(store_->downloadError->has_value()) << path;
    EXPECT_FALSE(store_->downloadError->value().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder_)) << path << ": nothing left, no record either";
  }
  EXPECT_FALSE(selection());
  EXPECT_EQ(announcements_, 0);

  // A file that was refused once is listed with its reason.
  const auto file = folder_ / "placed.gguf";
  std::ofstream(file, std::ios::binary) << tinyModel({.duplicateToken = true});
  // A separate probe leaves its verdict in a record beside the file, and the store's refresh has
  // to pick the reason up from there.
  const ModelProbe probe({.program = MIVELA_MODEL_PROBE});
  const auto verdict = probe.probe(file);
  ASSERT_FALSE(verdict.ok);
  store_->refresh();
  main_.pump();
  ASSERT_EQ(store_->models->size(), 1u);
  EXPECT_EQ(store_->models->front().broken, verdict.reason);
  store_->deleteModel("placed.gguf");
  // is_empty also counts hidden entries, so deleting must take the record along with the model,
  // and do so before it returns, as nothing is pumped here.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

// The last path segment is cut off before decoding: "%2F..%2Fx.gguf" becomes "/../x.gguf", and its
// slashes turn into "_". Leading dots are dropped too, so "..%5Cx" goes through ".._x" to
// "_x.gguf", and "%2E%2E" leaves nothing and falls back to "model.gguf".
TEST_F(LocalLLMModelStoreTest, AnEncodedPathInTheNameStaysInsideTheFolder) {
  download("/dir/%2F..%2Fx.gguf");
  EXPECT_FALSE(store_->downloadError->has_value());
  EXPECT_EQ(folderEntries(folder_), std::vector<std::string>{"_.._x.gguf"});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x.gguf"));
  EXPECT_EQ(LocalLLMModelStore::fileNameForDownload("https://h/..%2F..%2F.bashrc"), "_.._.bashrc.gguf");
  EXPECT_EQ(LocalLLMModelStore::fileNameForDownload("https://h/..%5Cx"), "_x.gguf");
  EXPECT_EQ(LocalLLMModelStore::fileNameForDownload("https://h/%2E%2E"), "model.gguf");
  EXPECT_FALSE(LocalLLMModelStore::isSafeFileName("../x.gguf"));
  EXPECT_FALSE(LocalLLMModelStore::isSafeFileName(".."));
  EXPECT_TRUE(LocalLLMModelStore::isSafeFileName("qwen 1.5b.gguf"));
}

TEST_F(LocalLLMModelStoreTest, CancelIsSilentAndASecondStartWaits) {
  store_->startDownload(server_.url("/held.gguf"));
  EXPECT_EQ(*store_->downloadingName, "held.gguf");
  EXPECT_EQ(*store_->downloadProgress, 0.0);
  ASSERT_TRUE(main_.pumpUntil([&] { return store_->downloadProgress->value_or(0) > 0; }, 10s));
  EXPECT_DOUBLE_EQ(store_->downloadProgress->value_or(0), 0.004);

  // A start during a running download is dropped, not queued: after the cancel below, tiny.gguf
  // does not arrive either.
  store_->startDownload(server_.url("/tiny.gguf"));
  EXPECT_EQ(*store_->downloadingName, "held.gguf");

  store_->cancelDownload();
  EXPECT_FALSE(store_->isDownloading());
  EXPECT_FALSE(store_->downloadProgress->has_value());
  EXPECT_FALSE(store_->downloadingName->has_value());
  // The condition is never true, so this pumps for the full 200 ms and gives a late callback of
  // the cancelled download time to show itself.
  main_.pumpUntil([] { return false; }, 200ms);
  EXPECT_FALSE(store_->downloadError->has_value());
  EXPECT_TRUE(folderEntries(folder_).empty());
}

TEST_F(LocalLLMModelStoreTest, ListsGgufFilesByNameAndDeletingTheChosenOneUnloadsIt) {
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::size_t>>{
           {"b.gguf", 3u << 20}, {"a.gguf", 500000}, {"notes.txt", 10}, {"c.GGUF", 10}}) {
    std::ofstream(folder_ / name) << std::string(size, 'x');
  }
  store_->refresh();
  main_.pump();
  // Sizes are in whole MiB: 3 << 20 bytes give 3 and 500000 give 0. The extension must match in
  // lower case, which leaves out c.GGUF, while the content is not looked at.
  EXPECT_EQ(*store_->models, (std::vector<Model>{{"a.gguf", 0}, {"b.gguf", 3}}));

  store_->selectModel("b.gguf");
  EXPECT_EQ(announcements_, 1);
  store_->deleteModel("a.gguf");
  main_.pump();
  EXPECT_EQ(unloads_, 0);
  EXPECT_EQ(selection(), "b.gguf");
  // Deleting the chosen model unloads it, clears the stored selection and announces the change,
  // the second announcement after selectModel's. Deleting a.gguf did not unload anything.
  store_->deleteModel("b.gguf");
  main_.pump();
  EXPECT_EQ(unloads_, 1);
  EXPECT_FALSE(selection());
  EXPECT_EQ(announcements_, 2);
  EXPECT_TRUE(store_->models->empty());
  // A name that would leave the folder removes nothing.
  std::ofstream(dir_ / "outside.gguf") << "GGUF!";
  store_->deleteModel("../outside.gguf");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "outside.gguf"));
}

}  // namespace
}  // namespace mivela
