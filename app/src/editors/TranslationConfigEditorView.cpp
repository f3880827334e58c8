#include "mivela/app/editors/TranslationConfigEditorView.h"

#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <stdexcept>

#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/TranslationWelcomeView.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/app/settings/TranslationLanguages.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const TranslationEditorServices& checked(const TranslationEditorServices& services) {
  if (!services.complete()) throw std::invalid_argument("TranslationConfigEditorView: incomplete services");
  return services;
}

ProviderEditorPage::ConsentFactory welcome() {
  return [](std::function<void()> agree, std::function<void()> disagree) {
    return new TranslationWelcomeView(std::move(agree), std::move(disagree));
  };
}

// The index of `code` among the languages from `first`; -1 when absent.
int languageIndex(const std::string& code, std::size_t first) {
  for (std::size_t i = first; i < kTranslationLanguages.size(); ++i) {
    if (kTranslationLanguages[i].code == code) return static_cast<int>(i - first);
  }
  return -1;
}

QComboBox* languagePicker(std::size_t first, const QString& name, QWidget* parent) {
  auto* picker = new QComboBox(parent);
  for (std::size_t i = first; i < kTranslationLanguages.size(); ++i)
    picker->addItem(qText(kTranslationLanguages[i].name));
  picker->setAccessibleName(name);
  return picker;
}

}  // namespace

const std::vector<std::string>& TranslationConfigEditorView::geminiModels() {
  static const std::vector<std::string> models = {
      "gemini-3.5-flash",      "gemini-3.8-flash",      "gemini-3.7-flash",         "gemini-3.6-flash",
      "gemini-3.5-flash-lite", "gemini-3.1-flash-lite", "gemini-2.5-flash",         "gemini-2.5-flash-lite",
      "gemini-2.5-pro",        "gemini-flash-latest",   "gemini-flash-lite-latest", "gemini-pro-latest"};
  return models;
}

TranslationConfigEditorView::TranslationConfigEditorView(KeyboardSettingsStore& settings,
                                                         TranslationEditorServices services,
                                                         std::function<void()> dismiss, QWidget* parent)
    : ProviderEditorPage(welcome(), hostText("Save_All"), std::move(dismiss), parent),
      settings_(settings),
      services_(checked(services)) {
  setObjectName(QStringLiteral("translation-editor"));
  config_ = services_.storage->load();
  target_ = *settings_.translationTargetLanguage;
  buildForm();
  refresh();
  start(services_.storage->hasAgreedToPrivacy());
}

void TranslationConfigEditorView::buildForm() {
  // 1. The cloud path.
  SettingsSection* general = form()->addSection(hostText("General_Settings"));
  auto* enabledRow = new ToggleRow(hostText("Enable_Custom_Translation_API"), general);
  enabled_ = enabledRow->toggle();
  enabled_->setObjectName(QStringLiteral("Enable_Custom_Translation_API"));
  enabled_->setAccessibleName(hostText("Enable_Custom_Translation_API"));
  connect(enabled_, &QAbstractButton::clicked, this, [this](bool on) { config_.isCustomAPIEnabled = on; });
  general->addRow(enabledRow);
  general->addRow(makeCaption(hostText("Custom_Translation_API_Hint"), general));

  // 2. The provider.
  SettingsSection* providers = form()->addSection(hostText("Provider_Settings"));
  provider_ = new QComboBox;
  provider_->setObjectName(QStringLiteral("AI_Provider"));
  for (const auto provider : kAllTranslationProviders) provider_->addItem(qText(rawValue(provider)));
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) providerChosen(kAllTranslationProviders[static_cast<std::size_t>(index)]);
  });
  providers->addRow(makeLabelledRow(hostText("AI_Provider"), provider_, providers));

  // 3. Endpoint, model, APP ID, key and the test.
  SettingsSection* details = form()->addSection(hostText("API_Details"));
  endpoint_ = makeMonospacedField(hostText("Endpoint_Label"), nullptr);
  endpoint_->setObjectName(QStringLiteral("Endpoint_Label"));
  connect(endpoint_, &QLineEdit::textEdited, this,
          [this](const QString& text) { config_.endpoint = text.toStdString(); });
  details->addRow(makeLabelledRow(hostText("Endpoint_Label"), endpoint_, details));

  model_ = new QComboBox;
  model_->setObjectName(QStringLiteral("Model_Name_Label"));
  for (const auto& model : geminiModels()) model_->addItem(QString::fromStdString(model));
  connect(model_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) config_.modelName = geminiModels()[static_cast<std::size_t>(index)];
  });
  modelRow_ = makeLabelledRow(hostText("Model_Name_Label"), model_, details);
  details->addRow(modelRow_);

  appId_ = new QLineEdit;
  appId_->setObjectName(QStringLiteral("APP ID"));
  appId_->setPlaceholderText(hostText("APP ID"));
  connect(appId_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.appId = text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
    refresh();
  });
  appIdRow_ = makeLabelledRow(hostText("APP ID"), appId_, details);
  details->addRow(appIdRow_);

  apiKey_ = makeSecretField(hostText("API_Key_Label"), nullptr);
  apiKey_->setObjectName(QStringLiteral("API_Key_Label"));
  connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.apiKey = text.toStdString();
    refresh();
  });
  details->addRow(makeLabelledRow(hostText("API_Key_Label"), apiKey_, details));

  test_ = new ConnectionTestRow;
  connect(test_->button(), &QPushButton::clicked, this, [this] { runTest(); });
  details->addRow(makeLabelledRow(QString(), test_, details));

  // 4. Languages: the provider's source and the shared target.
  SettingsSection* languages = form()->addSection(hostText("Language_Settings"));
  source_ = languagePicker(0, hostText("Source_Language"), nullptr);
  source_->setObjectName(QStringLiteral("Source_Language"));
  connect(source_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) config_.sourceLanguage = std::string(kTranslationLanguages[static_cast<std::size_t>(index)].code);
  });
  languages->addRow(makeLabelledRow(hostText("Source_Language"), source_, languages));
  targetPicker_ = languagePicker(1, hostText("Target_Language"), nullptr);
  targetPicker_->setObjectName(QStringLiteral("Target_Language"));
  connect(targetPicker_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) target_ = std::string(kTranslationLanguages[static_cast<std::size_t>(index) + 1].code);
  });
  languages->addRow(makeLabelledRow(hostText("Target_Language"), targetPicker_, languages));
}

void TranslationConfigEditorView::refresh() {
  enabled_->setChecked(config_.isCustomAPIEnabled);
  provider_->setCurrentIndex(static_cast<int>(config_.provider));
  if (endpoint_->text().toStdString() != config_.endpoint) endpoint_->setText(QString::fromStdString(config_.endpoint));
  const bool gemini = config_.provider == TranslationProvider::gemini;
  modelRow_->setVisible(gemini);
  // A stored model outside the list shows the default without being changed.
  int model = 0;
  const auto& models = geminiModels();
  for (std::size_t i = 0; i < models.size(); ++i) {
    if (config_.modelName && *config_.modelName == models[i]) model = static_cast<int>(i);
  }
  model_->setCurrentIndex(model);
  const bool baidu = config_.provider == TranslationProvider::baidu;
  appIdRow_->setVisible(baidu);
  const QString appId = QString::fromStdString(config_.appId.value_or(""));
  if (appId_->text() != appId) appId_->setText(appId);
  const QString key = QString::fromStdString(config_.apiKey);
  if (apiKey_->text() != key) apiKey_->setText(key);
  const bool missingAppId = baidu && (!config_.appId || config_.appId->empty());
  test_->button()->setEnabled(!test_->isTesting() && !config_.apiKey.empty() && !missingAppId);
  source_->setCurrentIndex(languageIndex(config_.sourceLanguage, 0));
  targetPicker_->setCurrentIndex(languageIndex(target_, 1));
}

void TranslationConfigEditorView::providerChosen(TranslationProvider provider) {
  if (provider == config_.provider) return;
  config_.provider = provider;
  // Custom keeps the endpoint; the model, key and APP ID stay as they are.
  if (const auto endpoint = defaultEndpoint(provider)) config_.endpoint = std::string(*endpoint);
  refresh();
}

void TranslationConfigEditorView::storeConsent() { services_.storage->setAgreedToPrivacy(true); }

void TranslationConfigEditorView::formWillShow() {
  config_ = services_.storage->load();
  target_ = *settings_.translationTargetLanguage;
  refresh();
}

void TranslationConfigEditorView::runTest() {
  test_->setTesting(true);
  refresh();
  const std::string target = target_ == "auto" ? std::string(kTestTarget) : target_;
  QPointer<TranslationConfigEditorView> page(this);
  services_.translator->translateBatch(
      {"Hello"}, "en", target, config_, [page](const CustomTranslationManager::Pairs& pairs) {
        if (!page) return;
        page->test_->setTesting(false);
        if (pairs.empty()) {
          page->test_->result()->showResult(hostText("Connection_Failed"), false);
        } else if (pairs.front().second == "Hello") {
          page->test_->result()->showResult(hostText("Connection_Success") + QStringLiteral(" (Invalid API)"), true);
        } else {
          page->test_->result()->showResult(
              hostText("Connection_Success") + QStringLiteral(": ") + QString::fromStdString(pairs.front().second),
              true);
        }
        page->refresh();
      });
}

void TranslationConfigEditorView::save() {
  if (!services_.storage->save(config_)) {
    showSaveFailure(hostText("Provider_Save_Failed"));
    return;
  }
  // Through the settings model: written, and announced to the input method.
  settings_.translationTargetLanguage = target_;
  settings_.reloadEngineModes();
  services_.center->post(std::string(kSettingsDidChange));
  dismiss();
}

}  // namespace mivela
