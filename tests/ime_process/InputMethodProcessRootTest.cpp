// The input method's whole graph as its composition root builds it, in a
// temporary profile and a child process of its own (the lexicon, defaults and
// queues below the root live as long as the process): a client of the socket front door
// types "nihao" and space, and 你好 is committed into its document.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <QApplication>

#include <filesystem>
#include <iostream>

#include "mivela/engine/KeyViewModel.h"
#include "mivela/lexicon/DatabaseBootstrap.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/InputMethodServer.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "platform/InputMethodTestClient.h"
#include "process/InputMethodProcess.h"
#include "ime_process/InProcessRoot.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

// Runs a fully wired input method inside a death-test child and checks it from the client's side.
// The test body only checks that the lexicon was built and judges the exit status; the child sets
// up its profile, builds the lexicon and process, opens the socket and then plays the client
// itself. Each failed step ends the child through fail with status 1, so status 0 is reached only
// after the document's text has matched.
const fs::path kImeBundle = test::inputMethodBundle();

[[noreturn]] void fail(const std::string& why) { test::failChild(why); }

[[noreturn]] void typeThroughTheSocket(const fs::path& home) {
  test::useProfileIn(home);
  // The shared profile sets no runtime folder, so the socket's is made here; XDG requires it to be
  // accessible to its owner alone.
  fs::create_directories(home / "run");
  ::chmod((home / "run").c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  MainQueue::shared().bindToCurrentThread();
  const InputMethodLexicon lexicon = InputMethodProcess::buildLexicon();
  lexicon.bootstrap.start();
  // QApplication keeps references to argc and argv, so both are locals that outlive it.
  int argc = 1;
  char name[] = "InputMethodProcessRootTest";
  char* argv[] = {name, nullptr};
  QApplication application(argc, argv);

  InputMethodProcess process(lexicon, {.serveIBus = false});
  process.databaseBootstrap.waitUntilIdle();
  if (!process.startFrontDoors()) fail("the socket front door did not open");
  MainQueue& mainQueue = process.mainQueue;
  // Readiness is polled while this thread's queue is pumped; blocking here instead would stop the
  // work queued for it.
  if (!mainQueue.pumpUntil([&] { return process.repository.isReady(); }, std::chrono::seconds(20))) {
    fail("the lexicon never opened");
  }

  test::InputMethodTestClient client(mainQueue, process.server->socketPath(), "org.example.editor");
  if (!client.connected()) fail("no connection: " + client.connectError());
  if (!client.activate()) fail("activation was not answered");
  for (const char letter : std::string("nihao")) {
    if (client.key(*AnsiKeyboard::keyDownFor(letter)) != true) fail(std::string("the input method left ") + letter);
  }
  // The empty task returns once the queries queued before it have run, and the pump then delivers
  // what they posted to the main queue. With no candidate the result is an empty string.
  const auto firstCandidate = [&] {
    process.viewModel->queryQueue().sync([] {});
    mainQueue.pump();
    const auto candidate = process.viewModel->candidateAtPageIndex(0);
    return candidate ? candidate->text : std::string();
  };
  // Space takes the first candidate, so it is held back until that is 你好.
  if (!mainQueue.pumpUntil([&] { return firstCandidate() == "你好"; }, std::chrono::seconds(20))) {
    fail("nihao offers " + firstCandidate() + " first");
  }
  const KeyEvent space{KeyEvent::Type::keyDown, AnsiKeyboard::keyCodeNamed("space").value_or(0), 0, " "};
  if (client.key(space) != true) fail("the input method left the space");
  client.settle();
  const std::string text =
      client.call([](InputMethodClient*, TextInputDocument& document) { return document.text(); });
  if (text != "你好") fail("the document holds \"" + text + "\": " + client.describe());
  test::exitChild(0);
}

TEST(InputMethodProcessRootDeathTest, TypesNihaoAndSpaceThroughTheSocketIntoTheDocument) {
  ASSERT_TRUE(fs::exists(kImeBundle / "Contents" / "Resources" / "keyboard.db")) << "no lexicon in the build";
  // Threadsafe style starts the test binary afresh for the child instead of continuing from a bare
  // fork, which matters for code that runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir home;
  EXPECT_EXIT(typeThroughTheSocket(home.path()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mivela
