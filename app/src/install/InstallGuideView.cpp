#include "mivela/app/install/InstallGuideView.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <stdexcept>
#include <thread>

#include "RestartAlert.h"
#include "RoundedBox.h"
#include "mivela/app/HostText.h"
#include "mivela/app/install/AppUpdateSection.h"
#include "mivela/platform/SymbolIcon.h"
#include "mivela/platform/Bundle.h"

namespace mivela {
namespace {

constexpr int kMaximumWidth = 520;
constexpr int kIconSide = 64;
const QColor kOrange(255, 149, 0);

QLabel* text(const QString& value, QWidget* parent, double scale = 1.0) {
  auto* label = new QLabel(value, parent);
  label->setWordWrap(true);
  if (scale != 1.0) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
  }
  return label;
}

// `child` at the leading edge, as wide as the page allows up to 520 points.
QWidget* leading(QWidget* child, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* layout = new QHBoxLayout(line);
  layout->setContentsMargins(0, 0, 0, 0);
  child->setParent(line);
  child->setMaximumWidth(kMaximumWidth);
  child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
  layout->addWidget(child, 1);
  layout->addStretch(0);
  return line;
}

void makeOrange(QLabel* label) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kOrange);
  label->setPalette(palette);
}

// The program's icon from its bundle, drawn at the icon's size.
QPixmap programIcon(qreal devicePixelRatio) {
  const auto file = Bundle::main().pathForResource("mivelakeyboard", "svg");
  QPixmap pixmap(QSize(kIconSide, kIconSide) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  if (!file) return pixmap;
  QSvgRenderer renderer(QString::fromStdString(file->string()));
  QPainter painter(&pixmap);
  renderer.render(&painter, QRectF(0, 0, kIconSide, kIconSide));
  return pixmap;
}

}  // namespace

InstallGuideView::InstallGuideView(InstallGuideServices services, std::function<void()> onComplete, QWidget* parent)
    : QScrollArea(parent), services_(std::move(services)) {
  if (!services_.installation || !services_.updating || !services_.restartInputMethod) {
    throw std::invalid_argument("the install guide needs its installation, update and restart");
  }
  setObjectName(QStringLiteral("install-guide"));
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(32, 32, 32, 32);
  layout->setSpacing(20);

  // Header.
  auto* icon = new QLabel(page);
  icon->setObjectName(QStringLiteral("program-icon"));
  icon->setPixmap(programIcon(devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  auto* title = text(hostText("Install_Update_Guide_Title"), page, 1.4);
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  auto* header = new QVBoxLayout;
  header->setSpacing(8);
  header->addWidget(icon);
  header->addWidget(title);
  layout->addLayout(header);

  updateSection_ = new AppUpdateSection(services_.updating, services_.installation, page);
  // While the card replaces the bundle and installs the input method it
  // carries, nothing installs from here.
  updateSection_->setOnPhaseChange([this] { refreshInstallButton(); });
  layout->addWidget(leading(updateSection_, page));

  // Install box.
  auto* box = new RoundedBox(page);
  box->setObjectName(QStringLiteral("install-box"));
  box->setMaximumWidth(kMaximumWidth);
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(16, 16, 16, 16);
  boxLayout->setSpacing(12);
  auto* subtitle = text(hostText("Manual_Install_Subtitle"), box);
  subtitle->setFont(bold);
  boxLayout->addWidget(subtitle);
  auto* step = text(hostText("Manual_Step_2"), box);
  step->setForegroundRole(QPalette::PlaceholderText);
  boxLayout->addWidget(step);
  installButton_ = new QPushButton(hostText("Manual_Install_Button"), box);
  installButton_->setObjectName(QStringLiteral("install"));
  installButton_->setAccessibleName(installButton_->text());
  installButton_->setIcon(symbolIcon(QStringLiteral("arrow.down"), 14, palette().color(QPalette::ButtonText)));
  installButton_->setDefault(true);
  installButton_->setMinimumHeight(32);
  connect(installButton_, &QPushButton::clicked, this, [this] { startInstall(); });
  boxLayout->addWidget(installButton_);
  installHintLabel_ = text(QString(), box, 0.85);
  installHintLabel_->setObjectName(QStringLiteral("install-hint"));
  makeOrange(installHintLabel_);
  installHintLabel_->hide();
  boxLayout->addWidget(installHintLabel_);
  layout->addWidget(leading(box, page));

  // Notices.
  auto* notices = new QWidget(page);
  auto* noticesLayout = new QVBoxLayout(notices);
  noticesLayout->setContentsMargins(0, 0, 0, 0);
  noticesLayout->setSpacing(6);
  for (const char* key : {"Notice_Manual_Path", "Notice_Restart_Required"}) {
    auto* notice = text(hostText(key), notices, 0.85);
    notice->setForegroundRole(QPalette::PlaceholderText);
    noticesLayout->addWidget(notice);
  }
  layout->addWidget(leading(notices, page));

  if (onComplete) {
    completionButton_ = new QPushButton(hostText("Manual_Done_Enter_Settings"), page);
    completionButton_->setObjectName(QStringLiteral("complete"));
    completionButton_->setAccessibleName(completionButton_->text());
    completionButton_->setMinimumHeight(32);
    connect(completionButton_, &QPushButton::clicked, this, [onComplete = std::move(onComplete)] { onComplete(); });
    layout->addWidget(completionButton_, 0, Qt::AlignCenter);
    completionHintLabel_ = text(QString(), page, 0.85);
    completionHintLabel_->setObjectName(QStringLiteral("manual-hint"));
    completionHintLabel_->setAlignment(Qt::AlignCenter);
    makeOrange(completionHintLabel_);
    completionHintLabel_->hide();
    layout->addWidget(completionHintLabel_);
  }
  layout->addStretch(1);
  setWidget(page);
}

InstallGuideView::~InstallGuideView() = default;

void InstallGuideView::startInstall() {
  if (isInstalling_) return;
  isInstalling_ = true;
  installHint_.reset();
  installHintLabel_->hide();
  refreshInstallButton();
  // The card's update would swap the bundle this copies from.
  updateSection_->setOtherInstallRunning(true);
  QPointer<InstallGuideView> guide(this);
  std::thread([guide, installation = services_.installation] {
    auto result = installation->installEmbeddedBundle();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guide, result = std::move(result)] {
          if (guide) guide->handleInstallResult(result);
        },
        Qt::QueuedConnection);
  }).detach();
}

void InstallGuideView::handleInstallResult(const IMEInstallService::InstallResult& result) {
  isInstalling_ = false;
  refreshInstallButton();
  updateSection_->setOtherInstallRunning(false);
  if (const auto* error = std::get_if<IMEInstallService::InstallError>(&result)) {
    installHint_ = QString::fromStdString(error->localizedDescription());
  } else {
    installHint_ = hostText("Install_Success_Hint");
  }
  installHintLabel_->setText(*installHint_);
  installHintLabel_->show();
  if (std::holds_alternative<IMEInstallService::InstallError>(result)) return;
  // The input method is there now: the way on no longer says it is missing.
  setCompletionHint(std::nullopt);
  services_.installation->revealInstalledBundle();
  showRestartAlert();
}

void InstallGuideView::refreshInstallButton() {
  installButton_->setEnabled(!isInstalling_ && !updateSection_->isUpdating());
}

void InstallGuideView::setCompletionHint(std::optional<QString> hint) {
  if (!completionHintLabel_) return;
  completionHintLabel_->setText(hint.value_or(QString()));
  completionHintLabel_->setVisible(hint.has_value());
}

void InstallGuideView::showRestartAlert() {
  if (restartAlert_) restartAlert_->close();
  restartAlert_ = openRestartAlert(this, hostText("Restart_Required_Message"), hostText("Restart_Now"),
                                   QStringLiteral("restart"), [restart = services_.restartInputMethod] { restart(); });
}

}  // namespace mivela
