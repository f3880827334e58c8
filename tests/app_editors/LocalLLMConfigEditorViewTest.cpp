// The local model page over a real model store and manager: downloads from
// 127.0.0.1 (the tiny generated model, error pages, a held transfer), the
// files with select and delete, the load state, and a real test generation.

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "ai/TinyGguf.h"
#include "app_editors/EditorTestSupport.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/LocalLLMConfigEditorView.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/settings/EngineSettingsSection.h"
#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

// Reads the generated model back into memory, so the routes below can serve its bytes from a
// string after the temporary folder has gone out of scope.
std::string tinyModel() {
  test::TempDir dir;
  test::writeTinyGguf(dir / "m.gguf");
  // Binary mode keeps the model's bytes as they are; a text-mode stream may translate line ends on
  // some platforms.
  std::ifstream in(dir / "m.gguf", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The page under test gets one store and one manager that share a folder, a defaults domain and a
// main queue. The store downloads, selects and deletes files and writes the choice to the
// defaults; the manager loads whatever file is chosen there. Tests press the page's buttons and
// then compare three things: the widgets, the stored choice and the manager's load state.
struct LocalLLMConfigEditorViewTest : test::EditorFixture {
  LocalLLMConfigEditorViewTest() {
    // Builds a route handler with a fixed answer. The inner lambda copies body, status and type,
    // because it runs on a server thread long after this call has returned and references would
    // dangle.
    const auto serve = [](std::string body, int status = 200, std::string type = "application/octet-stream") {
      return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, type);
      };
    };
    server.server().Get("/tiny.gguf", serve(model));
    server.server().Get("/other.gguf", serve(model));
    // The path the page asks for when the first recommended model is downloaded, since open()
    // passes this server as the mirror.
    server.server().Get("/unsloth/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q4_K_M.gguf", serve(model));
    server.server().Get("/missing.gguf", serve("<html>Not Found</html>", 404, "text/html"));
    // One byte short of the four-byte GGUF mark, sent with status 200, so the failure comes from
    // the content and not from the status.
    server.server().Get("/three.gguf", serve("GGU"));
    server.server().Get("/page.gguf", serve("<html><body>mirror error</body></html>", 200, "text/html"));
    // Announces 1000 bytes, delivers four and then blocks, which keeps the download in its running
    // state for as long as the cancel test needs it.
    server.server().Get("/held.gguf", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/octet-stream", [this](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) return sink.write("GGUF", 4);
        std::unique_lock lock(mutex);
        // The predicate covers a spurious wake-up as well as a release that came before the wait.
        // The ten seconds bound the wait, so the handler ends even if nobody releases it;
        // returning false then breaks the transfer off.
        released.wait_for(lock, 10s, [&] { return release; });
        return false;
      });
    });
    server.start();
  }
  // Lets a held handler go first, then pops the pages down to the stack's bottom one. This runs
  // before the members below are destroyed, while the stack comes from the base fixture and
  // outlives them, so a page left on it would outlast the settings, store and manager it was built
  // on.
  ~LocalLLMConfigEditorViewTest() override {
    {
      // The flag changes under the mutex; otherwise the handler could test it, miss the
      // notification and sleep until its timeout.
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
    while (stack.depth() > 1) stack.pop();
    settle();
  }

  LocalLLMConfigEditorView* open() {
    auto* page = new LocalLLMConfigEditorView(
        *settings, {.manager = manager, .store = store, .modelMirror = server.url("")});
    stack.push(page, QStringLiteral("Local model"));
    stack.show();
    settle();
    return page;
  }
  // Downloads through the custom address field, as a user would, and returns once the store is
  // idle again. A failed ASSERT ends only this helper, so the calling test goes on to its own
  // checks.
  void download(LocalLLMConfigEditorView* page, const std::string& address) {
    type(child<QLineEdit>(*page, "custom-url"), QString::fromStdString(address));
    child<QPushButton>(*page, "LocalLLM_Download_Custom_Model")->click();
    // Relies on click() having started the download before it returns. If the start were deferred,
    // the store would still look idle here and the wait would end at once.
    ASSERT_TRUE(waitUntil([&] { return !store->isDownloading(); })) << address;
    settle();
  }
  // Puts a loadable model straight into the folder, past the store's download. The tests call it
  // before open(), so the file is there when the page first lists the folder.
  void writeModel(const std::string& name) { test::writeTinyGguf(folder / name); }
  static QString text(const QWidget& page, const char* name) { return child<QLabel>(page, name)->text(); }
  // Reads the defaults and not the page, so a test can tell what was stored from what is shown;
  // nullopt means no choice is stored.
  std::optional<std::string> choice() const { return defaults->stringForKey(LocalLLMModelStore::kSelectedModelKey); }

  std::string model = tinyModel();
  test::LoopbackServer server;
  // Has to stay above the manager and the store: members are initialised in declaration order, and
  // both initialisers read this path.
  std::filesystem::path folder = dir / "LLMModels";
  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
  // Counts the store's calls to announceSettingsChanged, so tests can demand exactly one per
  // change and none after a failure.
  int announcements = 0;
  std::shared_ptr<LocalLLMManager> manager = LocalLLMManager::create(
      {.sharedDefaults = defaults,
       .modelDirectory = folder,
       .mainQueue = &mainQueue,
       // A small context ends the tiny model's rambling answers early.
       .contextSize = 192,
       .probe = test::modelProbe()});
  // Declared after the manager because its unloadModel callback reaches into it. This callback is
  // the link by which deleting the chosen file frees the loaded model.
  std::shared_ptr<LocalLLMModelStore> store = LocalLLMModelStore::create({
      .modelDirectory = folder,
      .sharedDefaults = defaults,
      .http = &http,
      .mainQueue = &mainQueue,
      .announceSettingsChanged = [this] { ++announcements; },
      .unloadModel = [this] { manager->unload(); },
      .probe = test::modelProbe(),
  });
  // Guards `release`, which the test thread sets and the held route's handler reads on a server
  // thread.
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
};

TEST_F(LocalLLMConfigEditorViewTest, EmptyStateOffersNothingToLoadOrTest) {
  auto* page = open();
  EXPECT_TRUE(child<QLabel>(*page, "no-models")->isVisibleTo(page));
  EXPECT_EQ(page->statusText(), hostText("LocalLLM_No_Model_Selected"));
  EXPECT_FALSE(child(*page, "LocalLLM_Load_Now")->isVisibleTo(page));
  EXPECT_FALSE(child(*page, "LocalLLM_Unload_RAM")->isVisibleTo(page));
  EXPECT_FALSE(child<QPushButton>(*page, "run-test")->isEnabled());
  EXPECT_EQ(text(*page, "current-engine"), hostText("Engine_Network_API"));

  // Six recommended models in order, each a path on the mirror.
  const auto& offers = page->recommended();
  // Fatal on purpose, since the next lines index up to offers[5].
  ASSERT_EQ(offers.size(), 6u);
  EXPECT_EQ(offers[0].name, "Qwen3-0.6B");
  EXPECT_EQ(offers[5].name, "SmolLM2-1.7B-Instruct");
  EXPECT_EQ(offers[4].url, server.url("/unsloth/DeepSeek-R1-Distill-Qwen-1.5B-GGUF/resolve/main/"
                                      "DeepSeek-R1-Distill-Qwen-1.5B-Q4_K_M.gguf"));
  expectAccessibleNames(*page);
}

// Follows one offer through to the stored choice. The choice is the file name at the end of the
// address, with its quantisation suffix and extension, and not the shorter name shown for the
// offer.
TEST_F(LocalLLMConfigEditorViewTest, ARecommendedModelDownloadsFromTheMirrorAndBecomesTheChoice) {
  auto* page = open();
  child<QPushButton>(*page, "download:Qwen3-0.6B")->click();
  ASSERT_TRUE(waitUntil([&] { return !store->isDownloading(); }));
  settle();
  EXPECT_EQ(choice(), "Qwen3-0.6B-Q4_K_M.gguf");
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(page->selectedModel(), std::nullopt) << "read again on show, not followed meanwhile";
  // Opening the page anew makes it read the stored choice, which the page that ran the download
  // had not picked up.
  stack.pop();
  settle();
  page = open();
  EXPECT_EQ(page->selectedModel(), "Qwen3-0.6B-Q4_K_M.gguf");
  auto* row = child(*page, "model:Qwen3-0.6B-Q4_K_M.gguf");
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->findChild<QPushButton*>("select")->isEnabled()) << "the chosen file is in use";
  EXPECT_NE(row->findChild<QLabel*>("in-use-check"), nullptr);
  EXPECT_FALSE(child<QLabel>(*page, "download-error")->isVisibleTo(page));
}

TEST_F(LocalLLMConfigEditorViewTest, FailedDownloadsShowTheStoresTextInRed) {
  auto* page = open();
  // Each case fails at a different stage: the first on its status, the second on having too few
  // bytes, the third on content that arrives with status 200 but is a web page. The sentences are
  // literals and not hostText() lookups, so rewording one in the store means changing it here too.
  const std::pair<const char*, const char*> cases[] = {
      {"/missing.gguf", "下载失败（HTTP 404），请检查链接"},
      {"/three.gguf", "下载内容为空，请检查链接"},
      {"/page.gguf", "下载到的不是 GGUF 模型文件（可能是镜像站的错误页），请换个链接重试"},
  };
  // One page serves all three cases, so each round also shows that a new failure replaces the text
  // of the last one.
  for (const auto& [path, message] : cases) {
    download(page, server.url(path));
    auto* error = child<QLabel>(*page, "download-error");
    EXPECT_TRUE(error->isVisibleTo(page)) << path;
    EXPECT_EQ(error->text().toStdString(), message);
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(255, 59, 48));
  }
  EXPECT_TRUE(child<QLabel>(*page, "no-models")->isVisibleTo(page));
  EXPECT_EQ(announcements, 0);
}

TEST_F(LocalLLMConfigEditorViewTest, CancelShowsNoErrorAndTheOffersReturn) {
  auto* page = open();
  type(child<QLineEdit>(*page, "custom-url"), QString::fromStdString(server.url("/held.gguf")));
  child<QPushButton>(*page, "LocalLLM_Download_Custom_Model")->click();
  // Waits for the widget itself. The route holds the transfer after four bytes, so the progress
  // row cannot vanish again before the checks below.
  ASSERT_TRUE(waitUntil([&] { return child(*page, "download-progress")->isVisibleTo(page); }));
  EXPECT_FALSE(child(*page, "custom-url")->isVisibleTo(page)) << "no second download offered";
  // Only the sign is checked, because the number depends on how much of the transfer has been
  // counted by now.
  EXPECT_TRUE(child<QLabel>(*page, "download-percent")->text().endsWith("%"));
  EXPECT_TRUE(child<QLabel>(*page, "downloading-name")->text().contains("held.gguf"));
  child<QPushButton>(*page, "cancel-download")->click();
  settle();
  // Cancelling must take effect on the page by itself; the server is still holding the transfer at
  // this point.
  EXPECT_FALSE(child(*page, "download-progress")->isVisibleTo(page));
  EXPECT_TRUE(child(*page, "custom-url")->isVisibleTo(page));
  EXPECT_FALSE(child(*page, "download-error")->isVisibleTo(page));
}

TEST_F(LocalLLMConfigEditorViewTest, TheCustomAddressIsTrimmedOfSpacesAndTabs) {
  auto* page = open();
  auto* field = child<QLineEdit>(*page, "custom-url");
  auto* button = child<QPushButton>(*page, "LocalLLM_Download_Custom_Model");
  type(field, QStringLiteral(" \t  "));
  EXPECT_FALSE(button->isEnabled());
  // The leading tab and space and the last space go. Trimming stops at the newline, which is not
  // horizontal space, so it stays along with the space before it and the one between the letters.
  EXPECT_EQ(LocalLLMConfigEditorView::trimmedHorizontally(QStringLiteral("\t a b \n ")), QStringLiteral("a b \n"));
  // An address that does not parse is ignored.
  type(field, QStringLiteral("http://[bad"));
  button->click();
  EXPECT_FALSE(store->isDownloading());
  field->setText(QString::fromStdString("  " + server.url("/tiny.gguf") + "\t"));
  button->click();
  ASSERT_TRUE(waitUntil([&] { return !store->isDownloading(); }));
  settle();
  EXPECT_EQ(field->text().toStdString(), "  " + server.url("/tiny.gguf") + "\t") << "the field keeps its text";
  // The file name comes from the trimmed address; an untrimmed one would leave the tab at the end
  // of it.
  EXPECT_EQ(choice(), "tiny.gguf");
}

TEST_F(LocalLLMConfigEditorViewTest, DeletingTheChosenFileClearsTheChoiceAndUnloads) {
  writeModel("a.gguf");
  writeModel("b.gguf");
  // The choice has to be stored before load(), which takes no file and goes by the defaults shared
  // with the store.
  store->selectModel(std::string("a.gguf"));
  manager->load();
  ASSERT_TRUE(waitUntil([&] { return *manager->loadState == LocalLLMManager::LoadState::ready; }));
  auto* page = open();
  EXPECT_TRUE(child(*page, "LocalLLM_Unload_RAM")->isVisibleTo(page));
  EXPECT_EQ(child<QLabel>(*page, "status-text")->palette().color(QPalette::WindowText), QColor(0, 122, 255));

  // Another file: only the list changes.
  child(*page, "model:b.gguf")->findChild<QPushButton*>("delete")->click();
  settle();
  EXPECT_EQ(page->findChild<QWidget*>("model:b.gguf"), nullptr);
  EXPECT_EQ(choice(), "a.gguf");
  // Deleting a file that is not the chosen one must leave the loaded model alone.
  EXPECT_EQ(*manager->loadState, LocalLLMManager::LoadState::ready);

  child(*page, "model:a.gguf")->findChild<QPushButton*>("delete")->click();
  // The delete reaches the manager through the store's unloadModel callback, and the state returns
  // to idle some time after the click, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return *manager->loadState == LocalLLMManager::LoadState::idle; }));
  settle();
  EXPECT_EQ(choice(), std::nullopt);
  EXPECT_EQ(page->selectedModel(), std::nullopt);
  EXPECT_EQ(page->statusText(), hostText("LocalLLM_No_Model_Selected"));
  EXPECT_TRUE(child(*page, "no-models")->isVisibleTo(page));
}

TEST_F(LocalLLMConfigEditorViewTest, SelectingWritesTheChoiceOnly) {
  writeModel("a.gguf");
  writeModel("b.gguf");
  auto* page = open();
  child(*page, "model:b.gguf")->findChild<QPushButton*>("select")->click();
  settle();
  EXPECT_EQ(choice(), "b.gguf");
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(*manager->loadState, LocalLLMManager::LoadState::idle) << "nothing loaded";
  // With a choice but no loaded model the status differs from the one for no choice at all. The
  // page follows a selection made on itself at once, unlike one made by a download.
  EXPECT_EQ(page->statusText(), hostText("LocalLLM_Not_Loaded"));
  EXPECT_TRUE(child(*page, "LocalLLM_Load_Now")->isVisibleTo(page));
  EXPECT_FALSE(child(*page, "model:b.gguf")->findChild<QPushButton*>("select")->isEnabled());
}

TEST_F(LocalLLMConfigEditorViewTest, ATestGenerationShowsTheAnswerAndItsTime) {
  writeModel("tiny.gguf");
  store->selectModel(std::string("tiny.gguf"));
  auto* page = open();
  auto* prompt = child<QLineEdit>(*page, "test-prompt");
  auto* run = child<QPushButton>(*page, "run-test");
  type(prompt, QString());
  EXPECT_FALSE(run->isEnabled()) << "an empty prompt";
  type(prompt, QStringLiteral("Hi"));
  ASSERT_TRUE(run->isEnabled());
  run->click();
  // The running state has to be set by the click itself, before any event is processed, so a
  // second click cannot start another generation.
  EXPECT_TRUE(page->testRunning());
  EXPECT_FALSE(run->isEnabled());
  EXPECT_EQ(run->text(), hostText("LocalLLM_Generating"));
  // Up to 1024 tokens of the tiny model, on a shared machine.
  const auto deadline = std::chrono::steady_clock::now() + 100s;
  while (page->testRunning() && std::chrono::steady_clock::now() < deadline) waitUntil([&] { return !page->testRunning(); });
  // Stops the test if the deadline has passed, before the result is read through its optional.
  ASSERT_FALSE(page->testRunning());
  settle();
  ASSERT_TRUE(page->testResult());
  // The elapsed time varies, so the hint is built with X in its place and only the text after the
  // X is compared. For a hint such as "took X s" the tail would be " s".
  const QString hint = hostText("LocalLLM_Time_Elapsed_Hint", QStringLiteral("X"));
  const QString tail = hint.section(QStringLiteral("X"), 1);
  EXPECT_TRUE(page->testResult()->endsWith(tail)) << page->testResult()->toStdString();
  // With an empty argument the failure sentence shrinks to its fixed wording, which must not open
  // a successful answer.
  EXPECT_FALSE(page->testResult()->startsWith(hostText("LocalLLM_Load_Failed_With_Info", QString())));
  EXPECT_TRUE(child(*page, "test-result")->isVisibleTo(page));
  EXPECT_EQ(*manager->loadState, LocalLLMManager::LoadState::ready) << "the test loaded the model";
}

TEST_F(LocalLLMConfigEditorViewTest, AChosenFileRemovedOutsideFailsWithTheMissingFileSentence) {
  // Writes the choice past the store, leaving it pointing at a file that was never there. The page
  // still counts it as a choice and reports it as not loaded.
  ASSERT_TRUE(defaults->set(LocalLLMModelStore::kSelectedModelKey, PropertyValue(std::string("gone.gguf"))));
  auto* page = open();
  EXPECT_EQ(page->statusText(), hostText("LocalLLM_Not_Loaded"));
  child<QPushButton>(*page, "LocalLLM_Load_Now")->click();
  // The state expected here is idle, which is also the state before the click, so a waitUntil()
  // would succeed at once. The rounds give a wrong load the time to show itself.
  for (int i = 0; i < 20; ++i) settle();
  EXPECT_EQ(*manager->loadState, LocalLLMManager::LoadState::idle);
  child<QPushButton>(*page, "run-test")->click();
  ASSERT_TRUE(waitUntil([&] { return !page->testRunning(); }));
  ASSERT_TRUE(page->testResult());
  EXPECT_TRUE(page->testResult()->startsWith(hostText("LocalLLM_Load_Failed_With_Info", QString())));
  EXPECT_TRUE(page->testResult()->contains(QStringLiteral("模型文件不存在："))) << page->testResult()->toStdString();
}

TEST_F(LocalLLMConfigEditorViewTest, TheEnginePageRowOpensThePage) {
  SettingsPageServices services;
  services.localModelEditor = {.manager = manager, .store = store, .modelMirror = server.url("")};
  auto* engine = new EngineSettingsSection(*settings, stack, services);
  stack.push(engine, QStringLiteral("Engine"));
  engine->link("Offline_AI_LocalLLM")->click();
  EXPECT_NE(dynamic_cast<LocalLLMConfigEditorView*>(stack.currentPage()), nullptr);
  // A page cannot be built without a mirror: leaving modelMirror out throws instead of falling
  // back to an address.
  EXPECT_THROW(LocalLLMConfigEditorView(*settings, {.manager = manager, .store = store}), std::invalid_argument);
}

TEST_F(LocalLLMConfigEditorViewTest, TheMirrorComesFromTheBundlesDeployment) {
  const auto bundle = dir / "Host.app";
  // The bundle does not exist yet, so this is the fallback for a missing deployment file.
  EXPECT_EQ(LocalLLMConfigEditorView::modelMirrorOfBundle(bundle), "https://huggingface.co");
  std::filesystem::create_directories(bundle / "Contents/Resources");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // next line reads it.
  std::ofstream(bundle / "Contents/Resources/Deployment.json") << R"({"modelMirror": "https://mirror.example"})";
  EXPECT_EQ(LocalLLMConfigEditorView::modelMirrorOfBundle(bundle), "https://mirror.example");
}

TEST_F(LocalLLMConfigEditorViewTest, Screenshots) {
  writeModel("Qwen3-0.6B-Q4_K_M.gguf");
  store->selectModel(std::string("Qwen3-0.6B-Q4_K_M.gguf"));
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    auto* page = open();
    expectAccessibleNames(*page);
    saveScreenshot(stack, QStringLiteral("local-model-editor-%1.png").arg(QString::fromLatin1(language)));
    stack.pop();
    settle();
  }
  // The language is set through a free function and is no part of the fixture, so it is put back
  // for the tests that follow.
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
