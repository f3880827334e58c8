// The translation provider editor against a provider speaking the Google
// Cloud Translation v2 format on 127.0.0.1: consent, provider changes and
// the endpoint, the Gemini model and Baidu's APP ID, the connection test
// and Save, with the key in the real Secret Service.

#include <QPointer>
#include <QPushButton>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app_editors/EditorTestSupport.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/TranslationConfigEditorView.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/TranslationConfigStorage.h"

namespace mivela {
namespace {

using json = nlohmann::json;
using Storage = TranslationConfigStorage;

// The fixture puts a loopback server in the place of Google's v2 endpoint. The constructor
// installs a handler that records each request and then answers according to its key, and the
// helpers open the editor page on the fixture's own storage and translator. A test can therefore
// compare three things after a click: what the form holds, what was stored and what went over the
// wire.
struct TranslationConfigEditorViewTest : test::EditorFixture {
  TranslationConfigEditorViewTest() {
    // The server calls this handler on its own threads while the test reads the requests from the
    // main one, so the list is only touched under the mutex. The inner block releases the lock
    // before the reply is built.
    server.server().Post(
        "/language/translate/v2", [this](const httplib::Request& request, httplib::Response& response) {
          {
            std::lock_guard lock(mutex);
            requests.push_back(request);
          }
          // The request is recorded before this check, so lastRequestBody() also sees requests
          // that were refused. The 401 is what the translator reports as "api_auth".
          if (request.get_param_value("key") != "good-key") {
            response.status = 401;
            response.set_content(R"({"error":{"code":401,"message":"API key not valid"}})", "application/json");
            return;
          }
          // Only the first text is answered: a body with q ["Hello"] gets
          // data.translations[0].translatedText "你好". With echo set the reply is "Hello" again,
          // which the editor words as an invalid API although it still counts as a success.
          const json body = json::parse(request.body);
          const std::string translated = echo ? body["q"][0].get<std::string>() : std::string("你好");
          response.set_content(json{{"data", {{"translations", {{{"translatedText", translated}}}}}}}.dump(),
                               "application/json");
        });
    server.start();
  }

  // The editor as the engine page opens it.
  TranslationConfigEditorView* open() {
    // The callback is how the page closes itself after a save. A popped page is destroyed, so the
    // returned pointer must not be used after a successful Save.
    auto* page = new TranslationConfigEditorView(*settings, services(), [this] { stack.pop(); });
    stack.push(page, QStringLiteral("Translation provider"));
    stack.show();
    return page;
  }
  // The page works on the fixture's own objects, so a test can read back through the same storage
  // what the page saved and can count what it announced.
  TranslationEditorServices services() { return {.storage = &storage, .translator = &translator, .center = &center}; }
  // The agreement has to be stored before the page opens, as the page would otherwise start with
  // the consent view. It stays stored, so later pages of the same test skip consent too.
  TranslationConfigEditorView* openAgreed() {
    storage.setAgreedToPrivacy(true);
    return open();
  }
  // ASSERT_TRUE needs a void function and leaves only this helper: after a failed save the test is
  // marked failed but runs on.
  void storeConfig(TranslationCustomConfig config) { ASSERT_TRUE(storage.save(config)); }
  // The URL comes from the running server, so this works only after start(). The default key is
  // the one the handler accepts; any other gives a failing provider.
  TranslationCustomConfig loopbackGoogle(std::string key = "good-key") {
    return {.provider = TranslationProvider::google,
            .endpoint = server.url("/language/translate/v2"),
            .apiKey = std::move(key),
            .isCustomAPIEnabled = true};
  }
  QPushButton* testButton(TranslationConfigEditorView* page) { return page->testRow()->button(); }
  // Presses the test and waits for its result line.
  QString runTest(TranslationConfigEditorView* page) {
    // The button must already be disabled when click() returns, before any event is processed. The
    // reply needs the event loop, which is why the result is read only after the wait.
    testButton(page)->click();
    EXPECT_FALSE(testButton(page)->isEnabled()) << "disabled while testing";
    EXPECT_TRUE(waitUntil([&] { return !page->testRow()->isTesting(); }));
    return page->testRow()->result()->text();
  }
  // With nothing recorded this gives a null value, so a comparison such as ["target"] == "de"
  // fails as an expectation instead of reading from an empty vector.
  json lastRequestBody() {
    std::lock_guard lock(mutex);
    return requests.empty() ? json() : json::parse(requests.back().body);
  }

  Storage storage{defaults, credentials};
  // Declared before the translator, whose callback appends to it, so the list is destroyed after
  // the translator.
  std::vector<std::string> failures;
  CustomTranslationManager translator{{.http = &http,
                                       .mainQueue = &mainQueue,
                                       .postEngineFailed = [this](std::string reason) { failures.push_back(reason); }}};
  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
  test::LoopbackServer server;
  std::mutex mutex;
  std::vector<httplib::Request> requests;
  bool echo = false;
};

TEST_F(TranslationConfigEditorViewTest, ConsentDisagreeStoresNothingAndAgreeIsRemembered) {
  // The flow gets a function rather than a page, so it decides itself when a page is opened.
  expectConsentFlow([this] { return open(); }, Storage::kPrivacyAgreedKey);
}

TEST_F(TranslationConfigEditorViewTest, AProviderChangeWritesItsEndpointButOpeningNeverDoes) {
  storeConfig({.provider = TranslationProvider::google, .endpoint = "https://proxy.example/v2"});
  TranslationConfigEditorView* page = openAgreed();
  auto* endpoint = child<QLineEdit>(*page, "Endpoint_Label");
  auto* provider = child<QComboBox>(*page, "AI_Provider");
  EXPECT_EQ(provider->currentText(), "Google");
  // The stored proxy differs from Google's default endpoint, so this would fail if filling the
  // provider box on opening counted as a change by the user.
  EXPECT_EQ(endpoint->text(), "https://proxy.example/v2") << "opening keeps a stored endpoint";

  choose(provider, QStringLiteral("Custom"));
  type(endpoint, QStringLiteral("http://typed.example/translate"));
  EXPECT_EQ(page->config().endpoint, "http://typed.example/translate");
  choose(provider, QStringLiteral("Google"));
  EXPECT_EQ(endpoint->text(), "https://translation.googleapis.com/language/translate/v2");
  choose(provider, QStringLiteral("Custom"));
  EXPECT_EQ(endpoint->text(), "https://translation.googleapis.com/language/translate/v2") << "custom keeps it";
  choose(provider, QStringLiteral("Baidu"));
  EXPECT_TRUE(page->config().endpoint.ends_with("/api/trans/vip/translate"));
  choose(provider, QStringLiteral("Google Gemini"));
  EXPECT_TRUE(page->config().endpoint.ends_with("/v1beta/openai/chat/completions"));
}

TEST_F(TranslationConfigEditorViewTest, TheGeminiFallbackShowsWithoutBeingStored) {
  // This name is not among the offered models, so the box has to show something other than what is
  // stored. The config must keep the stored name, or a mere look at the page followed by Save
  // would change it.
  storeConfig({.provider = TranslationProvider::gemini, .modelName = "gemini-0-retired"});
  TranslationConfigEditorView* page = openAgreed();
  auto* model = child<QComboBox>(*page, "Model_Name_Label");
  EXPECT_TRUE(model->isVisibleTo(page));
  // The count and the fallback name below are tied to the offered list and need changing along
  // with it.
  EXPECT_EQ(model->count(), 12);
  EXPECT_EQ(model->currentText(), "gemini-3.5-flash");
  EXPECT_EQ(page->config().modelName, "gemini-0-retired") << "kept until the user picks";
  choose(model, QStringLiteral("gemini-2.5-pro"));
  EXPECT_EQ(page->config().modelName, "gemini-2.5-pro");

  // Now no model is stored at all. Save must not write the fallback the box displays: the field
  // has to be missing from the JSON, not null or "gemini-3.5-flash".
  storeConfig({.provider = TranslationProvider::gemini});
  page = openAgreed();
  EXPECT_EQ(child<QComboBox>(*page, "Model_Name_Label")->currentText(), "gemini-3.5-flash");
  page->saveButton()->click();
  EXPECT_EQ(storage.load().modelName, std::nullopt);
  EXPECT_EQ(json::parse(storedText(Storage::kConfigKey)).contains("modelName"), false);
}

TEST_F(TranslationConfigEditorViewTest, TheTestNeedsAKeyAndForBaiduAnAppIdButNoEndpoint) {
  // Key and APP ID are set and the endpoint is empty, so the enabled button shows that only the
  // first two count for Baidu.
  storeConfig({.provider = TranslationProvider::baidu, .endpoint = "", .apiKey = "k", .appId = "2015063000000001"});
  TranslationConfigEditorView* page = openAgreed();
  auto* appId = child<QLineEdit>(*page, "APP ID");
  EXPECT_TRUE(appId->isVisibleTo(page));
  EXPECT_EQ(appId->text(), "2015063000000001");
  EXPECT_TRUE(testButton(page)->isEnabled()) << "an empty endpoint plays no part";
  type(appId, QString());
  EXPECT_EQ(page->config().appId, std::nullopt) << "emptied: absent";
  EXPECT_FALSE(testButton(page)->isEnabled());
  // The missing APP ID blocks the test but not Save, and the field is then absent from the stored
  // config as well.
  page->saveButton()->click();
  EXPECT_EQ(storage.load().appId, std::nullopt);

  page = openAgreed();
  // Google needs no APP ID, so the field goes away and the missing value no longer holds the test
  // back. The key "k" is still there from the stored config, until the next step empties it.
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("Google"));
  EXPECT_FALSE(child<QLineEdit>(*page, "APP ID")->isVisibleTo(page));
  EXPECT_TRUE(testButton(page)->isEnabled());
  type(child<QLineEdit>(*page, "API_Key_Label"), QString());
  EXPECT_FALSE(testButton(page)->isEnabled()) << "no key, no test";
  EXPECT_EQ(child<QLineEdit>(*page, "API_Key_Label")->echoMode(), QLineEdit::Password);
}

TEST_F(TranslationConfigEditorViewTest, TestResultsComeFromTheProviderAndAreColouredByOutcome) {
  storeConfig(loopbackGoogle());
  TranslationConfigEditorView* page = openAgreed();
  EXPECT_EQ(runTest(page), "Connection successful: 你好");
  EXPECT_TRUE(page->testRow()->result()->isSuccess());
  // No target has been chosen here, so the stored value is still auto, and the request has to name
  // a real language. The sample text is the English "Hello", hence the source "en".
  EXPECT_EQ(lastRequestBody()["target"], "zh-CN") << "asked for when the target is auto";
  EXPECT_EQ(lastRequestBody()["q"], json::array({"Hello"}));
  EXPECT_EQ(lastRequestBody()["source"], "en");

  echo = true;
  EXPECT_EQ(runTest(page), "Connection successful (Invalid API)");
  EXPECT_TRUE(page->testRow()->result()->isSuccess());

  // The page is not saved between these steps, so both the refused key and the target "de" can
  // only have come from the form.
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("bad-key"));
  choose(child<QComboBox>(*page, "Target_Language"), QStringLiteral("Deutsch"));
  EXPECT_EQ(runTest(page), "Connection failed");
  EXPECT_FALSE(page->testRow()->result()->isSuccess());
  EXPECT_EQ(lastRequestBody()["target"], "de") << "the unsaved target";
  // One entry after three runs: the plain success and the echoed one reported no failure, only the
  // 401 did.
  EXPECT_EQ(failures, std::vector<std::string>{"api_auth"});

  // Chinese success texts are blue too: the outcome decides, not the words.
  test::setInterfaceLanguage("zh-Hans");
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("good-key"));
  echo = false;
  EXPECT_EQ(runTest(page), "连接成功: 你好");
  EXPECT_TRUE(page->testRow()->result()->isSuccess());
  // This is the success colour. It is checked under Chinese texts because a colour chosen by
  // looking for English words in the result would come out wrong here.
  EXPECT_EQ(page->testRow()->result()->palette().color(QPalette::WindowText), QColor(0, 122, 255));
  test::setInterfaceLanguage("en");
}

TEST_F(TranslationConfigEditorViewTest, SaveKeepsTheKeyInTheSecretServiceAndAnnouncesTheTargetOnce) {
  TranslationConfigEditorView* page = openAgreed();
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("Google"));
  type(child<QLineEdit>(*page, "Endpoint_Label"), QString::fromStdString(server.url("/language/translate/v2")));
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("key-7f3e9a1c"));
  child<QAbstractButton>(*page, "Enable_Custom_Translation_API")->click();
  choose(child<QComboBox>(*page, "Source_Language"), QStringLiteral("English"));
  auto* target = child<QComboBox>(*page, "Target_Language");
  // The box has no entry for auto, so index -1 leaves it blank until the user picks a language.
  EXPECT_EQ(target->currentIndex(), -1) << "a stored auto shows no target";
  EXPECT_EQ(target->findText(QStringLiteral("Auto")), -1);
  choose(target, QStringLiteral("日本語"));
  // The switch was clicked above, yet the mode is unchanged: edits stay in the form until Save.
  EXPECT_EQ(settings->translationMode.get(), TranslationMode::system);
  // Clearing here makes the counts below cover the save alone. The QPointer turns null when the
  // page is destroyed, and settle() lets that happen before it is checked.
  posted.clear();
  QPointer<QWidget> alive(page);
  page->saveButton()->click();
  settle();

  EXPECT_EQ(stack.depth(), 1) << "the page pops";
  EXPECT_TRUE(alive.isNull());
  const std::string stored = storedText(Storage::kConfigKey);
  // The stored JSON must not contain the key anywhere; the next line finds it in the Secret
  // Service instead.
  EXPECT_EQ(stored.find("key-7f3e9a1c"), std::string::npos) << stored;
  EXPECT_EQ(secretIn(Storage::kCredentialService, Storage::kCredentialAccount), "key-7f3e9a1c");
  const TranslationCustomConfig saved = storage.load();
  EXPECT_EQ(saved.provider, TranslationProvider::google);
  EXPECT_EQ(saved.sourceLanguage, "en");
  EXPECT_TRUE(saved.isCustomAPIEnabled);
  // The target is kept under a keyboard settings key, not in the provider config, and as a code:
  // "日本語" is stored as "ja".
  EXPECT_EQ(defaults->stringForKey(KeyboardSettingsKeys::translationTargetLanguage), "ja");
  // The save changes both the target and the translation mode, but listeners must hear of it once
  // per notification name.
  EXPECT_EQ(count(KeyboardSettingsStore::kSettingsDidChange), 1);
  EXPECT_EQ(count(TranslationConfigEditorView::kSettingsDidChange), 1);
  EXPECT_EQ(settings->translationMode.get(), TranslationMode::custom) << "the engine row follows the saved switch";

  // The form reads the stored state each time it shows.
  page = openAgreed();
  EXPECT_EQ(child<QLineEdit>(*page, "API_Key_Label")->text(), "key-7f3e9a1c");
  EXPECT_EQ(child<QComboBox>(*page, "Target_Language")->currentText(), "日本語");
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("unsaved"));
  // Showing the page again reloads it from storage, so the typed "unsaved" is dropped and the
  // saved key is back.
  page->hide();
  page->show();
  EXPECT_EQ(page->config().apiKey, "key-7f3e9a1c");
}

TEST_F(TranslationConfigEditorViewTest, WithoutASecretServiceSaveShowsTheFailureAndStaysOpen) {
  TranslationConfigEditorView* page = openAgreed();
  type(child<QLineEdit>(*page, "API_Key_Label"), QStringLiteral("key-0d1e2f"));
  choose(child<QComboBox>(*page, "Target_Language"), QStringLiteral("Français"));
  expectSaveFailureKeepsThePageOpen(page, TranslationConfigEditorView::kSettingsDidChange, Storage::kConfigKey,
                                    "key-0d1e2f");
  // A save that fails on the key must not have written the target either, or the settings would be
  // half changed.
  EXPECT_NE(defaults->stringForKey(KeyboardSettingsKeys::translationTargetLanguage), "fr");
  // Nothing is typed again before this second click, so the page must have kept the edits through
  // the failure.
  page->saveButton()->click();
  settle();
  EXPECT_EQ(stack.depth(), 1) << "saved once the Secret Service answers";
}

TEST_F(TranslationConfigEditorViewTest, Screenshots) {
  storeConfig({.provider = TranslationProvider::baidu,
               .endpoint = server.url("/api/trans/vip/translate"),  // not served: the test fails
               .apiKey = "secret",
               .appId = "2015063000000001"});
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    // The first round's agreement is stored, so without this the second language would open
    // straight on the form and have no consent view to capture.
    defaults->removeObject(Storage::kPrivacyAgreedKey);
    TranslationConfigEditorView* consent = open();
    saveScreenshot(stack, QStringLiteral("translation-consent-%1.png").arg(QString::fromLatin1(language)));
    // Agreeing turns the same page into the form, which is why the variable named consent is used
    // as the editor from here on.
    consent->consentView()->agreeButton()->click();
    // The expected text is looked up because the language differs between rounds.
    EXPECT_EQ(runTest(consent), hostText("Connection_Failed"));
    expectAccessibleNames(*consent);
    saveScreenshot(stack, QStringLiteral("translation-editor-%1.png").arg(QString::fromLatin1(language)));
    stack.pop();
    settle();
  }
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
