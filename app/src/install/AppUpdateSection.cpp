#include "mivela/app/install/AppUpdateSection.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>
#include <thread>

#include "RestartAlert.h"
#include "RoundedBox.h"
#include "mivela/app/HostText.h"
#include "mivela/platform/SymbolIcon.h"

namespace mivela {
namespace {

using Case = AppUpdateSection::Phase::Case;

constexpr int kMaximumWidth = 520;
constexpr int kNotesHeight = 100;
const QColor kOrange(255, 149, 0);
const QColor kGreen(52, 199, 89);

QLabel* label(const QString& text, QWidget* parent, const QString& name = {}) {
  auto* item = new QLabel(text, parent);
  item->setWordWrap(true);
  if (!name.isEmpty()) item->setObjectName(name);
  return item;
}

void colour(QWidget* widget, const QColor& colour, QPalette::ColorRole role = QPalette::WindowText) {
  QPalette palette = widget->palette();
  palette.setColor(role, colour);
  widget->setPalette(palette);
}

QLabel* caption(const QString& text, QWidget* parent, const QString& name = {}) {
  auto* item = label(text, parent, name);
  QFont font = item->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  item->setFont(font);
  return item;
}

QPushButton* button(const QString& text, QWidget* parent, const QString& name) {
  auto* item = new QPushButton(text, parent);
  item->setObjectName(name);
  item->setAccessibleName(text);
  return item;
}

// A small spinning indicator: an indeterminate bar.
QProgressBar* spinner(QWidget* parent) {
  auto* busy = new QProgressBar(parent);
  busy->setObjectName(QStringLiteral("spinner"));
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedSize(48, 12);
  return busy;
}

QLabel* checkMark(QWidget* parent) {
  constexpr double kSide = 16;
  auto* mark = new QLabel(parent);
  mark->setObjectName(QStringLiteral("check-mark"));
  mark->setPixmap(symbolIcon(QStringLiteral("checkmark.circle.fill"), kSide, kGreen)
                      .pixmap(QSize(kSide, kSide), parent->devicePixelRatioF()));
  return mark;
}

QWidget* row(QWidget* parent, const std::vector<QWidget*>& items, bool stretchBeforeLast = false) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (stretchBeforeLast && i + 1 == items.size()) layout->addStretch(1);
    items[i]->setParent(line);
    layout->addWidget(items[i]);
  }
  if (!stretchBeforeLast) layout->addStretch(1);
  return line;
}

QString infoText(const AppUpdating& updating, std::string_view key) {
  return QString::fromStdString(updating.bundleInfoString(key).value_or("0"));
}

}  // namespace

bool AppUpdateSection::Phase::operator==(const Phase& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case Case::available:
      return manifest.has_value() == other.manifest.has_value() &&
             (!manifest || (manifest->shortVersion == other.manifest->shortVersion &&
                            manifest->buildVersion == other.manifest->buildVersion));
    case Case::downloading: return fraction == other.fraction;
    case Case::failed: return message == other.message;
    default: return true;
  }
}

AppUpdateSection::AppUpdateSection(std::shared_ptr<AppUpdating> updating,
                                   std::shared_ptr<InputMethodInstallation> installation, QWidget* parent)
    : QFrame(parent), updating_(std::move(updating)), installation_(std::move(installation)) {
  if (!updating_ || !installation_) throw std::invalid_argument("the update card needs its update and installation");
  setObjectName(QStringLiteral("update-card"));
  setMaximumWidth(kMaximumWidth);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(16, 16, 16, 16);
  layout_->setSpacing(12);
  auto* title = label(hostText("Update_Section_Title"), this);
  QFont headline = title->font();
  headline.setBold(true);
  title->setFont(headline);
  version_ = caption(QString(), this, QStringLiteral("current-version"));
  version_->setWordWrap(false);
  version_->setForegroundRole(QPalette::PlaceholderText);
  layout_->addWidget(row(this, {title, version_}, true));
  refresh();
}

AppUpdateSection::~AppUpdateSection() { *alive_ = false; }

QString AppUpdateSection::versionText() const { return version_->text(); }

QScrollArea* AppUpdateSection::notesBox() const {
  return content_ ? content_->findChild<QScrollArea*>(QStringLiteral("release-notes")) : nullptr;
}

QProgressBar* AppUpdateSection::progressBar() const {
  return content_ ? content_->findChild<QProgressBar*>(QStringLiteral("download-progress")) : nullptr;
}

void AppUpdateSection::paintEvent(QPaintEvent*) { paintRoundedBox(*this); }

void AppUpdateSection::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (visible_) return;
  visible_ = true;
  ++appearance_;
  refresh();
  runCheck(true);
}

void AppUpdateSection::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  visible_ = false;
  ++appearance_;  // the quiet check under way is dropped
}

void AppUpdateSection::runCheck(bool silent) {
  if (!silent) setPhase(Phase::of(Case::checking));
  const int appearance = appearance_;
  std::weak_ptr<bool> alive = alive_;
  updating_->checkForUpdate([this, alive, silent, appearance](AppUpdateService::CheckResult result) {
    const auto living = alive.lock();
    if (!living || !*living) return;
    if (silent) {
      // Nothing of an earlier appearance, and nothing over a running check,
      // update or finished update.
      if (appearance != appearance_) return;
      if (phase_.kind == Case::checking || phase_.kind == Case::downloading || phase_.kind == Case::installing ||
          phase_.kind == Case::done) {
        return;
      }
    } else if (phase_.kind != Case::checking) {
      return;
    }
    if (const auto* error = std::get_if<AppUpdateService::UpdateError>(&result)) {
      setPhase(silent ? Phase::of(Case::idle)
                      : Phase{.kind = Case::failed, .message = QString::fromStdString(error->localizedDescription())});
      return;
    }
    const auto& manifest = std::get<std::optional<AppUpdateService::Manifest>>(result);
    if (manifest) {
      setPhase(Phase{.kind = Case::available, .manifest = manifest});
    } else {
      setPhase(Phase::of(silent ? Case::idle : Case::upToDate));
    }
  });
}

void AppUpdateSection::runUpdate(const AppUpdateService::Manifest& manifest) {
  // The host bundle and then the input method it carries are replaced under
  // the one per-user installation lock: no other installation, of this
  // window or another process, overlaps either.
  auto held = installation_->holdInstallation();
  if (const auto* refused = std::get_if<IMEInstallService::InstallError>(&held)) {
    setPhase(Phase{.kind = Case::failed, .message = QString::fromStdString(refused->localizedDescription())});
    return;
  }
  // Kept by the completion: released when the update fails, handed to the
  // input method's installation when it succeeds, and released with the
  // completion when nothing calls it.
  auto hold = std::make_shared<std::unique_ptr<InputMethodInstallation::Hold>>(
      std::get<std::unique_ptr<InputMethodInstallation::Hold>>(std::move(held)));
  setPhase(Phase{.kind = Case::downloading, .fraction = 0.0});
  std::weak_ptr<bool> alive = alive_;
  updating_->downloadAndInstall(
      manifest,
      [this, alive](double fraction) {
        const auto living = alive.lock();
        if (living && *living && phase_.kind == Case::downloading) {
          setPhase(Phase{.kind = Case::downloading, .fraction = fraction});
        }
      },
      [this, alive, hold](std::optional<AppUpdateService::InstallFailure> failure) {
        auto taken = std::move(*hold);
        const auto living = alive.lock();
        if (living && *living) finishUpdate(std::move(failure), std::move(taken));
      });
}

void AppUpdateSection::finishUpdate(std::optional<AppUpdateService::InstallFailure> failure,
                                    std::unique_ptr<InputMethodInstallation::Hold> hold) {
  if (failure) {
    hold.reset();
    setPhase(Phase{.kind = Case::failed,
                   .message = QString::fromStdString(AppUpdateService::localizedDescription(*failure))});
    return;
  }
  if (!hold) return;  // told twice: the first completion took the lock
  // The bundle on disk is the new version now: install the input method it
  // carries, still under the lock, on a worker, so that the window stays
  // responsive.
  setPhase(Phase::of(Case::installing));
  QPointer<AppUpdateSection> card(this);
  std::thread([card, hold = std::move(hold)]() mutable {
    auto result = hold->installEmbeddedBundle();
    hold.reset();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [card, result = std::move(result)] {
          if (!card) return;
          if (const auto* error = std::get_if<IMEInstallService::InstallError>(&result)) {
            card->setPhase(Phase{.kind = Case::failed, .message = QString::fromStdString(error->localizedDescription())});
            return;
          }
          card->setPhase(Phase::of(Case::done));
          card->showRestartAlert();
        },
        Qt::QueuedConnection);
  }).detach();
}

void AppUpdateSection::showRestartAlert() {
  if (restartAlert_) restartAlert_->close();
  restartAlert_ = openRestartAlert(this, hostText("Update_Restart_Message"), hostText("Update_Relaunch_Now"),
                                   QStringLiteral("relaunch"), [this] { relaunch(); });
}

void AppUpdateSection::relaunch() {
  // When the new program cannot start, this one stays and says why.
  if (auto failure = updating_->relaunch()) {
    setPhase(Phase{.kind = Case::failed, .message = QString::fromStdString(*failure)});
  }
}

void AppUpdateSection::setOtherInstallRunning(bool running) {
  otherInstallRunning_ = running;
  if (!content_) return;
  if (auto* install = content_->findChild<QPushButton*>(QStringLiteral("download-install"))) {
    install->setEnabled(!running);
  }
}

void AppUpdateSection::setPhase(Phase phase) {
  phase_ = std::move(phase);
  refresh();
  if (onPhaseChange_) onPhaseChange_();
}

void AppUpdateSection::refresh() {
  // Read from disk each time: after an update the new version shows.
  version_->setText(hostText("Update_Current_Version",
                             std::vector<HostTextArgument>{infoText(*updating_, AppUpdateService::kShortVersionKey),
                                                           infoText(*updating_, AppUpdateService::kBuildVersionKey)}));
  if (content_) {
    // Out of the card at once (a button of it may be the one at work).
    layout_->removeWidget(content_);
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  content_ = makeContent();
  layout_->addWidget(content_);
}

QWidget* AppUpdateSection::makeContent() {
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("phase-content"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  const auto checkButton = [this, content] {
    auto* check = button(hostText("Update_Check_Button"), content, QStringLiteral("check"));
    connect(check, &QPushButton::clicked, this, [this] { runCheck(false); });
    return check;
  };
  switch (phase_.kind) {
    case Case::idle:
      layout->addWidget(row(content, {checkButton()}));
      break;
    case Case::checking:
      layout->addWidget(row(content, {spinner(content), label(hostText("Update_Checking"), content)}));
      break;
    case Case::upToDate:
      layout->addWidget(
          row(content, {checkMark(content), label(hostText("Update_Up_To_Date"), content), checkButton()}, true));
      break;
    case Case::available: {
      layout->setSpacing(10);
      const QString version = QString::fromStdString(phase_.manifest ? phase_.manifest->shortVersion : "");
      auto* offer = label(hostText("Update_Available", version), content, QStringLiteral("offer"));
      QFont medium = offer->font();
      medium.setWeight(QFont::Medium);
      offer->setFont(medium);
      layout->addWidget(offer);
      if (phase_.manifest && phase_.manifest->releaseNotes && !phase_.manifest->releaseNotes->empty()) {
        auto* notes = new QScrollArea(content);
        notes->setObjectName(QStringLiteral("release-notes"));
        notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        notes->setWidgetResizable(true);
        notes->setMaximumHeight(kNotesHeight);
        notes->setFrameShape(QFrame::NoFrame);
        notes->viewport()->setBackgroundRole(QPalette::Base);
        auto* text = caption(QString::fromStdString(*phase_.manifest->releaseNotes), notes);
        text->setTextFormat(Qt::PlainText);
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text->setForegroundRole(QPalette::PlaceholderText);
        notes->setWidget(text);
        layout->addWidget(notes);
      }
      auto* install = button(hostText("Update_Download_Install"), content, QStringLiteral("download-install"));
      install->setDefault(true);
      install->setEnabled(!otherInstallRunning_);
      const auto manifest = phase_.manifest;
      connect(install, &QPushButton::clicked, this, [this, manifest] {
        if (manifest) runUpdate(*manifest);
      });
      layout->addWidget(row(content, {install}));
      break;
    }
    case Case::downloading: {
      const auto percent = static_cast<std::int64_t>(phase_.fraction * 100.0);
      layout->addWidget(label(hostText("Update_Downloading", std::vector<HostTextArgument>{percent}), content,
                              QStringLiteral("downloading")));
      auto* progress = new QProgressBar(content);
      progress->setObjectName(QStringLiteral("download-progress"));
      progress->setRange(0, 1000);
      progress->setValue(static_cast<int>(phase_.fraction * 1000.0));
      progress->setTextVisible(false);
      layout->addWidget(progress);
      break;
    }
    case Case::installing:
      layout->addWidget(row(content, {spinner(content), label(hostText("Update_Installing"), content)}));
      break;
    case Case::done:
      layout->addWidget(row(content, {checkMark(content), label(hostText("Update_Done"), content)}));
      break;
    case Case::failed: {
      auto* failure = caption(phase_.message, content, QStringLiteral("failure"));
      colour(failure, kOrange);
      layout->addWidget(failure);
      layout->addWidget(row(content, {checkButton()}));
      break;
    }
  }
  return content;
}

}  // namespace mivela
