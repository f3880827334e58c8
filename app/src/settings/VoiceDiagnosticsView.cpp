/*
 * Runs health checks for voice input and shows the outcome as seven rows, each with a status and
 * an optional repair button, above a running log. Microphone and installation checks run on a
 * worker thread; their result returns to the interface thread, is stored as one snapshot, logged
 * and rendered. Changes published by the voice manager queue a render as well, and render()
 * rebuilds all rows from the snapshot, the manager and the test flags. Repair buttons go through
 * act(), and most installation repairs end by scheduling a new check. The recording test is driven
 * by a timer that counts down ticks.
 */
#include "mivela/app/settings/VoiceDiagnosticsView.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "mivela/app/HostText.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/platform/SystemSettings.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/VoiceInputManager.h"

namespace mivela {
namespace {

using Kind = IMEInstallService::UpdateState::Kind;
using MicStatus = MicrophoneAccess::Status;

constexpr int kMinimumWidth = 520;
constexpr int kMinimumHeight = 620;
constexpr int kLogHeight = 110;
constexpr int kMarkSize = 18;

QString qText(const std::string& text) { return QString::fromStdString(text); }

// Gives text such as "1.4 (203) #ab12", or an empty string when there is no bundle info.
QString versionText(const std::optional<IMEInstallService::IMEBundleInfo>& info) {
  if (!info) return {};
  return qText(info->shortVersion + " (" + info->buildVersion + ") #" + info->executableHash);
}

const char* micDetailKey(MicStatus status) {
  switch (status) {
    case MicStatus::notDetermined:
      return "VoiceDiag_Mic_NotDetermined";
    case MicStatus::restricted:
      return "VoiceDiag_Mic_Restricted";
    case MicStatus::denied:
      return "VoiceDiag_Mic_Denied";
    case MicStatus::authorized:
      return "VoiceDiag_Mic_Authorized";
  }
  // Reached when the value matches none of the enumerators above. Leaving out a default case lets
  // the compiler warn when a new one is added.
  return "VoiceDiag_Mic_Unknown";
}

// Changes the label in place and returns it, so a label can be built and styled within one
// initialiser.
QLabel* sized(QLabel* label, qreal points, bool bold = false) {
  QFont font = label->font();
  font.setPointSizeF(points);
  font.setBold(bold);
  label->setFont(font);
  return label;
}

}  // namespace

DiagnosticRow::DiagnosticRow(const QString& icon, QWidget* parent)
    : QWidget(parent),
      title_(sized(new QLabel(this), 13, true)),
      detail_(sized(new QLabel(this), 12)),
      action_(new QPushButton(this)),
      mark_(new QLabel(this)) {
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("DiagnosticRow { background: palette(base); border-radius: 10px; }"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);
  auto* iconLabel = new QLabel(this);
  iconLabel->setFixedWidth(22);
  iconLabel->setPixmap(symbolIcon(icon, 16, palette().color(QPalette::PlaceholderText)).pixmap(16, 16));
  layout->addWidget(iconLabel, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(title_);
  detail_->setWordWrap(true);
  detail_->setForegroundRole(QPalette::PlaceholderText);
  detail_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(detail_);
  layout->addLayout(texts, 1);
  layout->addSpacing(8);
  layout->addWidget(action_, 0, Qt::AlignTop);
  mark_->setFixedSize(kMarkSize, kMarkSize);
  layout->addWidget(mark_, 0, Qt::AlignTop);
}

// Replaces everything the row shows, so each call must pass the full state. An empty action hides
// the button, and a button that was disabled earlier is enabled again unless the caller says
// otherwise.
void DiagnosticRow::update(const QString& title, const QString& detail, DiagnosticStatus status, const QString& action,
                           bool actionEnabled) {
  status_ = status;
  title_->setText(title);
  detail_->setText(detail);
  action_->setText(action);
  action_->setAccessibleName(action);
  action_->setVisible(!action.isEmpty());
  action_->setEnabled(actionEnabled);
  // Indexed by the numeric value of the status, so the entries must stay in the order of
  // DiagnosticStatus.
  static const struct {
    const char* symbol;
    QColor color;
  } kMarks[] = {{"checkmark.circle.fill", QColor(52, 199, 89)},
                {"exclamationmark.triangle.fill", QColor(255, 149, 0)},
                {"xmark.circle.fill", QColor(255, 59, 48)}};
  const auto& mark = kMarks[static_cast<int>(status)];
  mark_->setPixmap(symbolIcon(QString::fromLatin1(mark.symbol), kMarkSize, mark.color).pixmap(kMarkSize, kMarkSize));
}

QString DiagnosticRow::detail() const { return detail_->text(); }

// isVisibleTo asks whether the button would show if the row were shown. Plain isVisible would be
// false for every button while the page is hidden.
QString DiagnosticRow::actionText() const { return action_->isVisibleTo(this) ? action_->text() : QString(); }

VoiceDiagnosticsView::VoiceDiagnosticsView(VoiceDiagnosticsServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      recheck_(new QPushButton(this)),
      log_(new QPlainTextEdit(this)),
      countdownTimer_(new QTimer(this)) {
  // These four are used later without a test. openSoundSettings may be missing, and act() checks
  // for it.
  if (!services_.manager || !services_.installation || !services_.microphone || !services_.defaults) {
    throw std::invalid_argument("VoiceDiagnosticsView needs the voice manager, the installation, the microphone and the defaults");
  }
  setObjectName(QStringLiteral("voice-diagnostics"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 12, 16, 12);
  header->addWidget(sized(new QLabel(hostText("VoiceDiag_Title"), this), 15, true));
  header->addStretch(1);
  recheck_->setText(hostText("VoiceDiag_Recheck"));
  recheck_->setAccessibleName(recheck_->text());
  connect(recheck_, &QPushButton::clicked, this, [this] { runAllChecks(); });
  header->addWidget(recheck_);
  layout->addLayout(header);
  auto divider = [this] {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
  };
  layout->addWidget(divider());

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(16, 12, 16, 12);
  rows->setSpacing(10);
  // The position in this list is the row's identity: it must agree with the Row enum, which act()
  // and row() cast to and from, and with the fixed indexes in render().
  const char* icons[] = {"desktopcomputer", "mic", "waveform", "arrow.triangle.2.circlepath", "keyboard", "gearshape.2",
                         "record.circle"};
  for (int i = 0; i < 7; ++i) {
    auto* row = new DiagnosticRow(QString::fromLatin1(icons[i]), content);
    connect(row->actionButton(), &QPushButton::clicked, this, [this, i] { act(static_cast<Row>(i)); });
    rows->addWidget(row);
    rows_.push_back(row);
  }
  rows->addStretch(1);
  scroll->setWidget(content);
  layout->addWidget(scroll, 1);
  layout->addWidget(divider());

  auto* logSection = new QVBoxLayout;
  logSection->setContentsMargins(16, 8, 16, 12);
  logSection->setSpacing(4);
  auto* caption = sized(new QLabel(hostText("VoiceDiag_Log_Title"), this), 11, true);
  caption->setForegroundRole(QPalette::PlaceholderText);
  logSection->addWidget(caption);
  log_->setReadOnly(true);
  log_->setFixedHeight(kLogHeight);
  log_->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(11);
  log_->setFont(mono);
  log_->setAccessibleName(hostText("VoiceDiag_Log_Title"));
  logSection->addWidget(log_);
  layout->addLayout(logSection);

  // The interval comes from the services, so a test lasts kTestTicks times that interval rather
  // than a fixed time.
  countdownTimer_->setInterval(services_.tick);
  connect(countdownTimer_, &QTimer::timeout, this, [this] { tick(); });

  VoiceInputManager& manager = *services_.manager;
  // Generic so that one lambda fits published values of different types. The value is ignored
  // because render() reads the manager itself.
  auto later = [this](const auto&) { renderSoon(); };
  watches_.push_back(manager.isRecording.subscribe(later));
  watches_.push_back(manager.errorMessage.subscribe(later));
  watches_.push_back(manager.modelState.subscribe(later));
  watches_.push_back(manager.downloadingLocaleIdentifier.subscribe(later));
  watches_.push_back(manager.installedLocaleIdentifiers.subscribe(later));
  // Fills the rows before any check has run, while checks_ is still empty.
  render();
}

// Detached workers may outlive the view. They share this flag, and since their completions run on
// the interface thread as this destructor does, none can slip in between the test of the flag and
// its use.
VoiceDiagnosticsView::~VoiceDiagnosticsView() { *alive_ = false; }

// Runs work on its own thread, then passes the result to done on the interface thread, or drops it
// if the view has been destroyed. The work must not touch the view, so callers capture copies of
// the services; done may use the view freely.
template <typename T>
void VoiceDiagnosticsView::onWorker(std::function<T()> work, std::function<void(T)> done) {
  std::thread([alive = alive_, work = std::move(work), done = std::move(done)]() mutable {
    T result = work();
    // The application object is the target, not the view, because the worker can't know whether
    // the view still exists. The shared flag decides that later, on the interface thread.
    QMetaObject::invokeMethod(
        qApp, [alive, done = std::move(done), result = std::move(result)]() mutable {
          if (*alive) done(std::move(result));
        },
        Qt::QueuedConnection);
  }).detach();
}

// Read from the defaults on each call, so a language changed elsewhere is picked up by the next
// check or render. With nothing stored, the manager's default applies.
std::string VoiceDiagnosticsView::voiceLanguage() const {
  return services_.defaults->stringForKey(VoiceInputManager::kInputLanguageKey)
      .value_or(std::string(VoiceInputManager::kDefaultLanguage));
}

void VoiceDiagnosticsView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Checks start when the page itself is shown, not when the window system merely brings its
  // window back.
  if (!event->spontaneous()) runAllChecks();
}

void VoiceDiagnosticsView::hideEvent(QHideEvent* event) {
  // Leaving the page ends a running test, its countdown with it.
  if (testing_) {
    // The timer stops first, then stopRecordingTest() logs the outcome as for a test ended by
    // hand.
    countdownTimer_->stop();
    stopRecordingTest();
  } else if (services_.manager->isRecording.get()) {
    // A recording that the test didn't start is also ended, here without a log entry.
    services_.manager->stop();
  }
  QWidget::hideEvent(event);
}

bool VoiceDiagnosticsView::isCountdownRunning() const { return countdownTimer_->isActive(); }

void VoiceDiagnosticsView::appendLog(const QString& message) {
  // Both values go through one arg() call, which substitutes them in a single pass. Chained calls
  // would treat a "%1" inside the message as a further placeholder.
  const QString line = QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")), message);
  logLines_.push_back(line);
  log_->appendPlainText(line);
  // Scrolls to the newest line after it has been added, when the maximum already includes it.
  log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

// Allows one check at a time. Calls made during a check set a flag instead of starting more
// threads: three clicks while one is running lead to a single further run when it ends. The
// refresh of installed models is requested on every call, even then.
void VoiceDiagnosticsView::runAllChecks() {
  services_.manager->refreshInstalledLocales({voiceLanguage()});
  if (checking_) {
    pendingCheck_ = true;
    return;
  }
  checking_ = true;
  // Copies for the worker, which must not reach through the view.
  auto installation = services_.installation;
  auto microphone = services_.microphone;
  onWorker<CheckResult>(
      [installation, microphone] {
        CheckResult result;
        result.microphone = microphone->status();
        result.updateState = installation->updateState();
        // In the other states the update state brings its own version details or there is no
        // version to show, so the bundle is read just for the matching case, where render()
        // displays it.
        if (result.updateState.kind == Kind::upToDate) result.installed = installation->installedBundleInfo();
        result.process = installation->processStatus();
        result.inputSourceEnabled = installation->isInputSourceEnabled();
        return result;
      },
      [this](CheckResult result) { applyChecks(result); });
}

// Takes over a finished check on the interface thread. The snapshot is stored and checking_
// cleared before anything else, so the log, the render and a follow-up run all see the new state.
void VoiceDiagnosticsView::applyChecks(const CheckResult& result) {
  checks_ = result;
  checking_ = false;
  appendLog(hostText("VoiceDiag_Log_Start_Check"));
  const auto version = services_.system.version().value_or(SystemInfo::Version{});
  appendLog(hostText("VoiceDiag_Log_SysVer", std::vector<HostTextArgument>{version.major, version.minor}));
  const char* micMark = result.microphone == MicStatus::authorized     ? " ✅"
                        : result.microphone == MicStatus::notDetermined ? " ⚠️"
                                                                        : " ❌";
  appendLog(hostText("VoiceDiag_Log_MicStatus", hostText(micDetailKey(result.microphone)) + QString::fromUtf8(micMark)));
  switch (result.updateState.kind) {
    case Kind::upToDate:
      appendLog(hostText("VoiceDiag_Log_IME_Version_Match"));
      break;
    case Kind::updateAvailable:
      appendLog(hostText("VoiceDiag_Log_IME_Version_Mismatch",
                         {versionText(result.updateState.installed), versionText(result.updateState.embedded)}));
      break;
    case Kind::notInstalled:
      appendLog(hostText("VoiceDiag_Log_IME_Version_NotInstalled"));
      break;
    case Kind::embeddedMissing:
      appendLog(hostText("VoiceDiag_Log_IME_Version_NoEmbedded"));
      break;
  }
  // The optional has three meanings: empty is not registered, false is registered but off, true is
  // enabled. The emptiness test must come first, as the next one dereferences it.
  const char* source = !result.inputSourceEnabled ? "VoiceDiag_Log_Not_Registered"
                       : *result.inputSourceEnabled ? "VoiceDiag_Log_Yes"
                                                    : "VoiceDiag_Log_No";
  appendLog(hostText("VoiceDiag_Log_InputSource", hostText(source)));
  const char* process = !result.process.isRunning ? "VoiceDiag_Log_Not_Running"
                        : result.process.isStale  ? "VoiceDiag_Log_Proc_Stale"
                                                  : "VoiceDiag_Log_Running_OK";
  appendLog(hostText("VoiceDiag_Log_IME_Proc", hostText(process)));
  render();
  // Emptying the member before the call makes the callback run once and lets it store a new one
  // for a later check.
  if (auto after = std::exchange(afterCheck_, nullptr)) after();
  // Comes last, so the finished result is fully logged and shown before the waiting run begins.
  if (std::exchange(pendingCheck_, false)) runAllChecks();
}

// Merges bursts of changes into one render. If the model state and the downloading language change
// together, the first queues the call and the second finds the flag set.
void VoiceDiagnosticsView::renderSoon() {
  if (renderQueued_) return;
  renderQueued_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before rendering, so a change that arrives during render() queues another pass
        // instead of being lost.
        renderQueued_ = false;
        render();
      },
      Qt::QueuedConnection);
}

// Rebuilds all seven rows from current state and may be called at any time on the interface
// thread. Microphone and installation facts come from the last snapshot, so rendering never waits
// for those checks; each block below chooses what to show while there is none.
void VoiceDiagnosticsView::render() {
  VoiceInputManager& manager = *services_.manager;
  // 1. System.
  {
    const auto& version = services_.system.version();
    QString text = qText(services_.system.name());
    if (version) text += QStringLiteral(" (%1.%2.%3)").arg(version->major).arg(version->minor).arg(version->patch);
    rows_[0]->update(hostText("VoiceDiag_SysVersion"), hostText("VoiceDiag_SysVersion_Detail", text),
                     services_.system.voiceInputSupported() ? DiagnosticStatus::pass : DiagnosticStatus::fail, {});
  }
  // 2. Microphone.
  {
    // Before the first result the microphone counts as undetermined, giving a warning and the
    // request button. act() uses the same fallback, so the button does what its label says.
    const MicStatus mic = checks_ ? checks_->microphone : MicStatus::notDetermined;
    const DiagnosticStatus status = mic == MicStatus::authorized      ? DiagnosticStatus::pass
                                    : mic == MicStatus::notDetermined ? DiagnosticStatus::warning
                                                                      : DiagnosticStatus::fail;
    const QString action = mic == MicStatus::authorized      ? QString()
                           : mic == MicStatus::notDetermined ? hostText("VoiceDiag_Mic_RequestBtn")
                                                             : hostText("VoiceDiag_Open_SysSettings");
    rows_[1]->update(hostText("VoiceDiag_Mic_Title"), hostText(micDetailKey(mic)), status, action);
  }
  // 3. Model.
  {
    const std::string language = voiceLanguage();
    const auto& downloading = manager.downloadingLocaleIdentifier.get();
    const DictationModelState& model = manager.modelState.get();
    const bool installed = manager.installedLocaleIdentifiers->contains(language);
    // Warning is the starting point and stands for both a running download and a missing model;
    // the branches change it for an error or an installed model.
    DiagnosticStatus status = DiagnosticStatus::warning;
    QString detail;
    // The order sets the priority: a running download hides an earlier error, and an error hides
    // an installed model. The text names the language being downloaded, which may differ from the
    // chosen one.
    if (downloading && model.kind == DictationModelState::Case::downloading) {
      // The fraction is cut to a whole percentage, so 0.426 shows as 42.
      detail = hostText("VoiceDiag_Downloading_Model_Progress",
                        {qText(*downloading), static_cast<std::int64_t>(model.progress * 100)});
    } else if (downloading) {
      detail = hostText("VoiceDiag_Downloading_Model", qText(*downloading));
    } else if (model.kind == DictationModelState::Case::error) {
      status = DiagnosticStatus::fail;
      detail = hostText("VoiceDiag_Model_Error", qText(model.message));
    } else if (installed) {
      status = DiagnosticStatus::pass;
      detail = hostText("VoiceDiag_Model_Installed", qText(language));
    } else {
      detail = hostText("VoiceDiag_Model_Not_Installed", qText(language));
    }
    // The button is hidden while any download runs. After an error it stays for a model that isn't
    // installed, so the user can try again.
    rows_[2]->update(hostText("VoiceDiag_Offline_Model_Title"), detail, status,
                     !installed && !downloading ? hostText("VoiceDiag_Download_Model_Btn") : QString());
  }
  // 4. Input method.
  {
    // During an installation the button stays visible with this text but is disabled through
    // !installing_.
    const QString installText = installing_ ? hostText("VoiceDiag_IME_Installing") : hostText("VoiceDiag_IME_Update");
    // With no snapshot the row takes the matching branch, where versionText() yields an empty
    // string.
    const Kind kind = checks_ ? checks_->updateState.kind : Kind::upToDate;
    switch (kind) {
      case Kind::upToDate:
        rows_[3]->update(hostText("VoiceDiag_IME_Sync_Title"),
                         hostText("VoiceDiag_IME_Version_Match", versionText(checks_ ? checks_->installed : std::nullopt)),
                         DiagnosticStatus::pass, {});
        break;
      case Kind::updateAvailable:
        // Reading checks_ directly is valid here, because without a snapshot the kind is upToDate
        // and this branch isn't reached.
        rows_[3]->update(hostText("VoiceDiag_IME_Sync_Title"),
                         hostText("VoiceDiag_IME_Version_Mismatch", {versionText(checks_->updateState.installed),
                                                                     versionText(checks_->updateState.embedded)}),
                         DiagnosticStatus::warning, installText, !installing_);
        break;
      case Kind::notInstalled:
        rows_[3]->update(hostText("VoiceDiag_IME_Sync_Title"), hostText("VoiceDiag_IME_Not_Installed"),
                         DiagnosticStatus::fail, installText, !installing_);
        break;
      case Kind::embeddedMissing:
        // There is no embedded bundle to install, so the row offers no button.
        rows_[3]->update(hostText("VoiceDiag_IME_Sync_Title"), hostText("VoiceDiag_IME_No_Embedded"),
                         DiagnosticStatus::fail, {});
        break;
    }
  }
  // 5. Input source.
  {
    // A missing snapshot gives the same empty optional as a source that isn't registered, so both
    // show the first branch.
    const std::optional<bool> enabled = checks_ ? checks_->inputSourceEnabled : std::nullopt;
    if (!enabled) {
      rows_[4]->update(hostText("VoiceDiag_InputSource_Status_Title"), hostText("VoiceDiag_InputSource_Not_Registered"),
                       DiagnosticStatus::fail, {});
    } else if (*enabled) {
      rows_[4]->update(hostText("VoiceDiag_InputSource_Status_Title"), hostText("VoiceDiag_InputSource_Enabled"),
                       DiagnosticStatus::pass, {});
    } else {
      rows_[4]->update(hostText("VoiceDiag_InputSource_Status_Title"), hostText("VoiceDiag_InputSource_Disabled"),
                       DiagnosticStatus::warning, hostText("VoiceDiag_Enable_InputSource_Btn"));
    }
  }
  // 6. Process.
  {
    const IMEInstallService::IMEProcessStatus process = checks_ ? checks_->process : IMEInstallService::IMEProcessStatus{};
    const QString title = hostText("VoiceDiag_IME_Proc_Title");
    if (!process.isRunning) {
      rows_[5]->update(title, hostText("VoiceDiag_IME_Proc_Not_Running"), DiagnosticStatus::warning, {});
    } else if (process.isStale) {
      // Staleness is tested before the launch date, so a stale process is reported as failed even
      // when its start time is known.
      rows_[5]->update(title, hostText("VoiceDiag_IME_Proc_Stale"), DiagnosticStatus::fail,
                       hostText("VoiceDiag_Restart_IME_Btn"));
    } else if (process.launchDate) {
      // The launch time is reduced to whole seconds, the unit QDateTime expects, and then shown in
      // local time.
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(process.launchDate->time_since_epoch()).count();
      const QString launched =
          QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM-dd HH:mm"));
      rows_[5]->update(title, hostText("VoiceDiag_IME_Proc_Running", launched), DiagnosticStatus::pass, {});
    } else {
      rows_[5]->update(title, hostText("VoiceDiag_IME_Proc_Running_Simple"), DiagnosticStatus::pass, {});
    }
  }
  // 7. Recording test.
  {
    const QString text = qText(manager.latestText());
    const auto& error = manager.errorMessage.get();
    DiagnosticStatus status = DiagnosticStatus::warning;
    QString detail;
    // While a test runs, its countdown comes first, so an error or text already held by the
    // manager isn't shown as the result. Afterwards an error outranks recognised text, and text
    // alone counts as a pass.
    if (testing_) {
      detail = hostText("VoiceDiag_Testing_Rec", std::vector<HostTextArgument>{static_cast<std::int64_t>(countdown_)});
      if (!text.isEmpty()) detail += hostText("VoiceDiag_Recognized_Text", text);
    } else if (error) {
      status = DiagnosticStatus::fail;
      detail = hostText("VoiceDiag_Test_Failed_Prev", qText(*error));
    } else if (text.isEmpty()) {
      detail = hostText("VoiceDiag_Test_Not_Started");
    } else {
      status = DiagnosticStatus::pass;
      detail = hostText("VoiceDiag_Test_Passed", text);
    }
    rows_[6]->update(hostText("VoiceDiag_Rec_Test_Title"), detail, status,
                     testing_ ? hostText("VoiceDiag_Stop") : hostText("VoiceDiag_Start_Test"));
  }
}

DiagnosticRow* VoiceDiagnosticsView::row(Row which) const { return rows_[static_cast<std::size_t>(which)]; }

// Carries out the button of one row. Where a button has two meanings, the choice rests on the same
// state render() used for its label, so both must be changed together.
void VoiceDiagnosticsView::act(Row which) {
  switch (which) {
    case Row::system:
      return;
    case Row::microphone: {
      const MicStatus mic = checks_ ? checks_->microphone : MicStatus::notDetermined;
      // Once the user has decided, the button opens the sound settings instead of asking again. An
      // empty failure key means there is nothing to log.
      if (mic != MicStatus::notDetermined) {
        if (!services_.openSoundSettings) return;
        // Nothing opened: the log says why.
        if (const std::string key = SystemSettings::soundSettingsFailureKey(services_.openSoundSettings()); !key.empty()) {
          appendLog(hostText(key));
        }
        return;
      }
      appendLog(hostText("VoiceDiag_Mic_Requesting"));
      auto microphone = services_.microphone;
      onWorker<MicStatus>(
          [microphone] {
            bool granted = false;
            microphone->request([&granted](bool answer) { granted = answer; });
            // Without a grant the status is read again, so the row can tell a denial from a
            // restriction.
            return granted ? MicStatus::authorized : microphone->status();
          },
          [this](MicStatus status) {
            appendLog(hostText(status == MicStatus::authorized ? "VoiceDiag_Mic_LogAuthorized" : "VoiceDiag_Mic_LogDenied"));
            // The answer may arrive before the first check, so a result is created to hold it.
            // Otherwise just the microphone field changes and the other findings stay as they
            // were.
            if (!checks_) checks_ = CheckResult{};
            checks_->microphone = status;
            render();
          });
      return;
    }
    case Row::model: {
      const std::string language = voiceLanguage();
      appendLog(hostText("VoiceDiag_Start_Downloading_Log", qText(language)));
      // No render is needed here: download and model changes come back through the manager's
      // subscriptions.
      services_.manager->ensureModel(language);
      return;
    }
    case Row::inputMethod:
      return install();
    case Row::inputSource:
      return enableInputSource();
    case Row::process:
      return restartInputMethod();
    case Row::recordingTest:
      return testing_ ? stopRecordingTest() : startRecordingTest();
  }
}

// The flag blocks a second installation until the first has reported back, and render() uses it to
// disable the button.
void VoiceDiagnosticsView::install() {
  if (installing_) return;
  installing_ = true;
  appendLog(hostText("VoiceDiag_Log_Install_Start"));
  // Shows the disabled button at once, before the worker starts.
  render();
  auto installation = services_.installation;
  onWorker<IMEInstallService::InstallResult>([installation] { return installation->installEmbeddedBundle(); },
                                             [this](IMEInstallService::InstallResult result) {
                                               installing_ = false;
                                               // The result is a variant. A null pointer here means
                                               // it holds the error, which the other branch reads.
                                               if (const auto* info = std::get_if<IMEInstallService::IMEBundleInfo>(&result)) {
                                                 appendLog(hostText("VoiceDiag_Log_Install_Done", versionText(*info)));
                                               } else {
                                                 appendLog(hostText("VoiceDiag_Log_Install_Failed",
                                                                    qText(std::get<IMEInstallService::InstallError>(result)
                                                                              .localizedDescription())));
                                               }
                                               render();
                                               // The row keeps its old findings until this later
                                               // check replaces them. The view is the timer's
                                               // context, so the check is dropped if the page is
                                               // destroyed within the second.
                                               QTimer::singleShot(1000, this, [this] { runAllChecks(); });
                                             });
}

void VoiceDiagnosticsView::enableInputSource() {
  appendLog(hostText("VoiceDiag_Enabling_InputSource"));
  auto installation = services_.installation;
  onWorker<bool>(
      [installation] {
        installation->enableAndSelectInputSource();
        // onWorker needs a value to pass on, so this constant stands in for "finished" and says
        // nothing about success. The check half a second later shows the real state.
        return true;
      },
      [this](bool) { QTimer::singleShot(500, this, [this] { runAllChecks(); }); });
}

void VoiceDiagnosticsView::restartInputMethod() {
  appendLog(hostText("VoiceDiag_Restarting_IME"));
  auto installation = services_.installation;
  onWorker<bool>(
      [installation] {
        installation->restartInputMethod();
        return true;
      },
      [this](bool) {
        QTimer::singleShot(1500, this, [this] {
          // Set right before the check and not at the click, so a check that ends during the 1.5
          // second wait can't trigger the message. It is logged below the results of the next
          // check to finish.
          afterCheck_ = [this] { appendLog(hostText("VoiceDiag_IME_Restarted")); };
          runAllChecks();
        });
      });
}

// The flag and the counter are set before recording starts, so a render from then on shows the
// test and its full countdown. A failure to record surfaces as the manager's error, which tick()
// looks for.
void VoiceDiagnosticsView::startRecordingTest() {
  appendLog(hostText("VoiceDiag_Log_Test_Start"));
  testing_ = true;
  countdown_ = kTestTicks;
  services_.manager->startRecording();
  countdownTimer_->start();
  render();
}

// Ends the test from the button, the last tick or a hidden page. The flag is cleared first so that
// the closing render shows the result. The button path leaves the timer active; its next tick sees
// the flag and stops it, or a new test restarts it.
void VoiceDiagnosticsView::stopRecordingTest() {
  testing_ = false;
  services_.manager->stop();
  // The outcome is read after the recording has stopped. An error takes precedence over text, in
  // the same order as in render().
  const auto& error = services_.manager->errorMessage.get();
  const std::string& text = services_.manager->latestText();
  if (error) {
    appendLog(hostText("VoiceDiag_Log_Test_Failed", qText(*error)));
  } else if (text.empty()) {
    appendLog(hostText("VoiceDiag_Log_Test_NoText"));
  } else {
    appendLog(hostText("VoiceDiag_Log_Test_Passed", qText(text)));
  }
  render();
}

// Each tick counts down once and then asks, in this order, whether the test was already ended,
// whether it failed and whether time is up. From a count of 3 the ticks give 2, 1 and 0, so the
// third one ends the test.
void VoiceDiagnosticsView::tick() {
  --countdown_;
  if (!testing_) {
    countdownTimer_->stop();
    return;
  }
  // An error ends the test early and is logged here; the timer stops so that it isn't logged again
  // on the next tick.
  if (const auto& error = services_.manager->errorMessage.get()) {
    appendLog(hostText("VoiceDiag_Log_Test_Failed", qText(*error)));
    testing_ = false;
    countdownTimer_->stop();
    render();
    return;
  }
  if (countdown_ <= 0) {
    countdownTimer_->stop();
    stopRecordingTest();
    return;
  }
  // The test goes on, so this updates the remaining count and any text recognised so far.
  render();
}

}  // namespace mivela
