// The programs' composition model as the input-method process builds it: the
// full candidate engine over the shipped lexicon, seeded into a private App
// Group container. Runs in a child process of its own, because the lexicon,
// the defaults and the queues it is built from live as long as the process.
// An English split chosen on the Chinese layer is learnt as English.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "mivela/core/AppGroupsManager.h"
#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/LexiconKeyViewModel.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/lexicon/DatabaseManager.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/ProcessLexicon.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "support/BuildLocations.h"
#include "support/ChildExit.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const fs::path kImeBundle =
    fs::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" / "MivelaKeyboardMacOs.app";

// Types each input into a fresh composition of the shared model and checks
// what it shows; exits 0 when all came out right, else 1 after saying why.
[[noreturn]] void typeIntoTheSharedModel(const fs::path& home) {
  test::childProfile() = home;
  ::setenv("MIVELA_GROUP_CONTAINER", (home / "group").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("MIVELA_MAIN_BUNDLE", kImeBundle.c_str(), 1);
  MainQueue& mainQueue = MainQueue::shared();
  mainQueue.bindToCurrentThread();

  // Built as the input method's composition root builds it.
  NotificationCenter& center = NotificationCenter::shared();
  const auto defaults = SharedUserDefaults::shared().userDefaultsPointer();
  PinyinRepository& repository =
      makeProcessLexicon({.appGroups = &AppGroupsManager::shared(), .defaults = defaults, .mainQueue = &mainQueue})
          .repository;
  DarwinNotificationHelper darwin(DistributedNotificationCenter::shared(), center);
  KeyboardSettingsStore settings(InputMode::chinese, KeyboardSettingsStoreServices{.defaults = defaults,
                                                                                  .center = &center,
                                                                                  .darwin = &darwin,
                                                                                  .mainQueue = &mainQueue});
  const auto& syllables = PinyinValidator::shared();
  auto correction =
      PinyinCorrectionEngine::create(syllables, std::make_shared<DefaultsPinyinSettingsStorage>(defaults), &center);
  auto englishFlags = std::make_shared<EnglishSegmenterFlags>();
  EnglishSegmenter::loadFlags(*defaults, *englishFlags);
  EnglishSegmenter englishSegmenter(englishFlags);
  englishSegmenter.observeAutoCapitalization(settings);
  const auto model = makeLexiconKeyViewModel({
      .repository = &repository,
      .englishSegmenter = &englishSegmenter,
      .syllables = syllables,
      .segmentValidator = PinyinSegmentValidator::create(syllables, correction, correction->settings(), &center),
      .correctionEngine = correction,
      .englishFlags = englishFlags,
      .defaults = defaults,
      .mainQueue = &mainQueue,
      .center = &center,
  });
  std::vector<Candidate> shown;
  model->onCandidatesUpdate = [&](const std::vector<Candidate>& list) { shown = list; };
  model->onCandidatesWithTranslationsUpdate = [&](const std::vector<Candidate>& list, const TranslationLists&) {
    shown = list;
  };
  if (!mainQueue.pumpUntil([&] { return repository.isReady(); }, std::chrono::seconds(20))) {
    test::exitChild(1, "the shared lexicon never opened");
  }
  const auto settle = [&] {
    for (int round = 0; round < 50; ++round) {
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
  };

  const struct {
    const char* input;
    const char* expected;
    std::size_t within;  // the expected text is among the first `within`
  } cases[] = {
      {"nihao", "你好", 1},
      {"zhongguo", "中国", 1},
      {"woaibeijingtiananmen", "我爱北京天安门", 1},
      // The finaliser capitalises the English sentence.
      {"iloveyou", "I love you", 2},
      // Latin words of Chinese text, whole and among pinyin.
      {"wifi", "WiFi", 1},
      {"iphone", "iPhone", 1},
      {"woyongiphonepaizhao", "我用iPhone拍照", 1},
      {"hellonihao", "hello你好", 1},
  };
  bool allRight = true;
  for (const auto& c : cases) {
    model->reset();
    settle();
    shown.clear();
    for (const char letter : std::string(c.input)) {
      model->appendInput(std::string(1, letter));
      settle();
    }
    bool found = false;
    for (std::size_t i = 0; i < shown.size() && i < c.within; ++i) found = found || shown[i].text == c.expected;
    if (!found) {
      allRight = false;
      std::cerr << c.input << " shows:";
      for (std::size_t i = 0; i < shown.size() && i < 5; ++i) std::cerr << ' ' << shown[i].text;
      std::cerr << '\n';
    }
  }

  // English chosen on the Chinese layer is learnt as English, never as a
  // Chinese word.
  model->reset();
  settle();
  for (const char letter : std::string("iloveyou")) {
    model->appendInput(std::string(1, letter));
    settle();
  }
  const auto english = std::find_if(shown.begin(), shown.end(), [](const Candidate& c) { return c.text == "I love you"; });
  if (english == shown.end()) {
    allRight = false;
    std::cerr << "iloveyou offers no \"I love you\" to choose\n";
  } else {
    model->selectCandidate(*english, ActiveLayer::chinese);
    settle();
    const auto rowsOf = [&](const char* sql) {
      return repository.database()->query(sql, {}).front().integer("n").value_or(-1);
    };
    // Learning runs on its own queue: wait for the English row.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (rowsOf("SELECT count(*) AS n FROM english_table WHERE lower(word) = 'i love you'") == 0 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (rowsOf("SELECT count(*) AS n FROM english_table WHERE lower(word) = 'i love you'") != 1) {
      allRight = false;
      std::cerr << "\"I love you\" was not learnt as an English word\n";
    }
    if (const auto chinese = rowsOf("SELECT count(*) AS n FROM chinese_table WHERE word LIKE '%love%'")) {
      allRight = false;
      std::cerr << "\"I love you\" was learnt into the Chinese table (" << chinese << " rows)\n";
    }
  }
  std::cerr.flush();
  test::exitChild(allRight ? 0 : 1);
}

TEST(KeyViewModelSharedDeathTest, TypesWordsSentencesAndEnglishOverTheShippedLexicon) {
  // The build always generates the lexicon: a missing one is a failure.
  ASSERT_TRUE(fs::exists(kImeBundle / "Contents" / "Resources" / "keyboard.db"));
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(typeIntoTheSharedModel(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
