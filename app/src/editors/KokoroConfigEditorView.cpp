/*
 * Lets the user install or delete the Kokoro voice pack, load the engine, choose a Chinese and an
 * English voice, and hear a test sentence. The page keeps no copy of the pack, engine or mode
 * state: it subscribes to the downloader, the engine and the settings, and each change queues a
 * refresh() that reads them anew and shows what fits. Buttons call these services directly and
 * wait for the published change to alter the display. A chosen voice is stored at once, so there
 * is no save step and Done only dismisses the page.
 */
#include "mivela/app/editors/KokoroConfigEditorView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/KokoroModelDownloader.h"
#include "mivela/speech/KokoroTTS.h"

namespace mivela {
namespace {

using Case = KokoroDownloadState::Case;
using LoadState = KokoroTTS::LoadState;

// The view carries its own length, which is passed on because it need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Besides the services, dismiss is required, since the Done button calls it without a test. The
// check reads the constructor's parameter, so it has to run before that parameter is moved into
// dismiss_.
const KokoroEditorServices& checked(const KokoroEditorServices& services, const std::function<void()>& dismiss) {
  if (!services.complete() || !dismiss) throw std::invalid_argument("KokoroConfigEditorView: incomplete services");
  return services;
}

// Whether the key exists is asked separately because 0 is a real sid, that of the first English
// voice. A stored 0 must stay 0, while a missing key gives the fallback: 47 for Chinese and 3 for
// English.
int storedVoice(const UserDefaults& defaults, std::string_view key, int fallback) {
  return defaults.objectForKey(key) ? static_cast<int>(defaults.integerForKey(key)) : fallback;
}

// Returns the row and hands its layout out through the reference. The constructor uses one layout
// variable for all its rows, so a row must be filled before the next call points the variable
// elsewhere.
QWidget* horizontalRow(QWidget* parent, QHBoxLayout*& layout) {
  auto* row = new QWidget(parent);
  layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 2, 0, 2);
  return row;
}

void setCaptionFont(QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(12);
  widget->setFont(font);
}

// A scalar from U+4E00 to U+9FFF.
bool containsCJKIdeograph(const QString& text) {
  // Converting to UTF-32 joins surrogate pairs, so each step sees a whole character. One ideograph
  // is enough: "Hi 你好" returns true at 你, U+4F60. Text of kana or Hangul alone returns false.
  for (const char32_t c : text.toStdU32String()) {
    if (c >= 0x4E00 && c <= 0x9FFF) return true;
  }
  return false;
}

// Items are added in the order of voices, so an item's index is also its position in that list.
// chooseVoice() and refresh() both rely on this, and sorting the picker would break them.
QComboBox* voicePicker(const std::vector<KokoroVoice>& voices, const char* key, QWidget* parent) {
  auto* picker = new QComboBox(parent);
  picker->setObjectName(QString::fromLatin1(key));
  picker->setAccessibleName(hostText(key));
  for (const auto& voice : voices) picker->addItem(QString::fromUtf8(voice.name), voice.sid);
  return picker;
}

}  // namespace

// What gets stored is the sid, not the position: the third entry has index 2 but sid 47. Entries
// can therefore be reordered without changing a saved choice, while changing a sid would.
const std::vector<KokoroVoice>& KokoroVoice::chineseVoices() {
  static const std::vector<KokoroVoice> voices = {
      {45, "zf_xiaobei（女声·小北）"}, {46, "zf_xiaoni（女声·小妮）"},  {47, "zf_xiaoxiao（女声·小箱）"},
      {48, "zf_xiaoyi（女声·小艺）"},  {49, "zm_yunjian（男声·云间）"}, {50, "zm_yunxi（男声·云溪）"},
      {51, "zm_yunxia（男声·云夏）"},  {52, "zm_yunyang（男声·云阳）"},
  };
  return voices;
}

const std::vector<KokoroVoice>& KokoroVoice::englishVoices() {
  static const std::vector<KokoroVoice> voices = {
      {0, "af_alloy（美式女声）"},    {1, "af_aoede（美式女声）"},   {2, "af_bella（美式女声）"},
      {3, "af_heart（美式女声）"},    {4, "af_jessica（美式女声）"}, {5, "af_kore（美式女声）"},
      {6, "af_nicole（美式女声）"},   {7, "af_nova（美式女声）"},    {8, "af_river（美式女声）"},
      {9, "af_sarah（美式女声）"},    {10, "af_sky（美式女声）"},    {11, "am_adam（美式男声）"},
      {12, "am_echo（美式男声）"},    {13, "am_eric（美式男声）"},   {14, "am_fenrir（美式男声）"},
      {15, "am_liam（美式男声）"},    {16, "am_michael（美式男声）"}, {17, "am_onyx（美式男声）"},
      {18, "am_puck（美式男声）"},    {19, "am_santa（美式男声）"},  {20, "bf_alice（英式女声）"},
      {21, "bf_emma（英式女声）"},    {22, "bf_isabella（英式女声）"}, {23, "bf_lily（英式女声）"},
      {24, "bm_daniel（英式男声）"},  {25, "bm_fable（英式男声）"},  {26, "bm_george（英式男声）"},
      {27, "bm_lewis（英式男声）"},
  };
  return voices;
}

KokoroConfigEditorView::KokoroConfigEditorView(KeyboardSettingsStore& settings, KokoroEditorServices services,
                                               std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      services_(checked(services, dismiss)),
      dismiss_(std::move(dismiss)),
      voiceZh_(storedVoice(*services_.defaults, KokoroTTS::kVoiceChineseKey, 47)),
      voiceEn_(storedVoice(*services_.defaults, KokoroTTS::kVoiceOtherKey, 3)) {
  setObjectName(QStringLiteral("kokoro-editor"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(20, 4, 20, 0);
  toolbar->addStretch(1);
  // The button has nothing to save, because the voices are stored when chosen and the pack actions
  // take effect at once.
  auto* done = makeNamedButton(hostText("Done"), QStringLiteral("done"), this);
  done->setDefault(true);
  connect(done, &QPushButton::clicked, this, [this] { dismiss_(); });
  toolbar->addWidget(done);
  outer->addLayout(toolbar);
  auto* list = new SettingsList(this);
  outer->addWidget(list, 1);
  const QString packSize = qText(kPackSize);
  QHBoxLayout* layout = nullptr;

  // 1. The voice pack: one row by the downloader's state.
  SettingsSection* pack = list->addSection(hostText("Kokoro_Pack_Section_Title"));
  // Five widgets follow for the pack: the download button, the progress, the installing row, the
  // installed row and the failure. All are created here, and refresh() shows the one that belongs
  // to the downloader's current state.
  download_ = makeNamedButton(hostText("Kokoro_Download_Pack_Btn", packSize), QStringLiteral("download-pack"), pack);
  connect(download_, &QPushButton::clicked, this, [this] { services_.downloader->startDownload(false); });
  pack->addRow(download_);
  downloading_ = new QWidget(pack);
  auto* downloadingLayout = new QVBoxLayout(downloading_);
  downloadingLayout->setContentsMargins(0, 2, 0, 2);
  downloadingLayout->setSpacing(6);
  progress_ = new QProgressBar(downloading_);
  progress_->setObjectName(QStringLiteral("pack-progress"));
  progress_->setAccessibleName(hostText("Kokoro_Pack_Section_Title"));
  // A range of 1000 lets the bar move in tenths of a percent, finer than the whole percents in the
  // label below it. refresh() scales by the same number, so both must change together.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  downloadingLayout->addWidget(progress_);
  auto* percentRow = new QHBoxLayout;
  percent_ = new QLabel(downloading_);
  percent_->setObjectName(QStringLiteral("pack-percent"));
  percent_->setForegroundRole(QPalette::PlaceholderText);
  setCaptionFont(percent_);
  percentRow->addWidget(percent_);
  percentRow->addStretch(1);
  auto* cancel = makeNamedButton(hostText("Cancel"), QStringLiteral("cancel-pack"), downloading_);
  setCaptionFont(cancel);
  connect(cancel, &QPushButton::clicked, this, [this] { services_.downloader->cancelDownload(); });
  percentRow->addWidget(cancel);
  downloadingLayout->addLayout(percentRow);
  pack->addRow(downloading_);
  installing_ = horizontalRow(pack, layout);
  auto* installingText = new QLabel(hostText("Kokoro_Installing"), installing_);
  installingText->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(installingText);
  layout->addStretch(1);
  layout->addWidget(makeSpinner(QStringLiteral("installing"), installing_));
  pack->addRow(installing_);
  installedRow_ = horizontalRow(pack, layout);
  auto* installedText = new QLabel(hostText("Kokoro_Pack_Installed"), installedRow_);
  installedText->setObjectName(QStringLiteral("pack-installed"));
  setTextTone(installedText, TextTone::success);
  layout->addWidget(installedText);
  layout->addStretch(1);
  auto* remove = makeNamedButton(hostText("Delete"), QStringLiteral("delete-pack"), installedRow_);
  setCaptionFont(remove);
  remove->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 59, 48); }"));
  connect(remove, &QPushButton::clicked, this, [this] { services_.downloader->deleteModel(); });
  layout->addWidget(remove);
  pack->addRow(installedRow_);
  failed_ = new QWidget(pack);
  auto* failedLayout = new QVBoxLayout(failed_);
  failedLayout->setContentsMargins(0, 2, 0, 2);
  failedLayout->setSpacing(6);
  failure_ = new QLabel(failed_);
  failure_->setObjectName(QStringLiteral("pack-failure"));
  failure_->setWordWrap(true);
  setCaptionFont(failure_);
  setTextTone(failure_, TextTone::failure);
  failedLayout->addWidget(failure_);
  auto* retry = makeNamedButton(hostText("Retry"), QStringLiteral("retry-pack"), failed_);
  connect(retry, &QPushButton::clicked, this, [this] { services_.downloader->startDownload(false); });
  failedLayout->addWidget(retry, 0, Qt::AlignLeft);
  pack->addRow(failed_);
  pack->addRow(makeCaption(hostText("Kokoro_Pack_Section_Footer", packSize), pack));

  // 2. The speech engine in use, shown only.
  SettingsSection* engine = list->addSection(QString());
  QWidget* engineRow = horizontalRow(engine, layout);
  layout->addWidget(new QLabel(hostText("Kokoro_Current_Engine"), engineRow));
  layout->addStretch(1);
  engine_ = new QLabel(engineRow);
  engine_->setObjectName(QStringLiteral("current-engine"));
  engine_->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(engine_);
  engine->addRow(engineRow);
  engine->addRow(makeCaption(hostText("Kokoro_Offline_Switch_Footer", hostText("Engine_Kokoro")), engine));

  // 3 to 5 while the pack is installed.
  SettingsSection* status = list->addSection(hostText("Kokoro_Engine_Status"));
  QWidget* statusRow = horizontalRow(status, layout);
  status_ = new QLabel(statusRow);
  status_->setObjectName(QStringLiteral("status-text"));
  status_->setWordWrap(true);
  layout->addWidget(status_, 1);
  loading_ = makeSpinner(QStringLiteral("loading"), statusRow);
  layout->addWidget(loading_);
  load_ = makeNamedButton(hostText("LocalLLM_Load_Now"), QStringLiteral("LocalLLM_Load_Now"), statusRow);
  // Only starts the load. The status text and spinner follow from the engine's published
  // loadState, through the subscription made at the end of this constructor.
  connect(load_, &QPushButton::clicked, this, [this] { services_.tts->preload(); });
  layout->addWidget(load_);
  status->addRow(statusRow);
  status->addRow(makeCaption(hostText("Kokoro_Engine_Status_Footer"), status));

  SettingsSection* voices = list->addSection(hostText("Kokoro_Voice_Selection_Title"));
  chinese_ = voicePicker(KokoroVoice::chineseVoices(), "Kokoro_Voice_Chinese", voices);
  // Reacts to the user's choice only; the setCurrentIndex() call in refresh() does not emit
  // activated, so redrawing stores nothing.
  connect(chinese_, &QComboBox::activated, this, [this](int index) { chooseVoice(true, index); });
  voices->addRow(makeLabelledRow(hostText("Kokoro_Voice_Chinese"), chinese_, voices));
  english_ = voicePicker(KokoroVoice::englishVoices(), "Kokoro_Voice_English", voices);
  connect(english_, &QComboBox::activated, this, [this](int index) { chooseVoice(false, index); });
  voices->addRow(makeLabelledRow(hostText("Kokoro_Voice_English"), english_, voices));
  voices->addRow(makeCaption(hostText("Kokoro_Voice_Selection_Footer"), voices));

  SettingsSection* test = list->addSection(hostText("Kokoro_Test_Section_Title"));
  testText_ = new QLineEdit(qText(kDefaultTestText), test);
  testText_->setObjectName(QStringLiteral("test-text"));
  testText_->setPlaceholderText(hostText("Kokoro_Test_Text_Placeholder"));
  testText_->setAccessibleName(hostText("Kokoro_Test_Text_Placeholder"));
  // textChanged also fires for setText(), so the sample buttons update the play button just as
  // typing does. The default text is given to the QLineEdit's constructor before this connection
  // is made; setting it later, but ahead of play_ and result_, would run refresh() while those
  // members have no widget yet.
  connect(testText_, &QLineEdit::textChanged, this, [this] { refresh(); });
  test->addRow(testText_);
  QWidget* samples = horizontalRow(test, layout);
  auto* chineseSample =
      makeNamedButton(hostText("Kokoro_Chinese_Sample_Btn"), QStringLiteral("chinese-sample"), samples);
  connect(chineseSample, &QPushButton::clicked, this,
          [this] { testText_->setText(hostText("Kokoro_Chinese_Sample_Text")); });
  layout->addWidget(chineseSample);
  auto* englishSample =
      makeNamedButton(hostText("Kokoro_English_Sample_Btn"), QStringLiteral("english-sample"), samples);
  connect(englishSample, &QPushButton::clicked, this, [this] { testText_->setText(qText(kEnglishSample)); });
  layout->addWidget(englishSample);
  layout->addStretch(1);
  test->addRow(samples);
  play_ = makeNamedButton(hostText("Kokoro_Play_Test_Btn"), QStringLiteral("play-test"), test);
  connect(play_, &QPushButton::clicked, this, [this] { playTest(); });
  test->addRow(play_);
  result_ = new QLabel(test);
  result_->setObjectName(QStringLiteral("test-result"));
  result_->setWordWrap(true);
  setCaptionFont(result_);
  test->addRow(result_);
  // These three sections make sense only with the pack on disk, so refresh() shows and hides them
  // as a group. A new section that needs the pack has to be added to this list.
  installed_ = {status, voices, test};

  // The published values have different types, so the callback takes any of them and ignores it;
  // refresh() reads the current values itself. All four go through scheduleRefresh(), since a
  // direct refresh() would still read the old value.
  const auto later = [this](const auto&) { scheduleRefresh(); };
  subscriptions_.push_back(services_.downloader->state.subscribe(later));
  subscriptions_.push_back(services_.tts->loadState.subscribe(later));
  subscriptions_.push_back(services_.tts->loadInfo.subscribe(later));
  subscriptions_.push_back(settings_.ttsMode.subscribe(later));
  // The first drawing is done directly, so the page is right from the start and does not depend on
  // a change being published.
  refresh();
}

KokoroConfigEditorView::~KokoroConfigEditorView() {
  // The callbacks hold this, so they must be cancelled before the page goes away; otherwise the
  // next change of a published value would call into a destroyed object.
  for (auto& subscription : subscriptions_) subscription.cancel();
}

// The downloader is asked to look at its state again each time the page appears. The refresh()
// that follows draws at once instead of waiting for a queued one.
void KokoroConfigEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  services_.downloader->refreshState();
  refresh();
}

// Published values announce themselves before they are stored: the page
// redraws once the change has landed.
void KokoroConfigEditorView::scheduleRefresh() { runOnceLater(this, refreshQueued_, [this] { refresh(); }); }

// Derives the whole display from the current state and changes none of that state, so it can be
// called at any time and as often as needed. Setting values on hidden widgets is harmless, which
// is why most of them are written without asking whether they are visible.
void KokoroConfigEditorView::refresh() {
  const KokoroDownloadState& state = *services_.downloader->state;
  download_->setVisible(state.kind == Case::notDownloaded);
  downloading_->setVisible(state.kind == Case::downloading);
  installing_->setVisible(state.kind == Case::installing);
  installedRow_->setVisible(state.kind == Case::installed);
  failed_->setVisible(state.kind == Case::failed);
  if (state.kind == Case::downloading) {
    // Both conversions cut off the fraction: a progress of 0.4567 sets the bar to 456 of 1000 and
    // the label to 45. The clamp keeps the bar within its range, since QProgressBar ignores a
    // value outside it and would stay where it was.
    progress_->setValue(static_cast<int>(std::clamp(state.progress, 0.0, 1.0) * 1000));
    percent_->setText(hostText("Kokoro_Downloading_Percent",
                               std::vector<HostTextArgument>{static_cast<std::int64_t>(state.progress * 100)}));
  }
  failure_->setText(QString::fromStdString(state.message));
  failure_->setAccessibleName(failure_->text());

  const TTSMode mode = *settings_.ttsMode;
  // Any mode other than local and custom is shown as the system engine. playTest() sorts the modes
  // in the same way, so the label and the test agree.
  engine_->setText(hostText(mode == TTSMode::local    ? "Engine_Kokoro"
                            : mode == TTSMode::custom ? "Engine_Custom_TTS"
                                                      : "Engine_System_TTS"));

  for (QWidget* section : installed_) section->setVisible(state.kind == Case::installed);
  const LoadState load = *services_.tts->loadState;
  const QString info = QString::fromStdString(*services_.tts->loadInfo);
  switch (load) {
    case LoadState::idle:
      status_->setText(hostText("LocalLLM_Not_Loaded"));
      break;
    case LoadState::loading:
      status_->setText(hostText("LocalLLM_Loading"));
      break;
    case LoadState::ready:
      status_->setText(hostText("LocalLLM_Ready_With_Info", info));
      break;
    case LoadState::failed:
      status_->setText(hostText("LocalLLM_Load_Failed_With_Info", info));
      break;
  }
  status_->setAccessibleName(status_->text());
  setTextTone(status_, load == LoadState::failed  ? TextTone::failure
                       : load == LoadState::ready ? TextTone::success
                                                  : TextTone::secondary);
  loading_->setVisible(load == LoadState::loading);
  // After a failure the button comes back, so loading can be tried again. While the engine is
  // loading or ready it is hidden, which leaves no way to start a second load from here.
  load_->setVisible(load == LoadState::idle || load == LoadState::failed);

  // Turns a stored sid into a position in the picker, for example 47 into 2 in the Chinese list. A
  // sid that is not in the list gives -1, which shows an empty picker and leaves the stored value
  // untouched.
  const auto indexOf = [](const std::vector<KokoroVoice>& voices, int sid) {
    for (std::size_t i = 0; i < voices.size(); ++i) {
      if (voices[i].sid == sid) return static_cast<int>(i);
    }
    return -1;
  };
  chinese_->setCurrentIndex(indexOf(KokoroVoice::chineseVoices(), voiceZh_));
  english_->setCurrentIndex(indexOf(KokoroVoice::englishVoices(), voiceEn_));

  play_->setEnabled(!testText_->text().isEmpty());
  result_->setVisible(testResult_.has_value());
  result_->setText(testResult_.value_or(QString()));
  result_->setAccessibleName(result_->text());
  // The tone is chosen by comparing the message itself, so only this one text counts as success. A
  // further success message would have to be added here. Before the first test testResult_ is
  // empty and equals no text, but the label is hidden then.
  setTextTone(result_, testResult_ == hostText("Kokoro_Playing_With_Kokoro") ? TextTone::success
                                                                             : TextTone::failure);
}

// Stores the choice under the key for its language. Picking the voice already in use returns early
// and writes nothing. No refresh() is needed, because the picker already shows the choice, but the
// member must be updated: the next refresh() sets the picker from it.
void KokoroConfigEditorView::chooseVoice(bool chinese, int index) {
  const auto& voices = chinese ? KokoroVoice::chineseVoices() : KokoroVoice::englishVoices();
  if (index < 0 || static_cast<std::size_t>(index) >= voices.size()) return;
  int& current = chinese ? voiceZh_ : voiceEn_;
  const int sid = voices[static_cast<std::size_t>(index)].sid;
  if (sid == current) return;
  current = sid;
  services_.defaults->set(chinese ? KokoroTTS::kVoiceChineseKey : KokoroTTS::kVoiceOtherKey,
                          PropertyValue(static_cast<std::int64_t>(sid)));
}

void KokoroConfigEditorView::playTest() {
  const QString text = testText_->text();
  const TTSMode mode = *settings_.ttsMode;
  if (mode == TTSMode::local) {
    // When Kokoro accepts the text, the method ends here, or the player below would speak it a
    // second time. When it declines, the message depends on whether the engine was ready, and the
    // text goes on to the player.
    if (services_.tts->speak(text.toStdString(), nullptr, nullptr, 1.0f)) {
      testResult_ = hostText("Kokoro_Playing_With_Kokoro");
      refresh();
      return;
    }
    testResult_ = hostText(*services_.tts->loadState == LoadState::ready ? "Kokoro_Fallback_System_Voice"
                                                                        : "Kokoro_Not_Ready_Fallback");
  } else if (mode == TTSMode::custom) {
    testResult_ = hostText("Kokoro_Custom_Engine_Fallback");
  } else {
    testResult_ = qText(kSystemEngineResult);
  }
  // The message is shown before the player starts, so the user reads which voice is coming. Every
  // path that reaches this point uses the player; the text is marked zh-CN if it holds an
  // ideograph and en-US if not, so a mixed sentence counts as Chinese.
  refresh();
  services_.player->play(text.toStdString(),
                         std::string(containsCJKIdeograph(text) ? "zh-CN" : "en-US"), 0.5f);
}

}  // namespace mivela
