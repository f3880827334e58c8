// The input-method process's own speech wiring, in a child process of its
// own (the router and player are process-wide): the composition root hands the composition model and the controllers one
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
#include "process/InputMethodProcess.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/speech/InterpretationSpeaker.h"
#include "mivela/speech/SpeechAudioPlayerManager.h"
#include "ime_process/InProcessRoot.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const fs::path kImeBundle = test::inputMethodBundle();

[[noreturn]] void fail(const std::string& why) { test::failChild(why); }

[[noreturn]] void chooseInTheProcessModel(const fs::path& home) {
  test::useProfileIn(home);
  MainQueue& mainQueue = MainQueue::shared();
  mainQueue.bindToCurrentThread();

  InputMethodProcess process(InputMethodProcess::buildLexicon());
  const auto& context = process.context;
  const auto& model = process.viewModel;
  if (!context->services().speaker || model->speaker() != context->services().speaker) {
    fail("the model and the controllers do not share the process's speaker");
  }
  if (&context->audioPlayer() != process.pronunciationPlayer.get()) fail("the card has no real player");

  int starts = 0;
  int finishes = 0;
  process.interpretationSpeaker->onSpeakStart = [&] { ++starts; };
  process.interpretationSpeaker->onSpeakFinish = [&] { ++finishes; };
  if (!mainQueue.pumpUntil([&] { return process.repository.isReady(); }, std::chrono::seconds(20))) {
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
  test::exitChild(0);
}

TEST(ProcessSpeechDeathTest, TheProcessModelSpeaksAChosenCandidateOnceThroughTheRouter) {
  ASSERT_TRUE(fs::exists(kImeBundle / "Contents" / "Resources" / "keyboard.db")) << "no lexicon in the build";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(chooseInTheProcessModel(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
