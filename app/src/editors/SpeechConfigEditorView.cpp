/*
 * Lets the user edit the speech recognition settings on a page that works on config_, an in-memory
 * copy of the stored settings. Edits in the controls go into config_, and refresh() carries
 * config_ back to the controls, so a handler changes config_ first and then refreshes whatever
 * depends on it. The settings themselves reach storage in save(), while the privacy consent is
 * stored separately. The connection test sends a short silent clip to the recognizer with the
 * settings as they stand on the page, saved or not, and its answer may arrive after the page has
 * gone.
 */
#include "mivela/app/editors/SpeechConfigEditorView.h"

#include <fcntl.h>
#include <unistd.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "mivela/app/HostText.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/Workspace.h"
#include "mivela/speech/CustomSpeechManager.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Called from the constructor's initializer list, so an incomplete set of services throws before
// the constructor body dereferences storage.
const SpeechEditorServices& checked(const SpeechEditorServices& services) {
  if (!services.complete()) throw std::invalid_argument("SpeechConfigEditorView: incomplete services");
  return services;
}

// Writes the test clip (header and silence) to a new file of its own, mode
// 0600, in `folder`: never a fixed name another user could place first.
fs::path writeTestClip(const fs::path& folder, std::uint32_t dataBytes, std::string& error) {
  // mkstemps needs the six X characters directly before the suffix, and its 4 is the length of
  // ".wav". It replaces the X characters in place, so after the call name holds the path of the
  // file really created.
  std::string name = (folder / "mivela-speech-test-XXXXXX.wav").string();
  const int fd = ::mkstemps(name.data(), 4);
  if (fd < 0) {
    error = std::system_category().message(errno);
    return {};
  }
  // The header announces dataBytes of audio, so exactly that many zero bytes have to follow it.
  std::string clip = CustomSpeechManager::wavHeader(dataBytes);
  clip.append(dataBytes, '\0');
  std::size_t written = 0;
  // write may take fewer bytes than asked. If 100 of 300 bytes go out, written becomes 100 and the
  // next call offers the remaining 200 from that offset.
  while (written < clip.size()) {
    const ssize_t n = ::write(fd, clip.data() + written, clip.size() - written);
    // An interrupted call wrote nothing, so the same range is offered again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A return of 0 sets no errno, so EIO stands in for it. The message is built before close,
      // which could overwrite errno.
      error = std::system_category().message(n < 0 ? errno : EIO);
      ::close(fd);
      std::error_code ignored;
      // The non-throwing overload is used so that a failed removal cannot replace the write error
      // the caller is to see.
      fs::remove(name, ignored);
      return {};
    }
    written += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return name;
}

}  // namespace

const std::vector<std::string>& SpeechConfigEditorView::geminiModels() {
  // The order matters: a position in this list is also the row in the picker, both when refresh()
  // selects a row and when the user's choice is turned back into a name.
  static const std::vector<std::string> models = {
      "gemini-3.5-transcribe", "gemini-3.8-flash",      "gemini-3.7-flash",      "gemini-3.6-flash",
      "gemini-3.5-flash",      "gemini-3.5-flash-lite", "gemini-3.1-flash-lite", "gemini-2.5-flash",
      "gemini-2.5-flash-lite", "gemini-2.5-pro",        "gemini-flash-latest",   "gemini-flash-lite-latest",
      "gemini-pro-latest"};
  return models;
}

SpeechConfigEditorView::SpeechConfigEditorView(SpeechEditorServices services, std::function<void()> dismiss,
                                               QWidget* parent)
    : ProviderEditorPage(agreeAndContinue(QStringLiteral("microphone.badge.and.waveform"), "Speech_Privacy_Title",
                                          "Speech_Privacy_Message"),
                         hostText("Save"), std::move(dismiss), parent),
      services_(checked(services)) {
  setObjectName(QStringLiteral("speech-editor"));
  // config_ must be loaded and the controls built before refresh(), which reads the one and writes
  // to the other.
  config_ = services_.storage->load();
  buildForm();
  refresh();
  start(services_.storage->hasAgreedToPrivacy());
}

void SpeechConfigEditorView::buildForm() {
  std::vector<QString> names;
  // Rows follow kAllSpeechProviders and the callback indexes the same array, but refresh() selects
  // a row by the enum's numeric value. The array must therefore list the providers in enum order.
  for (const auto provider : kAllSpeechProviders) names.push_back(qText(rawValue(provider)));
  SettingsSection* providers = addProviderSections(
      "Custom_Speech_API_Footer", names, [this](std::size_t index) { providerChosen(kAllSpeechProviders[index]); },
      provider_);
  keyPage_ = new QPushButton(hostText("Get_API_Key") + QStringLiteral(" ↗"), providers);
  keyPage_->setObjectName(QStringLiteral("Get_API_Key"));
  keyPage_->setAccessibleName(hostText("Get_API_Key"));
  keyPage_->setFlat(true);
  keyPage_->setStyleSheet(QStringLiteral("text-align: left; color: palette(link); font-size: 11pt;"));
  // Where the desktop has no browser to open, the address is shown instead.
  keyPageFailure_ = makeCaption(QString(), providers);
  keyPageFailure_->setObjectName(QStringLiteral("Get_API_Key_Not_Opened"));
  keyPageFailure_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  keyPageFailure_->hide();
  connect(keyPage_, &QPushButton::clicked, this, [this] {
    // Looked up at click time, so the button follows the provider currently chosen. A provider
    // without a key page does nothing here.
    const auto url = apiKeyPageURL(config_.provider);
    if (!url) return;
    const bool opened = services_.workspace->open(std::string(*url)) == Workspace::OpenResult::opened;
    keyPageFailure_->setText(opened ? QString() : hostText("Get_API_Key_Not_Opened", qText(*url)));
    keyPageFailure_->setVisible(!opened);
  });
  providers->addRow(keyPage_);
  providers->addRow(keyPageFailure_);

  SettingsSection* details = form()->addSection(hostText("API_Details"));
  endpoint_ = makeMonospacedField(hostText("API_Address"), nullptr);
  endpoint_->setObjectName(QStringLiteral("API_Address"));
  // textEdited reports typing but not setText, so the setText calls in refresh() do not come back
  // into this handler.
  connect(endpoint_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.endpoint = text.toStdString();
    refresh();
  });
  details->addRow(makeLabelledRow(hostText("API_Address"), endpoint_, details));
  apiKey_ = makeSecretField(hostText("API Key"), nullptr);
  apiKey_->setObjectName(QStringLiteral("API Key"));
  connect(apiKey_, &QLineEdit::textEdited, this, [this](const QString& text) {
    config_.apiKey = text.toStdString();
    refresh();
  });
  details->addRow(makeLabelledRow(hostText("API Key"), apiKey_, details));

  // The model: Gemini's picker, or a field with the default as placeholder.
  auto* models = new QWidget;
  auto* modelsLayout = new QHBoxLayout(models);
  modelsLayout->setContentsMargins(0, 0, 0, 0);
  geminiModel_ = new QComboBox(models);
  geminiModel_->setObjectName(QStringLiteral("gemini-model"));
  geminiModel_->setAccessibleName(hostText("Model_Name"));
  for (const auto& model : geminiModels()) geminiModel_->addItem(QString::fromStdString(model));
  // activated fires for a user's choice and not for setCurrentIndex. That is why refresh() can
  // show a row for an unlisted model name without overwriting the name.
  connect(geminiModel_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) config_.modelName = geminiModels()[static_cast<std::size_t>(index)];
  });
  model_ = makeMonospacedField(hostText("Model_Name"), models);
  model_->setObjectName(QStringLiteral("Model_Name"));
  connect(model_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // An emptied field is stored as no model at all, not as an empty name, which is also the state
    // providerChosen() sets.
    config_.modelName = text.isEmpty() ? std::nullopt : std::optional<std::string>(text.toStdString());
  });
  modelsLayout->addWidget(geminiModel_);
  modelsLayout->addWidget(model_);
  modelRow_ = makeLabelledRow(hostText("Model_Name"), models, details);
  details->addRow(modelRow_);

  test_ = new ConnectionTestRow;
  connect(test_->button(), &QPushButton::clicked, this, [this] { runTest(); });
  details->addRow(makeLabelledRow(QString(), test_, details));
}

// Copies config_ to the controls without changing config_, so it can be called after any change.
void SpeechConfigEditorView::refresh() {
  provider_->setCurrentIndex(static_cast<int>(config_.provider));
  keyPage_->setVisible(apiKeyPageURL(config_.provider).has_value());
  // The address belongs to an earlier click, perhaps for another provider, so any refresh takes it
  // away.
  keyPageFailure_->hide();
  const QString endpoint = QString::fromStdString(config_.endpoint);
  // setText moves the cursor to the end and clears the undo history. Since typing triggers a
  // refresh, setting unchanged text would disturb an edit in the middle of the field.
  if (endpoint_->text() != endpoint) endpoint_->setText(endpoint);
  const QString key = QString::fromStdString(config_.apiKey);
  if (apiKey_->text() != key) apiKey_->setText(key);
  const bool gemini = config_.provider == SpeechProvider::gemini;
  modelRow_->setVisible(config_.provider != SpeechProvider::google);
  geminiModel_->setVisible(gemini);
  model_->setVisible(!gemini);
  // A name outside the list shows the default without being changed.
  int shown = 0;
  for (std::size_t i = 0; i < geminiModels().size(); ++i) {
    // "gemini-2.5-pro" gives row 9. With no model stored nothing matches and row 0 stays.
    if (config_.modelName == geminiModels()[i]) shown = static_cast<int>(i);
  }
  geminiModel_->setCurrentIndex(shown);
  model_->setPlaceholderText(qText(defaultModel(config_.provider)));
  const QString model = QString::fromStdString(config_.modelName.value_or(""));
  if (model_->text() != model) model_->setText(model);
  // isTesting() keeps a second test from starting while one runs. The model is not required.
  test_->button()->setEnabled(!test_->isTesting() && !config_.endpoint.empty() && !config_.apiKey.empty());
}

void SpeechConfigEditorView::providerChosen(SpeechProvider provider) {
  // Choosing the current provider again must not reset its endpoint and model to the defaults.
  if (provider == config_.provider) return;
  config_.provider = provider;
  // Custom keeps the endpoint; the key stays; the model goes back to none.
  if (const auto endpoint = defaultEndpoint(provider)) config_.endpoint = std::string(*endpoint);
  config_.modelName = std::nullopt;
  refresh();
}

// Handed to storage at once, so the consent stands even if the page is left without saving.
void SpeechConfigEditorView::storeConsent() { services_.storage->setAgreedToPrivacy(true); }

void SpeechConfigEditorView::runTest() {
  // Must precede refresh(), which reads isTesting() to disable the button.
  test_->setTesting(true);
  refresh();
  const fs::path folder = services_.temporaryFolder.empty() ? fs::temp_directory_path() : services_.temporaryFolder;
  std::string error;
  clip_ = writeTestClip(folder, kTestClipDataBytes, error);
  // An empty path means the clip could not be written, so the test ends here without calling the
  // recognizer.
  if (clip_.empty()) {
    finishTest(hostText("Connection_Failed_With_Info", QString::fromStdString(error)), false);
    return;
  }
  QPointer<SpeechConfigEditorView> page(this);
  // The callback holds its own copy of the path because clip_ is gone once the page is destroyed,
  // and the file must still be removed then. The QPointer turns null in that case.
  services_.recognizer->transcribe(clip_, config_, "en", [page, clip = clip_](CustomSpeechResult result) {
    // Removed whatever the outcome, and whether or not the page is still there.
    std::error_code ignored;
    fs::remove(clip, ignored);
    if (!page) return;
    page->clip_.clear();
    if (result.ok()) {
      page->finishTest(hostText("Connection_Success_With_Text", QString::fromStdString(*result.text)), true);
    } else {
      const std::string description = result.error ? result.error->description : std::string();
      page->finishTest(hostText("Connection_Failed_With_Info", QString::fromStdString(description)), false);
    }
  });
}

// Both ways a test can end, a clip that could not be written and an answer from the recognizer,
// come through here. Testing is switched off before refresh(), or the button would stay disabled.
void SpeechConfigEditorView::finishTest(const QString& text, bool success) {
  test_->setTesting(false);
  test_->result()->showResult(text, success);
  refresh();
}

void SpeechConfigEditorView::save() {
  // A mode chosen on the engine page while this page was open survives.
  SpeechCustomConfig saved = config_;
  // Only this field is read afresh from storage; the rest comes from the page.
  saved.isCustomAPIEnabled = services_.storage->load().isCustomAPIEnabled;
  if (!services_.storage->save(saved)) {
    showSaveFailure(hostText("Provider_Save_Failed"));
    return;
  }
  // Posted after the store succeeded, so listeners that read storage find the new values. A failed
  // save returns earlier and leaves the page open with its edits.
  services_.center->post(std::string(kSettingsDidChange));
  dismiss();
}

}  // namespace mivela
