/*
 * Lets the user edit the text-to-speech settings, working on config_ as an in-memory copy that the
 * controls write to and refresh() displays. Besides the active settings, storage holds a copy for
 * each provider used: switching providers stores the page's values for the one left and brings
 * back those remembered for the one chosen, or defaults. save() writes both the active settings
 * and the current provider's copy. The test synthesizes a short phrase with the settings on the
 * page and plays it, and its callback checks that the page still exists.
 */
#include "mivela/app/editors/TTSConfigEditorView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <cctype>
#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/speech/AudioPlayer.h"
#include "mivela/speech/CustomTTSManager.h"

namespace mivela {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Throws from the constructor's initializer list, before its body uses storage.
const TTSEditorServices& checked(const TTSEditorServices& services) {
  if (!services.complete()) throw std::invalid_argument("TTSConfigEditorView: incomplete services");
  return services;
}

// Turns an emptied field into no value, so clearing a voice name or secret leaves the same state
// as never having entered one.
std::optional<std::string> optionalText(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
}

// A slider with its value, right-aligned in 46 points, beside it.
QWidget* sliderControl(SteppedSlider* slider, QLabel* value) {
  auto* control = new QWidget;
  auto* layout = new QHBoxLayout(control);
  layout->setContentsMargins(0, 0, 0, 0);
  // Reparenting gives control ownership of both widgets, which are created without a parent.
  slider->setParent(control);
  value->setParent(control);
  // A fixed width keeps the slider's length steady as the text changes, for example from "0.0" to
  // "-10.5".
  value->setFixedWidth(46);
  value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  value->setForegroundRole(QPalette::PlaceholderText);
  QFont font = value->font();
  font.setPointSizeF(12);
  value->setFont(font);
  layout->addWidget(slider, 1);
  layout->addWidget(value);
  return control;
}

}  // namespace

const std::vector<std::string>& TTSConfigEditorView::geminiModels() {
  // Positions here double as picker rows, so refresh() and the picker's handler both depend on
  // this order.
  static const std::vector<std::string> models = {"gemini-2.5-flash-preview-tts", "gemini-2.5-pro-preview-tts",
                                                  "gemini-3.1-flash-tts-preview"};
  return models;
}

const std::vector<std::string>& TTSConfigEditorView::audioFormats() {
  // These strings are stored in the config as they are and looked up again by text in refresh().
  // The "MP3" set by providerDefaults() has to stay among them.
  static const std::vector<std::string> formats = {"MP3", "WAV", "PCM"};
  return formats;
}

std::string TTSConfigEditorView::testPhrase(std::string_view languageCode) {
  // Looks at the first two characters without regard to case: "zh-Hans" and "ZH" count as Chinese,
  // "en" and a lone "z" do not. The casts are needed because tolower is undefined for negative
  // char values.
  const bool chinese = languageCode.size() >= 2 && std::tolower(static_cast<unsigned char>(languageCode[0])) == 'z' &&
                       std::tolower(static_cast<unsigned char>(languageCode[1])) == 'h';
  return chinese ? "测试成功" : "Connection successful";
}

// The voice the picker shows while none is stored. It is matched against the value of an option,
// not its displayed name, and is not written to the config.
std::string_view TTSConfigEditorView::fallbackVoice(TTSProvider provider) {
  switch (provider) {
    case TTSProvider::google:
      return "Wavenet-A";
    case TTSProvider::baidu:
      return "1";
    case TTSProvider::gemini:
      return "Zephyr";
    case TTSProvider::custom:
      return "";
  }
  return "";
}

// Starts from a copy of current, so fields not set below, such as languageCode, carry over. The
// provider field is among them, so the caller must already have set it to the new provider.
TTSCustomConfig TTSConfigEditorView::providerDefaults(TTSProvider provider, const TTSCustomConfig& current) {
  TTSCustomConfig config = current;
  const bool baidu = provider == TTSProvider::baidu;
  config.endpoint = std::string(defaultEndpoint(provider).value_or(""));
  // Key, secret and voice belong to the provider being left and must not be carried to another
  // one.
  config.apiKey.clear();
  config.appId = std::nullopt;
  config.voiceName = std::nullopt;
  // The scales differ: Baidu's sliders run from 0 to 15, the others from 0.25 to 4.0 for rate and
  // from -20 to 20 for pitch. These values must lie within the ranges refresh() sets.
  config.speakingRate = baidu ? 5.0 : 1.0;
  config.pitch = baidu ? 5.0 : 0.0;
  config.audioFormat = "MP3";
  config.modelName = defaultModel(provider) ? std::optional<std::string>(*defaultModel(provider)) : std::nullopt;
  return config;
}

TTSConfigEditorView::TTSConfigEditorView(TTSEditorServices services, std::function<void()> dismiss, QWidget* parent)
    : ProviderEditorPage(
          agreeAndContinue(QStringLiteral("speaker.wave.2.bubble"), "TTS_Privacy_Title", "TTS_Privacy_Message"),
          hostText("Save"), std::move(dismiss), parent),
      services_(checked(services)) {
  setObjectName(QStringLiteral("tts-editor"));
  // Loading and building both come before refresh(), which needs the settings and the controls.
  config_ = services_.storage->load();
  buildForm();
  refresh();
  start(services_.storage->hasAgreedToPrivacy());
}

// Defined here, where AudioPlayer is a complete type, as destroying one through a unique_ptr
// requires.
TTSConfigEditorView::~TTSConfigEditorView() = default;

void TTSConfigEditorView::buildForm() {
  std::vector<QString> names;
  // The callback indexes kAllTTSProviders while refresh() selects by enum value, so the array has
  // to follow the enum's order.
  for (const auto provider : kAllTTSProviders) names.push_back(qText(rawValue(provider)));
  addProviderSections(
      "Custom_TTS_API_Footer", names, [this](std::size_t index) { providerChosen(kAllTTSProviders[index]); },
      provider_);

  // Address, credentials, model and the test.
  SettingsSection* details = form()->addSection(hostText("API_Details"));
  endpoint_ = makeMonospacedField(hostText("API_Address"), nullptr);
  endpoint_->setObjectName(QStringLiteral("API_Address"));
  // No refresh here, since nothing else on the page depends on the address. The test button does
  // not require one either; an empty field shows the provider's default as placeholder.
  connect(endpoint_, &QLineEdit::textEdited, this,
          [this](const QString& text) { config_.endpoint = text.toStdString(); });
  details->addRow(makeLabelledRow(hostText("API_Address"), endpoint_, details));
  apiKey_ = makeSecretField(hostText("API Key"), nullptr);
  apiKey_->setObjectName(QStringLiteral("API Key"));
  connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.apiKey = text.toStdString();
    refresh();
  });
  apiKeyRow_ = makeLabelledRow(hostText("API Key"), apiKey_, details);
  // Kept because refresh() renames this label for Baidu. It takes a QLabel found inside the row
  // and is used there without a null check, so the row must contain one.
  apiKeyLabel_ = apiKeyRow_->findChild<QLabel*>();
  details->addRow(apiKeyRow_);
  secret_ = makeSecretField(hostText("Secret Key (Client Secret)"), nullptr);
  secret_->setObjectName(QStringLiteral("Secret Key (Client Secret)"));
  connect(secret_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // The secret key is kept in the appId field of the config.
    config_.appId = optionalText(text);
    refresh();
  });
  secretRow_ = makeLabelledRow(hostText("Secret Key (Client Secret)"), secret_, details);
  details->addRow(secretRow_);
  model_ = new QComboBox;
  model_->setObjectName(QStringLiteral("Model_Name"));
  for (const auto& model : geminiModels()) model_->addItem(QString::fromStdString(model));
  connect(model_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) config_.modelName = geminiModels()[static_cast<std::size_t>(index)];
  });
  modelRow_ = makeLabelledRow(hostText("Model_Name"), model_, details);
  details->addRow(modelRow_);
  test_ = new ConnectionTestRow;
  connect(test_->button(), &QPushButton::clicked, this, [this] { runTest(); });
  details->addRow(makeLabelledRow(QString(), test_, details));

  // The voice, and for all but Gemini format, rate and pitch.
  SettingsSection* voice = form()->addSection(hostText("Voice_Settings"));
  voice_ = new QComboBox;
  voice_->setObjectName(QStringLiteral("Voice_Name"));
  connect(voice_, &QComboBox::activated, this, [this](int index) {
    // The options are fetched again at the moment of choice because they depend on the provider.
    // The bounds check covers both an index of -1 and a list shorter than the picker.
    const auto options = voiceOptions(config_.provider);
    if (index >= 0 && static_cast<std::size_t>(index) < options.size()) {
      config_.voiceName = options[static_cast<std::size_t>(index)].value;
    }
  });
  voicePickerRow_ = makeLabelledRow(hostText("Voice_Name"), voice_, voice);
  voice->addRow(voicePickerRow_);
  voiceName_ = new QLineEdit;
  voiceName_->setObjectName(QStringLiteral("Voice_Name_Hint"));
  voiceName_->setPlaceholderText(hostText("Voice_Name_Hint"));
  // This field and the voice picker both write voiceName. refresh() shows one of the two rows, the
  // field for the custom provider and the picker for the rest.
  connect(voiceName_, &QLineEdit::textEdited, this,
          [this](const QString& text) { config_.voiceName = optionalText(text); });
  voiceFieldRow_ = makeLabelledRow(hostText("Voice_Name"), voiceName_, voice);
  voice->addRow(voiceFieldRow_);
  format_ = new QComboBox;
  format_->setObjectName(QStringLiteral("Audio_Format"));
  for (const auto& format : audioFormats()) format_->addItem(QString::fromStdString(format));
  connect(format_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) config_.audioFormat = audioFormats()[static_cast<std::size_t>(index)];
  });
  formatRow_ = makeLabelledRow(hostText("Audio_Format"), format_, voice);
  voice->addRow(formatRow_);
  rate_ = new SteppedSlider;
  rate_->setObjectName(QStringLiteral("Speaking_Rate"));
  rate_->setAccessibleName(hostText("Speaking_Rate"));
  rateValue_ = new QLabel;
  rateValue_->setObjectName(QStringLiteral("rate-value"));
  connect(rate_, &QSlider::valueChanged, this, [this] {
    config_.speakingRate = rate_->value();
    // The number beside the slider is set in refresh(), so a move has to pass through it to be
    // seen.
    refresh();
  });
  rateRow_ = makeLabelledRow(hostText("Speaking_Rate"), sliderControl(rate_, rateValue_), voice);
  voice->addRow(rateRow_);
  pitch_ = new SteppedSlider;
  pitch_->setObjectName(QStringLiteral("Pitch"));
  pitch_->setAccessibleName(hostText("Pitch"));
  pitchValue_ = new QLabel;
  pitchValue_->setObjectName(QStringLiteral("pitch-value"));
  connect(pitch_, &QSlider::valueChanged, this, [this] {
    config_.pitch = pitch_->value();
    refresh();
  });
  pitchRow_ = makeLabelledRow(hostText("Pitch"), sliderControl(pitch_, pitchValue_), voice);
  voice->addRow(pitchRow_);
}

// Shows config_ in the controls and hides the rows that do not apply to the provider. Hiding a row
// leaves its value in config_.
void TTSConfigEditorView::refresh() {
  const TTSProvider provider = config_.provider;
  const bool baidu = provider == TTSProvider::baidu;
  const bool gemini = provider == TTSProvider::gemini;
  provider_->setCurrentIndex(static_cast<int>(provider));
  // The address: what is stored, the provider's default shown while empty.
  const QString endpoint = QString::fromStdString(config_.endpoint);
  // Set only when different, because setText moves the cursor to the end and typing in the key or
  // secret field leads back here.
  if (endpoint_->text() != endpoint) endpoint_->setText(endpoint);
  endpoint_->setPlaceholderText(qText(defaultEndpoint(provider).value_or("")));
  const QString keyLabel = hostText(baidu ? "API Key (Client ID)" : "API Key");
  apiKeyLabel_->setText(keyLabel);
  apiKey_->setAccessibleName(keyLabel);
  const QString key = QString::fromStdString(config_.apiKey);
  if (apiKey_->text() != key) apiKey_->setText(key);
  secretRow_->setVisible(baidu);
  const QString secret = QString::fromStdString(config_.appId.value_or(""));
  if (secret_->text() != secret) secret_->setText(secret);
  modelRow_->setVisible(gemini);
  int model = 0;
  for (std::size_t i = 0; i < geminiModels().size(); ++i) {
    // "gemini-2.5-pro-preview-tts" gives row 1. A missing or unlisted name leaves row 0 showing
    // and config_ unchanged.
    if (config_.modelName == geminiModels()[i]) model = static_cast<int>(i);
  }
  model_->setCurrentIndex(model);
  // Baidu needs the secret as well as the key, and an empty string counts as missing just like no
  // value.
  const bool missingSecret = baidu && (!config_.appId || config_.appId->empty());
  test_->button()->setEnabled(!test_->isTesting() && !config_.apiKey.empty() && !missingSecret);

  // The voice: the stored one, else the provider's fallback; shown only.
  const auto options = voiceOptions(provider);
  voicePickerRow_->setVisible(provider != TTSProvider::custom);
  voiceFieldRow_->setVisible(provider == TTSProvider::custom);
  // The list is rebuilt on each refresh because it depends on the provider. Neither clear nor
  // setCurrentIndex emits activated, so the stored voice is not touched.
  voice_->clear();
  const std::string chosen =
      config_.voiceName && !config_.voiceName->empty() ? *config_.voiceName : std::string(fallbackVoice(provider));
  // If no option has the chosen value, -1 leaves the picker blank instead of suggesting a voice
  // that is not stored.
  int voice = -1;
  for (std::size_t i = 0; i < options.size(); ++i) {
    voice_->addItem(QString::fromStdString(options[i].name));
    if (options[i].value == chosen) voice = static_cast<int>(i);
  }
  voice_->setCurrentIndex(voice);
  const QString voiceName = QString::fromStdString(config_.voiceName.value_or(""));
  if (voiceName_->text() != voiceName) voiceName_->setText(voiceName);

  for (QWidget* row : {formatRow_, rateRow_, pitchRow_}) row->setVisible(!gemini);
  // findText compares exactly, including case, so a stored "mp3" gives -1 and an empty picker,
  // with the stored format left alone.
  format_->setCurrentIndex(format_->findText(QString::fromStdString(config_.audioFormat)));
  if (baidu) {
    rate_->setRange(0, 15, 1);
    pitch_->setRange(0, 15, 1);
  } else {
    rate_->setRange(0.25, 4.0, 0.05);
    pitch_->setRange(-20, 20, 0.5);
  }
  // The range has to be set first: Baidu's default rate of 5 would lie outside the 0.25 to 4.0
  // left from another provider.
  rate_->showValue(config_.speakingRate);
  pitch_->showValue(config_.pitch);
  // Baidu's whole steps show as "5", the other rates as "1.00x", with two decimals because they
  // move in steps of 0.05.
  rateValue_->setText(baidu ? QString::asprintf("%.0f", config_.speakingRate)
                            : QString::asprintf("%.2fx", config_.speakingRate));
  pitchValue_->setText(QString::asprintf("%.1f", config_.pitch));
}

void TTSConfigEditorView::providerChosen(TTSProvider provider) {
  const TTSProvider old = config_.provider;
  // Without this return, choosing the current provider again would store the page's values as if
  // it were being left.
  if (provider == old) return;
  // The values on the page are remembered for the provider left.
  TTSCustomConfig copy = config_;
  copy.provider = old;
  // This copy is stored at once, without waiting for save(). A failure is reported, but the switch
  // still goes ahead.
  if (!services_.storage->saveProviderConfig(copy, old)) showSaveFailure(hostText("Provider_Save_Failed"));
  // Set before the branches below, because providerDefaults() takes the provider over from
  // config_.
  config_.provider = provider;
  if (const auto remembered = services_.storage->loadProviderConfig(provider)) {
    // Copied field by field, so that what is not tied to a provider, such as languageCode and
    // isCustomAPIEnabled, keeps the page's current value instead of an older remembered one.
    config_.endpoint = remembered->endpoint;
    config_.apiKey = remembered->apiKey;
    config_.appId = remembered->appId;
    config_.voiceName = remembered->voiceName;
    config_.speakingRate = remembered->speakingRate;
    config_.pitch = remembered->pitch;
    config_.audioFormat = remembered->audioFormat;
    config_.modelName = remembered->modelName;
  } else {
    config_ = providerDefaults(provider, config_);
  }
  refresh();
}

void TTSConfigEditorView::storeConsent() { services_.storage->setAgreedToPrivacy(true); }

// Asks storage again instead of relying on the answer read in the constructor, so consent given
// elsewhere since then is noticed.
bool TTSConfigEditorView::consentStoredMeanwhile() const { return services_.storage->hasAgreedToPrivacy(); }

// Reloads the settings, replacing whatever config_ held since the constructor, so the form shows
// what is stored now.
void TTSConfigEditorView::formWillShow() {
  config_ = services_.storage->load();
  refresh();
}

void TTSConfigEditorView::runTest() {
  // Comes before refresh(), which disables the button while isTesting() holds.
  test_->setTesting(true);
  refresh();
  QPointer<TTSConfigEditorView> page(this);
  // The settings are passed as they stand on the page, including unsaved edits. The callback may
  // run after the page is destroyed, when the QPointer is null and the result is dropped.
  services_.synthesizer->synthesize(testPhrase(config_.languageCode), config_, [page](CustomTTSResult result) {
    if (!page) return;
    page->test_->setTesting(false);
    std::string error;
    std::unique_ptr<AudioPlayer> player;
    if (result.ok()) {
      // Receiving audio is not enough to pass the test: a player must also be made from it. If
      // none is, the failure branch below shows whatever is in error.
      player = AudioPlayer::make(*result.audio, error, page->services_.audioOutput());
    } else if (result.error) {
      error = result.error->description;
    }
    if (player) {
      const auto bytes = static_cast<std::int64_t>(result.audio->size());
      // Held in a member because a local player would be destroyed when this callback returns.
      page->player_ = std::move(player);  // a new test replaces the last player
      page->player_->play();
      page->test_->result()->showResult(
          QStringLiteral("✓ ") + hostText("TTS_Test_Success", std::vector<HostTextArgument>{bytes}), true);
    } else {
      page->test_->result()->showResult(hostText("Connection_Failed_With_Info", QString::fromStdString(error)), false);
    }
    // Runs after setTesting(false) on success and failure alike, which is what enables the button
    // again.
    page->refresh();
  });
}

void TTSConfigEditorView::save() {
  // The switch chosen on the engine page wins over the page's copy.
  TTSCustomConfig saved = config_;
  saved.isCustomAPIEnabled = services_.storage->load().isCustomAPIEnabled;
  // Stored before the check below, so both writes are attempted even if one fails. If either
  // fails, the page stays open and no change is announced.
  const bool copyStored = services_.storage->saveProviderConfig(saved, saved.provider);
  if (!services_.storage->save(saved) || !copyStored) {
    showSaveFailure(hostText("Provider_Save_Failed"));
    return;
  }
  // Listeners are told after both writes succeeded, so reading storage gives them the new
  // settings.
  services_.center->post(std::string(kSettingsDidChange));
  dismiss();
}

}  // namespace mivela
