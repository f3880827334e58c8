// The Kokoro voice page over a real pack downloader (the tiny voice of the
// speech tests served from 127.0.0.1 as a pinned archive), a real voice
// loading that tiny model, and a pronunciation player that records.

#include <archive.h>
#include <archive_entry.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <fstream>

#include "app_editors/EditorTestSupport.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/KokoroConfigEditorView.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/settings/EngineSettingsSection.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/Sha256.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/speech/AudioOutput.h"
#include "mivela/speech/KokoroModelDownloader.h"
#include "mivela/speech/KokoroTTS.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;
using Case = KokoroDownloadState::Case;

// Builds a small voice pack in memory, serves it over loopback and drives the Kokoro page through
// download, install, voice choice, test playback and deletion. The downloader's manifest is
// computed from the very bytes served, so a real install can pass its size and hash checks. The
// voice does not use that install: it loads its own copy of the same model files, so pack state
// and voice state can be set up separately. Tests either write the downloader's state directly or
// call install() and loadVoice(), which pump the main queue until the work is done.
const fs::path kFixture = fs::path(MIVELA_SOURCE_DIR) / "tests/speech/fixtures/kokoro-tiny";

// Binary mode and stream buffer iterators keep every byte, white space included, which the model
// files need. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tiny voice as a pack: a tar.bz2 of its files in the model folder.
std::string tinyPack() {
  // libarchive writes into this fixed block of 32 MiB and does not grow it, so the compressed pack
  // has to fit. It reports the number of bytes written through `used`.
  std::vector<char> buffer(32 << 20);
  size_t used = 0;
  archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  archive_write_add_filter_bzip2(writer);
  archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
  for (const auto& file : fs::directory_iterator(kFixture)) {
    // The constructor of the fixture skips the same extension, so the pack and the voice's own
    // copy hold the same model files.
    if (file.path().extension() == ".py") continue;
    const std::string contents = readFile(file.path());
    archive_entry* entry = archive_entry_new();
    // The folder prefix becomes the folder below the storage base, where the install test looks
    // for model.int8.onnx.
    archive_entry_set_pathname(entry, ("kokoro-int8-multi-lang-v1_0/" + file.path().filename().string()).c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size has to be known before the header is written, because a tar header comes ahead of
    // the data and states its length.
    archive_entry_set_size(entry, static_cast<la_int64_t>(contents.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, contents.data(), contents.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and the end of the archive, so `used` is final only after this
  // call.
  archive_write_close(writer);
  archive_write_free(writer);
  return std::string(buffer.data(), used);
}

// Stands in for the fallback player: it makes no sound and appends each request, so the size of
// `plays` shows whether the fallback was used and back() is the latest request.
struct RecordingPlayer final : AudioPlayerManager {
  struct Play {
    std::string text;
    std::optional<std::string> language;
    float rate;
  };
  void play(const std::string& text, const std::optional<std::string>& language, float rate) override {
    plays.push_back({text, language, rate});
  }
  void stop() override {}
  std::vector<Play> plays;
};

// The member initialisers run first, so the pack, the folders and the voice exist when the
// constructor body starts. The downloader is made in the body because its manifest needs the
// address of the started server.
struct KokoroConfigEditorViewTest : test::EditorFixture {
  KokoroConfigEditorViewTest() {
    server.server().Get("/voice.tar.bz2", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(pack, "application/octet-stream");
    });
    // Started before its address goes into the manifest below.
    server.start();
    downloader = std::make_unique<KokoroModelDownloader>(KokoroModelDownloaderOptions{
        .storageBase = storageBase,
        .http = &http,
        .mainQueue = &mainQueue,
        .manifest = KokoroModelManifest{server.url("/voice.tar.bz2"), static_cast<std::int64_t>(pack.size()),
                                        sha256HexText(sha256Digest(pack)), 0},
    });
    // The voice's own copy of the tiny model, with the phoneme data.
    fs::create_directories(voiceModel);
    // Copies the model files themselves, while the phoneme data below is only linked.
    for (const auto& file : fs::directory_iterator(kFixture)) {
      if (file.path().extension() != ".py") fs::copy_file(file.path(), voiceModel / file.path().filename());
    }
    fs::create_directory_symlink(MIVELA_ESPEAK_NG_DATA, voiceModel / "espeak-ng-data");
  }
  // The stack belongs to the base class and is destroyed after this struct's members. The pages
  // hold raw pointers to the voice, the downloader and the player, so they are popped and their
  // deferred deletions run while those objects still exist.
  ~KokoroConfigEditorViewTest() override {
    while (stack.depth() > 1) stack.pop();
    settle();
    tts->drain();
  }

  // Pushes the page above the fixture's root. The callback given to the page is how it closes
  // itself, by popping the stack.
  KokoroConfigEditorView* open() {
    auto* page = new KokoroConfigEditorView(
        *settings, {.tts = tts.get(), .downloader = downloader.get(), .player = &player, .defaults = defaults},
        [this] { stack.pop(); });
    stack.push(page, QStringLiteral("Kokoro"));
    stack.show();
    settle();
    return page;
  }
  // isVisibleTo() asks whether the control would show if the page did, so a control inside a
  // hidden section counts as hidden whatever the state of the window.
  bool visible(const QWidget& page, const char* name) { return child(page, name)->isVisibleTo(&page); }
  // Installs through the downloader without a page. A failed ASSERT leaves only this helper; the
  // calling test runs on.
  void install() {
    downloader->startDownload(false);
    ASSERT_TRUE(waitUntil([&] { return downloader->state->kind == Case::installed; }))
        << static_cast<int>(downloader->state->kind) << " " << downloader->state->message;
    settle();
  }
  // Loading finishes later, so the state is polled while waitUntil() pumps the main queue, for at
  // most 10 seconds.
  void loadVoice() {
    tts->preload();
    ASSERT_TRUE(waitUntil([&] { return *tts->loadState == KokoroTTS::LoadState::ready; })) << *tts->loadInfo;
    settle();
  }

  // Declared before the server so that it is destroyed after it: the request handler reads these
  // bytes for as long as the server runs.
  std::string pack = tinyPack();
  test::LoopbackServer server;
  std::unique_ptr<KeyboardSettingsStore> settings = makeSettings();
  fs::path storageBase = dir / "storage";
  fs::path voiceModel = dir / "voice" / "kokoro-int8-multi-lang-v1_0";
  std::unique_ptr<KokoroModelDownloader> downloader;
  // The model folder is passed as a function and read when called, which matters because the files
  // are copied only in the constructor body, after this member is made. It names the voice's own
  // copy, not the downloader's storage.
  std::shared_ptr<KokoroTTS> tts = KokoroTTS::make(KokoroTTSOptions{
      .defaults = defaults,
      .mainQueue = &mainQueue,
      .modelDirectory = [this] { return voiceModel; },
      .makeEngine = [this](const fs::path& model) { return KokoroEngine::create(model, dir / "voice"); },
      .makePlayer = [](std::string bytes, std::string& error) {
        return AudioPlayer::make(std::move(bytes), error, std::make_shared<NullAudioOutput>());
      },
  });
  RecordingPlayer player;
};

// Assigns the downloader's state by hand, with no transfer, to check that the page follows each
// state and shows exactly one of the five controls for it.
TEST_F(KokoroConfigEditorViewTest, ThePackRowFollowsTheDownloaderAndSectionsShowOnlyWhenInstalled) {
  auto* page = open();
  struct Row {
    KokoroDownloadState state;
    const char* shown;
  };
  const Row rows[] = {
      {KokoroDownloadState::of(Case::notDownloaded), "download-pack"},
      {KokoroDownloadState::downloading(0.426), "pack-progress"},
      {KokoroDownloadState::of(Case::installing), "installing"},
      {KokoroDownloadState::of(Case::installed), "delete-pack"},
      {KokoroDownloadState::failed("checksum mismatch"), "retry-pack"},
  };
  const char* all[] = {"download-pack", "pack-progress", "installing", "delete-pack", "retry-pack"};
  for (const Row& row : rows) {
    downloader->state = row.state;
    settle();
    // Looks at all five controls in each state, so a control left over from the state before fails
    // as well as a missing one.
    for (const char* name : all) EXPECT_EQ(visible(*page, name), std::string(name) == row.shown) << row.shown << name;
    EXPECT_EQ(page->showsInstalledSections(), row.state.kind == Case::installed) << row.shown;
  }
  // The loop ended on the failed state, so progress is set again. 0.426 must read as 42 percent:
  // 42.6 is cut off, where rounding would give 43.
  downloader->state = KokoroDownloadState::downloading(0.426);
  settle();
  EXPECT_EQ(child<QLabel>(*page, "pack-percent")->text(),
            hostText("Kokoro_Downloading_Percent", std::vector<HostTextArgument>{std::int64_t{42}}));
  downloader->state = KokoroDownloadState::failed("checksum mismatch");
  settle();
  EXPECT_EQ(child<QLabel>(*page, "pack-failure")->text(), QStringLiteral("checksum mismatch"));
  // The button is hidden in the failed state, but findChild() still finds it. Its 121MB cannot
  // come from this manifest, whose pack is at most 32 MiB.
  EXPECT_TRUE(child<QPushButton>(*page, "download-pack")->text().contains(QStringLiteral("121MB")));
}

TEST_F(KokoroConfigEditorViewTest, AServedPackInstallsAndDeleteHidesTheSections) {
  auto* page = open();
  EXPECT_FALSE(page->showsInstalledSections());
  // The click only starts the transfer; the wait below pumps the main queue until the downloader
  // reports the installed state.
  child<QPushButton>(*page, "download-pack")->click();
  ASSERT_TRUE(waitUntil([&] { return downloader->state->kind == Case::installed; })) << downloader->state->message;
  settle();
  EXPECT_TRUE(page->showsInstalledSections());
  EXPECT_TRUE(visible(*page, "pack-installed"));
  EXPECT_TRUE(fs::exists(storageBase / "kokoro-int8-multi-lang-v1_0" / "model.int8.onnx"));
  child<QPushButton>(*page, "delete-pack")->click();
  settle();
  EXPECT_FALSE(page->showsInstalledSections());
  // The whole model folder has to be gone, not just the model file.
  EXPECT_FALSE(fs::exists(storageBase / "kokoro-int8-multi-lang-v1_0"));
  EXPECT_TRUE(visible(*page, "download-pack"));
}

TEST_F(KokoroConfigEditorViewTest, ARefreshDuringADownloadKeepsItAndASecondStartIsIgnored) {
  auto* page = open();
  child<QPushButton>(*page, "download-pack")->click();
  // Nothing has been pumped since the click, so the state must change within the click itself.
  ASSERT_EQ(downloader->state->kind, Case::downloading);
  downloader->refreshState();  // as the page does on every showing
  EXPECT_EQ(downloader->state->kind, Case::downloading);
  // The transfer is still running while the state denies it. A start that trusted the state alone
  // would begin again and set it to downloading; an unchanged state shows that the call was
  // ignored.
  downloader->state = KokoroDownloadState::of(Case::notDownloaded);  // as a stale report would
  downloader->startDownload(false);
  EXPECT_EQ(downloader->state->kind, Case::notDownloaded) << "no second transfer while one runs";
  // Ends the first transfer, which is still under way although the state says otherwise.
  downloader->cancelDownload();
  settle();
}

TEST_F(KokoroConfigEditorViewTest, VoicesShowTheirDefaultsAndAreWrittenOnlyOnAChange) {
  install();
  auto* page = open();
  auto* chinese = child<QComboBox>(*page, "Kokoro_Voice_Chinese");
  auto* english = child<QComboBox>(*page, "Kokoro_Voice_English");
  EXPECT_EQ(chinese->count(), 8);
  EXPECT_EQ(english->count(), 28);
  EXPECT_EQ(chinese->currentText(), QStringLiteral("zf_xiaoxiao（女声·小箱）"));
  EXPECT_EQ(english->currentText(), QStringLiteral("af_heart（美式女声）"));
  EXPECT_FALSE(defaults->objectForKey(KokoroTTS::kVoiceChineseKey));
  EXPECT_FALSE(defaults->objectForKey(KokoroTTS::kVoiceOtherKey));

  // choose() emits activated() even for the current index, so the page's handler does run. It must
  // see that nothing changed and not store the default.
  choose(chinese, chinese->currentIndex());  // the same voice again
  EXPECT_FALSE(defaults->objectForKey(KokoroTTS::kVoiceChineseKey));
  choose(chinese, QStringLiteral("zm_yunxi（男声·云溪）"));
  // 50 is the number of the voice, not its row: the Chinese list has only 8 entries, rows 0 to 7.
  EXPECT_EQ(defaults->integerForKey(KokoroTTS::kVoiceChineseKey), 50);
  EXPECT_FALSE(defaults->objectForKey(KokoroTTS::kVoiceOtherKey));
  posted.clear();
  choose(english, QStringLiteral("bm_lewis（英式男声）"));
  EXPECT_EQ(defaults->integerForKey(KokoroTTS::kVoiceOtherKey), 27);
  settle();
  EXPECT_TRUE(posted.empty()) << "no notice";

  // A stored index outside the table selects nothing and stays stored.
  ASSERT_TRUE(defaults->set(KokoroTTS::kVoiceOtherKey, PropertyValue(std::int64_t{30})));
  // Closed and opened again so that a new page reads the stored 30, which lies beyond the 28
  // English entries.
  stack.pop();
  settle();
  page = open();
  english = child<QComboBox>(*page, "Kokoro_Voice_English");
  EXPECT_EQ(english->currentIndex(), -1);
  // The page keeps the stored number although the picker selects nothing, so opening it neither
  // clamps nor replaces the value.
  EXPECT_EQ(page->voiceEn(), 30);
  EXPECT_EQ(defaults->integerForKey(KokoroTTS::kVoiceOtherKey), 30);
}

// One page goes through the engine modes in turn. The count of fallback requests carries over: 1
// after the unloaded local voice, still 1 once Kokoro speaks, then one more for each of the other
// two modes, 3 in all.
TEST_F(KokoroConfigEditorViewTest, PlayResultsByEngineAndLoadState) {
  install();
  auto* page = open();
  auto* text = child<QLineEdit>(*page, "test-text");
  auto* play = child<QPushButton>(*page, "play-test");
  const QColor blue(0, 122, 255);
  const QColor red(255, 59, 48);
  // Reads the colour at the moment of the call, as the result changes with each play.
  const auto resultColour = [&] { return child<QLabel>(*page, "test-result")->palette().color(QPalette::WindowText); };

  type(text, QString());
  EXPECT_FALSE(play->isEnabled());
  type(text, QStringLiteral("  "));
  EXPECT_TRUE(play->isEnabled()) << "spaces are a text";

  // Local, not loaded: the fallback speaks, and the voice starts loading.
  settings->ttsMode = TTSMode::local;
  settle();
  child<QPushButton>(*page, "chinese-sample")->click();
  EXPECT_EQ(text->text(), hostText("Kokoro_Chinese_Sample_Text"));
  play->click();
  EXPECT_EQ(page->testResult(), hostText("Kokoro_Not_Ready_Fallback"));
  ASSERT_EQ(player.plays.size(), 1u);
  // The Chinese sample is in the field here; once the English sample replaces it below, the
  // language expected is en-US.
  EXPECT_EQ(player.plays[0].language, "zh-CN");
  EXPECT_FLOAT_EQ(player.plays[0].rate, 0.5f);
  // Play itself has to start the loading. How far it has got by now is open, so the check is only
  // that the state is no longer idle.
  EXPECT_NE(*tts->loadState, KokoroTTS::LoadState::idle);
  EXPECT_EQ(resultColour(), red);

  // Local and ready: Kokoro speaks, in blue.
  loadVoice();
  // Compares just the first three characters of the text, since the information that follows them
  // depends on the loaded voice.
  EXPECT_TRUE(child<QLabel>(*page, "status-text")->text().startsWith(
      hostText("LocalLLM_Ready_With_Info", QString()).left(3)));
  child<QPushButton>(*page, "english-sample")->click();
  play->click();
  settle();
  EXPECT_EQ(page->testResult(), hostText("Kokoro_Playing_With_Kokoro"));
  // Kokoro plays through the player made by its own options, so the recording player must stay at
  // the single request from before.
  EXPECT_EQ(player.plays.size(), 1u) << "no fallback";
  EXPECT_EQ(resultColour(), blue);

  // System and custom: the player speaks; each says which voice.
  const std::pair<TTSMode, QString> others[] = {
      {TTSMode::system, QStringLiteral("当前引擎为系统语音，本次使用系统语音")},
      {TTSMode::custom, hostText("Kokoro_Custom_Engine_Fallback")},
  };
  // The voice stays loaded during this loop, so it is the mode and not a missing voice that sends
  // the text to the recording player.
  for (const auto& [mode, expected] : others) {
    settings->ttsMode = mode;
    settle();
    play->click();
    EXPECT_EQ(page->testResult(), expected);
    EXPECT_EQ(player.plays.back().language, "en-US");
    EXPECT_EQ(resultColour(), red);
  }
  EXPECT_EQ(player.plays.size(), 3u);
}

TEST_F(KokoroConfigEditorViewTest, TheEnginePageRowOpensThePageAndDoneCloses) {
  SettingsPageServices services;
  services.kokoroEditor = {.tts = tts.get(), .downloader = downloader.get(), .player = &player, .defaults = defaults};
  // Pushed above the root, so the Kokoro page opens as the third level and "done" must take away
  // that level only.
  auto* engine = new EngineSettingsSection(*settings, stack, services);
  stack.push(engine, QStringLiteral("Engine"));
  engine->link("Offline_TTS_Kokoro")->click();
  auto* page = dynamic_cast<KokoroConfigEditorView*>(stack.currentPage());
  // The cast gives null if the row opened some other page, such as the placeholder for a row
  // without services.
  ASSERT_NE(page, nullptr);
  child<QPushButton>(*page, "done")->click();
  settle();
  EXPECT_EQ(stack.currentPage(), engine);
}

TEST_F(KokoroConfigEditorViewTest, Screenshots) {
  // One install serves both languages; without it the page would show only the pack row and not
  // the sections below it.
  install();
  for (const char* language : {"en", "zh-Hans"}) {
    // The language is set before the page is opened, and the page is popped after its picture, so
    // each language gets a page built in its own texts.
    test::setInterfaceLanguage(language);
    auto* page = open();
    expectAccessibleNames(*page);
    saveScreenshot(stack, QStringLiteral("kokoro-editor-%1.png").arg(QString::fromLatin1(language)));
    stack.pop();
    settle();
  }
  test::setInterfaceLanguage("en");
}

}  // namespace
}  // namespace mivela
