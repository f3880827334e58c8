// A phrase added on the host's lexicon page reaches the running input method
// through the shared lexicon database: the input-method program of the
// build's bundle runs as a separate process over a private container, and
// this test process plays the host with the page over the same file.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "ime/Subprocess.h"
#include "ime_process/ProgramProcess.h"
#include "mivela/app/vocabulary/VocabularyManagementView.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/lexicon/VocabularyStore.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/Pasteboard.h"
#include "mivela/platform/TextInputDocument.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

const fs::path kProgram = fs::path(MIVELA_BUILD_BUNDLE) /
                          "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";

TEST(VocabularyPhraseEndToEndTest, APhraseSavedOnTheLexiconPageIsOfferedForItsAbbreviation) {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char name[] = "ime_process_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
  }
  test::TempDir dir;
  const fs::path runtime = dir / "run";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  test::Subprocess server({kProgram.string()}, test::programEnvironment(dir.path(), runtime));
  ASSERT_TRUE(server.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());
  const fs::path database = dir / "group/Database/keyboard.db";
  ASSERT_TRUE(fs::exists(database)) << "the input method works on the container's lexicon";

  // The host's page over the same file.
  MainQueue queue;
  queue.bindToCurrentThread();
  auto repository = std::make_shared<PinyinRepository>(PinyinRepositoryOptions{
      .databasePath = [&](bool) { return ResolvedDatabasePath{.path = database.string(), .copied = false}; },
      .connectInBackground = false,
  });
  auto store = std::make_unique<VocabularyStore>(VocabularyStore::Collaborators{
      .repository = repository,
      .defaults = UserDefaults::inMemory(),
      .pasteboard = std::make_shared<MemoryPasteboard>(),
      .mainQueue = &queue,
      .clock = Clock::system(),
      .localizedString = [](std::string_view key) { return std::string(key); },
  });
  VocabularyManagementView page(std::move(store), {.repository = repository, .syllables = PinyinValidator::shared()});
  page.show();
  page.addPhraseButton()->click();
  ASSERT_NE(page.editor(), nullptr);
  page.editor()->chineseField()->insert(QStringLiteral("米维拉键盘"));
  page.editor()->englishField()->insert(QStringLiteral("mivela keyboard"));
  EXPECT_EQ(page.editor()->abbreviationField()->text(), QStringLiteral("mwljp"));
  page.editor()->saveButton()->click();
  ASSERT_TRUE(queue.pumpUntil([&] { return page.editor() == nullptr; }));
  ASSERT_EQ(page.store().phrases->size(), 1u);

  // The input method offers it when the abbreviation is typed.
  TextInputDocument document;
  auto client = test::connectActivated(runtime / "MivelaIM_1_Connection", "org.example.test", document,
                                       {.showsCandidates = true});
  ASSERT_TRUE(client);
  for (const char c : std::string("mwljp")) ASSERT_TRUE(client->handleEvent(AnsiKeyboard::keyDownFor(c).value()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (document.renderCandidates().find("米维拉键盘") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    if (!client->pump(std::chrono::milliseconds(50))) break;
  }
  EXPECT_NE(document.renderCandidates().find("米维拉键盘"), std::string::npos) << document.renderCandidates();
}

}  // namespace
}  // namespace mivela
