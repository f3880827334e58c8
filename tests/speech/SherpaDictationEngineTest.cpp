#include "mivela/speech/SherpaDictationEngine.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../speech/src/SherpaOnnxApi.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

TEST(SherpaDictationEngine, TheLibraryLoadsWithTheRecognizerAndPassesTheVersionCheck) {
  std::string error;
  const sherpa::Library* library = sherpa::Library::shared(&error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(std::string(library->getVersionStr()), sherpa::kVersion);
  EXPECT_NE(library->createOnlineRecognizer, nullptr);
  EXPECT_NE(library->onlineStreamIsEndpoint, nullptr);
}

class SherpaDictationTest : public ::testing::Test {
 protected:
  void SetUp() override { mainQueue.bindToCurrentThread(); }

  MainQueue mainQueue;
  HttpClient http{mainQueue};
  test::TempDir dir;
  DictationModelManifest manifest = DictationModelManifest::builtIn();
};

TEST_F(SherpaDictationTest, TheBuiltInManifestNamesAStreamingModelAndRefusesUntilPinned) {
  EXPECT_TRUE(manifest.archive.url.starts_with("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"));
  EXPECT_TRUE(manifest.archive.url.ends_with(manifest.folder + ".tar.bz2"));
  EXPECT_FALSE(manifest.encoder.empty());
  SherpaDictationAssets assets(
      KokoroModelDownloaderOptions{.storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue});
  EXPECT_EQ(assets.status("fr_FR"), AssetInventory::Status::unsupported);
  EXPECT_EQ(assets.status("zh_CN"), AssetInventory::Status::supported);

  SherpaDictationEngine engine(assets.downloader().modelDirectory(), mainQueue, manifest);
  SpeechTranscriberManager manager(engine, assets, mainQueue, UserDefaults::inMemory(), nullptr);
  bool done = false;
  manager.ensureModel("zh_CN", [&] { done = true; });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return done; }, 5s));
  if (manifest.archive.sha256.empty()) {
    EXPECT_EQ(manager.modelState.get().kind, DictationModelState::Case::error);
    EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());
    EXPECT_FALSE(std::filesystem::exists(assets.downloader().modelDirectory()));
  } else {
    EXPECT_EQ(manifest.archive.sha256.size(), 64u);
  }
}

TEST_F(SherpaDictationTest, DummyOrMissingModelFilesFailTheSetUpWithTheStreamKey) {
  SherpaDictationAssets assets(
      KokoroModelDownloaderOptions{.storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue});
  const auto folder = assets.downloader().modelDirectory();
  SherpaDictationEngine engine(folder, mainQueue, manifest);
  SpeechTranscriberManager manager(engine, assets, mainQueue, UserDefaults::inMemory(),
                                   [](std::int64_t) { return std::vector<std::string>{"你好", "mivela"}; });
  auto setUp = [&] {
    std::optional<std::optional<TranscriberFailure>> outcome;
    manager.setUp("zh_CN", [&](std::optional<TranscriberFailure> failure) { outcome = std::move(failure); });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return outcome.has_value(); }, 20s));
    return outcome.value_or(std::nullopt);
  };

  std::filesystem::create_directories(folder);
  for (const std::string& file : {manifest.encoder, manifest.decoder, manifest.joiner}) {
    std::ofstream(folder / file, std::ios::binary) << "not an onnx model";
  }
  std::ofstream(folder / manifest.tokens) << "<blk> 0\n<sos/eos> 1\n你 2\n好 3\n";
  EXPECT_EQ(assets.status("zh_CN"), AssetInventory::Status::installed);
  auto failure = setUp();
  ASSERT_TRUE(failure);
  ASSERT_TRUE(failure->error);
  EXPECT_EQ(*failure->error, TranscriptionError::failedToSetupRecognitionStream);
  EXPECT_EQ(descriptionKey(*failure->error), "Speech_Err_Setup_Stream_Failed");
  EXPECT_FALSE(failure->message.empty());

  std::filesystem::remove(folder / manifest.joiner);
  failure = setUp();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, TranscriptionError::failedToSetupRecognitionStream);
  // Typing goes on: feeding the failed pipeline and finishing are harmless.
  manager.finalizeCurrent();
  bool finished = false;
  manager.finish([&] { finished = true; });
  EXPECT_TRUE(mainQueue.pumpUntil([&] { return finished; }, 5s));
}

}  // namespace
}  // namespace mivela
