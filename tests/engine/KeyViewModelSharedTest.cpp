// The programs' composition model as the input-method process builds it: the
// full candidate engine over the shipped lexicon, seeded into a private App
// Group container. Runs in a child process of its own, because the model and
// everything it is built from are process-wide instances made once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "mivela/engine/KeyViewModel.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const fs::path kImeBundle =
    fs::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" / "MivelaKeyboardMacOs.app";

// Types each input into a fresh composition of the shared model and checks
// what it shows; exits 0 when all came out right, else 1 after saying why.
[[noreturn]] void typeIntoTheSharedModel(const fs::path& home) {
  ::setenv("MIVELA_GROUP_CONTAINER", (home / "group").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("MIVELA_MAIN_BUNDLE", kImeBundle.c_str(), 1);
  MainQueue& mainQueue = MainQueue::shared();
  mainQueue.bindToCurrentThread();

  const auto& model = KeyViewModel::shared();
  std::vector<Candidate> shown;
  model->onCandidatesUpdate = [&](const std::vector<Candidate>& list) { shown = list; };
  model->onCandidatesWithTranslationsUpdate = [&](const std::vector<Candidate>& list, const TranslationLists&) {
    shown = list;
  };
  if (!mainQueue.pumpUntil([] { return PinyinRepository::shared().isReady(); }, std::chrono::seconds(20))) {
    std::cerr << "the shared lexicon never opened\n";
    std::_Exit(1);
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
  std::cerr.flush();
  std::_Exit(allRight ? 0 : 1);
}

TEST(KeyViewModelSharedDeathTest, TypesWordsSentencesAndEnglishOverTheShippedLexicon) {
  if (!fs::exists(kImeBundle / "Contents" / "Resources" / "keyboard.db")) {
    GTEST_SKIP() << "the build has not generated the lexicon";
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(typeIntoTheSharedModel(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
