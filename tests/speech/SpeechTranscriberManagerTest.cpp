/*
 * Runs SpeechTranscriberManager against a scripted engine, analyzer and asset inventory, with
 * settings in memory and a manual clock. A set-up makes sure the locale's model is installed, then
 * has the engine make an analyzer, which gets context words and a result handler; fed audio goes
 * to that analyzer, and its results come back through the handler to the volatile or final
 * callback. The fake analyzer completes its calls at once, while a fake download waits until the
 * test fires its stored callbacks. Work that the manager posts to the main queue runs when the
 * test pumps it, and polling also needs the clock moved.
 */
#include "mivela/speech/SpeechTranscriberManager.h"

#include <gtest/gtest.h>

#include <map>

#include "AudioFixtures.h"
#include "mivela/platform/Clock.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// A scripted pipeline: records what it was asked, and hands results to the
// manager when the test says so.
struct FakeAnalyzer final : DictationAnalyzer {
  std::string locale;
  DictationOptions options;
  // Differs from the 48 kHz stereo tone that the tests feed, so a missing conversion would show.
  // Empty means that the analyzer offers no format, which makes feed() fail.
  std::optional<AudioFormat> format = AudioFormat{16000, 1};
  std::vector<std::string> context;
  // Empty means success; a text is returned as the failure of setContext(), and the next field
  // does the same for start().
  std::optional<std::string> contextFailure;
  std::optional<std::string> startFailure;
  ResultHandler onResult;
  std::vector<std::shared_ptr<const AudioPCMBuffer>> input;
  bool inputFinished = false;
  int finalizes = 0;
  int endOfInputFinalizes = 0;
  // Points at a flag in the test, which must outlive the analyzer, as the destructor writes
  // through it.
  bool* destroyed = nullptr;

  ~FakeAnalyzer() override {
    if (destroyed) *destroyed = true;
  }
  std::optional<AudioFormat> bestAvailableAudioFormat() const override { return format; }
  std::optional<std::string> setContext(const std::vector<std::string>& words) override {
    context = words;
    return contextFailure;
  }
  void start(ResultHandler handler, DictationDone done) override {
    // Stored before done runs, so the test can send results as soon as the set-up has reported
    // back.
    onResult = std::move(handler);
    done(startFailure);
  }
  void append(std::shared_ptr<const AudioPCMBuffer> buffer) override { input.push_back(std::move(buffer)); }
  void finishInput() override { inputFinished = true; }
  void finalize(DictationDone done) override {
    ++finalizes;
    done(std::nullopt);
  }
  void finalizeAndFinishThroughEndOfInput(DictationDone done) override {
    // Counted apart from finalizes, so closing the input is not mistaken for finalizing the
    // current speech.
    ++endOfInputFinalizes;
    done(std::string("already finished"));  // ignored
  }
};

struct FakeEngine final : DictationEngine {
  std::map<std::string, std::string> equivalents;
  std::vector<FakeAnalyzer*> made;
  std::function<void(FakeAnalyzer&)> prepare;

  std::optional<std::string> supportedLocale(const std::string& locale) override {
    // Most tests leave this map empty and still expect set-up to work: without an equivalent, the
    // manager goes on with the identifier it was given.
    const auto it = equivalents.find(locale);
    if (it == equivalents.end()) return std::nullopt;
    return it->second;
  }
  std::unique_ptr<DictationAnalyzer> makeAnalyzer(const std::string& locale, const DictationOptions& options) override {
    auto analyzer = std::make_unique<FakeAnalyzer>();
    analyzer->locale = locale;
    analyzer->options = options;
    // Runs before the manager sees the analyzer, the one chance to script a failure for an object
    // that is made and used within a single set-up.
    if (prepare) prepare(*analyzer);
    // The caller gets ownership and this list keeps a bare pointer. Its size stays a valid count
    // of analyzers made, but an entry must not be followed once the manager has dropped that
    // analyzer.
    made.push_back(analyzer.get());
    return analyzer;
  }
};

// Holds a download open: nothing moves until the test calls progress or done. A done that is set
// also proves that the manager took up this request.
struct FakeRequest final : AssetInstallationRequest {
  std::function<void(double)> progress;
  DictationDone done;
  void downloadAndInstall(std::function<void(double)> onProgress, DictationDone onDone) override {
    progress = std::move(onProgress);
    done = std::move(onDone);
  }
};

struct FakeAssets final : AssetInventory {
  std::set<std::string> installed;
  std::vector<std::shared_ptr<FakeRequest>> requests;  // handed out in order; none left: no request
  std::optional<std::string> requestFailure;
  std::vector<std::string> reserved;
  std::vector<std::string> released;
  int statusChecks = 0;

  Status status(const std::string& locale) override {
    ++statusChecks;
    // Depends on the installed set alone. A finished fake download does not add to it, so the same
    // locale can be downloaded again.
    return installed.contains(locale) ? Status::installed : Status::supported;
  }
  RequestResult installationRequest(const std::string&) override {
    if (requestFailure) return {nullptr, requestFailure};
    // Neither a request nor a failure: the case in which the manager reserves the locale and polls
    // for the install.
    if (requests.empty()) return {};
    auto request = requests.front();
    requests.erase(requests.begin());
    return {request, std::nullopt};
  }
  std::optional<std::string> reserve(const std::string& locale) override {
    reserved.push_back(locale);
    return std::nullopt;
  }
  std::vector<std::string> reservedLocales() override { return reserved; }
  void release(const std::string& locale) override {
    released.push_back(locale);
    // reservedLocales() returned a copy, so erasing here does not disturb a caller that is walking
    // through that list.
    std::erase(reserved, locale);
  }
};

class SpeechTranscriberManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mainQueue.bindToCurrentThread();
    manager.onVolatileResult = [this](const std::string& text) { volatiles.push_back(text); };
    manager.onFinalResult = [this](const std::string& text) { finals.push_back(text); };
  }

  // Runs a set-up to its end and returns its failure, so ASSERT_FALSE(setUp(...)) means that it
  // succeeded. It suits locales already installed, because a single pump has to bring the
  // callback; the download test calls the manager directly.
  std::optional<TranscriberFailure> setUp(const std::string& locale) {
    // The outer optional tells whether the callback came at all, the inner one whether it carried
    // a failure.
    std::optional<std::optional<TranscriberFailure>> outcome;
    manager.setUp(locale, [&](std::optional<TranscriberFailure> failure) { outcome = std::move(failure); });
    mainQueue.pump();
    EXPECT_TRUE(outcome.has_value());
    return outcome.value_or(std::nullopt);
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  MainQueue mainQueue{clock};
  std::shared_ptr<UserDefaults> defaults = UserDefaults::inMemory();
  FakeEngine engine;
  FakeAssets assets;
  std::vector<std::int64_t> contextLimits;
  // Declared after the queue, engine and assets it is given, so it is built after them and
  // destroyed before them. The word source records each limit asked for and returns that many
  // numbered words, from 词0 up.
  SpeechTranscriberManager manager{engine, assets, mainQueue, defaults, [this](std::int64_t limit) {
                                     contextLimits.push_back(limit);
                                     std::vector<std::string> words;
                                     for (std::int64_t i = 0; i < limit; ++i) words.push_back("词" + std::to_string(i));
                                     return words;
                                   }};
  std::vector<std::string> volatiles, finals;
};

TEST_F(SpeechTranscriberManagerTest, ResultsAreRoutedByFinalityAndContextHoldsTheTopUserWords) {
  assets.installed = {"zh_CN"};
  // The requested identifier differs from the engine's, and from here on the engine's form counts:
  // for the analyzer, the install check and the published set.
  engine.equivalents["zh-Hans_CN"] = "zh_CN";
  ASSERT_FALSE(setUp("zh-Hans_CN"));
  ASSERT_EQ(engine.made.size(), 1u);
  FakeAnalyzer& analyzer = *engine.made[0];
  EXPECT_EQ(analyzer.locale, "zh_CN");
  // One entry of 100: the words were asked for once, with that limit.
  EXPECT_EQ(contextLimits, std::vector<std::int64_t>{100});
  ASSERT_EQ(analyzer.context.size(), 100u);
  EXPECT_EQ(analyzer.context.front(), "词0");
  EXPECT_EQ(manager.installedLocaleIdentifiers.get(), std::set<std::string>{"zh_CN"});
  // Still the initial state: finding a model already installed updates the identifiers, not the
  // download state.
  EXPECT_EQ(manager.modelState.get(), DictationModelState::of(DictationModelState::Case::notInstalled));

  analyzer.onResult({"你", false});
  analyzer.onResult({"你好", false});
  analyzer.onResult({"你好。", true});
  EXPECT_EQ(volatiles, (std::vector<std::string>{"你", "你好"}));
  EXPECT_EQ(finals, std::vector<std::string>{"你好。"});
  // Without a volatile callback such results are dropped, and final ones must still get through.
  manager.onVolatileResult = nullptr;
  analyzer.onResult({"dropped", false});
  analyzer.onResult({"kept", true});
  EXPECT_EQ(finals, (std::vector<std::string>{"你好。", "kept"}));
}

TEST_F(SpeechTranscriberManagerTest, ASecondSetUpLeavesOnePipelineAndFeedOutsideOneDoesNothing) {
  assets.installed = {"en_US"};
  const auto tone = test::toneBuffer({48000, 2}, 480);
  // feed() returns a failure if there is one, so false here means that audio without a pipeline is
  // quietly ignored.
  EXPECT_FALSE(manager.feed(tone));  // before any set-up
  ASSERT_FALSE(setUp("en_US"));
  bool firstDestroyed = false;
  engine.made[0]->destroyed = &firstDestroyed;
  // Copied because the second set-up destroys the analyzer that owns it. Calling the copy later
  // plays a late result from the replaced pipeline, which must not reach the final callback.
  FakeAnalyzer::ResultHandler firstResults = engine.made[0]->onResult;
  EXPECT_TRUE(engine.made[0]->inputFinished == false);
  ASSERT_FALSE(setUp("en_US"));
  EXPECT_TRUE(firstDestroyed);  // finished and dropped
  ASSERT_EQ(engine.made.size(), 2u);
  FakeAnalyzer& second = *engine.made[1];
  firstResults({"stale", true});
  EXPECT_TRUE(finals.empty());

  // Feeding converts to the analyzer's format.
  EXPECT_FALSE(manager.feed(tone));
  ASSERT_EQ(second.input.size(), 1u);
  EXPECT_EQ(second.input[0]->format(), (AudioFormat{16000, 1}));
  // Changed after set-up, so the failure below shows that the format is looked up again when audio
  // is fed, not fixed once.
  second.format = std::nullopt;
  const auto failure = manager.feed(tone);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, TranscriptionError::invalidAudioDataType);
  EXPECT_EQ(descriptionKey(*failure->error), "Speech_Err_Invalid_Audio_Format");

  manager.finalizeCurrent();
  EXPECT_EQ(second.finalizes, 1);
  bool finished = false;
  manager.finish([&] { finished = true; });
  EXPECT_TRUE(finished);
  EXPECT_EQ(engine.made.size(), 2u);
  EXPECT_FALSE(manager.hasPipeline());
  EXPECT_FALSE(manager.feed(tone));  // after finish
  manager.finalizeCurrent();         // nothing to finalise
}

TEST_F(SpeechTranscriberManagerTest, PunctuationFollowsTheSettingAndSetUpFailuresAreReported) {
  assets.installed = {"zh_CN"};
  ASSERT_FALSE(setUp("zh_CN"));
  EXPECT_TRUE(engine.made.back()->options.punctuation);  // absent: on
  // The setting is read at each set-up: a change reaches the next pipeline, not one already built.
  defaults->set(SpeechTranscriberManager::kAutoPunctuationKey, PropertyValue(false));
  ASSERT_FALSE(setUp("zh_CN"));
  EXPECT_FALSE(engine.made.back()->options.punctuation);
  defaults->set(SpeechTranscriberManager::kAutoPunctuationKey, PropertyValue(true));
  ASSERT_FALSE(setUp("zh_CN"));
  EXPECT_TRUE(engine.made.back()->options.punctuation);

  engine.prepare = [](FakeAnalyzer& analyzer) { analyzer.contextFailure = "context refused"; };
  auto failure = setUp("zh_CN");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "context refused");
  // Replaces the earlier hook, so the new analyzer accepts its context and fails at start. That
  // failure is reported as an error case, whereas the context failure above kept its own message.
  engine.prepare = [](FakeAnalyzer& analyzer) { analyzer.startFailure = "model files are broken"; };
  failure = setUp("zh_CN");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, TranscriptionError::failedToSetupRecognitionStream);
}

TEST_F(SpeechTranscriberManagerTest, EnsureModelDownloadsWithProgressAndRetriesOnceWhenLocalesRunOut) {
  // Installed already: the identifier is added, the state stays.
  assets.installed = {"en_US"};
  manager.ensureModel("en_US");
  EXPECT_EQ(manager.installedLocaleIdentifiers.get(), std::set<std::string>{"en_US"});
  EXPECT_EQ(manager.modelState.get(), DictationModelState::of(DictationModelState::Case::notInstalled));

  auto request = std::make_shared<FakeRequest>();
  assets.requests = {request};
  bool done = false;
  manager.ensureModel("zh_CN", [&] { done = true; });
  EXPECT_EQ(manager.modelState.get(), DictationModelState::downloading(0.0));
  EXPECT_EQ(manager.downloadingLocaleIdentifier.get(), "zh_CN");
  bool again = false;
  manager.ensureModel("zh_CN", [&] { again = true; });  // already running: returns at once
  // The second caller is called back at once, not when the download ends, so this callback does
  // not mean that the model is ready.
  EXPECT_TRUE(again);
  request->progress(0.25);
  // Progress reaches the state through the main queue and needs a pump; completion below takes
  // effect without one.
  mainQueue.pump();
  EXPECT_EQ(manager.modelState.get(), DictationModelState::downloading(0.25));
  request->done(std::nullopt);
  EXPECT_TRUE(done);
  EXPECT_EQ(manager.modelState.get(), DictationModelState::of(DictationModelState::Case::ready));
  EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());
  EXPECT_EQ(manager.installedLocaleIdentifiers.get(), (std::set<std::string>{"en_US", "zh_CN"}));

  // Out of locales: every other reserved one is released, then one retry.
  for (const bool retrySucceeds : {true, false}) {
    SCOPED_TRACE(retrySucceeds);
    // The wanted locale is itself in the list and must be kept, so just the other two are
    // released.
    assets.reserved = {"fr_FR", "ja_JP", "ko_KR"};
    assets.released.clear();
    auto first = std::make_shared<FakeRequest>();
    auto second = std::make_shared<FakeRequest>();
    assets.requests = {first, second};
    // The inventory never lists ja_JP as installed, so the second round downloads it again even
    // though the first ended ready.
    manager.ensureModel("ja_JP");
    first->done(std::string("Too many allocated locales (3)"));
    EXPECT_EQ(assets.released, (std::vector<std::string>{"fr_FR", "ko_KR"}));
    // Set only if the retry took the second request. What that one reports is final: success gives
    // ready, a failure becomes the state's error.
    ASSERT_TRUE(second->done);
    second->done(retrySucceeds ? std::nullopt : std::optional<std::string>("disk full"));
    EXPECT_EQ(manager.modelState.get(), retrySucceeds ? DictationModelState::of(DictationModelState::Case::ready)
                                                      : DictationModelState::error("disk full"));
    EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());
  }

  // Any other failure is the state's error; nothing reaches the caller.
  assets.requestFailure = "no network";
  manager.ensureModel("de_DE");
  EXPECT_EQ(manager.modelState.get(), DictationModelState::error("no network"));
  EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());

  manager.refreshInstalledLocales({});
  EXPECT_TRUE(manager.installedLocaleIdentifiers.get().empty());
  // Refreshing rebuilds the set from the inventory's status: xx was never installed, and zh_CN
  // goes too, although its download had added it above, because the inventory does not list it.
  manager.refreshInstalledLocales({"en_US", "xx", "zh_CN"});
  EXPECT_EQ(manager.installedLocaleIdentifiers.get(), (std::set<std::string>{"en_US"}));
}

TEST_F(SpeechTranscriberManagerTest, WithoutARequestTheInstallIsPolledThirtyTimesThenReportedAsAnError) {
  bool done = false;
  manager.ensureModel("zh_CN", [&] { done = true; });
  EXPECT_EQ(assets.reserved, std::vector<std::string>{"zh_CN"});
  EXPECT_EQ(assets.statusChecks, 2);  // the ensure check and the first poll
  // One poll per second: 29 steps on top of the 2 checks so far make 31, with the manager still
  // waiting.
  for (int second = 1; second < 30; ++second) {
    clock->advance(1s);
    mainQueue.pump();
  }
  EXPECT_EQ(assets.statusChecks, 31);
  EXPECT_FALSE(done);
  EXPECT_EQ(manager.modelState.get(), DictationModelState::downloading(0.0));
  clock->advance(1s);
  mainQueue.pump();
  // The 30th wait ends in the last poll, and 1 ensure check + 1 immediate poll + 30 timed ones
  // make 32. Then it gives up, still calls the caller back and clears the downloading locale.
  EXPECT_EQ(assets.statusChecks, 32);  // 31 checks after reserving
  EXPECT_TRUE(done);
  EXPECT_EQ(manager.modelState.get().kind, DictationModelState::Case::error);
  EXPECT_EQ(manager.modelState.get().message, localizedDescription(TranscriptionError::localeNotSupported));
  EXPECT_FALSE(manager.downloadingLocaleIdentifier.get());

  // Appearing within the waits: ready.
  done = false;
  manager.ensureModel("en_US", [&] { done = true; });
  clock->advance(1s);
  mainQueue.pump();
  // Installed after the immediate poll and the first timed one have both missed it, so the next
  // poll must find it and end the wait.
  assets.installed.insert("en_US");
  clock->advance(1s);
  mainQueue.pump();
  EXPECT_TRUE(done);
  EXPECT_EQ(manager.modelState.get(), DictationModelState::of(DictationModelState::Case::ready));
  EXPECT_TRUE(manager.installedLocaleIdentifiers.get().contains("en_US"));
}

TEST_F(SpeechTranscriberManagerTest, ASetUpOvertakenWhileTheModelDownloadsBuildsNothing) {
  auto request = std::make_shared<FakeRequest>();
  assets.requests = {request};
  std::optional<std::optional<TranscriberFailure>> first;
  manager.setUp("zh_CN", [&](std::optional<TranscriberFailure> failure) { first = std::move(failure); });
  // The held request keeps the set-up waiting, so finish() below arrives in the middle of it.
  EXPECT_FALSE(first);
  bool finished = false;
  manager.finish([&] { finished = true; });
  EXPECT_TRUE(finished);
  request->done(std::nullopt);
  ASSERT_TRUE(first);
  // The overtaken set-up still calls back, and without a failure, so its caller is not left
  // waiting. No failure therefore does not prove that a pipeline exists; hasPipeline() tells.
  EXPECT_FALSE(*first);
  EXPECT_TRUE(engine.made.empty());
  EXPECT_FALSE(manager.hasPipeline());
}

}  // namespace
}  // namespace mivela
