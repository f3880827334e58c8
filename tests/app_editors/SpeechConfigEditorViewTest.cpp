// The speech-to-text provider editor against a provider on 127.0.0.1 that
// speaks the multipart upload: consent, provider changes with the endpoint
// and model, the Gemini model, the key-page link, the test with its private
// clip file, and Save keeping the switch stored meanwhile.

#include <sys/stat.h>

#include <QPointer>
#include <QPushButton>
#include <fstream>
#include <mutex>

#include "app_editors/EditorTestSupport.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/SpeechConfigEditorView.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/CustomSpeechManager.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Storage = SpeechConfigStorage;

// What one request to the transcription route carried. The handler fills it on a server thread;
// tests read the finished entries from `uploads` under the mutex.
struct Upload {
  std::size_t audioBytes = 0;
  std::string filename;
  std::string model;
  std::string language;
  std::string authorization;
  std::vector<unsigned> clipModes;  // of the files in the clip folder, while the request runs
};

// A test stores a configuration, opens the page and presses its buttons. The test button sends a
// clip through the recognizer to the local server, whose handler records the request and replies
// with a transcript or the status in `failWith`. Save goes to the storage, which keeps the
// settings in the defaults and the key in the secret service, so tests look in both places.
struct SpeechConfigEditorViewTest : test::EditorFixture {
  SpeechConfigEditorViewTest() {
    // Made before anything else, because the handler lists this folder on every request and the
    // page writes its clip there.
    fs::create_directories(clipFolder);
    // The desktop's opener: records the address it is given, under its
    // final name only once written (the test waits for the name to appear).
    const fs::path opener = dir / "opener";
    const std::string opened = (dir / "opened").string();
    // The script writes its first argument without a line end, so the recorded address can be
    // compared exactly. The paths stand in single quotes, so the temporary folder's name must not
    // contain one.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened << ".tmp' && mv '" << opened << ".tmp' '"
                          << opened << "'\n";
    // Includes the execute permission, without which the script could not be started as a program.
    fs::permissions(opener, fs::perms::owner_all);
    workspace = std::make_unique<Workspace>(Workspace::Programs{.opener = opener.string()});
    server.server().Post("/v1/audio/transcriptions",
                         [this](const httplib::Request& request, httplib::Response& response) {
                           Upload upload;
                           // An upload without the file part leaves the size at 0 and the name
                           // empty, which then shows up in the test's comparison.
                           if (request.has_file("file")) {
                             const auto file = request.get_file_value("file");
                             upload.audioBytes = file.content.size();
                             upload.filename = file.filename;
                           }
                           upload.model = request.get_file_value("model").content;
                           upload.language = request.get_file_value("language").content;
                           upload.authorization = request.get_header_value("Authorization");
                           // The page is still waiting for its reply while this runs, so the clip
                           // is on disk now. After the reply it is gone and its permissions could
                           // no longer be checked.
                           for (const auto& entry : fs::directory_iterator(clipFolder)) {
                             struct stat info {};
                             ::stat(entry.path().c_str(), &info);
                             // Drops the file type bits: a regular file with mode 0100600 becomes
                             // 0600.
                             upload.clipModes.push_back(info.st_mode & 0777);
                           }
                           {
                             // Recorded before the reply is made, so the entry is in place by the
                             // time the page reports a result, for refused requests too.
                             std::lock_guard lock(mutex);
                             uploads.push_back(upload);
                           }
                           if (failWith) {
                             response.status = failWith;
                             response.set_content("quota exceeded for this key", "text/plain");
                             return;
                           }
                           response.set_content(R"({"text":"hello there"})", "application/json");
                         });
    server.start();
  }

  // Builds the page on the fixture's services. The last argument is what the page calls when it is
  // finished; it pops the page, which is why a stack depth of 1 later proves that Save closed it.
  SpeechConfigEditorView* open() {
    auto* page = new SpeechConfigEditorView({.storage = &storage,
                                             .recognizer = &recognizer,
                                             .center = &center,
                                             .workspace = workspace.get(),
                                             .temporaryFolder = clipFolder},
                                            [this] { stack.pop(); });
    stack.push(page, QStringLiteral("Speech recognition provider"));
    stack.show();
    return page;
  }
  // The consent is stored before the page is built, so the page opens on its form and not on the
  // consent question.
  SpeechConfigEditorView* openAgreed() {
    storage.setAgreedToPrivacy(true);
    return open();
  }
  void storeConfig(const SpeechCustomConfig& config) { ASSERT_TRUE(storage.save(config)); }
  // Names no model, so a test through it also shows which model is sent when none is configured.
  SpeechCustomConfig loopback() {
    return {
        .provider = SpeechProvider::custom, .endpoint = server.url("/v1/audio/transcriptions"), .apiKey = "stt-key-31"};
  }
  // Runs the page's own test and returns the sentence it shows. The button must be disabled as
  // soon as click() returns, before events are processed. EXPECT is used throughout because a
  // fatal assertion needs a function that returns void, so a timeout is reported and the text at
  // that moment is still returned.
  QString runTest(SpeechConfigEditorView* page) {
    page->testRow()->button()->click();
    EXPECT_FALSE(page->testRow()->button()->isEnabled()) << "disabled while testing";
    EXPECT_TRUE(waitUntil([&] { return !page->testRow()->isTesting(); }));
    return page->testRow()->result()->text();
  }

  Storage storage{defaults, credentials};
  CustomSpeechManager recognizer{http, mainQueue};
  // Pages get the bare pointer in open(), so a test that wants another workspace has to replace it
  // before opening one.
  std::unique_ptr<Workspace> workspace;
  // A folder of the test's own, so that "empty" can mean the clip was removed, with no other
  // program's files in the way.
  fs::path clipFolder = dir / "tmp";
  test::LoopbackServer server;
  std::mutex mutex;
  std::vector<Upload> uploads;
  // Zero means the upload succeeds; another value is the status the handler answers with.
  int failWith = 0;
};

TEST_F(SpeechConfigEditorViewTest, ConsentDisagreeStoresNothingAndAgreeIsRemembered) {
  // Uses open() and not openAgreed(), since the flow has to start without a stored consent.
  expectConsentFlow([this] { return open(); }, Storage::kPrivacyAgreedKey);
}

TEST_F(SpeechConfigEditorViewTest, AProviderChangeSetsItsEndpointAndClearsTheModelButOpeningKeepsThem) {
  storeConfig({.provider = SpeechProvider::groq,
               .endpoint = "https://proxy.example/stt",
               .apiKey = "k",
               .modelName = "distil-whisper"});
  SpeechConfigEditorView* page = openAgreed();
  auto* endpoint = child<QLineEdit>(*page, "API_Address");
  auto* model = child<QLineEdit>(*page, "Model_Name");
  auto* provider = child<QComboBox>(*page, "Provider");
  EXPECT_EQ(endpoint->text(), "https://proxy.example/stt") << "opening keeps a non-default endpoint";
  EXPECT_EQ(model->text(), "distil-whisper");
  EXPECT_EQ(model->placeholderText(), "whisper-large-v3-turbo");

  // An address is typed first, so the switch has something to overwrite: a provider with its own
  // endpoint replaces even a typed one.
  type(endpoint, QStringLiteral("http://typed.example/v1"));
  choose(provider, QStringLiteral("OpenAI"));
  EXPECT_TRUE(page->config().endpoint.ends_with("/v1/audio/transcriptions"));
  EXPECT_NE(page->config().endpoint, "http://typed.example/v1");
  // The old model name belongs to the previous provider. It is cleared to "none" and the new
  // provider's own model appears only as the placeholder.
  EXPECT_EQ(page->config().modelName, std::nullopt);
  EXPECT_EQ(page->config().apiKey, "k") << "the key stays";
  EXPECT_EQ(model->placeholderText(), "whisper-1");

  type(endpoint, QStringLiteral("http://typed.example/v1"));
  type(model, QStringLiteral("whisper-2"));
  choose(provider, QStringLiteral("Custom"));
  // There is no default address for a custom provider, so the typed one survives, while the model
  // is cleared as with the other switches.
  EXPECT_EQ(page->config().endpoint, "http://typed.example/v1") << "custom keeps the endpoint";
  EXPECT_EQ(page->config().modelName, std::nullopt);
  EXPECT_FALSE(page->keyPageLink()->isVisibleTo(page)) << "no key page for custom";

  choose(provider, QStringLiteral("Google"));
  EXPECT_FALSE(model->isVisibleTo(page)) << "no model row for Google";
  ASSERT_TRUE(page->keyPageLink()->isVisibleTo(page));
  page->keyPageLink()->click();
  // The opener runs as a separate process, so its file turns up some time after the click.
  ASSERT_TRUE(waitUntil([&] { return fs::exists(dir / "opened"); }));
  std::ifstream opened(dir / "opened");
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  const std::string address((std::istreambuf_iterator<char>(opened)), std::istreambuf_iterator<char>());
  EXPECT_EQ(address, *apiKeyPageURL(SpeechProvider::google));
  EXPECT_FALSE(child<QLabel>(*page, "Get_API_Key_Not_Opened")->isVisibleTo(page));
}

TEST_F(SpeechConfigEditorViewTest, WithoutABrowserTheKeyPageAddressIsShown) {
  // Swapped before the page opens, so the page is given the workspace whose opener cannot be
  // started.
  workspace = std::make_unique<Workspace>(Workspace::Programs{.opener = "mivela-no-such-opener"});
  storeConfig({.provider = SpeechProvider::groq});
  SpeechConfigEditorView* page = openAgreed();
  page->keyPageLink()->click();
  auto* failure = child<QLabel>(*page, "Get_API_Key_Not_Opened");
  EXPECT_TRUE(failure->isVisibleTo(page));
  EXPECT_EQ(failure->text(),
            "The browser could not be opened; the page is " + QString::fromUtf8(*apiKeyPageURL(SpeechProvider::groq)));
}

TEST_F(SpeechConfigEditorViewTest, TheGeminiFallbackShowsAndAnEmptiedModelIsStoredAsNone) {
  storeConfig({.provider = SpeechProvider::gemini, .modelName = "gemini-1.0-retired"});
  SpeechConfigEditorView* page = openAgreed();
  auto* picker = child<QComboBox>(*page, "gemini-model");
  EXPECT_TRUE(picker->isVisibleTo(page));
  EXPECT_EQ(picker->count(), 13);
  EXPECT_EQ(picker->currentText(), "gemini-3.5-transcribe");
  // A stored name the picker does not know is kept in the configuration although the picker shows
  // its fallback, so merely opening the page changes nothing.
  EXPECT_EQ(page->config().modelName, "gemini-1.0-retired");
  stack.pop();
  settle();

  storeConfig({.provider = SpeechProvider::openai, .endpoint = "e", .apiKey = "k", .modelName = "whisper-1"});
  page = openAgreed();
  type(child<QLineEdit>(*page, "Model_Name"), QString());
  // An emptied field becomes "no model" and not an empty string, and the same must come back from
  // the storage after Save.
  EXPECT_EQ(page->config().modelName, std::nullopt);
  page->saveButton()->click();
  EXPECT_EQ(storage.load().modelName, std::nullopt);
}

TEST_F(SpeechConfigEditorViewTest, TheTestNeedsAnEndpointAndAKey) {
  storeConfig({.provider = SpeechProvider::openai, .endpoint = "", .apiKey = "k"});
  SpeechConfigEditorView* page = openAgreed();
  QPushButton* test = page->testRow()->button();
  EXPECT_FALSE(test->isEnabled());
  // Nothing has to listen at this address: the test only looks at whether the button is enabled
  // and never presses it.
  type(child<QLineEdit>(*page, "API_Address"), QStringLiteral("http://127.0.0.1:9/x"));
  EXPECT_TRUE(test->isEnabled());
  type(child<QLineEdit>(*page, "API Key"), QString());
  EXPECT_FALSE(test->isEnabled());
  EXPECT_EQ(child<QLineEdit>(*page, "API Key")->echoMode(), QLineEdit::Password);
}

TEST_F(SpeechConfigEditorViewTest, TheTestUploadsAPrivateClipThatIsGoneAfterwards) {
  storeConfig(loopback());
  SpeechConfigEditorView* page = openAgreed();
  EXPECT_EQ(runTest(page), "Connection successful: hello there");
  EXPECT_TRUE(page->testRow()->result()->isSuccess());
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(uploads.size(), 1u);
    // A 44-byte WAV header and 4000 bytes of sound.
    EXPECT_EQ(uploads[0].audioBytes, 4044u);
    EXPECT_EQ(uploads[0].filename, "audio.wav");
    // loopback() sets no model, so this is the fallback the recognizer sends.
    EXPECT_EQ(uploads[0].model, "whisper-1");
    EXPECT_EQ(uploads[0].language, "en");
    EXPECT_EQ(uploads[0].authorization, "Bearer stt-key-31");
    EXPECT_EQ(uploads[0].clipModes, std::vector<unsigned>{0600}) << "one private clip while the request runs";
  }
  EXPECT_TRUE(fs::is_empty(clipFolder)) << "the clip is removed afterwards";
  // The clip belongs in the folder the page was given, not under a fixed name in the system's
  // shared one.
  EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "test_silent.wav"));

  failWith = 429;
  const QString failure = runTest(page);
  EXPECT_TRUE(failure.startsWith("Connection failed: ")) << failure.toStdString();
  // The provider's own explanation from the response body has to reach the user, not just the
  // status.
  EXPECT_TRUE(failure.contains("quota exceeded for this key")) << failure.toStdString();
  EXPECT_FALSE(page->testRow()->result()->isSuccess());
  EXPECT_EQ(page->testRow()->result()->palette().color(QPalette::WindowText), QColor(255, 59, 48));
  EXPECT_TRUE(fs::is_empty(clipFolder));

  // An address that is not one fails without a request; the clip goes too.
  type(child<QLineEdit>(*page, "API_Address"), QStringLiteral("not an address"));
  EXPECT_TRUE(runTest(page).startsWith("Connection failed: "));
  EXPECT_TRUE(fs::is_empty(clipFolder));
}

// A request that fails on its way says what failed in the interface
// language: a redirect to another origin, which an upload carrying the key
// never follows, and a host name that does not resolve.
TEST_F(SpeechConfigEditorViewTest, ANetworkFailureSaysWhatFailedInTheInterfaceLanguage) {
  // Has no routes. Were the redirect followed, the request would end in this server's 404 and the
  // page would show a different sentence.
  test::LoopbackServer elsewhere;
  elsewhere.start();
  test::LoopbackServer redirecting;
  redirecting.server().Post(".*", [&](const httplib::Request&, httplib::Response& response) {
    // Status 307 keeps the method and the body, so following it would send the clip and the key on
    // to the other port, which counts as another origin.
    response.status = 307;
    response.set_header("Location", elsewhere.url("/v1/audio/transcriptions"));
  });
  redirecting.start();
  // The endpoint is an owned string because url() builds it at run time; the other two fields
  // point at literals.
  const struct {
    const char* name;
    std::string endpoint;
    const char* key;
  } cases[] = {
      {"redirect to another origin", redirecting.url("/v1/audio/transcriptions"), "Http_Err_Redirect_Refused"},
      {"unresolvable host", "http://mivela-speech.invalid/v1/audio/transcriptions", "Http_Err_Host_Not_Found"},
  };
  test::setInterfaceLanguage("zh-Hans");
  // Inside the loop `test` names the case and hides the namespace of that name, so the language is
  // switched outside it.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    storeConfig({.provider = SpeechProvider::custom, .endpoint = test.endpoint, .apiKey = "stt-key-31"});
    SpeechConfigEditorView* page = openAgreed();
    // A missing entry would come back as the key itself. Both sides of the next comparison would
    // then be equal, and the missing translation would go unnoticed.
    EXPECT_NE(hostText(test.key), QString::fromLatin1(test.key)) << "the string table has no such key";
    EXPECT_EQ(runTest(page).toStdString(), hostText("Connection_Failed_With_Info", hostText(test.key)).toStdString());
    EXPECT_TRUE(fs::is_empty(clipFolder));
    stack.pop();
    settle();
  }
  test::setInterfaceLanguage("en");
}

TEST_F(SpeechConfigEditorViewTest, SaveKeepsASwitchChangedElsewhereAndTheKeyInTheSecretService) {
  storeConfig(loopback());
  SpeechConfigEditorView* page = openAgreed();
  choose(child<QComboBox>(*page, "Provider"), QStringLiteral("DeepInfra"));
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("deep-key-8e2"));
  // The engine page switches cloud recognition on meanwhile.
  SpeechCustomConfig elsewhere = storage.load();
  elsewhere.isCustomAPIEnabled = true;
  // Stored after the page was opened, so the page's own copy still has the switch off. Save must
  // take the switch from the storage and only the edited values from the page.
  storeConfig(elsewhere);
  // Forgets what was posted so far, so the count at the end covers Save alone.
  posted.clear();
  page->saveButton()->click();
  settle();
  EXPECT_EQ(stack.depth(), 1);
  const SpeechCustomConfig saved = storage.load();
  EXPECT_TRUE(saved.isCustomAPIEnabled);
  EXPECT_EQ(saved.provider, SpeechProvider::deepinfra);
  EXPECT_EQ(saved.apiKey, "deep-key-8e2");
  // The configuration text in the defaults must not contain the key; the next line finds it in the
  // secret service instead.
  EXPECT_EQ(storedText(Storage::kConfigKey).find("deep-key-8e2"), std::string::npos);
  EXPECT_EQ(secretIn(Storage::kCredentialService, Storage::kCredentialAccount), "deep-key-8e2");
  EXPECT_EQ(count(SpeechConfigEditorView::kSettingsDidChange), 1);
}

TEST_F(SpeechConfigEditorViewTest, WithoutASecretServiceSaveShowsTheFailureAndStaysOpen) {
  SpeechConfigEditorView* page = openAgreed();
  // A value that appears nowhere else, so finding it in the stored text could only mean that the
  // key was written there.
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("never-in-clear"));
  expectSaveFailureKeepsThePageOpen(page, SpeechConfigEditorView::kSettingsDidChange, Storage::kConfigKey,
                                    "never-in-clear");
}

TEST_F(SpeechConfigEditorViewTest, Screenshots) {
  storeConfig(loopback());
  saveEditorScreenshots(
      [this] {
        SpeechConfigEditorView* page = openAgreed();
        // Run before the picture is taken, so the result line is part of it.
        runTest(page);
        return page;
      },
      QStringLiteral("stt-editor-%1.png"));
}

}  // namespace
}  // namespace mivela
