/*
 * Exercises sherpa-onnx dictation from the loaded library, through the model manifest and the
 * errors the transcriber manager reports, to real decoding with a tiny model. Answers arrive
 * through MainQueue, so the fixtures bind it to the test's thread and the tests pump it until a
 * callback has set a variable or a time limit passes. A pipeline is made by the engine, given its
 * hotwords, started, fed buffers and then finished, in that order.
 */
#include "mivela/speech/SherpaDictationEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include "SherpaOnnxApi.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/FileCaptureSource.h"
#include "InstalledModelRecord.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "WAVFile.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

TEST(SherpaDictationEngine, TheLibraryLoadsWithTheRecognizerAndPassesTheVersionCheck) {
  std::string error;
  const sherpa::Library* library = sherpa::Library::shared(&error);
  ASSERT_NE(library, nullptr) << error;
  // Wrapped in std::string so that the characters are compared and not an address.
  EXPECT_EQ(std::string(library->getVersionStr()), sherpa::kVersion);
  EXPECT_NE(library->createOnlineRecognizer, nullptr);
  EXPECT_NE(library->onlineStreamIsEndpoint, nullptr);
}

class SherpaDictationTest : public ::testing::Test {
 protected:
  void SetUp() override { mainQueue.bindToCurrentThread(); }

  // Declared before http, which is built from a reference to it: members are constructed in this
  // order and destroyed in reverse.
  MainQueue mainQueue;
  HttpClient http{mainQueue};
  test::TempDir dir;
  DictationModelManifest manifest = DictationModelManifest::builtIn();
};

TEST_F(SherpaDictationTest, TheBuiltInManifestNamesAStreamingModelAndBoundsItsDownload) {
  EXPECT_TRUE(manifest.archive.url.starts_with("https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/"));
  EXPECT_TRUE(manifest.archive.url.ends_with(manifest.folder + ".tar.bz2"));
  EXPECT_FALSE(manifest.encoder.empty());
  // Without a checksum the manifest has to limit the download by a size and a list of files
  // instead.
  if (manifest.archive.sha256.empty()) {
    EXPECT_GT(manifest.archive.maxSize, 0);
    // The files the engine loads are among those the archive may hold.
    for (const std::string& file : {manifest.encoder, manifest.decoder, manifest.joiner, manifest.tokens}) {
      EXPECT_NE(std::find(manifest.archive.files.begin(), manifest.archive.files.end(), file),
                manifest.archive.files.end())
          << file;
    }
  } else {
    // A SHA-256 digest is 32 bytes, written as 64 hexadecimal digits.
    EXPECT_EQ(manifest.archive.sha256.size(), 64u);
  }

  // A manifest that bounds nothing installs nothing, and says so.
  DictationModelManifest unbounded = manifest;
  // Only the URL is given. The other members keep their defaults, so neither a checksum nor a list
  // of files limits the archive.
  unbounded.archive = KokoroModelManifest{"http://127.0.0.1:9/model.tar.bz2"};
  SherpaDictationAssets assets(
      KokoroModelDownloaderOptions{.storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue}, unbounded);
  EXPECT_EQ(assets.status("fr_FR"), AssetInventory::Status::unsupported);
  // Supported but not installed, which is the state from which ensureModel would have to install
  // the model.
  EXPECT_EQ(assets.status("zh_CN"), AssetInventory::Status::supported);
  SherpaDictationEngine engine(assets.downloader().modelDirectory(), mainQueue, unbounded);
  SpeechTranscriberManager manager(engine, assets, mainQueue, UserDefaults::inMemory(), nullptr);
  bool done = false;
  manager.ensureModel("zh_CN", [&] { done = true; });
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return done; }, 5s));
  EXPECT_EQ(manager.modelState.get().kind, DictationModelState::Case::error);
  EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());
  // The refusal must come before anything is written: not even an empty model folder may be left,
  // since a later status check looks there.
  EXPECT_FALSE(std::filesystem::exists(assets.downloader().modelDirectory()));
}

TEST_F(SherpaDictationTest, DummyOrMissingModelFilesFailTheSetUpWithTheStreamKey) {
  SherpaDictationAssets assets(
      KokoroModelDownloaderOptions{.storageBase = dir.path(), .http = &http, .mainQueue = &mainQueue});
  const auto folder = assets.downloader().modelDirectory();
  SherpaDictationEngine engine(folder, mainQueue, manifest);
  SpeechTranscriberManager manager(engine, assets, mainQueue, UserDefaults::inMemory(),
                                   [](std::int64_t) { return std::vector<std::string>{"你好", "mivela"}; });
  auto setUp = [&] {
    // Two layers: the outer optional is empty until the callback has run, the inner one is empty
    // when the set-up succeeded.
    std::optional<std::optional<TranscriberFailure>> outcome;
    manager.setUp("zh_CN", [&](std::optional<TranscriberFailure> failure) { outcome = std::move(failure); });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return outcome.has_value(); }, 20s));
    // A time-out and a success both come back as nullopt here, so the ASSERT_TRUE on the failure
    // catches either.
    return outcome.value_or(std::nullopt);
  };

  std::filesystem::create_directories(folder);
  for (const std::string& file : {manifest.encoder, manifest.decoder, manifest.joiner}) {
    std::ofstream(folder / file, std::ios::binary) << "not an onnx model";
  }
  // The token table is well formed, one symbol and its number on each line, so only the model
  // files are at fault.
  std::ofstream(folder / manifest.tokens) << "<blk> 0\n<sos/eos> 1\n你 2\n好 3\n";
  // Files under the expected names are enough to count as installed. The set-up therefore gets
  // past the asset check and fails later, when the recognizer is to be made.
  EXPECT_EQ(assets.status("zh_CN"), AssetInventory::Status::installed);
  auto failure = setUp();
  ASSERT_TRUE(failure);
  ASSERT_TRUE(failure->error);
  EXPECT_EQ(*failure->error, TranscriptionError::failedToSetupRecognitionStream);
  EXPECT_EQ(descriptionKey(*failure->error), "Speech_Err_Setup_Stream_Failed");
  EXPECT_EQ(failure->message, localizedDescription(TranscriptionError::failedToSetupRecognitionStream));

  // The second attempt uses the same manager and engine, so a set-up that failed once must be able
  // to run again and report the same error for a different cause.
  std::filesystem::remove(folder / manifest.joiner);
  failure = setUp();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, TranscriptionError::failedToSetupRecognitionStream);
  // Never the library's English ("model file missing: ...").
  EXPECT_EQ(failure->message, localizedDescription(TranscriptionError::failedToSetupRecognitionStream));
  // Typing goes on: feeding the failed pipeline and finishing are harmless.
  manager.finalizeCurrent();
  bool finished = false;
  // The completion has to come even though no pipeline was set up, or a caller waiting for the end
  // of dictation would wait for ever.
  manager.finish([&] { finished = true; });
  EXPECT_TRUE(mainQueue.pumpUntil([&] { return finished; }, 5s));
}

}  // namespace
}  // namespace mivela

namespace mivela {
namespace {

// The tiny streaming transducer in fixtures/transducer-tiny hears any sound
// as "好" (as "你" with the hotword "你") and silence as nothing.
class TinyTransducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    tiny.folder = "transducer-tiny";
    tiny.encoder = "encoder.onnx";
    tiny.decoder = "decoder.onnx";
    tiny.joiner = "joiner.onnx";
    tiny.tokens = "tokens.txt";
    // One second of a tone, then two seconds of silence, as a WAV file.
    std::vector<std::int16_t> samples(48000, 0);
    // The first 16000 of 48000 samples carry the tone, which is 1 s at 16 kHz, and the zeros after
    // them are the silence. The peak of 8000 is about a quarter of the 16-bit range, so the cast
    // cannot overflow.
    for (std::size_t i = 0; i < 16000; ++i) {
      samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265358979 * 220 * i / 16000.0));
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test opens it.
    std::ofstream(dir / "speech.wav", std::ios::binary) << WAVFile::fromSamples(samples, 16000);
  }

  MainQueue mainQueue;
  test::TempDir dir;
  DictationModelManifest tiny;
};

TEST_F(TinyTransducerTest, AWavDecodesThroughTheRealRecognizerToAFinalAtItsEndpoint) {
  // One engine serves both rows, each with its own analyzer, so hotwords must take effect per
  // pipeline.
  SherpaDictationEngine engine(MIVELA_TRANSDUCER_FIXTURE, mainQueue, tiny);
  struct Row {
    std::vector<std::string> hotwords;  // none: greedy search
    std::string heard;
  };
  for (const Row& row : {Row{{}, "好"}, Row{{"你"}, "你"}}) {
    SCOPED_TRACE(row.heard);
    auto analyzer = engine.makeAnalyzer("zh_CN", {});
    ASSERT_TRUE(analyzer);
    // Set before start. The audio is the same in both rows, so only these words can turn 好 into 你.
    analyzer->setContext(row.hotwords);
    std::vector<DictationResult> results;
    std::optional<std::optional<std::string>> started;
    analyzer->start([&](const DictationResult& result) { results.push_back(result); },
                    [&](std::optional<std::string> failure) { started = std::move(failure); });
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return started.has_value(); }, 20s));
    // The outer optional says that the answer came, the inner nullopt that it was not a failure.
    ASSERT_EQ(*started, std::nullopt);

    FileCaptureSource file({.file = dir / "speech.wav", .realTime = false});
    // Guards the list of buffers, which the tap's callback fills and the test thread reads.
    std::mutex mutex;
    std::vector<std::shared_ptr<const AudioPCMBuffer>> buffers;
    ASSERT_TRUE(file.installTap(1600, file.inputFormat(), [&](const auto& buffer, const AudioTime&) {
      std::lock_guard lock(mutex);
      buffers.push_back(buffer);
    }));
    ASSERT_EQ(file.start(), std::nullopt);
    ASSERT_TRUE(file.waitUntilEnd(5s));
    file.stop();
    {
      std::lock_guard lock(mutex);
      // Thirty buffers of 1600 frames make up the file's 48000 samples. The limit leaves out
      // whatever the source delivers beyond that, and the second bound covers a shorter list.
      for (std::size_t i = 0; i < 30 && i < buffers.size(); ++i) analyzer->append(buffers[i]);  // the file's 3 s
    }
    // The endpoint rule for trailing silence ends the utterance by itself,
    // before any finalize: its final result arrives.
    ASSERT_TRUE(mainQueue.pumpUntil(
        [&] { return std::any_of(results.begin(), results.end(), [](const auto& r) { return r.isFinal; }); }, 20s));
    const auto final = std::find_if(results.begin(), results.end(), [](const auto& r) { return r.isFinal; });
    EXPECT_FALSE(final->text.empty());
    // The search works on bytes, so it accepts the expected character once or repeated, such as
    // 好好. The other character fails: 你 begins with the byte E4, which does not occur in 好 (E5 A5
    // BD).
    EXPECT_EQ(final->text.find_first_not_of(row.heard), std::string::npos) << final->text;
    EXPECT_FALSE(results.front().isFinal) << "volatile results came first";

    bool finished = false;
    analyzer->finalizeAndFinishThroughEndOfInput([&](std::optional<std::string> failure) {
      EXPECT_EQ(failure, std::nullopt);
      finished = true;
    });
    // The callbacks refer to locals of this loop pass, so the finish is awaited before they go out
    // of scope.
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return finished; }, 20s));
    EXPECT_EQ(std::count_if(results.begin(), results.end(), [](const auto& r) { return r.isFinal; }), 1)
        << "the silence after the endpoint adds nothing";
  }
}

TEST_F(TinyTransducerTest, AnInstalledModelChangedOnDiskIsNotLoaded) {
  const std::filesystem::path model = dir / "transducer-tiny";
  // Works on a copy, because the test alters a model file and the fixture is shared with the other
  // tests.
  std::filesystem::copy(MIVELA_TRANSDUCER_FIXTURE, model);
  // The record is made while the files are still as copied, so it describes the state that a later
  // change is measured against.
  ASSERT_TRUE(InstalledModelRecord::make(model, std::string(64, 'a'), 1)->write(model));
  SherpaDictationEngine engine(model, mainQueue, tiny);
  const auto start = [&] {
    auto analyzer = engine.makeAnalyzer("zh_CN", {});
    std::optional<std::optional<std::string>> started;
    analyzer->start([](const DictationResult&) {}, [&](std::optional<std::string> failure) { started = failure; });
    EXPECT_TRUE(mainQueue.pumpUntil([&] { return started.has_value(); }, 20s));
    // A time-out is turned into a failure text, because nullopt would read as a successful start.
    return started.value_or(std::string("no answer"));
  };
  EXPECT_EQ(start(), std::nullopt);
  // Appending one byte changes the file while its name stays the same. The engine has already
  // loaded this model once, so the check has to be made again for a new pipeline.
  std::ofstream(model / "joiner.onnx", std::ios::app) << "x";
  const auto failure = start();
  ASSERT_TRUE(failure);
  // The message must name the file that differs, so that the cause can be found.
  EXPECT_NE(failure->find("joiner.onnx"), std::string::npos) << *failure;
}

}  // namespace
}  // namespace mivela
