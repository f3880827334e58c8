/*
 * Builds the page on which the AI provider, its endpoint, key and model, the prompts and the role
 * templates are edited. Form edits go into a working copy, config_ and voicePrompt_, and refresh()
 * writes that copy back into the widgets; save() is the step that stores it. internalUpdate_ tells
 * the change handlers that refresh() itself is writing, which stops a redraw from being taken for
 * typing. Templates take a separate path: adding, updating or deleting one goes to storage at once
 * and the list is read back. The widgets must be built before loadPageState() or refresh() runs,
 * since both end in writing to them.
 */
#include "mivela/app/editors/AIConfigEditorView.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>
#include <algorithm>
#include <stdexcept>

#include "mivela/ai/CustomAPIManager.h"
#include "mivela/app/DetailView.h"
#include "mivela/app/HostText.h"
#include "mivela/app/SettingsTab.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/app/editors/LocalLLMConfigEditorView.h"
#include "mivela/app/settings/DisclosureLink.h"
#include "mivela/app/shortcuts/ShortcutRecorder.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/Workspace.h"

namespace mivela {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Runs in the constructor's initializer list, so an incomplete set of services throws before the
// constructor body follows services_.storage. It hands back the same reference, which services_ is
// then initialized from.
const AIEditorServices& checked(const AIEditorServices& services) {
  if (!services.complete()) throw std::invalid_argument("AIConfigEditorView: incomplete services");
  return services;
}

QPlainTextEdit* makePromptEditor(const QString& accessibleName, QWidget* parent) {
  auto* editor = new QPlainTextEdit(parent);
  editor->setAccessibleName(accessibleName);
  editor->setMinimumHeight(80);
  editor->setMaximumHeight(130);
  editor->setStyleSheet(QStringLiteral(
      "QPlainTextEdit { border: 1px solid rgba(128, 128, 128, 51); border-radius: 6px; padding: 4px; }"));
  return editor;
}

// A row that applies its template on a click outside its buttons.
class TemplateRow : public QWidget {
 public:
  TemplateRow(std::function<void()> clicked, QWidget* parent) : QWidget(parent), clicked_(std::move(clicked)) {}

 protected:
  // Push buttons accept their own mouse events, so a click on update or delete does not reach the
  // row. Plain labels pass theirs on, so a click on the name or the model text arrives here. Other
  // mouse buttons are ignored.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) clicked_();
  }

 private:
  std::function<void()> clicked_;
};

}  // namespace

// The combo box is filled from this list and its index is read back against it, so a position
// means the same in both places. AIProvider::apple is not among the entries: when it is the
// selected provider, refresh() finds no position for it.
const std::vector<AIProvider>& AIConfigEditorView::offeredProviders() {
  static const std::vector<AIProvider> providers = {AIProvider::openai, AIProvider::google,   AIProvider::claude,
                                                    AIProvider::aliyun, AIProvider::deepseek, AIProvider::custom};
  return providers;
}

// An empty result means there is no page to send the user to, as for apple and custom. refresh()
// then hides the link, and the click handler opens nothing.
std::optional<std::string> AIConfigEditorView::keyPage(AIProvider provider) {
  switch (provider) {
    case AIProvider::openai:
      return "https://platform.openai.com/api-keys";
    case AIProvider::google:
      return "https://aistudio.google.com/app/apikey";
    case AIProvider::claude:
      return "https://console.anthropic.com/settings/keys";
    case AIProvider::aliyun:
      return "https://bailian.console.aliyun.com/?apiKey=1";
    case AIProvider::deepseek:
      return "https://platform.deepseek.com/api_keys";
    case AIProvider::apple:
    case AIProvider::custom:
      return std::nullopt;
  }
  return std::nullopt;
}

AIConfigEditorView::AIConfigEditorView(KeyboardSettingsStore& settings, NavigationStack& stack,
                                       AIEditorServices services, std::function<void()> dismiss, QWidget* parent)
    : ProviderEditorPage(
          consentWith({.symbol = QStringLiteral("wand.and.stars"),
                       .title = hostText("AI_Privacy_Title"),
                       .message = hostText("AI_Privacy_Message"),
                       .agree = hostText("AI_Privacy_Agree"),
                       .disagree = hostText("AI_Privacy_Disagree")}),
          hostText("Save_All"), std::move(dismiss), parent),
      services_(checked(services)) {
  // buildForm() has to come before anything that can lead to formWillShow(), because the refresh()
  // at its end dereferences every form widget. The stored consent flag is handed to start() as the
  // last step, when the page is fully built.
  setObjectName(QStringLiteral("ai-editor"));
  config_ = services_.storage->loadConfig();
  voicePrompt_ = QString::fromStdString(services_.storage->voicePrompt());
  buildForm(settings, stack);
  start(services_.storage->defaults()->boolForKey(kPrivacyAgreedKey));
}

AIConfigEditorView::~AIConfigEditorView() = default;

void AIConfigEditorView::buildForm(KeyboardSettingsStore& settings, NavigationStack& stack) {
  // 1. The local model page.
  SettingsSection* local = form()->addSection(hostText("Offline_Model"));
  // The callback builds the page when the link asks for it, after this function has returned.
  // settings is captured by reference, so the store must outlive this page. If the local model
  // services are incomplete, a placeholder page takes the editor's place.
  auto* localRow = new DisclosureLink(
      hostText("Local_LLM_Settings"), stack,
      [this, &settings]() -> QWidget* {
        if (!services_.localModel.complete()) return new UnavailablePage(SettingsTab::ai);
        return new LocalLLMConfigEditorView(settings, services_.localModel);
      },
      local);
  localRow->setObjectName(QStringLiteral("Local_LLM_Settings"));
  local->addRow(localRow);

  // 2. The provider and its key page.
  SettingsSection* provider = form()->addSection(hostText("AI_Provider"));
  provider_ = new QComboBox;
  provider_->setObjectName(QStringLiteral("AI_Provider"));
  for (const AIProvider p : offeredProviders()) provider_->addItem(qText(rawValue(p)));
  // activated is emitted for a choice by the user and not for setCurrentIndex(), so refresh() can
  // move the selection without starting a provider switch. The index is checked because it is used
  // directly as a position in offeredProviders().
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < offeredProviders().size()) {
      providerChosen(offeredProviders()[static_cast<std::size_t>(index)]);
    }
  });
  provider->addRow(makeLabelledRow(hostText("AI_Provider"), provider_, provider));
  unavailable_ = makeCaption(QString(), provider);
  unavailable_->setObjectName(QStringLiteral("provider-unavailable"));
  setTextTone(unavailable_, TextTone::failure);
  provider->addRow(unavailable_);
  keyLink_ = makeNamedButton(QString(), QStringLiteral("Get_API_Key_For"), provider);
  keyLink_->setFlat(true);
  // Right-to-left layout puts the icon behind the text instead of in front of it.
  keyLink_->setLayoutDirection(Qt::RightToLeft);
  keyLink_->setIcon(symbolIcon(QStringLiteral("arrow.up.right.square"), 12, QColor(0, 122, 255)));
  connect(keyLink_, &QPushButton::clicked, this, [this] {
    if (const auto page = keyPage(selectedProvider_)) services_.workspace->open(*page);
  });
  provider->addRow(keyLink_);

  // 3. Endpoint, key, model and the test.
  SettingsSection* details = form()->addSection(hostText("API_Details"));
  endpoint_ = makeMonospacedField(hostText("Endpoint_Label"), nullptr);
  endpoint_->setObjectName(QStringLiteral("Endpoint_Label"));
  // textEdited reports typing but not setText(), which is why the three line edits need no
  // internalUpdate_ check. The handler changes the working copy first and then calls
  // configChanged(), whose refresh() finds the field already equal and leaves it and the cursor
  // alone.
  connect(endpoint_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.endpoint = text.toStdString();
    configChanged();
  });
  details->addRow(makeLabelledRow(hostText("Endpoint_Label"), endpoint_, details));
  apiKey_ = makeSecretField(hostText("API_Key_Label"), nullptr);
  apiKey_->setObjectName(QStringLiteral("API_Key_Label"));
  connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.apiKey = text.toStdString();
    configChanged();
  });
  details->addRow(makeLabelledRow(hostText("API_Key_Label"), apiKey_, details));
  model_ = new QLineEdit;
  model_->setObjectName(QStringLiteral("Model_Label"));
  connect(model_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.model = text.toStdString();
    configChanged();
  });
  details->addRow(makeLabelledRow(hostText("Model_Label"), model_, details));
  test_ = new ConnectionTestRow;
  connect(test_->button(), &QPushButton::clicked, this, [this] { runTest(); });
  details->addRow(makeLabelledRow(QString(), test_, details));

  // 4. The role prompt and the number of results.
  SettingsSection* role = form()->addSection(hostText("Custom_Prompt_Settings"));
  systemPrompt_ = makePromptEditor(hostText("Custom_Prompt_Settings"), role);
  systemPrompt_->setObjectName(QStringLiteral("system-prompt"));
  // QPlainTextEdit has no signal for typing alone: textChanged also fires for setPlainText().
  // Without the guard, the write in refresh() would call configChanged() and enter refresh()
  // again.
  connect(systemPrompt_, &QPlainTextEdit::textChanged, this, [this] {
    if (internalUpdate_) return;
    config_.systemPrompt = systemPrompt_->toPlainText().toStdString();
    configChanged();
  });
  role->addRow(systemPrompt_);
  outputCount_ = new QSpinBox;
  outputCount_->setObjectName(QStringLiteral("Output_Count"));
  outputCount_->setRange(1, 10);
  // valueChanged fires for setValue() too, so the same guard is needed as for the prompt. Here it
  // also keeps a value that refresh() had to fit into 1 to 10 from being written back into
  // config_.
  connect(outputCount_, &QSpinBox::valueChanged, this, [this](int value) {
    if (internalUpdate_) return;
    config_.outputCount = value;
    configChanged();
  });
  role->addRow(makeLabelledRow(hostText("Output_Count"), outputCount_, role));
  // The spin box takes its digits through an inner QLineEdit, a widget with an accessible name of
  // its own, so the label is given to it as well.
  if (auto* digits = outputCount_->findChild<QLineEdit*>()) digits->setAccessibleName(hostText("Output_Count"));

  // 5. The voice-text prompt.
  SettingsSection* voice = form()->addSection(hostText("Voice_Prompt_Settings"));
  voicePromptEdit_ = makePromptEditor(hostText("Voice_Prompt_Settings"), voice);
  voicePromptEdit_->setObjectName(QStringLiteral("voice-prompt"));
  // The voice prompt is held apart from config_, so a change to it cannot alter which template
  // matches, and configChanged() is not called.
  connect(voicePromptEdit_, &QPlainTextEdit::textChanged, this, [this] {
    if (!internalUpdate_) voicePrompt_ = voicePromptEdit_->toPlainText();
  });
  voice->addRow(voicePromptEdit_);
  auto* restore = makeNamedButton(hostText("Restore_Default"), QStringLiteral("Restore_Default"), voice);
  restore->setFlat(true);
  // This replaces only the working copy and shows it. The stored prompt stays as it was until
  // save() writes voicePrompt_.
  connect(restore, &QPushButton::clicked, this, [this] {
    voicePrompt_ = QString::fromStdString(AIConfigStorage::defaultVoicePrompt());
    refresh();
  });
  voice->addRow(restore);

  // 6. The AI shortcuts, in force as soon as they are recorded.
  SettingsSection* shortcuts = form()->addSection(hostText("Shortcut_Settings_Title"));
  // Both recorders get the same kind of row. Only the first entry spells out the pair type; the
  // second is converted to it. Each recorder is given the Published shortcut in settings itself,
  // not a copy, so save() has no part in these values.
  for (const auto& [key, shortcut] : {std::pair<const char*, Published<KeyShortcut>*>{"AI_Polish_Shortcut_Label",
                                                                                      &settings.aiPolishShortcut},
                                      {"Voice_Optimize_Shortcut", &settings.voiceOptimizeShortcut}}) {
    auto* recorder = new ShortcutRecorderView(*shortcut, hostText(key));
    recorder->setObjectName(QString::fromLatin1(key));
    auto* row = new QWidget(shortcuts);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(new QLabel(hostText(key), row));
    layout->addStretch(1);
    recorder->setParent(row);
    layout->addWidget(recorder);
    shortcuts->addRow(row);
  }
  shortcuts->addRow(makeCaption(hostText("AI_Shortcut_Split_Hint"), shortcuts));

  // 7. The role templates.
  SettingsSection* templates = form()->addSection(hostText("Role_Templates"));
  // This container and its layout stay for the life of the page, while rebuildTemplates() empties
  // and refills them on each refresh().
  templateRows_ = new QWidget(templates);
  templateLayout_ = new QVBoxLayout(templateRows_);
  templateLayout_->setContentsMargins(0, 0, 0, 0);
  templates->addRow(templateRows_);
  auto* add = makeNamedButton(hostText("Save_Current_As_Template"), QStringLiteral("Save_Current_As_Template"),
                              templates);
  add->setIcon(symbolIcon(QStringLiteral("plus"), 12, palette().color(QPalette::ButtonText)));
  connect(add, &QPushButton::clicked, this, [this] { openNamePrompt(); });
  templates->addRow(add);

  // 8. The configuration as JSON, without its key.
  SettingsSection* json = form()->addSection(QString());
  jsonToggle_ = new QToolButton(json);
  jsonToggle_->setObjectName(QStringLiteral("Advanced_JSON_Edit"));
  jsonToggle_->setText(hostText("Advanced_JSON_Edit"));
  jsonToggle_->setAccessibleName(hostText("Advanced_JSON_Edit"));
  jsonToggle_->setCheckable(true);
  jsonToggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  jsonToggle_->setArrowType(Qt::RightArrow);
  jsonToggle_->setAutoRaise(true);
  connect(jsonToggle_, &QToolButton::toggled, this, [this](bool expanded) { setJSONExpanded(expanded); });
  json->addRow(jsonToggle_);
  jsonGroup_ = new QWidget(json);
  auto* jsonLayout = new QVBoxLayout(jsonGroup_);
  jsonLayout->setContentsMargins(0, 4, 0, 4);
  json_ = new QPlainTextEdit(jsonGroup_);
  json_->setObjectName(QStringLiteral("json"));
  json_->setAccessibleName(hostText("Advanced_JSON_Edit"));
  json_->setFixedHeight(120);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  json_->setFont(mono);
  jsonLayout->addWidget(json_);
  auto* apply = makeNamedButton(hostText("Apply_Changes"), QStringLiteral("Apply_Changes"), jsonGroup_);
  connect(apply, &QPushButton::clicked, this, [this] { applyJSON(); });
  jsonLayout->addWidget(apply, 0, Qt::AlignRight);
  // An explicit hide() keeps the group hidden when its parent is shown; without it the JSON editor
  // would appear with the rest of the form although the toggle is not checked.
  jsonGroup_->hide();
  json->addRow(jsonGroup_);
}

// Consent is written at once and does not wait for save(), so it holds even if the user leaves
// without saving the form.
void AIConfigEditorView::storeConsent() {
  services_.storage->defaults()->set(kPrivacyAgreedKey, PropertyValue(true));
  services_.storage->defaults()->synchronize();
}

// Reads the flag afresh instead of relying on what the constructor saw, so an agreement stored
// since then is noticed.
bool AIConfigEditorView::consentStoredMeanwhile() const {
  return services_.storage->defaults()->boolForKey(kPrivacyAgreedKey);
}

void AIConfigEditorView::formWillShow() { loadPageState(); }

// Rebuilds all that is derived from storage and config_: the template list, the matching template,
// the provider and the voice prompt. config_ itself is not reloaded here, so a caller that wants
// the stored configuration must assign it first, as save() does.
void AIConfigEditorView::loadPageState() {
  internalUpdate_ = true;
  templates_ = services_.storage->loadTemplates();
  syncCurrentTemplate();
  std::optional<AIProvider> chosen;
  for (const AIProvider p : kAllAIProviders) {
    // The provider is found by an exact match of the endpoint, and the first match in
    // kAllAIProviders wins. Custom is compared with an empty string, so it matches here only while
    // no endpoint is set. A typed address that equals none of the fixed ones leaves chosen empty,
    // and AIConfigStorage::provider() then decides from the endpoint.
    const std::string fixed = p == AIProvider::apple    ? std::string("appleai")
                              : p == AIProvider::custom ? std::string()
                                                        : std::string(defaultEndpoint(p).value_or(""));
    if (fixed == config_.endpoint) {
      chosen = p;
      break;
    }
  }
  selectedProvider_ = chosen.value_or(AIConfigStorage::provider(config_.endpoint));
  loadedTemplate_.reset();
  // loadedTemplate_ is the yardstick hasUnsavedChanges() measures against. It is set only when a
  // template equals config_ exactly; otherwise it stays empty and the stored configuration serves
  // instead.
  for (const auto& role : templates_) {
    if (role.config == config_) {
      loadedTemplate_ = role;
      break;
    }
  }
  voicePrompt_ = QString::fromStdString(services_.storage->voicePrompt());
  internalUpdate_ = false;
  refresh();
}

// Switches the working copy to another provider. If the endpoint already belongs to the new
// provider, the fields are right as they are and only the display changes. Otherwise the old
// provider's values are filed under old before the new ones are read, so that switching back
// brings them up again.
void AIConfigEditorView::providerChosen(AIProvider provider) {
  const AIProvider old = selectedProvider_;
  if (provider == old) return;
  selectedProvider_ = provider;
  if (internalUpdate_ || AIConfigStorage::provider(config_.endpoint) == provider) {
    refresh();
    return;
  }
  // The outgoing provider's key and model (and Custom's endpoint) are filed.
  bool filed = services_.storage->setAPIKey(config_.apiKey, old);
  // The storage call stands before && so that it runs even when an earlier write failed; one
  // failure does not keep the other values from being filed. The other way round, a false filed
  // would skip the call.
  if (old == AIProvider::custom) filed = services_.storage->setEndpoint(config_.endpoint, old) && filed;
  filed = services_.storage->setModel(config_.model, old) && filed;
  if (!filed) showSaveFailure(hostText("Provider_Save_Failed"));
  config_.endpoint = services_.storage->endpoint(provider);
  config_.apiKey = services_.storage->apiKey(provider);
  config_.model = services_.storage->model(provider);
  configChanged();
}

void AIConfigEditorView::configChanged() {
  syncCurrentTemplate();
  refresh();
}

// Marks the first template whose configuration equals config_, or none. If two templates hold the
// same configuration, an edit that arrives at it marks the one that stands first in the list. Any
// difference, even one typed letter in the model, removes the mark.
void AIConfigEditorView::syncCurrentTemplate() {
  currentTemplateId_.reset();
  for (const auto& role : templates_) {
    if (role.config == config_) {
      currentTemplateId_ = role.id;
      return;
    }
  }
}

// Writes the whole working state into the widgets and can be called after any change. The previous
// value of internalUpdate_ is put back at the end rather than false, so a call made during an
// outer update does not lift the guard too early.
void AIConfigEditorView::refresh() {
  const bool wasInternal = internalUpdate_;
  internalUpdate_ = true;
  const auto& offered = offeredProviders();
  const auto at = std::find(offered.begin(), offered.end(), selectedProvider_);
  // Index -1 leaves the combo box without a selection. That is the case for apple, which is not
  // offered but can still be the provider of a stored configuration; the caption below then
  // explains it.
  provider_->setCurrentIndex(at == offered.end() ? -1 : static_cast<int>(at - offered.begin()));
  unavailable_->setVisible(selectedProvider_ == AIProvider::apple);
  unavailable_->setText(qText(rawValue(AIProvider::apple)) + QStringLiteral(": ") + QStringLiteral("The on-device model is not available on this system"));
  const auto page = keyPage(selectedProvider_);
  keyLink_->setVisible(page.has_value());
  keyLink_->setText(hostText("Get_API_Key_For") + QStringLiteral(" ") + qText(rawValue(selectedProvider_)));
  keyLink_->setAccessibleName(keyLink_->text());
  // The field is written only when it differs, because setText() moves the cursor to the end.
  // Otherwise typing in the middle of an endpoint would throw the cursor back at each letter. The
  // two prompt editors are compared for the same reason.
  const auto setText = [](QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    if (field->text() != value) field->setText(value);
  };
  setText(endpoint_, config_.endpoint);
  setText(apiKey_, config_.apiKey);
  setText(model_, config_.model);
  // The test needs a key and runs one at a time, so runTest() must call refresh() both when it
  // starts and when the answer has come.
  test_->button()->setEnabled(!test_->isTesting() && !config_.apiKey.empty());
  const QString prompt = QString::fromStdString(config_.systemPrompt);
  if (systemPrompt_->toPlainText() != prompt) systemPrompt_->setPlainText(prompt);
  outputCount_->setValue(static_cast<int>(config_.outputCount));
  if (voicePromptEdit_->toPlainText() != voicePrompt_) voicePromptEdit_->setPlainText(voicePrompt_);
  rebuildTemplates();
  internalUpdate_ = wasInternal;
}

// Runs inside every refresh(), so the rows are short-lived: a pointer to a row or to one of its
// buttons must not be kept beyond the next change.
void AIConfigEditorView::rebuildTemplates() {
  clearLayout(templateLayout_);
  if (templates_.empty()) {
    auto* none = makeCaption(hostText("No_Templates_Hint"), templateRows_);
    none->setObjectName(QStringLiteral("No_Templates_Hint"));
    templateLayout_->addWidget(none);
    return;
  }
  for (const auto& role : templates_) {
    // The row's handlers capture role by value. updateTemplate() replaces templates_ and still
    // reads role.id afterwards, so a reference into the old list would dangle.
    auto* row = new TemplateRow([this, role] { applyTemplate(role); }, templateRows_);
    row->setObjectName(QStringLiteral("template:") + QString::fromStdString(role.id.uuidString()));
    row->setAccessibleName(QString::fromStdString(role.name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new QLabel(QString::fromStdString(role.name), row));
    texts->addWidget(makeCaption(QString::fromStdString(role.config.model), row));
    layout->addLayout(texts, 1);
    if (currentTemplateId_ == role.id) {
      auto* check = new QLabel(row);
      check->setObjectName(QStringLiteral("current-check"));
      check->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill"), 16, QColor(52, 199, 89)).pixmap(16, 16));
      layout->addWidget(check);
    }
    auto* update = new QPushButton(row);
    update->setObjectName(QStringLiteral("update"));
    update->setFlat(true);
    update->setToolTip(hostText("Update_with_Current"));
    update->setAccessibleName(hostText("Update_with_Current") + QStringLiteral(" ") + QString::fromStdString(role.name));
    update->setIcon(symbolIcon(QStringLiteral("arrow.up.circle"), 14, palette().color(QPalette::ButtonText)));
    connect(update, &QPushButton::clicked, this, [this, role] { updateTemplate(role); });
    layout->addWidget(update);
    auto* trash = new QPushButton(row);
    trash->setObjectName(QStringLiteral("delete"));
    trash->setFlat(true);
    trash->setToolTip(hostText("Delete"));
    trash->setAccessibleName(hostText("Delete") + QStringLiteral(" ") + QString::fromStdString(role.name));
    trash->setIcon(symbolIcon(QStringLiteral("trash"), 14, QColor(255, 59, 48)));
    connect(trash, &QPushButton::clicked, this, [this, role] { deleteTemplate(role); });
    layout->addWidget(trash);
    templateLayout_->addWidget(row);
  }
}

// Takes the template into the working copy only; nothing is stored until save(). The id is set
// directly instead of through syncCurrentTemplate(), so the clicked row gets the mark even if an
// earlier template holds the same configuration. The previous provider's values are not filed,
// unlike in providerChosen().
void AIConfigEditorView::applyTemplate(const RoleTemplate& role) {
  internalUpdate_ = true;
  config_ = role.config;
  currentTemplateId_ = role.id;
  selectedProvider_ = AIConfigStorage::provider(role.config.endpoint);
  loadedTemplate_ = role;
  internalUpdate_ = false;
  refresh();
}

// Keeps the template's id and name and replaces its configuration with the working copy.
// loadedTemplate_ becomes the new version, so hasUnsavedChanges() reports false right afterwards.
void AIConfigEditorView::updateTemplate(const RoleTemplate& role) {
  RoleTemplate copy = role;
  copy.config = config_;
  services_.storage->replaceTemplate(copy);
  templates_ = services_.storage->loadTemplates();
  currentTemplateId_ = role.id;
  loadedTemplate_ = copy;
  refresh();
}

// The mark is cleared before the refresh, but config_ is left alone: deleting the template in use
// does not change what the form shows.
void AIConfigEditorView::deleteTemplate(const RoleTemplate& role) {
  if (currentTemplateId_ == role.id) currentTemplateId_.reset();
  services_.storage->deleteTemplate(role.id);
  templates_ = services_.storage->loadTemplates();
  refresh();
}

void AIConfigEditorView::openNamePrompt() {
  // One prompt at a time: the pointer is set while the dialog exists and is cleared by the
  // destroyed handler below. WA_DeleteOnClose makes closing the dialog lead to that handler, after
  // which the prompt can be opened again.
  if (namePrompt_) return;
  namePrompt_ = new QInputDialog(this);
  namePrompt_->setObjectName(QStringLiteral("Save_Template"));
  namePrompt_->setWindowTitle(hostText("Save_Template"));
  namePrompt_->setLabelText(hostText("Enter_Template_Name_Hint"));
  namePrompt_->setTextValue(QString());
  namePrompt_->setOkButtonText(hostText("Save"));
  namePrompt_->setCancelButtonText(hostText("Cancel"));
  namePrompt_->setAttribute(Qt::WA_DeleteOnClose);
  if (auto* field = namePrompt_->findChild<QLineEdit*>()) {
    field->setPlaceholderText(hostText("Template_Name"));
    field->setAccessibleName(hostText("Template_Name"));
  }
  // This signal comes only when the dialog is accepted, so Cancel creates no template.
  connect(namePrompt_, &QInputDialog::textValueSelected, this,
          [this](const QString& name) { saveAsNewTemplate(name); });
  connect(namePrompt_, &QObject::destroyed, this, [this] { namePrompt_ = nullptr; });
  namePrompt_->open();
}

// Appends to a list read fresh from storage, not to templates_, and reads it back afterwards. The
// new template becomes both the marked and the loaded one. It ends in save(), so adding a template
// also makes its configuration the active one and dismisses the page. An empty name does nothing.
void AIConfigEditorView::saveAsNewTemplate(const QString& name) {
  if (name.isEmpty()) return;
  const RoleTemplate role{.id = UUID::random(), .name = name.toStdString(), .config = config_};
  auto list = services_.storage->loadTemplates();
  list.push_back(role);
  services_.storage->saveTemplates(list);
  templates_ = services_.storage->loadTemplates();
  currentTemplateId_ = role.id;
  loadedTemplate_ = role;
  refresh();
  save();
}

// Compares with the loaded template if there is one, otherwise with the stored configuration. A
// template that was just applied therefore counts as unchanged, even though it differs from what
// is stored. voicePrompt_ is not compared: if it alone was edited, saveAll() goes straight to
// save(), which stores it.
bool AIConfigEditorView::hasUnsavedChanges() {
  const AICustomConfig reference = loadedTemplate_ ? loadedTemplate_->config : services_.storage->loadConfig();
  return !(reference == config_);
}

void AIConfigEditorView::saveAll() {
  if (!hasUnsavedChanges()) {
    save();
    return;
  }
  // The dialog is opened without blocking, so a second request can arrive while it is up; the
  // pointer prevents a second dialog. It is reset when the dialog is destroyed.
  if (saveDialog_) return;
  const bool loaded = loadedTemplate_.has_value();
  saveDialog_ = new QMessageBox(this);
  saveDialog_->setObjectName(QStringLiteral("save-dialog"));
  saveDialog_->setWindowTitle(hostText(loaded ? "Modify_Template_Confirm_Title" : "Save_As_Template_Confirm_Title"));
  saveDialog_->setText(saveDialog_->windowTitle());
  saveDialog_->setInformativeText(
      loaded ? hostText("Modify_Template_Confirm_Message", QString::fromStdString(loadedTemplate_->name))
             : hostText("Save_As_Template_Confirm_Message"));
  // One role for all, so that they stand in the order given; Escape cancels.
  const auto addButton = [this](const char* key, std::function<void()> action) {
    QPushButton* button = saveDialog_->addButton(hostText(key), QMessageBox::ActionRole);
    button->setObjectName(QString::fromLatin1(key));
    button->setAccessibleName(hostText(key));
    connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
  };
  if (loaded) {
    // The template is updated before save(), because save() ends in loadPageState(), which reads
    // the templates again and looks for one equal to the configuration.
    addButton("Update_Current_Template", [this] {
      updateTemplate(*loadedTemplate_);
      save();
    });
    // Nothing is saved at this point. The name prompt follows, and saveAsNewTemplate() saves once
    // a name is accepted; cancelling the prompt leaves the edits unsaved on the page.
    addButton("Save_As_New_Template", [this] { openNamePrompt(); });
  } else {
    addButton("Save_As_Template", [this] { openNamePrompt(); });
  }
  addButton("Save_Active_Only", [this] { save(); });
  // QMessageBox finds its escape button by role, and with several buttons that all have ActionRole
  // it finds none. It has to be named here, or Escape and the window's close button would have no
  // effect.
  saveDialog_->setEscapeButton(addButton("Cancel", [] {}));
  saveDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(saveDialog_, &QObject::destroyed, this, [this] { saveDialog_ = nullptr; });
  saveDialog_->open();
}

// Stores the provider's own values first and then the active configuration. On failure it shows
// the message and returns, so the page stays open with the edits in place and the voice prompt is
// not written.
void AIConfigEditorView::save() {
  const AIProvider provider = selectedProvider_;
  bool stored = services_.storage->setAPIKey(config_.apiKey, provider);
  if (provider == AIProvider::custom) stored = services_.storage->setEndpoint(config_.endpoint, provider) && stored;
  stored = services_.storage->setModel(config_.model, provider) && stored;
  // Here stored stands first on purpose: the configuration is saved only if each write before it
  // succeeded. The lines above use the opposite order so that each of them is attempted.
  stored = stored && services_.storage->saveConfig(config_, provider);
  if (!stored) {
    showSaveFailure(hostText("Provider_Save_Failed"));
    return;
  }
  // The prompt must be in the defaults before loadPageState() below, which sets voicePrompt_ from
  // storage and would otherwise bring back the old text.
  services_.storage->defaults()->set(AIConfigStorage::kVoicePromptKey, PropertyValue(voicePrompt_.toStdString()));
  services_.storage->defaults()->synchronize();
  saveFailure()->hide();
  // As a tab's own page it stays, showing what is stored now.
  config_ = services_.storage->loadConfig();
  loadPageState();
  dismiss();
}

// A call with a new state only flips the toggle; its signal calls this method again, and that
// second pass sets the arrow and shows or hides the group. A click on the toggle enters directly
// at the second pass. loadJSON() runs on expanding only, so text that was not applied is replaced
// when the group is next opened.
void AIConfigEditorView::setJSONExpanded(bool expanded) {
  if (jsonToggle_->isChecked() != expanded) {
    jsonToggle_->setChecked(expanded);  // comes back here through toggled
    return;
  }
  jsonToggle_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  if (expanded) loadJSON();
  jsonGroup_->setVisible(expanded);
}

void AIConfigEditorView::loadJSON() {
  // The braces make an object because each entry is a pair that starts with a string. Its keys
  // come out sorted, so outputCount stands before systemPrompt. dump(-1) writes one line without
  // spacing, and the replace handler substitutes invalid UTF-8, where the default would throw.
  const nlohmann::json object = {{"endpoint", config_.endpoint},
                                 {"model", config_.model},
                                 {"systemPrompt", config_.systemPrompt},
                                 {"outputCount", config_.outputCount}};
  json_->setPlainText(QString::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// Text that cannot be decoded changes nothing and leaves the editor open with the text as typed.
// An empty key in the result means the JSON gave none, which is the normal case since loadJSON()
// leaves it out, so the current key is carried over.
void AIConfigEditorView::applyJSON() {
  auto decoded = AICustomConfig::decode(json_->toPlainText().toStdString());
  if (!decoded.ok()) return;
  AICustomConfig config = *decoded.value;
  if (config.apiKey.empty()) config.apiKey = config_.apiKey;
  config_ = config;
  setJSONExpanded(false);
  configChanged();
}

void AIConfigEditorView::runTest() {
  test_->setTesting(true);
  refresh();
  // The answer can arrive after the page is gone. The QPointer becomes null when the page is
  // destroyed, and the callback then returns before touching test_. A captured this would dangle
  // instead.
  QPointer<AIConfigEditorView> page(this);
  services_.chat->generate(config_, "Hi", nullptr, [page](AIResult<std::vector<std::string>> result) {
    if (!page) return;
    page->test_->setTesting(false);
    if (result.ok()) {
      page->test_->result()->showResult(hostText("Connection_Success"), true);
    } else {
      page->test_->result()->showResult(
          hostText("Connection_Failed") + QStringLiteral(": ") + QString::fromStdString(result.error.description),
          false);
    }
    page->refresh();
  });
}

}  // namespace mivela
