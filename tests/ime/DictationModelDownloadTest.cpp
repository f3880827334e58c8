// The first dictation key of a user without the dictation model: the real
// controller, binding, VoiceInputManager and transcriber, with the model
// fetched by the verified download from a server on loopback that fails it.
// The field says the model is being prepared while the download runs, then
// why it failed, never that the model is missing or damaged.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>

#include "ime/KeyPathFixture.h"
#include "mivela/core/Localization.h"
#include "mivela/core/Sha256.h"
#include "mivela/ime/VoiceInputBinding.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/speech/FileCaptureSource.h"
#include "mivela/speech/SherpaDictationEngine.h"
#include "mivela/speech/SpeechTranscriberManager.h"
#include "mivela/speech/VoiceInputManager.h"
#include "support/LoopbackServer.h"
#include "support/VoiceManager.h"
#include "WAVFile.h"

namespace mivela::test {
namespace {

using namespace std::chrono_literals;

// The recogniser as it is without its model files: no pipeline can be built.
struct ModelLessEngine final : DictationEngine {
  int analyzersAsked = 0;
  std::optional<std::string> supportedLocale(const std::string& locale) override { return locale; }
  std::unique_ptr<DictationAnalyzer> makeAnalyzer(const std::string&, const DictationOptions&) override {
    ++analyzersAsked;
    return nullptr;
  }
};

// Bytes of the model archive the manifest pins.
std::string pinnedArchive() {
  std::string bytes(256 * 1024, '\0');
  std::uint32_t state = 11;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class DictationModelDownloadTest : public KeyPathFixture {
 protected:
  enum class Serving { partThenClose, refusal, otherBytes };

  DictationModelDownloadTest() {
    download_.server().Get("/model.tar.bz2", [this](const httplib::Request&, httplib::Response& response) {
      // The answer waits until the test has seen the field while the
      // download runs.
      {
        std::unique_lock lock(gateMutex_);
        gateOpened_.wait_for(lock, 20s, [this] { return gateOpen_; });
      }
      switch (serving_) {
        case Serving::partThenClose:
          // The whole length is announced; a quarter comes, then the
          // connection ends.
          response.set_content_provider(archive_.size(), "application/octet-stream",
                                        [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          const std::size_t part = archive_.size() / 4;
                                          if (offset >= part) return false;
                                          sink.write(archive_.data() + offset, std::min(length, part - offset));
                                          return true;
                                        });
          return;
        case Serving::refusal:
          response.status = 403;
          response.set_content("forbidden", "text/plain");
          return;
        case Serving::otherBytes:
          response.set_content(std::string(archive_.size(), 'x'), "application/octet-stream");
          return;
      }
    });
    download_.start();
    DictationModelManifest manifest;
    manifest.archive = KokoroModelManifest{download_.url("/model.tar.bz2"), static_cast<std::int64_t>(archive_.size()),
                                           sha256HexText(sha256Digest(archive_))};
    manifest.folder = "dictation-model";
    manifest.encoder = "encoder.onnx";
    manifest.decoder = "decoder.onnx";
    manifest.joiner = "joiner.onnx";
    manifest.tokens = "tokens.txt";
    assets_ = std::make_unique<SherpaDictationAssets>(
        KokoroModelDownloaderOptions{.storageBase = dir_ / "models", .http = &http_, .mainQueue = &main_}, manifest);
    transcriber_ = std::make_unique<SpeechTranscriberManager>(
        engine_, *assets_, main_, defaults_, [](std::int64_t) { return std::vector<std::string>{}; });

    std::vector<std::int16_t> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(8000 * std::sin(2 * std::numbers::pi * 220 * i / 16000.0));
    }
    std::ofstream(dir_ / "speech.wav", std::ios::binary) << WAVFile::fromSamples(samples, 16000);
    manager_ = test::makeVoiceManager(
        main_, defaults_,
        std::make_shared<FileCaptureSource>(FileCaptureSourceOptions{.file = dir_ / "speech.wav", .realTime = false}),
        *transcriber_, dir_.path());
    errors_ = manager_->errorMessage.subscribe([this](const std::optional<std::string>& message) {
      if (message) errorsShown_.push_back(*message);
    });
    makeVoiceRoute_ = [this](const std::shared_ptr<MivelaIMEController>& controller) {
      return VoiceInputBinding::make(controller, {.manager = manager_.get(), .mainQueue = &main_,
                                                  .stopSpeechOutput = [] {}, .translateTurn = nullptr});
    };
  }
  ~DictationModelDownloadTest() override {
    openGate(true);
    // The controllers' bindings go before the manager they are bound to.
    clients_.clear();
    server_.reset();
    main_.pump();
  }

  bool shortcut(InputMethodTestClient& client) { return pressNamed(client, "space", ModifierFlag::option) == true; }
  void openGate(bool open) {
    {
      std::lock_guard lock(gateMutex_);
      gateOpen_ = open;
    }
    gateOpened_.notify_all();
  }

  std::string archive_ = pinnedArchive();
  std::atomic<Serving> serving_{Serving::partThenClose};
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  bool gateOpen_ = false;
  LoopbackServer download_;
  HttpClient http_{main_};
  ModelLessEngine engine_;
  std::unique_ptr<SherpaDictationAssets> assets_;
  std::unique_ptr<SpeechTranscriberManager> transcriber_;
  std::shared_ptr<VoiceInputManager> manager_;
  Cancellable errors_;
  std::vector<std::string> errorsShown_;
};

TEST_F(DictationModelDownloadTest, TheFieldSaysTheModelIsPreparedThenWhyItsDownloadFailed) {
  // The texts in the interface language (the keys themselves where this
  // program has no tables).
  const auto refused = [] {
    std::string text = localizedString("Speech_Err_Download_Refused");
    if (const auto slot = text.find("%@"); slot != std::string::npos) text.replace(slot, 2, "HTTP 403");
    return text;
  }();
  const struct Case {
    Serving serving;
    std::string reason;
  } cases[] = {
      {Serving::partThenClose, localizedString("Speech_Err_Download_Network")},
      {Serving::refusal, refused},
      {Serving::otherBytes, localizedString("Speech_Err_Download_Checksum")},
  };
  auto& editor = connect("org.example.editor");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    serving_ = c.serving;
    openGate(false);
    errorsShown_.clear();
    ASSERT_TRUE(shortcut(editor));
    settle(editor);
    EXPECT_EQ(text(editor), "<Speech_Model_Preparing>");
    EXPECT_TRUE(*manager_->isRecording);
    if (c.serving == Serving::partThenClose) {
      // Stopped and started again while the download runs: the new turn
      // waits for the same download.
      EXPECT_EQ(pressNamed(editor, "return"), true);
      settle(editor);
      EXPECT_EQ(text(editor), "");
      ASSERT_TRUE(shortcut(editor));
      settle(editor);
      EXPECT_EQ(text(editor), "<Speech_Model_Preparing>");
    }
    openGate(true);

    ASSERT_TRUE(main_.pumpUntil([&] { return !errorsShown_.empty(); }, 20s)) << "the download never ended";
    settle(editor);
    EXPECT_EQ(errorsShown_, std::vector<std::string>{c.reason});
    EXPECT_EQ(text(editor), std::string(VoiceInputBinding::kErrorPrefix) + c.reason);
    EXPECT_FALSE(*manager_->isRecording);
    EXPECT_EQ(manager_->modelState->message, c.reason) << "the voice settings show the same reason";
    EXPECT_EQ(engine_.analyzersAsked, 0) << "no pipeline is built without the model";
  }
  EXPECT_FALSE(std::filesystem::exists(assets_->downloader().modelDirectory()));
}

}  // namespace
}  // namespace mivela::test
