// The speech-synthesis provider editor against a provider on 127.0.0.1:
// consent, the remembered copy of each provider's values, what each
// provider shows, the test that plays the reply, and Save keeping the
// switch stored meanwhile.

#include <QPointer>
#include <QPushButton>
#include <mutex>
#include <nlohmann/json.hpp>

#include "app_editors/EditorTestSupport.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/TTSConfigEditorView.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/platform/Clock.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomSpeechManager.h"
#include "mivela/speech/CustomTTSManager.h"

namespace mivela {
namespace {

using json = nlohmann::json;
using Storage = TTSConfigStorage;

// The page's test sends a phrase through the synthesizer to the local server, which records the
// text and answers with `wav` or the status in `failWith`; a player then writes the reply to
// `output`. Tests can therefore check what was asked for, what the page says and whether sound
// came out. Configurations go through the storage, which also keeps a copy per provider.
struct TTSConfigEditorViewTest : test::EditorFixture {
  TTSConfigEditorViewTest() {
    server.server().Post("/synthesize", [this](const httplib::Request& request, httplib::Response& response) {
      {
        // The text is noted before the status is decided, so refused requests are recorded too.
        // The lock covers only the list, which the test thread reads.
        std::lock_guard lock(mutex);
        texts.push_back(json::parse(request.body).value("text", ""));
      }
      if (failWith) {
        // Sends no body, so the page has just the status to report.
        response.status = failWith;
        return;
      }
      // Reads the member on each request, which lets a test swap the reply between two runs.
      response.set_content(wav, "audio/wav");
    });
    server.start();
  }

  // The page receives a function that returns the fixture's output, so every player it makes
  // writes to the one object whose frames the tests count. The last argument pops the page when it
  // is finished.
  TTSConfigEditorView* open() {
    auto* page = new TTSConfigEditorView(
        {.storage = &storage, .synthesizer = &synthesizer, .center = &center, .audioOutput = [this] { return output; }},
        [this] { stack.pop(); });
    stack.push(page, QStringLiteral("Speech output provider"));
    stack.show();
    return page;
  }
  // Stores the consent first, so the page shows its form at once.
  TTSConfigEditorView* openAgreed() {
    storage.setAgreedToPrivacy(true);
    return open();
  }
  void storeConfig(const TTSCustomConfig& config) { ASSERT_TRUE(storage.save(config)); }
  // A complete configuration for the local server. The language is a parameter because it decides
  // which phrase the test speaks.
  TTSCustomConfig loopback(std::string language = "en-US") {
    TTSCustomConfig config;
    config.provider = TTSProvider::custom;
    config.endpoint = server.url("/synthesize");
    config.apiKey = "tts-key-4d";
    config.languageCode = std::move(language);
    return config;
  }
  // Waits until the page has its result, not until the sound has ended; a test interested in
  // playback has to wait for the output separately.
  QString runTest(TTSConfigEditorView* page) {
    page->testRow()->button()->click();
    EXPECT_FALSE(page->testRow()->button()->isEnabled()) << "disabled while testing";
    EXPECT_TRUE(waitUntil([&] { return !page->testRow()->isTesting(); }));
    return page->testRow()->result()->text();
  }

  Storage storage{defaults, credentials};
  CustomTTSManager synthesizer{http, mainQueue, std::make_shared<SystemClock>()};
  std::shared_ptr<NullAudioOutput> output = std::make_shared<NullAudioOutput>(NullAudioOutput::Pace::instant);
  test::LoopbackServer server;
  std::mutex mutex;
  std::vector<std::string> texts;
  int failWith = 0;
  // A tenth of a second of 16 kHz silence.
  std::string wav = CustomSpeechManager::wavHeader(3200) + std::string(3200, '\0');
};

TEST_F(TTSConfigEditorViewTest, ConsentDisagreeStoresNothingAndAgreeIsRemembered) {
  // The plain open() matters here: with openAgreed() the consent question would never appear.
  expectConsentFlow([this] { return open(); }, Storage::kPrivacyAgreedKey);
}

TEST_F(TTSConfigEditorViewTest, ComingOnScreenReadsTheStoredConsentAndConfigurationAgain) {
  TTSConfigEditorView* page = open();
  ASSERT_FALSE(page->showsForm());
  storage.setAgreedToPrivacy(true);  // agreed in another window meanwhile
  storeConfig(loopback());
  // Hiding and showing the same page is enough for it to read the storage again; it does not have
  // to be rebuilt.
  page->hide();
  page->show();
  EXPECT_TRUE(page->showsForm());
  EXPECT_EQ(page->config().provider, TTSProvider::custom);
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("unsaved"));
  page->hide();
  page->show();
  EXPECT_EQ(page->config().apiKey, "tts-key-4d") << "unsaved edits give way to the stored configuration";
}

TEST_F(TTSConfigEditorViewTest, EachProviderKeepsItsOwnValuesAcrossSwitches) {
  TTSConfigEditorView* page = openAgreed();
  auto* provider = child<QComboBox>(*page, "Provider");
  auto* endpoint = child<QLineEdit>(*page, "API_Address");
  EXPECT_EQ(provider->currentText(), "Google");
  EXPECT_TRUE(endpoint->text().isEmpty());
  EXPECT_EQ(endpoint->placeholderText(), "https://texttospeech.googleapis.com/v1/text:synthesize")
      << "the default shows while the address is empty";
  // Google values on the page, unsaved.
  type(endpoint, QStringLiteral("https://tts.example/v1"));
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("g-key"));
  choose(child<QComboBox>(*page, "Voice_Name"), QStringLiteral("Neural2 Male A"));
  choose(child<QComboBox>(*page, "Audio_Format"), QStringLiteral("WAV"));
  page->rateSlider()->setValue(35);   // 0.25 + 35 × 0.05
  page->pitchSlider()->setValue(44);  // -20 + 44 × 0.5
  EXPECT_DOUBLE_EQ(page->config().speakingRate, 2.0);
  EXPECT_DOUBLE_EQ(page->config().pitch, 2.0);
  EXPECT_EQ(page->rateLabel()->text(), "2.00x");
  EXPECT_EQ(page->pitchLabel()->text(), "2.0");
  // A full copy of the unsaved values, taken before the switch, to compare against after coming
  // back.
  const TTSCustomConfig google = page->config();

  choose(provider, QStringLiteral("Baidu"));
  EXPECT_EQ(page->config().endpoint, "https://tsn.baidu.com/text2audio");
  EXPECT_TRUE(page->config().apiKey.empty());
  EXPECT_EQ(page->config().appId, std::nullopt);
  // Baidu counts rate and pitch in whole steps from 0 to 15, so the middle value 5 replaces the
  // 2.0 set for Google instead of being converted from it.
  EXPECT_DOUBLE_EQ(page->config().speakingRate, 5);
  EXPECT_DOUBLE_EQ(page->config().pitch, 5);
  EXPECT_EQ(page->config().voiceName, std::nullopt) << "the fallback voice is shown, not stored";
  EXPECT_EQ(child<QComboBox>(*page, "Voice_Name")->currentText(), "度小宇 (标准男声)");
  EXPECT_EQ(page->rateSlider()->minimumValue(), 0);
  EXPECT_EQ(page->rateSlider()->maximumValue(), 15);
  EXPECT_EQ(page->rateSlider()->step(), 1);
  EXPECT_EQ(page->pitchSlider()->maximumValue(), 15);
  EXPECT_EQ(page->rateLabel()->text(), "5");
  EXPECT_EQ(page->pitchLabel()->text(), "5.0");
  // The label is reached through the field's parent row. The field keeps the object name "API Key"
  // for every provider, while the caption beside it changes for Baidu.
  EXPECT_EQ(child<QLabel>(*page->findChild<QLineEdit*>("API Key")->parentWidget(), QString())->text(),
            "API Key (Client ID)");
  EXPECT_TRUE(child<QLineEdit>(*page, "Secret Key (Client Secret)")->isVisibleTo(page));

  choose(provider, QStringLiteral("Google"));
  // Compares the whole configuration, so a newly added field that is lost in the switch fails here
  // as well.
  EXPECT_EQ(page->config(), google) << "every unsaved Google value comes back";
  EXPECT_EQ(endpoint->text(), "https://tts.example/v1");
  EXPECT_EQ(child<QComboBox>(*page, "Voice_Name")->currentText(), "Neural2 Male A");
  // The values kept per provider must not leak into the configuration in use, which is still the
  // default.
  EXPECT_EQ(storage.load(), TTSCustomConfig::defaultConfig()) << "nothing global before Save";
}

TEST_F(TTSConfigEditorViewTest, GeminiShowsTheModelInsteadOfFormatRateAndPitch) {
  TTSConfigEditorView* page = openAgreed();
  choose(child<QComboBox>(*page, "Provider"), QStringLiteral("Google Gemini"));
  EXPECT_EQ(page->config().modelName, "gemini-2.5-flash-preview-tts");
  EXPECT_TRUE(page->config().endpoint.ends_with("/v1beta/models"));
  EXPECT_TRUE(child<QComboBox>(*page, "Model_Name")->isVisibleTo(page));
  // These rows stay in the page and are only hidden, so they can be looked up by name for Gemini
  // too.
  for (const char* hidden : {"Audio_Format", "Speaking_Rate", "Pitch"}) {
    EXPECT_FALSE(child<QWidget>(*page, hidden)->isVisibleTo(page)) << hidden;
  }
  EXPECT_EQ(child<QComboBox>(*page, "Voice_Name")->currentText(), "Zephyr");
  stack.pop();
  settle();

  TTSCustomConfig stored;
  stored.provider = TTSProvider::gemini;
  stored.modelName = "gemini-tts-retired";
  storeConfig(stored);
  page = openAgreed();
  EXPECT_EQ(child<QComboBox>(*page, "Model_Name")->currentText(), "gemini-2.5-flash-preview-tts");
  // The picker falls back to a model it knows, but the stored name stays in the configuration
  // until the user picks another.
  EXPECT_EQ(page->config().modelName, "gemini-tts-retired");
}

TEST_F(TTSConfigEditorViewTest, BaidusTestNeedsTheSecretAndCustomTakesAFreeVoice) {
  TTSCustomConfig baidu;
  baidu.provider = TTSProvider::baidu;
  baidu.apiKey = "client-id";
  storeConfig(baidu);
  TTSConfigEditorView* page = openAgreed();
  // An API key alone is not enough for Baidu. Its client secret is kept in `appId`, which is still
  // unset here.
  EXPECT_FALSE(page->testRow()->button()->isEnabled());
  type(child<QLineEdit>(*page, "Secret Key (Client Secret)"), QStringLiteral("client-secret"));
  EXPECT_TRUE(page->testRow()->button()->isEnabled());
  EXPECT_EQ(child<QLineEdit>(*page, "Secret Key (Client Secret)")->echoMode(), QLineEdit::Password);
  type(child<QLineEdit>(*page, "Secret Key (Client Secret)"), QString());
  // Emptying the field turns the secret back into "none" and not into an empty string.
  EXPECT_EQ(page->config().appId, std::nullopt);

  choose(child<QComboBox>(*page, "Provider"), QStringLiteral("Custom"));
  // A custom provider has no list of voices, so a text field under a different name takes the
  // place of the picker.
  auto* voice = child<QLineEdit>(*page, "Voice_Name_Hint");
  EXPECT_TRUE(voice->isVisibleTo(page));
  EXPECT_FALSE(child<QComboBox>(*page, "Voice_Name")->isVisibleTo(page));
  type(voice, QStringLiteral("alloy"));
  EXPECT_EQ(page->config().voiceName, "alloy");
  type(voice, QString());
  EXPECT_EQ(page->config().voiceName, std::nullopt);
}

TEST_F(TTSConfigEditorViewTest, ATestPlaysTheReplyAndShowsItsSizeOrTheFailure) {
  storeConfig(loopback());
  TTSConfigEditorView* page = openAgreed();
  const QString success = runTest(page);
  // The number is the size of the whole reply, header included, and not just the 3200 bytes of
  // samples.
  EXPECT_EQ(success, QStringLiteral("✓ Synthesis successful (%1 bytes of audio)").arg(wav.size()));
  EXPECT_TRUE(page->testRow()->result()->isSuccess());
  ASSERT_NE(page->testPlayer(), nullptr);
  // 3200 bytes of 16-bit mono samples are 1600 frames. The result is shown while the sound may
  // still be playing, hence the separate wait.
  EXPECT_TRUE(waitUntil([&] { return output->framesWritten() >= 1600; })) << "the player plays the reply";
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(texts.back(), "Connection successful");
  }
  // Kept only for comparing addresses; the next test may destroy the player, so it must not be
  // used through this pointer.
  const AudioPlayer* first = page->testPlayer();
  runTest(page);
  EXPECT_NE(page->testPlayer(), nullptr);
  EXPECT_NE(page->testPlayer(), first) << "a new test replaces the last player";

  failWith = 503;
  const QString failure = runTest(page);
  EXPECT_TRUE(failure.startsWith("Connection failed: HTTP")) << failure.toStdString();
  EXPECT_FALSE(page->testRow()->result()->isSuccess());
  EXPECT_EQ(page->testRow()->result()->palette().color(QPalette::WindowText), QColor(255, 59, 48));
  EXPECT_NE(page->testPlayer(), nullptr) << "the last player stays";

  // A Chinese language speaks the Chinese phrase; an unplayable reply fails.
  stack.pop();
  settle();
  storeConfig(loopback("zh-CN"));
  failWith = 0;
  // The server still answers with success, so the failure has to come from the reply not being
  // playable sound.
  wav = "not a sound";
  page = openAgreed();
  EXPECT_TRUE(runTest(page).startsWith("Connection failed: "));
  std::lock_guard lock(mutex);
  EXPECT_EQ(texts.back(), "测试成功");
}

// A request that fails on its way says what failed in the interface
// language, not the HTTP client's English.
TEST_F(TTSConfigEditorViewTest, ANetworkFailureSaysWhatFailedInTheInterfaceLanguage) {
  test::setInterfaceLanguage("zh-Hans");
  TTSCustomConfig config = loopback();
  // Names under .invalid are reserved and never resolve, so the request fails before it reaches a
  // server.
  config.endpoint = "http://mivela-tts.invalid/synthesize";
  storeConfig(config);
  TTSConfigEditorView* page = openAgreed();
  // The sentence for the cause is set into the sentence for a failed connection, both in the
  // chosen language.
  EXPECT_EQ(runTest(page).toStdString(),
            hostText("Connection_Failed_With_Info", hostText("Http_Err_Host_Not_Found")).toStdString());
  // Guards the comparison above: with the entry missing, both sides would show the bare key and
  // still match.
  EXPECT_NE(hostText("Http_Err_Host_Not_Found"), QStringLiteral("Http_Err_Host_Not_Found"));
  test::setInterfaceLanguage("en");
}

TEST_F(TTSConfigEditorViewTest, SaveKeepsTheStoredSwitchAndTheKeysOnlyInTheSecretService) {
  TTSConfigEditorView* page = openAgreed();
  choose(child<QComboBox>(*page, "Provider"), QStringLiteral("Baidu"));
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("baidu-id-61"));
  type(child<QLineEdit>(*page, "Secret Key (Client Secret)"), QStringLiteral("baidu-secret-72"));
  // The engine page switches the cloud voice on meanwhile.
  TTSCustomConfig elsewhere = storage.load();
  elsewhere.isCustomAPIEnabled = true;
  // The page opened before this and still holds the old switch, so Save has to keep the stored one
  // and not write back its own.
  storeConfig(elsewhere);
  posted.clear();
  page->saveButton()->click();
  settle();
  EXPECT_EQ(stack.depth(), 1);
  const TTSCustomConfig saved = storage.load();
  EXPECT_TRUE(saved.isCustomAPIEnabled);
  EXPECT_EQ(saved.provider, TTSProvider::baidu);
  EXPECT_EQ(saved.apiKey, "baidu-id-61");
  EXPECT_EQ(saved.appId, "baidu-secret-72");
  // Save writes two records, the configuration in use and the provider's own copy, and the key
  // must come back through both.
  const auto copy = storage.loadProviderConfig(TTSProvider::baidu);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->apiKey, "baidu-id-61");
  // Both records are searched, since the copy could give the key or the secret away even if the
  // main one did not.
  for (const auto& key : {std::string(Storage::kConfigKey), Storage::providerConfigKey(TTSProvider::baidu)}) {
    const std::string stored = storedText(key);
    EXPECT_EQ(stored.find("baidu-id-61"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("baidu-secret-72"), std::string::npos) << stored;
  }
  // The client secret has an account of its own in the secret service, apart from the API key.
  EXPECT_EQ(secretIn(Storage::kConfigKey, Storage::kAppIdAccount), "baidu-secret-72");
  EXPECT_EQ(count(TTSConfigEditorView::kSettingsDidChange), 1);
}

TEST_F(TTSConfigEditorViewTest, WithoutASecretServiceSaveShowsTheFailureAndStaysOpen) {
  TTSConfigEditorView* page = openAgreed();
  type(child<QLineEdit>(*page, "API Key"), QStringLiteral("never-in-clear"));
  // The typed key is passed along so the shared check can look for it in what was stored under the
  // configuration's key.
  expectSaveFailureKeepsThePageOpen(page, TTSConfigEditorView::kSettingsDidChange, Storage::kConfigKey,
                                    "never-in-clear");
}

TEST_F(TTSConfigEditorViewTest, Screenshots) {
  storeConfig(loopback());
  saveEditorScreenshots(
      [this] {
        TTSConfigEditorView* page = openAgreed();
        // Gives the picture a finished test with its result line instead of an untouched form.
        runTest(page);
        return page;
      },
      QStringLiteral("tts-editor-%1.png"));
}

}  // namespace
}  // namespace mivela
