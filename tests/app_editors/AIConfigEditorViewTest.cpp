// The AI provider page against a chat server on 127.0.0.1 speaking the
// OpenAI format, over the Secret Service of the test launcher: consent, the
// provider switch filing keys and models, the test with the values on
// screen, saving, the role templates and the JSON editor.

#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "app_editors/EditorTestSupport.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/AIConfigEditorView.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Workspace.h"

namespace mivela {
namespace {

using json = nlohmann::json;

struct AIConfigEditorViewTest : test::EditorFixture {
  AIConfigEditorViewTest() {
    // The handler reads status and reply at each request, so a test chooses the next answer by
    // setting them before it clicks.
    server.server().Post("/v1/chat/completions", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // At 200 the reply is wrapped as the message content of the first choice. With another
      // status it is sent as the raw body, as the 401 case needs for its error text.
      res.set_content(status == 200 ? json{{"choices", json::array({{{"message", {{"content", reply}}}}})}}.dump()
                                    : reply,
                      "application/json");
    });
    server.start();
  }
  ~AIConfigEditorViewTest() override {
    while (stack.depth() > 1) stack.pop();
    // Lets pending work of the popped pages finish while storage, chat and the other members they
    // point to still exist; those are destroyed only after this body.
    settle();
  }

  // The page's finish callback pops it, so in these tests a stack depth of 2 means the page is
  // open and 1 means that it has closed. With no consent stored, the page starts with the consent
  // view.
  AIConfigEditorView* open() {
    auto* page = new AIConfigEditorView(*settings, stack,
                                        {.storage = &storage, .chat = &chat, .workspace = &workspace},
                                        [this] { stack.pop(); });
    stack.push(page, QStringLiteral("AI"));
    stack.show();
    settle();
    return page;
  }
  AIConfigEditorView* openAgreed() {
    // Stored before the page is built, so it opens on the form.
    defaults->set(AIConfigEditorView::kPrivacyAgreedKey, PropertyValue(true));
    return open();
  }
  // Three outputs match the three entries s1 to s3 of the default reply. The address comes from
  // the running server, so call this only after the fixture's constructor.
  AICustomConfig loopback(std::string prompt = "Rewrite.") {
    return {.endpoint = server.url("/v1/chat/completions"),
            .apiKey = "ai-key-7",
            .model = "tiny",
            .systemPrompt = std::move(prompt),
            .outputCount = 3};
  }
  // The random id keeps templates with equal configurations apart, which the twin template relies
  // on.
  RoleTemplate role(std::string name, AICustomConfig config) {
    return {.id = UUID::random(), .name = std::move(name), .config = std::move(config)};
  }
  static QLineEdit* field(const QWidget& page, const char* name) { return child<QLineEdit>(page, name); }
  // The check is a label that exists only in the row in use, so its presence is tested and not its
  // visibility. A template with no row also gives false.
  bool checked(const AIConfigEditorView& page, const RoleTemplate& role) {
    settle();  // rows rebuilt meanwhile are gone
    auto* row = page.findChild<QWidget*>(QStringLiteral("template:") + QString::fromStdString(role.id.uuidString()));
    return row && row->findChild<QLabel*>("current-check");
  }
  // Searches all top-level windows because the save dialog is a window of its own. The first match
  // wins, so the name must be unique among the open windows. A failed ASSERT here leaves only this
  // helper; the calling test goes on.
  void click(const char* button) {
    QPushButton* found = nullptr;
    for (auto* candidate : QApplication::topLevelWidgets()) {
      if (!found) found = candidate->findChild<QPushButton*>(QString::fromLatin1(button));
    }
    ASSERT_NE(found, nullptr) << button;
    found->click();
    settle();
  }

  test::LoopbackServer server;
  int status = 200;
  std::string reply = R"({"s1":"a","s2":"b","s3":"c"})";
  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
  // The order of the next members matters: the bundle needs the directory, and the storage keeps a
  // pointer to the bundle.
  test::TempDir bundleDir;
  Bundle bundle{bundleDir / "Host.app"};
  // Localisation returns the key itself, so texts the storage localises do not depend on the
  // interface language.
  AIConfigStorage storage{defaults, credentials,
                          AIConfigStorageOptions{.localize = [](std::string_view key) { return std::string(key); },
                                                 .mainBundle = &bundle}};
  // The prompt is read from storage at each call, so a newly saved one is used at once. Storage is
  // declared above and therefore outlives this object.
  CustomAPIManager chat{{.http = &http,
                         .mainQueue = &mainQueue,
                         .sharedDefaults = defaults,
                         .voicePrompt = [this] { return storage.voicePrompt(); }}};
  // The command "true" exits successfully without doing anything, so a link clicked in a test
  // starts no browser.
  Workspace workspace{Workspace::Programs{.opener = "true"}};
};

TEST_F(AIConfigEditorViewTest, ConsentIsAskedUntilAgreed) {
  // Uses open() and not openAgreed(), since the consent key must be unset when the flow begins.
  expectConsentFlow([this] { return open(); }, AIConfigEditorView::kPrivacyAgreedKey);
}

TEST_F(AIConfigEditorViewTest, TheProviderSwitchFilesTheOutgoingKeyAndModel) {
  auto* page = openAgreed();
  auto* key = field(*page, "API_Key_Label");
  auto* test = page->testRow()->button();
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("OpenAI"));
  // The test button follows the key field as it is typed: empty disables it, and a single
  // character is enough to enable it.
  type(key, QString());
  EXPECT_FALSE(test->isEnabled()) << "no key";
  type(key, QStringLiteral("k"));
  EXPECT_TRUE(test->isEnabled());
  type(key, QStringLiteral("sk-openai"));
  // Typed to show the difference between the fields: after a round trip through another provider
  // the key comes back, but this address gives way to the provider's default.
  type(field(*page, "Endpoint_Label"), QStringLiteral("https://typed.example/v1"));
  // isVisibleTo asks whether the widget would show if the page did, so the answer does not depend
  // on the window's own state.
  EXPECT_TRUE(child(*page, "Get_API_Key_For")->isVisibleTo(page));
  // Choosing another provider files the outgoing key under the old provider's name, with no save
  // in between.
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("DeepSeek"));
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "OpenAI"), "sk-openai") << "filed at once";
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("OpenAI"));
  EXPECT_EQ(key->text(), QStringLiteral("sk-openai"));
  EXPECT_EQ(page->config().endpoint, std::string(*defaultEndpoint(AIProvider::openai))) << "not filed";

  // Custom with nothing stored empties the three fields; its endpoint is filed.
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("Custom"));
  EXPECT_TRUE(field(*page, "Endpoint_Label")->text().isEmpty());
  EXPECT_TRUE(key->text().isEmpty());
  EXPECT_TRUE(field(*page, "Model_Label")->text().isEmpty());
  EXPECT_FALSE(child(*page, "Get_API_Key_For")->isVisibleTo(page));
  type(field(*page, "Endpoint_Label"), QStringLiteral("http://127.0.0.1:9/chat"));
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("DeepSeek"));
  choose(child<QComboBox>(*page, "AI_Provider"), QStringLiteral("Custom"));
  // Unlike the address typed for OpenAI, the one typed for Custom survives the round trip.
  EXPECT_EQ(field(*page, "Endpoint_Label")->text(), QStringLiteral("http://127.0.0.1:9/chat"));
}

TEST_F(AIConfigEditorViewTest, TheStoredEndpointChoosesTheProvider) {
  // An empty address selects Custom and "appleai" selects Apple; the page has only the stored
  // address to go by.
  const std::pair<std::string, AIProvider> cases[] = {{"", AIProvider::custom}, {"appleai", AIProvider::apple}};
  for (const auto& [endpoint, provider] : cases) {
    ASSERT_TRUE(storage.saveConfig({.endpoint = endpoint, .model = "m"}, provider));
    // Makes sure that the storage returns the address unchanged, so a wrong provider below is the
    // page's doing.
    ASSERT_EQ(storage.loadConfig().endpoint, endpoint);
    auto* page = openAgreed();
    EXPECT_EQ(page->selectedProvider(), provider) << endpoint;
    EXPECT_EQ(child(*page, "provider-unavailable")->isVisibleTo(page), provider == AIProvider::apple);
    EXPECT_FALSE(child(*page, "Get_API_Key_For")->isVisibleTo(page));
    // Back to the base page, so that the next case opens on a stack of the same depth.
    stack.pop();
    settle();
  }
}

TEST_F(AIConfigEditorViewTest, TheTestUsesTheValuesOnScreenAndStoresNothing) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  // The raw stored text, compared after each run; a test that saved the form would alter it.
  const std::string stored = storedText(AIConfigStorage::kConfigKey);
  struct Case {
    int status;
    std::string reply;
    bool success;
    std::vector<std::string> inText;
  };
  // The last case shows that status 200 is not enough: the content must also be usable, and "not
  // an object" is reported as a failure.
  const Case cases[] = {
      {200, R"({"s1":"a","s2":"b","s3":"c"})", true, {}},
      {401, R"({"error":"bad key"})", false, {"401", "bad key"}},
      {200, "not an object", false, {}},
  };
  auto* page = openAgreed();
  // Makes the form differ from the stored configuration; otherwise a save by the test button would
  // write the same text and go unnoticed.
  type(field(*page, "Model_Label"), QStringLiteral("typed-model"));
  for (const Case& c : cases) {
    status = c.status;
    reply = c.reply;
    page->testRow()->button()->click();
    // The request runs asynchronously. The wait also keeps the next case from changing status and
    // reply while this one is being answered.
    ASSERT_TRUE(waitUntil([&] { return !page->testRow()->isTesting(); }));
    const QString text = page->testRow()->result()->text();
    EXPECT_EQ(page->testRow()->result()->isSuccess(), c.success) << text.toStdString();
    // The text opens with the success or failure title and the details follow, such as "401" and
    // "bad key" in the second case.
    EXPECT_EQ(text.startsWith(hostText(c.success ? "Connection_Success" : "Connection_Failed")), true)
        << text.toStdString();
    for (const auto& part : c.inText) EXPECT_TRUE(text.contains(QString::fromStdString(part))) << text.toStdString();
    EXPECT_EQ(storedText(AIConfigStorage::kConfigKey), stored);
  }
}

TEST_F(AIConfigEditorViewTest, SaveWritesTheKeyOnlyToTheSecretService) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  auto* page = openAgreed();
  // Unchanged: saved without the dialog (and the page closes).
  page->saveAll();
  settle();
  // Depth 1 shows that the save ran the page's finish callback.
  EXPECT_EQ(stack.depth(), 1);
  // openAgreed() has already stored the consent, so plain open() shows the form from here on.
  page = open();
  type(field(*page, "API_Key_Label"), QStringLiteral("sk-new-key"));
  // Changes the prompt on screen only; it is stored with the save below.
  child<QPushButton>(*page, "Restore_Default")->click();
  EXPECT_EQ(page->voicePrompt().toStdString(), AIConfigStorage::defaultVoicePrompt());
  page->saveAll();
  settle();
  ASSERT_NE(page->saveDialog(), nullptr) << "the key differs from the stored one";
  click("Save_Active_Only");
  EXPECT_EQ(stack.depth(), 1);
  // The configuration text in the defaults must not contain the key. It goes to the credential
  // service under "Custom", the provider of the loopback address.
  EXPECT_EQ(storedText(AIConfigStorage::kConfigKey).find("sk-new-key"), std::string::npos);
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "Custom"), "sk-new-key");
  EXPECT_EQ(defaults->stringForKey(AIConfigStorage::kVoicePromptKey), AIConfigStorage::defaultVoicePrompt());

  // Only the voice prompt changed: no dialog; leaving without Save keeps it.
  page = open();
  page->findChild<QPlainTextEdit*>("voice-prompt")->setPlainText(QStringLiteral("Tidy up."));
  page->saveAll();
  settle();
  EXPECT_EQ(stack.depth(), 1);
  EXPECT_EQ(defaults->stringForKey(AIConfigStorage::kVoicePromptKey), "Tidy up.");
  page = open();
  child<QPushButton>(*page, "Restore_Default")->click();
  // Leaves the page without saving, so the restored default is dropped and "Tidy up." stays
  // stored.
  stack.pop();
  settle();
  EXPECT_EQ(defaults->stringForKey(AIConfigStorage::kVoicePromptKey), "Tidy up.");
}

TEST_F(AIConfigEditorViewTest, ARecordedShortcutIsInForceWithoutSave) {
  auto* page = openAgreed();
  auto* recorder = child<QPushButton>(*page, "AI_Polish_Shortcut_Label");
  const KeyShortcut before = settings->aiPolishShortcut.get();
  // The click starts the recording, and the next key press with its modifiers becomes the
  // shortcut.
  recorder->click();
  QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  settle();
  // Popped without saveAll(), so the shortcut must have been applied when it was recorded.
  stack.pop();
  settle();
  EXPECT_NE(settings->aiPolishShortcut.get(), before);
  // A second settings object reads the stored value afresh, so this shows more than a change in
  // memory.
  EXPECT_NE(makeSettings()->aiPolishShortcut.get(), before) << "stored";
}

TEST_F(AIConfigEditorViewTest, AKeyThatCannotBeStoredKeepsThePageOpen) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  auto* page = openAgreed();
  // The key is the only change, so the save depends on the credential store accepting it.
  type(field(*page, "API_Key_Label"), QStringLiteral("sk-unsaved"));
  expectSaveFailureKeepsThePageOpen(page, "aiSettingsDidChange", AIConfigStorage::kConfigKey, "sk-unsaved");
}

TEST_F(AIConfigEditorViewTest, AsTheTabsOwnPageSaveStaysAndDisagreeKeepsTheConsent) {
  // The finish callback is empty, so nothing pops the page after a save or a refusal. Consent is
  // not stored either, so the page starts on the consent view.
  auto* page = new AIConfigEditorView(*settings, stack, {.storage = &storage, .chat = &chat, .workspace = &workspace},
                                      [] {});
  stack.push(page, QStringLiteral("AI"));
  stack.show();
  settle();
  page->consentView()->disagreeButton()->click();
  settle();
  // Refusing leaves the page where it was, still asking, and agreeing afterwards brings up the
  // form.
  EXPECT_FALSE(page->showsForm());
  EXPECT_EQ(stack.currentPage(), page);
  page->consentView()->agreeButton()->click();
  type(field(*page, "Model_Label"), QStringLiteral("m-tab"));
  page->saveAll();
  settle();
  // The dialog is answered only if it appears, so the test does not depend on whether this save
  // asks.
  if (page->saveDialog()) click("Save_Active_Only");
  EXPECT_EQ(stack.currentPage(), page);
  EXPECT_EQ(storage.loadConfig().model, "m-tab");
  EXPECT_EQ(field(*page, "Model_Label")->text(), QStringLiteral("m-tab"));
}

TEST_F(AIConfigEditorViewTest, TemplatesFollowTheConfigurationOnScreen) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  const RoleTemplate first = role("First", loopback());
  // Same configuration as First under another id. Templates are matched by their configuration, in
  // list order, so only First gets the check.
  const RoleTemplate twin = role("Twin", loopback());
  AICustomConfig other = loopback("Translate.");
  other.endpoint = std::string(*defaultEndpoint(AIProvider::deepseek));
  other.apiKey = "";
  other.model = std::string(defaultModel(AIProvider::deepseek));
  const RoleTemplate translator = role("Translator", other);
  ASSERT_TRUE(storage.saveTemplates({first, twin, translator}));
  auto* page = openAgreed();
  EXPECT_TRUE(checked(*page, first));
  EXPECT_FALSE(checked(*page, twin)) << "only the first equal one";
  ASSERT_TRUE(page->loadedTemplate());
  EXPECT_EQ(page->loadedTemplate()->id, first.id);

  // One typed character removes the check; Save_All asks to modify "First".
  auto* model = field(*page, "Model_Label");
  // The check goes, but the page still remembers First as the loaded template, so the dialog can
  // offer to update it by name.
  type(model, QStringLiteral("tinyx"));
  EXPECT_FALSE(checked(*page, first));
  page->saveAll();
  settle();
  ASSERT_NE(page->saveDialog(), nullptr);
  EXPECT_EQ(page->saveDialog()->windowTitle(), hostText("Modify_Template_Confirm_Title"));
  EXPECT_TRUE(page->saveDialog()->informativeText().contains(QStringLiteral("First")));
  std::vector<QString> order;
  for (auto* button : page->saveDialog()->buttons()) order.push_back(button->objectName());
  // The order counts here, not only the set of buttons.
  EXPECT_EQ(order, (std::vector<QString>{"Update_Current_Template", "Save_As_New_Template", "Save_Active_Only",
                                         "Cancel"}));
  click("Cancel");
  // Typed back: checked again, and saved without the dialog.
  type(model, QStringLiteral("tiny"));
  EXPECT_TRUE(checked(*page, first));
  EXPECT_FALSE(page->hasUnsavedChanges());

  // Another provider's template switches the menu and files nothing.
  const std::string filedKey = secretIn(AIConfigStorage::kCredentialService, "Custom");
  page->applyTemplate(translator);
  settle();
  EXPECT_EQ(page->selectedProvider(), AIProvider::deepseek);
  EXPECT_EQ(child<QComboBox>(*page, "AI_Provider")->currentText(), QStringLiteral("DeepSeek"));
  EXPECT_EQ(secretIn(AIConfigStorage::kCredentialService, "Custom"), filedKey);
  EXPECT_TRUE(checked(*page, translator));

  // Deleting the checked template removes the check; the list loses it.
  page->deleteTemplate(translator);
  settle();
  EXPECT_EQ(page->currentTemplateId(), std::nullopt);
  // Three templates were stored and one is gone.
  EXPECT_EQ(page->templates().size(), 2u);

  // An empty name adds nothing; a name appends and saves.
  page->saveAsNewTemplate(QString());
  // Read from storage: the two left show both that the empty name added nothing and that the
  // deletion was stored without a save.
  EXPECT_EQ(storage.loadTemplates().size(), 2u);
  EXPECT_EQ(stack.depth(), 2);
  page->saveAsNewTemplate(QStringLiteral("Mine"));
  settle();
  const auto stored = storage.loadTemplates();
  // Two remained and one was added; the new one goes to the end of the list.
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored.back().name, "Mine");
  EXPECT_EQ(stack.depth(), 1) << "saved";
}

TEST_F(AIConfigEditorViewTest, TheJSONEditorLeavesTheKeyOut) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  auto* page = openAgreed();
  auto* text = page->findChild<QPlainTextEdit*>("json");
  page->setJSONExpanded(true);
  const json shown = json::parse(text->toPlainText().toStdString());
  // The key is left out of the shown text, so applying an edited text must take it from the
  // current configuration, as checked below.
  EXPECT_FALSE(shown.contains("apiKey"));
  EXPECT_EQ(shown["model"], "tiny");
  EXPECT_EQ(text->toPlainText().indexOf(QLatin1Char('\n')), -1) << "compact";

  struct Case {
    const char* text;
    bool applies;
    std::int64_t outputCount;
  };
  // The cases run in order on one page, so outputCount carries over. The first has no count and
  // keeps 3; the second gives it as a string and is refused whole; the third sets 25; the last is
  // not JSON and leaves 25.
  const Case cases[] = {
      {R"({"endpoint":"http://x","model":"m2","systemPrompt":"P"})", true, 3},
      {R"({"endpoint":"http://x","outputCount":"4"})", false, 3},
      {R"({"endpoint":"http://x","outputCount":25})", true, 25},
      {"not json", false, 25},
  };
  for (const Case& c : cases) {
    // Expanded on every pass because an accepted edit closes the editor again.
    page->setJSONExpanded(true);
    text->setPlainText(QString::fromUtf8(c.text));
    // Taken just before applying: a refused edit must leave the whole configuration equal to this,
    // and not just the faulty value.
    const AICustomConfig before = page->config();
    child<QPushButton>(*page, "Apply_Changes")->click();
    settle();
    if (c.applies) {
      EXPECT_EQ(page->config().endpoint, "http://x") << c.text;
      EXPECT_EQ(page->config().apiKey, "ai-key-7") << "the key stays";
      EXPECT_FALSE(child<QToolButton>(*page, "Advanced_JSON_Edit")->isChecked());
    } else {
      EXPECT_EQ(page->config(), before) << c.text;
      // The refused text stays in the editor, so the user can correct it.
      EXPECT_EQ(text->toPlainText(), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(page->config().outputCount, c.outputCount) << c.text;
  }
  EXPECT_EQ(page->selectedProvider(), AIProvider::custom) << "the menu stays";
  EXPECT_TRUE(page->testRow()->button()->isEnabled());
}

TEST_F(AIConfigEditorViewTest, Screenshots) {
  ASSERT_TRUE(storage.saveConfig(loopback()));
  ASSERT_TRUE(storage.saveTemplates({role("Polisher", loopback())}));
  for (const char* language : {"en", "zh-Hans"}) {
    test::setInterfaceLanguage(language);
    // The previous pass stored the consent, so it is removed to bring the consent view back for
    // the next language.
    defaults->removeObject(AIConfigEditorView::kPrivacyAgreedKey);
    auto* page = open();
    expectAccessibleNames(*page);
    saveScreenshot(stack, QStringLiteral("ai-consent-%1.png").arg(QString::fromLatin1(language)));
    stack.pop();
    settle();
    page = openAgreed();
    expectAccessibleNames(*page);
    saveScreenshot(stack, QStringLiteral("ai-editor-%1.png").arg(QString::fromLatin1(language)));
    stack.pop();
    settle();
  }
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
