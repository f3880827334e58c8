// The lexicon sync between two machines, as two profiles of the test's own
// stand for them: each with its shared defaults, lexicon, sync engine over
// the record store the programs use, and the input page, on which the user
// picks the folder that their file-sync tool shares (a stubbed folder
// dialog). A phrase learnt in one profile types in the other, also after
// the folder was removed between two cycles.

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "app/HostTestSupport.h"
#include "lexicon/PinyinRepositoryHarness.h"
#include "mivela/app/HostText.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/settings/InputMethodSettingsSection.h"
#include "mivela/lexicon/LexiconCloudSyncTrigger.h"
#include "mivela/lexicon/LexiconSyncFolder.h"
#include "mivela/lexicon/iCloudSyncManager.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLearntPhrase = "喵星来客";
constexpr const char* kLearntPinyin = "miao xing lai ke";

class SyncProfile {
 public:
  SyncProfile(const fs::path& home, MainQueue& mainQueue, NotificationCenter& center, DarwinNotificationHelper& darwin)
      : mainQueue_(mainQueue), defaults_(UserDefaults::open(home / "defaults.sqlite")) {
    // The input method's bootstrap has prepared the lexicon.
    defaults_->set(iCloudSyncManager::kDatabaseInitializedKey, PropertyValue(true));
    // The profile learnt its words an hour ago.
    harness_.clock->setNow(Clock::system()->now() - std::chrono::hours(1));
    repository_ = harness_.makeRepository();
    repository_->openDatabase(false);
    engine_ = iCloudSyncManager::create({.store = LexiconSyncFolder::recordStore(defaults_, home / "store-state"),
                                         .repository = repository_.get(),
                                         .defaults = defaults_,
                                         .mainQueue = &mainQueue_});
    settings_ = std::make_unique<KeyboardSettingsStore>(
        InputMode::chinesePreview,
        KeyboardSettingsStoreServices{.defaults = defaults_,
                                      .center = &center,
                                      .darwin = &darwin,
                                      .mainQueue = &mainQueue_,
                                      .cloudSync = std::make_shared<LexiconCloudSyncTrigger>(*engine_)});
    page_ = std::make_unique<InputMethodSettingsSection>(
        *settings_, stack_,
        [this, &center, &darwin] {
          return std::make_unique<FuzzyPinyinStore>(std::make_shared<DefaultsPinyinSettingsStorage>(defaults_), center,
                                                    &darwin);
        },
        SyncFolderServices{.defaults = defaults_,
                           .chooseFolder = [this](const fs::path& current, QWidget*) -> std::optional<fs::path> {
                             offered.push_back(current);
                             return answer;
                           }});
    page_->resize(777, 1200);
    page_->show();
  }
  ~SyncProfile() {
    engine_->waitUntilIdle();
    mainQueue_.pump();
  }

  // The user picks `folder` in the page's folder dialog.
  void chooseFolder(const fs::path& folder) {
    answer = folder;
    page_->chooseSyncFolderButton()->click();
  }
  // The user switches sync on; the cycle it starts has ended.
  bool switchSyncOn() {
    const auto before = anchor();
    page_->findChild<QAbstractButton*>(QStringLiteral("Cloud_Sync"))->click();
    return mainQueue_.pumpUntil([&] { return anchor() != before && !settings_->isSyncing.get(); },
                                std::chrono::seconds(30));
  }
  // A later cycle, as the input method starts one.
  std::optional<bool> syncNow() {
    std::optional<bool> result;
    engine_->sync(true, std::nullopt, [&](bool pulled) { result = pulled; });
    mainQueue_.pumpUntil([&] { return result.has_value(); }, std::chrono::seconds(30));
    return result;
  }
  bool types(const std::string& pinyin, const std::string& word) {
    for (const auto& candidate : repository_->lookupExact(pinyin)) {
      if (candidate.text == word) return true;
    }
    return false;
  }
  std::int64_t anchor() const { return defaults_->integerForKey(iCloudSyncManager::lastSyncKey); }

  PinyinRepository& repository() { return *repository_; }
  InputMethodSettingsSection& page() { return *page_; }
  std::optional<fs::path> answer;
  std::vector<fs::path> offered;

 private:
  MainQueue& mainQueue_;
  std::shared_ptr<UserDefaults> defaults_;
  test::PinyinRepositoryHarness harness_;
  std::unique_ptr<PinyinRepository> repository_;
  std::shared_ptr<iCloudSyncManager> engine_;
  std::unique_ptr<KeyboardSettingsStore> settings_;
  NavigationStack stack_;
  std::unique_ptr<InputMethodSettingsSection> page_;
};

struct SyncFolderTest : test::HostWindowFixture {
  SyncFolderTest() { mainQueue.bindToCurrentThread(); }
};

TEST_F(SyncFolderTest, APhraseLearntInOneProfileTypesInTheOtherThroughTheChosenFolder) {
  const fs::path shared = dir / "file-sync" / "Mivela";
  SyncProfile first(dir / "first", mainQueue, center, darwin);
  SyncProfile second(dir / "second", mainQueue, center, darwin);

  // The first profile syncs into a folder of its own at first, learning the
  // phrase before that.
  first.chooseFolder(dir / "first" / "records");
  EXPECT_EQ(first.page().syncFolderLine()->text().toStdString(), (dir / "first" / "records").string());
  ASSERT_GT(first.repository().insertChineseWord(kLearntPhrase, kLearntPinyin), 0);
  ASSERT_TRUE(first.switchSyncOn());

  // Then the user moves it to the folder their file-sync tool shares: the
  // next cycle puts every row there, the phrase learnt before the last one
  // too.
  first.chooseFolder(shared);
  ASSERT_EQ(first.offered.size(), 2u);
  EXPECT_EQ(first.offered.back(), dir / "first" / "records") << "the dialog starts at the folder in use";
  EXPECT_EQ(first.page().syncFolderLine()->text().toStdString(), shared.string());
  ASSERT_EQ(first.syncNow(), true);

  // The other profile (the other machine) picks the same folder and
  // switches sync on: the phrase types there.
  EXPECT_FALSE(second.types(kLearntPinyin, kLearntPhrase));
  second.chooseFolder(shared);
  ASSERT_TRUE(second.switchSyncOn());
  EXPECT_TRUE(second.types(kLearntPinyin, kLearntPhrase));

  // Cancelling the dialog keeps the folder.
  second.answer.reset();
  second.page().chooseSyncFolderButton()->click();
  EXPECT_EQ(second.page().syncFolderLine()->text().toStdString(), shared.string());
  EXPECT_EQ(LexiconSyncFolder::current(*UserDefaults::open(dir / "second" / "defaults.sqlite")), shared);
}

TEST_F(SyncFolderTest, AFolderRemovedAfterACycleGetsEveryRowAgainAtTheNext) {
  const fs::path shared = dir / "file-sync" / "Mivela";
  SyncProfile first(dir / "first", mainQueue, center, darwin);
  SyncProfile second(dir / "second", mainQueue, center, darwin);
  first.chooseFolder(shared);
  ASSERT_GT(first.repository().insertChineseWord(kLearntPhrase, kLearntPinyin), 0);
  ASSERT_TRUE(first.switchSyncOn());

  // The user removes the folder (with the file-sync tool's one around it);
  // the next cycle makes it again and puts the phrase learnt before the
  // anchor into it.
  fs::remove_all(dir / "file-sync");
  ASSERT_EQ(first.syncNow(), true);
  EXPECT_TRUE(fs::is_directory(shared));

  second.chooseFolder(shared);
  ASSERT_TRUE(second.switchSyncOn());
  EXPECT_TRUE(second.types(kLearntPinyin, kLearntPhrase));
}

TEST_F(SyncFolderTest, TheInputPageShowsTheFolderInUse) {
  defaults->set(iCloudSyncManager::kStoreFolderKey, PropertyValue((dir / "shared").string()));
  installation->installed = true;
  ContentView view(services(), SettingsTab::input);
  view.show();
  auto* page = dynamic_cast<InputMethodSettingsSection*>(view.settingsView()->navigationStack()->currentPage());
  ASSERT_NE(page, nullptr);
  ASSERT_NE(page->syncFolderLine(), nullptr);
  EXPECT_EQ(page->syncFolderLine()->text().toStdString(), (dir / "shared").string());
  EXPECT_EQ(page->chooseSyncFolderButton()->text(), hostText("Sync_Folder_Choose"));
  if (auto* area = page->findChild<QScrollArea*>()) area->ensureWidgetVisible(page->chooseSyncFolderButton());
  saveScreenshot(*page, QStringLiteral("settings-input-sync-folder-en.png"));
}

}  // namespace
}  // namespace mivela
