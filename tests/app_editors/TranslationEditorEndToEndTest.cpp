// The translation editor and the running input method: what the editor
// saves (the provider with its key in the Secret Service, the cloud path
// on, a target language) reaches an input method started before the save,
// which then translates the candidates of "nihao" through that provider
// with that key and target, without a restart.

#include <sys/stat.h>

#include <QPushButton>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app_editors/EditorTestSupport.h"
#include "ime/Subprocess.h"
#include "ime_process/ProgramProcess.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/app/editors/TranslationConfigEditorView.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/AnsiKeyboard.h"
#include "mivela/platform/InputMethodClient.h"
#include "mivela/platform/TextInputDocument.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const fs::path kProgram = fs::path(MIVELA_BUILD_BUNDLE) /
                          "Contents/Library/Input Methods/MivelaKeyboardMacOs.app/Contents/MacOS/MivelaKeyboardMacOs";

// What the input method's settings relay prints after each reload.
constexpr const char* kReloadedLine = "[SettingsBroadcastRelay] settings reloaded";

struct Received {
  std::string key;
  json body;
};

using TranslationEditorEndToEndTest = test::EditorFixture;

TEST_F(TranslationEditorEndToEndTest, TheInputMethodTranslatesThroughTheSavedProviderWithItsKeyAndTarget) {
  const fs::path runtime = dir / "run";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  auto suite = UserDefaults::open(dir / "group" / "Library/Preferences/group.com.mivela.keyboard.sqlite");
  ASSERT_TRUE(suite);

  std::mutex mutex;
  std::vector<Received> received;
  test::LoopbackServer provider;
  provider.server().Post("/language/translate/v2", [&](const httplib::Request& request, httplib::Response& response) {
    const json body = json::parse(request.body, nullptr, false);
    {
      std::lock_guard lock(mutex);
      received.push_back({request.get_param_value("key"), body});
    }
    json translations = json::array();
    for (const auto& text : body.value("q", json::array()))
      translations.push_back({{"translatedText", "[" + text.get<std::string>() + "]"}});
    response.set_content(json{{"data", {{"translations", translations}}}}.dump(), "application/json");
  });
  provider.start();

  // This test process as the host: its window's settings model over the
  // input method's suite, announcing to the input method's runtime folder;
  // the key goes to the Secret Service under the programs' own names.
  DistributedNotificationCenter toInputMethod(runtime / "mivela-notify");
  DarwinNotificationHelper hostDarwin(toInputMethod, center);
  KeyboardSettingsStore settings(
      InputMode::chinesePreview,
      {.defaults = suite, .center = &center, .darwin = &hostDarwin, .mainQueue = &mainQueue});
  Keychain programsKeychain;
  TranslationConfigStorage storage(suite, programsKeychain);
  CustomTranslationManager translator({.http = &http, .mainQueue = &mainQueue, .postEngineFailed = [](std::string) {}});

  test::Subprocess inputMethod({kProgram.string()}, test::programEnvironment(dir.path(), runtime));
  ASSERT_TRUE(inputMethod.readUntil("MivelaKeyboard: serving MivelaIM_1_Connection").has_value());
  TextInputDocument document;
  auto client = test::connectActivated(runtime / "MivelaIM_1_Connection", "org.example.test", document);
  ASSERT_TRUE(client);

  // The user's edits, then Save.
  auto* page = new TranslationConfigEditorView(
      settings, {.storage = &storage, .translator = &translator, .center = &center}, [this] { stack.pop(); });
  stack.push(page, QStringLiteral("Translation provider"));
  stack.show();
  page->consentView()->agreeButton()->click();
  child<QAbstractButton>(*page, "Enable_Custom_Translation_API")->click();
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("Google"));
  type(child<QLineEdit>(*page, "Endpoint_Label"), QString::fromStdString(provider.url("/language/translate/v2")));
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("e2e-key-5b7c"));
  choose(child<QComboBox>(*page, "Target_Language"), QStringLiteral("日本語"));
  posted.clear();
  page->saveButton()->click();
  settle();
  ASSERT_EQ(stack.depth(), 1) << page->saveFailure()->text().toStdString();

  // The input method has taken the announcement of the save.
  bool reloaded = false;
  while (!reloaded) {
    const auto line = inputMethod.readLine();
    ASSERT_TRUE(line) << "the input method must reload its settings";
    reloaded = *line == kReloadedLine;
  }

  for (const char c : std::string("nihao")) ASSERT_TRUE(client->handleEvent(AnsiKeyboard::keyDownFor(c).value()));
  const auto translated = [&] {
    std::lock_guard lock(mutex);
    for (const auto& request : received) {
      const auto texts = request.body.value("q", json::array());
      if (std::find(texts.begin(), texts.end(), json("你好")) != texts.end()) return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!translated() && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(client->pump(std::chrono::milliseconds(20)));
    while (inputMethod.readLine(std::chrono::milliseconds(1))) {
    }
  }
  ASSERT_TRUE(translated()) << "no request for the candidates of nihao reached the provider";
  std::lock_guard lock(mutex);
  for (const auto& request : received) {
    EXPECT_EQ(request.key, "e2e-key-5b7c");
    EXPECT_EQ(request.body.value("target", ""), "ja");
    EXPECT_EQ(request.body.value("source", ""), "zh-Hans");
  }
}

}  // namespace
}  // namespace mivela
