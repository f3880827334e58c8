/*
 * Tests the voice from request to finished playback, first with a fake engine that tests can hold
 * in the middle of a synthesis, then with the real sherpa-onnx library on a small model. Most of
 * the voice tests load the engine, send requests and pump the main queue until the callbacks have
 * been counted; a request that was accepted must end exactly once, whether it plays, is replaced,
 * is stopped or yields no sound. The remaining tests cover sample conversion, the choice of
 * speaker, the link for long data paths and the reasons a model is refused.
 */
#include "mivela/speech/KokoroTTS.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>

#include "AudioFixtures.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "InstalledModelRecord.h"
#include "mivela/speech/KokoroEngine.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Stands in for the neural engine: a short tone per request, held back until
// the test lets it go when `hold` is set.
class ToneEngine final : public KokoroEngine {
 public:
  int sampleRate() const override { return 24000; }
  int numSpeakers() const override { return 2; }
  // The call is recorded before it waits, so a test can see that a synthesis has begun while it is
  // still held. Waiting gives up the mutex, which lets release() and waitForCalls() in. The text
  // "silence" yields audio without samples, which differs from a failed synthesis; other texts
  // yield 2400 samples, a tenth of a second.
  std::optional<Audio> generate(const std::string& text, int speakerId, float) override {
    std::unique_lock lock(mutex);
    texts.push_back(text);
    speakers.push_back(speakerId);
    entered.notify_all();
    released.wait(lock, [&] { return !hold; });
    if (text == "silence") return Audio{{}, 24000};
    return Audio{std::vector<float>(2400, 0.25f), 24000};
  }
  // The count includes the warm-up made during loading, so the first spoken request is call 2.
  // After 5 seconds it returns even if the count was not reached.
  void waitForCalls(std::size_t count) {
    std::unique_lock lock(mutex);
    entered.wait_for(lock, 5s, [&] { return texts.size() >= count; });
  }
  // `hold` stays off afterwards, so later calls pass without waiting until a test sets it again.
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    released.notify_all();
  }

  std::mutex mutex;
  std::condition_variable entered, released;
  bool hold = false;
  std::vector<std::string> texts;
  std::vector<int> speakers;
};

// An output that plays until the test ends it, as a long sound would.
class HeldOutput final : public AudioOutput {
 public:
  std::optional<std::string> open(const AudioFormat&) override { return std::nullopt; }
  // Takes about 10 ms per call and reports success, so the sound lasts a while without a sound
  // device and a test can act during playback.
  bool write(const float*, std::uint32_t) override {
    std::unique_lock lock(mutex_);
    released_.wait_for(lock, 10ms);
    return true;
  }
  void close(bool) override {}

 private:
  std::mutex mutex_;
  std::condition_variable released_;
};

// Counts callbacks instead of noting only that one came, so that a second end of the same request
// is noticed.
struct Counter {
  std::atomic<int> starts{0}, dones{0};
};

class KokoroTTSTest : public ::testing::Test {
 protected:
  void SetUp() override { mainQueue.bindToCurrentThread(); }

  // Queued work must end before the voice goes (it holds the voice while it
  // runs, and the voice must not end on its own queue).
  void TearDown() override {
    for (auto& voice : voices) voice->drain();
  }

  std::shared_ptr<KokoroTTS> makeVoice(std::shared_ptr<AudioOutput> output = std::make_shared<NullAudioOutput>()) {
    // The test keeps a plain pointer to look into the engine, while makeEngine wraps the same
    // pointer in a unique_ptr when the voice loads. Loading may therefore happen only once per
    // makeVoice, and a test whose voice never loads has to delete the engine itself.
    engine = new ToneEngine();
    return voices.emplace_back(KokoroTTS::make(KokoroTTSOptions{
        .defaults = defaults,
        .mainQueue = &mainQueue,
        .modelDirectory = [] { return fs::path("/models/kokoro"); },
        .makeEngine = [this](const fs::path&) { return KokoroEngine::Loaded{std::unique_ptr<KokoroEngine>(engine), KokoroEngine::Failure::creationFailed, {}}; },
        .makePlayer = [output](std::string bytes, std::string& error) {
          return AudioPlayer::make(std::move(bytes), error, output);
        },
        .localize = [](std::string_view key) { return "<" + std::string(key) + ">"; },
    }));
  }
  void enable() { defaults->set(KokoroTTS::kEnabledKey, PropertyValue(true)); }
  // Call it before setting `hold`, because loading runs a warm-up synthesis that would otherwise
  // block. A failed assertion leaves only this helper; the calling test goes on.
  void loadReady(KokoroTTS& voice) {
    voice.preload();
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return *voice.loadState == KokoroTTS::LoadState::ready; }));
  }
  // The callbacks keep a reference to the counter, so it has to live until the request has ended.
  // The result says whether the request was accepted, not whether it was played.
  bool speak(KokoroTTS& voice, const std::string& text, Counter& counter) {
    return voice.speak(text, [&counter] { ++counter.starts; }, [&counter] { ++counter.dones; });
  }

  MainQueue mainQueue;
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  ToneEngine* engine = nullptr;  // owned by the voice once loaded
  // Declared last so that the voices are released before the queue and the defaults they were
  // given. Keeping them here also keeps `engine` valid until the end of the test.
  std::vector<std::shared_ptr<KokoroTTS>> voices;
};

TEST_F(KokoroTTSTest, AVoiceWithoutItsModelDefaultsOrQueueIsRefused) {
  const auto folder = [] { return fs::path("/models/kokoro"); };
  // Each of the three calls leaves out one thing the voice needs, here the model folder, and gives
  // the others, so each refusal has a single cause.
  EXPECT_THROW(KokoroTTS::make({.defaults = defaults, .mainQueue = &mainQueue}), std::invalid_argument);
  EXPECT_THROW(KokoroTTS::make({.defaults = nullptr, .mainQueue = &mainQueue, .modelDirectory = folder}),
               std::invalid_argument);
  EXPECT_THROW(KokoroTTS::make({.defaults = defaults, .mainQueue = nullptr, .modelDirectory = folder}),
               std::invalid_argument);
}

TEST(KokoroTTSModel, TheModelInstalledInTheStorageComesBeforeTheBundlesCopy) {
  test::TempDir storage;
  const fs::path installed = storage.path() / KokoroTTS::kModelFolderName;
  // Before anything is installed, the answer must be some other place than the folder in the
  // storage. Only the result after the install is fixed exactly.
  EXPECT_NE(KokoroTTS::defaultModelDirectory(storage.path()), installed);
  fs::create_directories(installed);
  std::ofstream(installed / "model.int8.onnx") << "weights";
  EXPECT_EQ(KokoroTTS::defaultModelDirectory(storage.path()), installed);
}

TEST_F(KokoroTTSTest, RefusesUnlessSwitchedOnExplicitly) {
  auto voice = makeVoice();
  Counter counter;
  EXPECT_FALSE(speak(*voice, "hello", counter));  // absent
  defaults->set(KokoroTTS::kEnabledKey, PropertyValue(false));
  EXPECT_FALSE(speak(*voice, "hello", counter));
  // Runs what a refused request might have queued, so that the idle state and the zero counts
  // below mean that neither loading nor a callback was started.
  mainQueue.pump();
  EXPECT_EQ(*voice->loadState, KokoroTTS::LoadState::idle);
  EXPECT_EQ(counter.starts + counter.dones, 0);
  delete engine;  // never handed over
}

TEST_F(KokoroTTSTest, TheFirstRequestStartsLoadingAndTheNextOnePlays) {
  enable();
  auto voice = makeVoice();
  Counter counter;
  // The request that starts the loading is turned down, not kept for later. The single start and
  // end counted at the close of this test belong to the second request.
  EXPECT_FALSE(speak(*voice, "hello", counter));
  EXPECT_EQ(*voice->loadState, KokoroTTS::LoadState::loading);
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return *voice->loadState == KokoroTTS::LoadState::ready; }));
  EXPECT_TRUE(voice->loadInfo->ends_with("ms"));
  EXPECT_EQ(engine->texts, (std::vector<std::string>{"嗨 Hi"}));  // the warm-up

  ASSERT_TRUE(speak(*voice, "hello 世界", counter));
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return counter.dones == 1; }));
  EXPECT_EQ(counter.starts, 1);
  // One Chinese character in a mixed text selects the Chinese voice, 47 by default. The fake
  // engine reports two speakers but receives the number unchanged.
  EXPECT_EQ(engine->speakers.back(), 47);
}

TEST_F(KokoroTTSTest, ASupersededRequestEndsOnceAndOnlyTheNewerPlays) {
  enable();
  auto voice = makeVoice();
  loadReady(*voice);
  // Set only after loading, so the warm-up has passed and the first request is the one that is
  // held.
  engine->hold = true;
  Counter first, second;
  ASSERT_TRUE(speak(*voice, "first", first));
  // Waits until the first request is inside the engine; the warm-up was call 1. Without this, the
  // second request could replace the first before its synthesis began, which is a different case.
  engine->waitForCalls(2);
  ASSERT_TRUE(speak(*voice, "second", second));
  engine->release();
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return first.dones == 1 && second.dones == 1; }));
  // Keeps pumping for 50 ms after both have ended, so that a surplus callback would still be
  // counted before the checks.
  mainQueue.pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(first.starts, 0);
  EXPECT_EQ(first.dones, 1);
  EXPECT_EQ(second.starts, 1);
  EXPECT_EQ(second.dones, 1);
}

TEST_F(KokoroTTSTest, StopDuringPlaybackEndsTheRequestOnce) {
  enable();
  auto voice = makeVoice(std::make_shared<HeldOutput>());
  loadReady(*voice);
  Counter counter;
  ASSERT_TRUE(speak(*voice, "a long sentence", counter));
  // Stopping only after the start callback makes sure that the stop meets playback and not
  // synthesis.
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return counter.starts == 1; }));
  voice->stop();
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return counter.dones == 1; }));
  mainQueue.pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(counter.dones, 1);
}

TEST_F(KokoroTTSTest, StopDuringSynthesisDropsTheAudioAndEndsOnce) {
  enable();
  auto voice = makeVoice();
  loadReady(*voice);
  engine->hold = true;
  Counter counter;
  ASSERT_TRUE(speak(*voice, "hello", counter));
  engine->waitForCalls(2);
  // The stop comes before the release, so the engine delivers its audio for a request that has
  // already been stopped. That audio must not play, yet the request still ends once.
  voice->stop();
  engine->release();
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return counter.dones == 1; }));
  mainQueue.pumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(counter.starts, 0);
  EXPECT_EQ(counter.dones, 1);
}

TEST_F(KokoroTTSTest, AnEmptySynthesisEndsWithoutPlaying) {
  enable();
  auto voice = makeVoice();
  loadReady(*voice);
  Counter counter;
  // Audio without samples has nothing to play, so the end is reported with no start before it.
  // Waiting callers are not left hanging.
  ASSERT_TRUE(speak(*voice, "silence", counter));
  ASSERT_TRUE(mainQueue.pumpUntil([&] { return counter.dones == 1; }));
  EXPECT_EQ(counter.starts, 0);
}

TEST(KokoroTTS, SampleConversionClampsScalesAndTruncates) {
  struct Case {
    float sample;
    std::int16_t value;
  };
  // The sample is limited to -1..1, multiplied by 32767 and cut toward zero: 0.5 gives 16383.5 and
  // becomes 16383, and 0.00003 gives about 0.98 and becomes 0. The lowest value is -32767, not
  // -32768. NaN is expected to become 32767.
  for (const Case c : {Case{1.5f, 32767}, Case{1.0f, 32767}, Case{-1.5f, -32767}, Case{-1.0f, -32767},
                       Case{0.5f, 16383}, Case{-0.5f, -16383}, Case{0.0f, 0}, Case{std::nanf(""), 32767},
                       Case{0.00003f, 0}}) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(KokoroTTS::sampleValue(c.sample), c.value);
  }
  const std::vector<float> samples{0.5f, -2.0f};
  const std::string wav = KokoroTTS::wavData(samples, 24000);
  // The header takes 44 bytes and the two 16-bit samples take 4. Stored low byte first, 0.5
  // becomes 16383 = 0x3FFF, written FF 3F, and -2.0 is limited to -32767 = 0x8001, written 01 80.
  EXPECT_EQ(wav.size(), 48u);
  EXPECT_EQ(wav.substr(44), std::string("\xFF\x3F\x01\x80", 4));
}

TEST(KokoroTTS, TheVoiceFollowsTheScriptAndTheSettings) {
  auto defaults = UserDefaults::inMemory();
  EXPECT_EQ(KokoroTTS::speakerId("hello world", *defaults), 3);
  // A single Chinese character among Latin words is enough for the Chinese voice.
  EXPECT_EQ(KokoroTTS::speakerId("say 你 please", *defaults), 47);
  defaults->set(KokoroTTS::kVoiceChineseKey, PropertyValue(5));
  // Zero is a valid speaker number. It has to be told apart from a setting that is absent, which
  // would give the default 3.
  defaults->set(KokoroTTS::kVoiceOtherKey, PropertyValue(0));
  EXPECT_EQ(KokoroTTS::speakerId("你好", *defaults), 5);
  EXPECT_EQ(KokoroTTS::speakerId("hi", *defaults), 0);
}

TEST(KokoroEngine, LongEspeakDataPathsGoThroughAPrivateLink) {
  test::TempDir dir;
  const fs::path links = dir / "links";
  fs::create_directory(links);
  // Pads a name in the test's folder with x until the whole path has the wanted length. That
  // length must not be below the length of the folder's own path, since the subtraction is
  // unsigned and would wrap. The paths are not created.
  auto pathOfLength = [&](std::size_t length) {
    const std::string base = (dir / "d").string();
    return fs::path(base + std::string(length - base.size(), 'x'));
  };
  const fs::path exact = pathOfLength(140);
  EXPECT_EQ(KokoroEngine::espeakDataPath(exact, links), exact);
  // Asks about the link itself. A plain exists() follows the link and would report false for one
  // whose target is missing, as is the case for these paths.
  EXPECT_FALSE(fs::exists(fs::symlink_status(links / "espeak-ng-data")));

  // One character past the limit: 140 is still passed through unchanged, and 141 goes through the
  // link.
  const fs::path longer = pathOfLength(141);
  EXPECT_EQ(KokoroEngine::espeakDataPath(longer, links), links / "espeak-ng-data");
  EXPECT_EQ(fs::read_symlink(links / "espeak-ng-data"), longer);
  EXPECT_EQ(KokoroEngine::espeakDataPath(longer, links), links / "espeak-ng-data");  // reused

  // There is one link name for all long paths, so a new path makes the existing link point to it.
  const fs::path other = pathOfLength(150);
  EXPECT_EQ(KokoroEngine::espeakDataPath(other, links), links / "espeak-ng-data");
  EXPECT_EQ(fs::read_symlink(links / "espeak-ng-data"), other);
}

// The real sherpa-onnx library with the tiny generated model.
class SherpaKokoroEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path fixture = fs::path(MIVELA_SOURCE_DIR) / "tests/speech/fixtures/kokoro-tiny";
    fs::create_directory(model);
    // The model is copied so that tests can damage it without touching the fixture in the source
    // tree; the scripts beside it are left out.
    for (const auto& entry : fs::directory_iterator(fixture)) {
      if (entry.path().extension() != ".py") fs::copy_file(entry.path(), model / entry.path().filename());
    }
    // Linked instead of copied, which is enough because the tests here change only files in the
    // model folder itself.
    fs::create_directory_symlink(MIVELA_ESPEAK_NG_DATA, model / "espeak-ng-data");
  }

  test::TempDir dir;
  fs::path model = dir / "kokoro-int8-multi-lang-v1_0";
};

TEST_F(SherpaKokoroEngineTest, CreatesTheEngineFromTheTinyModel) {
  auto loaded = KokoroEngine::create(model, dir.path());
  ASSERT_TRUE(loaded.engine) << loaded.reason;
  EXPECT_EQ(loaded.engine->sampleRate(), 24000);
  EXPECT_EQ(loaded.engine->numSpeakers(), 2);
  // Speaker 1 is the last of the two, as numbering starts at 0. The exact sound is left open; more
  // than 240 samples means over 10 ms at 24000 Hz.
  const auto audio = loaded.engine->generate("Hello world.", 1, 1.0f);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->sampleRate, 24000);
  EXPECT_GT(audio->samples.size(), 240u);
}

TEST_F(SherpaKokoroEngineTest, DummyFilesFailCleanlyWithTheCreationKey) {
  std::ofstream(model / "model.int8.onnx", std::ios::trunc) << "not a model";
  auto loaded = KokoroEngine::create(model, dir.path());
  EXPECT_FALSE(loaded.engine);
  EXPECT_EQ(loaded.failure, KokoroEngine::Failure::creationFailed);

  // A token table the library would end the process on is refused first.
  fs::copy_file(fs::path(MIVELA_SOURCE_DIR) / "tests/speech/fixtures/kokoro-tiny/model.int8.onnx",
                model / "model.int8.onnx", fs::copy_options::overwrite_existing);
  // The real model file was put back just before, so the added token line is the only thing wrong
  // and the reason has to name tokens.txt.
  std::ofstream(model / "tokens.txt", std::ios::app) << "a 500\n";
  loaded = KokoroEngine::create(model, dir.path());
  EXPECT_FALSE(loaded.engine);
  EXPECT_NE(loaded.reason.find("tokens.txt"), std::string::npos);

  // The token table is still damaged here, yet the expected failure is the missing model, so that
  // is reported ahead of the tokens.
  fs::remove(model / "model.int8.onnx");
  EXPECT_EQ(KokoroEngine::create(model, dir.path()).failure, KokoroEngine::Failure::modelMissing);
}

TEST_F(SherpaKokoroEngineTest, TheVoiceReportsALoadFailureByKey) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* key;
  };
  // The rows share one model folder and run in this order, and the damage is not undone. In the
  // second row model.int8.onnx is still unusable, but the record was made with those bytes, so
  // only voices.bin differs from it. The key for a changed model then shows that the record is
  // compared before the library tries to load anything.
  const std::vector<Case> cases = {
      {"not a model", [this] { std::ofstream(model / "model.int8.onnx", std::ios::trunc) << "not a model"; },
       "TTS_Err_Engine_CreationFailed"},
      {"a file changed since its installation",
       [this] {
         // The installer's record of the files, then a change to one of them.
         ASSERT_TRUE(InstalledModelRecord::make(model, std::string(64, 'a'), 1)->write(model));
         std::ofstream(model / "voices.bin", std::ios::app) << "x";
       },
       "TTS_Err_Model_Changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainQueue mainQueue;
    mainQueue.bindToCurrentThread();
    c.damage();
    // Returning the key as its own translation lets the test compare loadInfo with the key. No
    // player is given, because these voices fail to load and never speak.
    auto voice = KokoroTTS::make(KokoroTTSOptions{
        .defaults = UserDefaults::inMemory(),
        .mainQueue = &mainQueue,
        .modelDirectory = [this] { return model; },
        .makeEngine = [this](const fs::path& d) { return KokoroEngine::create(d, dir.path()); },
        .localize = [](std::string_view key) { return std::string(key); },
    });
    voice->preload();
    ASSERT_TRUE(mainQueue.pumpUntil([&] { return *voice->loadState == KokoroTTS::LoadState::failed; }));
    EXPECT_EQ(*voice->loadInfo, c.key);
    // Queued work has to finish before the voice and then the queue go out of scope at the end of
    // each round.
    voice->drain();
  }
}

TEST_F(SherpaKokoroEngineTest, AnUnchangedRecordedModelLoads) {
  // The load compares the model's files with the record. The archive's digest and size play no
  // part in it: 64 times the letter a and a size of 1 load all the same.
  ASSERT_TRUE(InstalledModelRecord::make(model, std::string(64, 'a'), 1)->write(model));
  auto loaded = KokoroEngine::create(model, dir.path());
  ASSERT_TRUE(loaded.engine) << loaded.reason;
  // One added line break is enough, since the comparison is by bytes and not by what the token
  // table means. The failure is modelChanged and not creationFailed, and the reason names the
  // file.
  std::ofstream(model / "tokens.txt", std::ios::app) << "\n";
  loaded = KokoroEngine::create(model, dir.path());
  EXPECT_EQ(loaded.failure, KokoroEngine::Failure::modelChanged);
  EXPECT_NE(loaded.reason.find("tokens.txt"), std::string::npos) << loaded.reason;
}

}  // namespace
}  // namespace mivela
