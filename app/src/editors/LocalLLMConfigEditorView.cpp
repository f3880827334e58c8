/*
 * Builds the settings page for an on-device language model, covering the engine in use, load
 * state, model files, downloads and a test prompt. The constructor creates the lasting widgets
 * once, and refresh() then copies the state of the manager, the store and the settings into them.
 * Published changes reach refresh() through a queued call, while button handlers and text edits
 * that alter the page's own state call it directly. selectedModel_ is the page's own copy of the
 * store's choice; refresh() does not re-read it, so code that changes the choice must update it
 * first. A test's answer comes back through a callback that can arrive after the page is gone.
 */
#include "mivela/app/editors/LocalLLMConfigEditorView.h"

#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/app/HostText.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/SymbolIcon.h"

namespace mivela {
namespace {

using LoadState = LocalLLMManager::LoadState;

// Passes the length along because a string_view need not end in a null character. The bytes are
// read as UTF-8.
QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Called from the constructor's initialiser list, so an incomplete set throws before the store is
// dereferenced. That depends on services_ being declared ahead of recommended_ and selectedModel_,
// since C++ initialises members in declaration order, not in the order written in the list.
const LocalModelEditorServices& checked(const LocalModelEditorServices& services) {
  if (!services.complete()) throw std::invalid_argument("LocalLLMConfigEditorView: incomplete services");
  return services;
}

// Changes a copy of the widget's current font, so the family and other traits stay. Without
// medium, the weight the widget already had is kept.
void setPointSize(QWidget* widget, qreal size, bool medium = false) {
  QFont font = widget->font();
  font.setPointSizeF(size);
  if (medium) font.setWeight(QFont::Medium);
  widget->setFont(font);
}

// A name over a smaller secondary line, left-aligned.
QWidget* titledText(const QString& title, const QString& detail, QWidget* parent) {
  auto* stack = new QWidget(parent);
  auto* layout = new QVBoxLayout(stack);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* name = new QLabel(title, stack);
  setPointSize(name, 13, true);
  layout->addWidget(name);
  auto* note = new QLabel(detail, stack);
  setPointSize(note, 11);
  note->setWordWrap(true);
  // A palette role instead of a fixed colour lets the note follow the active palette.
  note->setForegroundRole(QPalette::PlaceholderText);
  layout->addWidget(note);
  return stack;
}

}  // namespace

// Joins the mirror with each fixed path to make the offers shown in the download section. The
// constructor calls it once, so a different mirror takes effect with a new page.
std::vector<LocalLLMConfigEditorView::RecommendedModel> LocalLLMConfigEditorView::recommendedModels(
    std::string_view mirror) {
  // Trailing slashes go because each path below starts with its own. A mirror ending in two
  // slashes loses both, leaving one slash at the join; an empty mirror stays empty.
  std::string host(mirror);
  while (host.ends_with('/')) host.pop_back();
  // note holds a text key, not the text itself; hostText() turns it into display text when the
  // list is built.
  struct Row {
    const char* name;
    const char* note;
    const char* path;
  };
  static constexpr Row rows[] = {
      {"Qwen3-0.6B", "LocalLLM_Rec_Qwen3_06B_Note", "/unsloth/Qwen3-0.6B-GGUF/resolve/main/Qwen3-0.6B-Q4_K_M.gguf"},
      {"Gemma-3-1B-IT", "LocalLLM_Rec_Gemma_3_1B_Note",
       "/unsloth/gemma-3-1b-it-GGUF/resolve/main/gemma-3-1b-it-Q4_K_M.gguf"},
      {"Llama-3.2-1B-Instruct", "LocalLLM_Rec_Llama_32_1B_Note",
       "/unsloth/Llama-3.2-1B-Instruct-GGUF/resolve/main/Llama-3.2-1B-Instruct-Q4_K_M.gguf"},
      {"Qwen3-1.7B", "LocalLLM_Rec_Qwen3_17B_Note", "/unsloth/Qwen3-1.7B-GGUF/resolve/main/Qwen3-1.7B-Q4_K_M.gguf"},
      {"DeepSeek-R1-Distill-Qwen-1.5B", "LocalLLM_Rec_DeepSeek_R1_Note",
       "/unsloth/DeepSeek-R1-Distill-Qwen-1.5B-GGUF/resolve/main/DeepSeek-R1-Distill-Qwen-1.5B-Q4_K_M.gguf"},
      {"SmolLM2-1.7B-Instruct", "LocalLLM_Rec_SmolLM2_17B_Note",
       "/unsloth/SmolLM2-1.7B-Instruct-GGUF/resolve/main/SmolLM2-1.7B-Instruct-Q4_K_M.gguf"},
  };
  std::vector<RecommendedModel> models;
  for (const Row& row : rows) models.push_back({row.name, hostText(row.note), host + row.path});
  return models;
}

// Reads the mirror from the bundle's JSON and otherwise falls back to the default. A file that
// can't be opened, broken JSON, a root that isn't an object, an absent key, a value that isn't a
// string and an empty string all end at the last return, because the Qt JSON calls yield empty or
// undefined values instead of throwing.
std::string LocalLLMConfigEditorView::modelMirrorOfBundle(const std::filesystem::path& bundle) {
  QFile file(QString::fromStdString((bundle / "Contents/Resources/Deployment.json").string()));
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonValue mirror = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("modelMirror"));
    if (mirror.isString() && !mirror.toString().isEmpty()) return mirror.toString().toStdString();
  }
  return std::string(kDefaultModelMirror);
}

// Strips spaces and tabs at both ends but, unlike QString::trimmed(), leaves line breaks and other
// white space. For a space, a tab, "ab" and a space, the size is 5, begin stops at 2 and end at 4,
// so mid(2, 2) gives "ab". With nothing but blanks, begin meets end and the result is empty.
QString LocalLLMConfigEditorView::trimmedHorizontally(const QString& text) {
  const auto horizontal = [](QChar c) { return c == u' ' || c == u'\t'; };
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && horizontal(text[begin])) ++begin;
  while (end > begin && horizontal(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Lays out the sections from top to bottom and connects the handlers, but leaves text and
// visibility that depend on state to the refresh() call at the end. That call needs the widget
// pointers it uses to be set, so a new widget touched by refresh() must be created before it.
LocalLLMConfigEditorView::LocalLLMConfigEditorView(KeyboardSettingsStore& settings, LocalModelEditorServices services,
                                                   QWidget* parent)
    : QWidget(parent),
      settings_(settings),
      services_(checked(services)),
      recommended_(recommendedModels(services_.modelMirror)),
      selectedModel_(services_.store->selectedModel()) {
  setObjectName(QStringLiteral("local-model-editor"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* list = new SettingsList(this);
  outer->addWidget(list);

  // 1. The AI engine in use.
  SettingsSection* engine = list->addSection(hostText("LocalLLM_Offline_Switch"));
  auto* engineRow = new QWidget(engine);
  auto* engineLayout = new QHBoxLayout(engineRow);
  engineLayout->setContentsMargins(0, 2, 0, 2);
  engineLayout->addWidget(new QLabel(hostText("LocalLLM_Current_Engine"), engineRow));
  engineLayout->addStretch(1);
  engine_ = new QLabel(engineRow);
  engine_->setObjectName(QStringLiteral("current-engine"));
  engine_->setForegroundRole(QPalette::PlaceholderText);
  engineLayout->addWidget(engine_);
  engine->addRow(engineRow);
  engine->addRow(makeCaption(hostText("LocalLLM_Offline_Switch_Footer", hostText("Engine_Local_Model")), engine));

  // 2. The load state.
  SettingsSection* status = list->addSection(hostText("LocalLLM_Engine_Status"));
  auto* statusRow = new QWidget(status);
  auto* statusLayout = new QHBoxLayout(statusRow);
  statusLayout->setContentsMargins(0, 2, 0, 2);
  status_ = new QLabel(statusRow);
  status_->setObjectName(QStringLiteral("status-text"));
  status_->setWordWrap(true);
  statusLayout->addWidget(status_, 1);
  loading_ = makeSpinner(QStringLiteral("loading"), statusRow);
  statusLayout->addWidget(loading_);
  unload_ = makeNamedButton(hostText("LocalLLM_Unload_RAM"), QStringLiteral("LocalLLM_Unload_RAM"), statusRow);
  // Nothing is redrawn here or in the load handler: the row follows loadState and loadInfo through
  // the subscriptions made further down.
  connect(unload_, &QPushButton::clicked, this, [this] { services_.manager->unload(); });
  statusLayout->addWidget(unload_);
  load_ = makeNamedButton(hostText("LocalLLM_Load_Now"), QStringLiteral("LocalLLM_Load_Now"), statusRow);
  connect(load_, &QPushButton::clicked, this, [this] { services_.manager->load(); });
  statusLayout->addWidget(load_);
  status->addRow(statusRow);
  status->addRow(makeCaption(hostText("LocalLLM_Engine_Status_Footer"), status));

  // 3. The model files.
  SettingsSection* files = list->addSection(hostText("LocalLLM_Downloaded_Models"));
  // This container stays for the life of the page while rebuildFiles() replaces what is inside its
  // layout, so the section itself keeps the same row.
  files_ = new QWidget(files);
  filesLayout_ = new QVBoxLayout(files_);
  filesLayout_->setContentsMargins(0, 0, 0, 0);
  files->addRow(files_);
  files->addRow(makeCaption(hostText("LocalLLM_Save_Path_Hint"), files));

  // 4. Downloads: the offers, or the running download's progress.
  SettingsSection* downloads = list->addSection(hostText("LocalLLM_Download_Models_Section"));
  // offers_ and progressBlock_ take turns in this section. Both are built now, and
  // rebuildDownloads() shows one and hides the other.
  offers_ = new QWidget(downloads);
  auto* offersLayout = new QVBoxLayout(offers_);
  offersLayout->setContentsMargins(0, 0, 0, 0);
  for (const auto& model : recommended_) {
    auto* row = new QWidget(offers_);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(titledText(qText(model.name), model.note, row), 1);
    auto* download = makeNamedButton(hostText("Download"), QStringLiteral("download:") + qText(model.name), row);
    download->setAccessibleName(hostText("Download") + QStringLiteral(" ") + qText(model.name));
    // The address is copied into the handler, so a click doesn't depend on the loop variable. If
    // the mirror makes the joined address malformed, strict parsing fails and the click starts
    // nothing.
    connect(download, &QPushButton::clicked, this, [this, url = model.url] {
      if (QUrl(QString::fromStdString(url), QUrl::StrictMode).isValid()) services_.store->startDownload(url);
    });
    layout->addWidget(download);
    offersLayout->addWidget(row);
  }
  auto* customRow = new QWidget(offers_);
  auto* customLayout = new QHBoxLayout(customRow);
  customLayout->setContentsMargins(0, 2, 0, 2);
  customURL_ = new QLineEdit(customRow);
  customURL_->setObjectName(QStringLiteral("custom-url"));
  customURL_->setPlaceholderText(hostText("LocalLLM_Paste_GGUF_URL_Placeholder"));
  customURL_->setAccessibleName(hostText("LocalLLM_Paste_GGUF_URL_Placeholder"));
  customLayout->addWidget(customURL_, 1);
  customDownload_ = makeNamedButton(hostText("LocalLLM_Download_Custom_Model"),
                               QStringLiteral("LocalLLM_Download_Custom_Model"), customRow);
  connect(customDownload_, &QPushButton::clicked, this, [this] { downloadCustomURL(); });
  // Typing redraws the page so that the button's enabled state follows the text. refresh() also
  // touches widgets created later in this constructor, so the field's text must not be set from
  // code between here and the end.
  connect(customURL_, &QLineEdit::textChanged, this, [this] { refresh(); });
  customLayout->addWidget(customDownload_);
  offersLayout->addWidget(customRow);
  downloads->addRow(offers_);

  progressBlock_ = new QWidget(downloads);
  auto* progressLayout = new QVBoxLayout(progressBlock_);
  progressLayout->setContentsMargins(0, 2, 0, 2);
  progressLayout->setSpacing(6);
  downloadingName_ = new QLabel(progressBlock_);
  downloadingName_->setObjectName(QStringLiteral("downloading-name"));
  setPointSize(downloadingName_, 12);
  progressLayout->addWidget(downloadingName_);
  progress_ = new QProgressBar(progressBlock_);
  progress_->setObjectName(QStringLiteral("download-progress"));
  progress_->setAccessibleName(hostText("LocalLLM_Downloading_Model", QString()));
  // The bar counts in thousandths, which moves more smoothly than whole percents;
  // rebuildDownloads() scales the fraction to match.
  progress_->setRange(0, 1000);
  progress_->setTextVisible(false);
  progressLayout->addWidget(progress_);
  auto* percentRow = new QHBoxLayout;
  percent_ = new QLabel(progressBlock_);
  percent_->setObjectName(QStringLiteral("download-percent"));
  percent_->setForegroundRole(QPalette::PlaceholderText);
  setPointSize(percent_, 12);
  percentRow->addWidget(percent_);
  percentRow->addStretch(1);
  auto* cancel = makeNamedButton(hostText("Cancel"), QStringLiteral("cancel-download"), progressBlock_);
  connect(cancel, &QPushButton::clicked, this, [this] { services_.store->cancelDownload(); });
  percentRow->addWidget(cancel);
  progressLayout->addLayout(percentRow);
  downloads->addRow(progressBlock_);
  // The error line sits outside both blocks, so it can be shown whether the offers or the progress
  // are visible.
  downloadError_ = new QLabel(downloads);
  downloadError_->setObjectName(QStringLiteral("download-error"));
  downloadError_->setWordWrap(true);
  setPointSize(downloadError_, 12);
  setTextTone(downloadError_, TextTone::failure);
  downloads->addRow(downloadError_);
  downloads->addRow(makeCaption(hostText("LocalLLM_Download_Models_Footer"), downloads));

  // 5. The test generation.
  SettingsSection* test = list->addSection(hostText("LocalLLM_Generate_Test"));
  // The default prompt is given to the constructor, before textChanged is connected. Setting it
  // after the connection would run refresh() while testButton_ and the widgets below it don't
  // exist yet.
  testPrompt_ = new QLineEdit(hostText("LocalLLM_TestPrompt_Default"), test);
  testPrompt_->setObjectName(QStringLiteral("test-prompt"));
  testPrompt_->setPlaceholderText(hostText("LocalLLM_Test_Instruction"));
  testPrompt_->setAccessibleName(hostText("LocalLLM_Test_Instruction"));
  connect(testPrompt_, &QLineEdit::textChanged, this, [this] { refresh(); });
  test->addRow(testPrompt_);
  auto* testRow = new QWidget(test);
  auto* testLayout = new QHBoxLayout(testRow);
  testLayout->setContentsMargins(0, 0, 0, 0);
  testButton_ = makeNamedButton(hostText("LocalLLM_Generate_Test"), QStringLiteral("run-test"), testRow);
  testButton_->setDefault(true);
  connect(testButton_, &QPushButton::clicked, this, [this] { runTest(); });
  testLayout->addWidget(testButton_);
  testBusy_ = makeSpinner(QStringLiteral("generating"), testRow);
  testLayout->addWidget(testBusy_);
  testLayout->addStretch(1);
  test->addRow(testRow);
  testResultLabel_ = new QLabel(test);
  testResultLabel_->setObjectName(QStringLiteral("test-result"));
  testResultLabel_->setWordWrap(true);
  // Lets the user select the answer with the mouse and copy it.
  testResultLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  testResultLabel_->setContentsMargins(8, 8, 8, 8);
  testResultLabel_->setStyleSheet(
      QStringLiteral("QLabel { background: rgba(128, 128, 128, 26); border-radius: 6px; }"));
  setPointSize(testResultLabel_, 12);
  test->addRow(testResultLabel_);

  // Redrawn from what the manager, the store and the settings publish.
  const auto later = [this](const auto&) { scheduleRefresh(); };
  // The callback accepts any value type and ignores what it receives, so the same lambda serves
  // publishers of different types. The queued refresh() reads the current values itself. Each
  // subscription captures this and is kept so that the destructor can cancel it.
  subscriptions_.push_back(services_.manager->loadState.subscribe(later));
  subscriptions_.push_back(services_.manager->loadInfo.subscribe(later));
  subscriptions_.push_back(services_.store->models.subscribe(later));
  subscriptions_.push_back(services_.store->downloadProgress.subscribe(later));
  subscriptions_.push_back(services_.store->downloadingName.subscribe(later));
  subscriptions_.push_back(services_.store->downloadError.subscribe(later));
  subscriptions_.push_back(settings_.aiMode.subscribe(later));
  // The first fill is direct, not queued, so the page has its text and visibility before it is
  // first shown.
  refresh();
}

// The callbacks hold a bare this, and the manager, the store and the settings come from outside
// and can publish after the page is gone. Without the cancelling, such a change would call into a
// destroyed object.
LocalLLMConfigEditorView::~LocalLLMConfigEditorView() {
  for (auto& subscription : subscriptions_) subscription.cancel();
}

// Brings the page up to date each time it appears. The store refreshes first and the selection is
// read after it, so the copy kept here reflects whatever the store settled on; the redraw comes
// last because it uses both.
void LocalLLMConfigEditorView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  services_.store->refresh();
  selectedModel_ = services_.store->selectedModel();
  refresh();
}

// Published values announce themselves before they are stored: the page
// redraws once the change has landed.
void LocalLLMConfigEditorView::scheduleRefresh() { runOnceLater(this, refreshQueued_, [this] { refresh(); }); }

// The idle state has two messages, depending on whether a model is chosen, so the result relies on
// selectedModel_ as well as on the manager. The ready and failed texts carry loadInfo.
QString LocalLLMConfigEditorView::statusText() const {
  const QString info = QString::fromStdString(*services_.manager->loadInfo);
  switch (*services_.manager->loadState) {
    case LoadState::idle:
      return hostText(selectedModel_ ? "LocalLLM_Not_Loaded" : "LocalLLM_No_Model_Selected");
    case LoadState::loading:
      return hostText("LocalLLM_Loading");
    case LoadState::ready:
      return hostText("LocalLLM_Ready_With_Info", info);
    case LoadState::failed:
      return hostText("LocalLLM_Load_Failed_With_Info", info);
  }
  // Reached for a state without a case above, which then shows as an empty status line.
  return {};
}

// Rewrites the whole page from current state and keeps nothing from the previous run, so it can be
// called at any time on the GUI thread and as often as needed. Each keystroke in the two text
// fields comes through here too, and that includes replacing the file rows.
void LocalLLMConfigEditorView::refresh() {
  engine_->setText(hostText(*settings_.aiMode == AIMode::local ? "Engine_Local_Model" : "Engine_Network_API"));
  const LoadState state = *services_.manager->loadState;
  status_->setText(statusText());
  status_->setAccessibleName(status_->text());
  setTextTone(status_, state == LoadState::failed  ? TextTone::failure
                       : state == LoadState::ready ? TextTone::success
                                                   : TextTone::secondary);
  loading_->setVisible(state == LoadState::loading);
  unload_->setVisible(state == LoadState::ready);
  // A failed load can be tried again, so Load is offered in that state as well as in idle,
  // provided a model is chosen. After a failure with a model selected, Load is visible while
  // Unload and the spinner are hidden; during loading both buttons are hidden.
  load_->setVisible((state == LoadState::idle || state == LoadState::failed) && selectedModel_.has_value());

  rebuildFiles();
  rebuildDownloads();

  testButton_->setText(hostText(testRunning_ ? "LocalLLM_Generating" : "LocalLLM_Generate_Test"));
  testButton_->setAccessibleName(hostText("LocalLLM_Generate_Test"));
  // A test needs a chosen model and some prompt text, and none may be running. The prompt isn't
  // trimmed, so a single space counts as text. The load state plays no part in this condition.
  testButton_->setEnabled(!testRunning_ && !testPrompt_->text().isEmpty() && selectedModel_.has_value());
  testBusy_->setVisible(testRunning_);
  // Visibility depends on whether a result exists, not on its text. runTest() resets the optional,
  // which hides the previous answer while a new one is produced.
  testResultLabel_->setVisible(testResult_.has_value());
  testResultLabel_->setText(testResult_.value_or(QString()));
  testResultLabel_->setAccessibleName(testResult_.value_or(QString()));
}

// Throws the rows away and builds them again from the store's list, so the file names held by the
// button handlers match the list as of this redraw. An empty list gets a single placeholder label
// instead.
void LocalLLMConfigEditorView::rebuildFiles() {
  clearLayout(filesLayout_);
  const auto& models = *services_.store->models;
  if (models.empty()) {
    auto* none = new QLabel(hostText("LocalLLM_No_Models_Downloaded"), files_);
    none->setObjectName(QStringLiteral("no-models"));
    none->setForegroundRole(QPalette::PlaceholderText);
    setPointSize(none, 12);
    filesLayout_->addWidget(none);
    return;
  }
  for (const auto& model : models) {
    const QString name = QString::fromStdString(model.name);
    // With no selection the optional is empty and equals no name, so no row is marked as in use.
    const bool chosen = selectedModel_ == model.name;
    auto* row = new QWidget(files_);
    row->setObjectName(QStringLiteral("model:") + name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(titledText(name, QString::number(model.sizeMB) + QStringLiteral(" MB"), row), 1);
    if (chosen) {
      auto* check = new QLabel(row);
      check->setObjectName(QStringLiteral("in-use-check"));
      check->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill"), 16, QColor(0, 122, 255)).pixmap(16, 16));
      layout->addWidget(check);
    }
    auto* use = makeNamedButton(hostText(chosen ? "LocalLLM_In_Use" : "LocalLLM_Select"), QStringLiteral("select"), row);
    // The spoken name adds the file name, because otherwise the Select buttons in different rows
    // would sound the same.
    use->setAccessibleName(use->text() + QStringLiteral(" ") + name);
    use->setEnabled(!chosen);
    // The name is copied into the handler, since the list it comes from can change before the
    // click.
    connect(use, &QPushButton::clicked, this, [this, file = model.name] { select(file); });
    layout->addWidget(use);
    auto* trash = new QPushButton(row);
    trash->setObjectName(QStringLiteral("delete"));
    trash->setAccessibleName(hostText("Delete") + QStringLiteral(" ") + name);
    trash->setFlat(true);
    trash->setIcon(symbolIcon(QStringLiteral("trash"), 14, QColor(255, 59, 48)));
    connect(trash, &QPushButton::clicked, this, [this, file = model.name] { remove(file); });
    layout->addWidget(trash);
    filesLayout_->addWidget(row);
  }
}

// Whether progress has a value decides what is shown: a value means a download is running, even at
// 0.0, and its absence brings the offers back.
void LocalLLMConfigEditorView::rebuildDownloads() {
  const auto& progress = *services_.store->downloadProgress;
  offers_->setVisible(!progress.has_value());
  progressBlock_->setVisible(progress.has_value());
  // Enabled for anything but blanks, using the same trimming as downloadCustomURL(). Whether the
  // text is a usable address is checked on the click.
  customDownload_->setEnabled(!trimmedHorizontally(customURL_->text()).isEmpty());
  if (progress) {
    // Name and progress are published as separate optional values, so a missing name is shown as
    // empty text instead of being dereferenced.
    const QString name = QString::fromStdString(services_.store->downloadingName->value_or(""));
    downloadingName_->setText(hostText("LocalLLM_Downloading_Model", name));
    // The clamp keeps the value within the bar's range, and the cast drops the remainder. A
    // progress of 0.4567 sets the bar to 456, while the label below rounds and shows 46%.
    progress_->setValue(static_cast<int>(std::clamp(*progress, 0.0, 1.0) * 1000));
    percent_->setText(QString::asprintf("%.0f%%", *progress * 100));
  }
  const auto& error = *services_.store->downloadError;
  downloadError_->setVisible(error.has_value());
  downloadError_->setText(QString::fromStdString(error.value_or("")));
  downloadError_->setAccessibleName(downloadError_->text());
}

// name refers to the string held by the clicked button's handler, and refresh() clears the row
// that owns it, so name must not be used after that call. The local copy is set here because a
// redraw alone doesn't fetch it from the store.
void LocalLLMConfigEditorView::select(const std::string& name) {
  selectedModel_ = name;
  services_.store->selectModel(name);
  refresh();
}

// The selection is read back after the deletion because the store decides what is still chosen
// once the file is gone. As in select(), name belongs to a row that refresh() clears.
void LocalLLMConfigEditorView::remove(const std::string& name) {
  services_.store->deleteModel(name);
  selectedModel_ = services_.store->selectedModel();
  refresh();
}

void LocalLLMConfigEditorView::downloadCustomURL() {
  const QString text = trimmedHorizontally(customURL_->text());
  const QUrl url(text, QUrl::StrictMode);
  // The scheme test is needed because a bare "model.gguf" parses as a valid relative URL. Rejected
  // input starts nothing and stays in the field, where it can be corrected.
  if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return;
  services_.store->startDownload(text.toStdString());
}

// Runs one generation with the current prompt and shows either the answer with its duration or the
// error. testRunning_ spans the time from the click to the callback and keeps a second run from
// starting.
void LocalLLMConfigEditorView::runTest() {
  if (testRunning_) return;
  // The flag is set and drawn before generate() is called. If it were set afterwards, a callback
  // that ran inside generate() would have its reset overwritten and the page would stay busy.
  testRunning_ = true;
  testResult_.reset();
  refresh();
  // A steady clock isn't moved by changes to the system time. The measured span covers everything
  // generate() does until its callback runs.
  const auto start = std::chrono::steady_clock::now();
  // Becomes null when the page is destroyed, so the callback can tell that there is nothing left
  // to update. The test and the widget calls after it need the callback to run on the GUI thread.
  QPointer<LocalLLMConfigEditorView> page(this);
  services_.manager->generate(
      std::string(kTestSystemPrompt), testPrompt_->text().toStdString(), std::nullopt, kTestMaxTokens,
      [] { return false; }, nullptr, [page, start](LocalLLMResult result) {
        if (!page) return;
        if (result.ok()) {
          // The duration is converted to fractional seconds and printed with one decimal: 2345 ms
          // becomes 2.345 and shows as 2.3.
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          page->testResult_ = QString::fromStdString(*result.text) +
                              hostText("LocalLLM_Time_Elapsed_Hint", QString::number(seconds, 'f', 1));
        } else {
          page->testResult_ = hostText("LocalLLM_Load_Failed_With_Info", QString::fromStdString(result.error));
        }
        // Cleared after success and failure alike, and before the redraw; otherwise the button
        // would stay disabled and the spinner visible.
        page->testRunning_ = false;
        page->refresh();
      });
}

}  // namespace mivela
