// The input-method process's own speech wiring, in a child process of its
// own (the shared model, router and player are process-wide): the context
// for the process hands the composition model and the controllers one
// speech router, and the translation card the process's pronunciation
// player; a candidate chosen in the shared model is read aloud once by the
// system voice (espeak-ng into the null output, the local voice off).

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>

#include "mivela/platform/UnicodeText.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const fs::path kImeBundle =
    fs::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" / "MivelaKeyboardMacOs.app";

[[noreturn]] void fail(const std::string& why) {
  std::cerr << why << '\n';
  std::cerr.flush();
  std::_Exit(1);
}

[[noreturn]] void chooseInTheProcessModel(const fs::path& home) {
  ::setenv("MIVELA_GROUP_CONTAINER", (home / "group").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("MIVELA_MAIN_BUNDLE", kImeBundle.c_str(), 1);
  ::setenv("MIVELA_AUDIO_OUTPUT", "null", 1);
  MainQueue& mainQueue = MainQueue::shared();
  mainQueue.bindToCurrentThread();

  const auto context = IMEControllerContext::forProcess();
  const auto& model = KeyViewModel::shared();
  if (!context->services().speaker || model->speaker() != context->services().speaker) {
    fail("the model and the controllers do not share the process's speaker");
  }
  if (&context->audioPlayer() != &SpeechAudioPlayerManager::shared()) fail("the card has no real player");

  int starts = 0;
  int finishes = 0;
  InterpretationSpeaker::shared().onSpeakStart = [&] { ++starts; };
  InterpretationSpeaker::shared().onSpeakFinish = [&] { ++finishes; };
  if (!mainQueue.pumpUntil([] { return PinyinRepository::shared().isReady(); }, std::chrono::seconds(20))) {
    fail("the shared lexicon never opened");
  }
  const auto settle = [&] {
    for (int round = 0; round < 50; ++round) {
      model->queryQueue().sync([] {});
      if (mainQueue.pump() == 0) return;
    }
  };
  model->reset();
  for (const char letter : std::string("hello")) {
    model->appendInput(std::string(1, letter));
    settle();
  }
  std::int64_t index = -1;
  for (std::int64_t i = 0; i < model->pageSize() && index < 0; ++i) {
    const auto candidate = model->candidateAtPageIndex(i);
    if (candidate && !unicode_text::containsHan(candidate->text)) index = i;
  }
  if (index < 0) fail("no English candidate for hello");
  model->selectCandidate(index, std::nullopt);
  if (!mainQueue.pumpUntil([&] { return finishes >= 1; }, std::chrono::seconds(20))) fail("nothing was spoken");
  settle();
  if (starts != 1 || finishes != 1) {
    fail("spoken " + std::to_string(starts) + " times, finished " + std::to_string(finishes) + " times");
  }
  std::_Exit(0);
}

TEST(ProcessSpeechDeathTest, TheProcessModelSpeaksAChosenCandidateOnceThroughTheRouter) {
  ASSERT_TRUE(fs::exists(kImeBundle / "Contents" / "Resources" / "keyboard.db")) << "no lexicon in the build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(chooseInTheProcessModel(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
