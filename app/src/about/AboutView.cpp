/*
 * Builds the about page: version header, intro replay, application icons, acknowledgements and
 * footer links. The constructor lays out the sections and wires their buttons, and the links are
 * opened through openLink, which filters out unusable addresses. Showing the page may also
 * schedule a one-time request for a rating. The intro and that request open as window-modal
 * dialogs that do not block the caller. Addresses come from the deployment data, and an empty one
 * makes its button do nothing.
 */
#include "mivela/app/about/AboutView.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

#include "mivela/app/HostText.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/platform/Workspace.h"

namespace mivela {
namespace {

constexpr const char* kLinkStyle = "QPushButton { border: none; text-align: left; color: palette(link); }";

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Wraps by default; a caller that wants a single line switches wrapping off again. The size is in
// pixels, not points.
QLabel* secondaryText(const QString& text, int size, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  QFont font = label->font();
  font.setPixelSize(size);
  label->setFont(font);
  label->setForegroundRole(QPalette::PlaceholderText);
  return label;
}

// A flat button in the link colour.
QPushButton* linkButton(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(text);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QString::fromLatin1(kLinkStyle));
  return button;
}

// An application's icon over its name, 100 wide.
QToolButton* appIconButton(const QString& icon, const QString& name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QStringLiteral("app-icon"));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setIcon(QIcon(icon));
  button->setIconSize(QSize(64, 64));
  // A tool button elides a caption wider than itself in the middle; the
  // name breaks between its words instead.
  button->setText(AboutView::captionLines(name, button->font(), AboutView::kAppIconCaptionWidth));
  // Set from the plain name, so that a screen reader does not get the caption's line break or its
  // shortened form.
  button->setAccessibleName(name);
  button->setFixedWidth(AboutView::kAppIconWidth);
  return button;
}

}  // namespace

AboutView::AboutView(AboutServices services, QWidget* parent) : SettingsList(parent), services_(std::move(services)) {
  // Checked first, because later code dereferences both pointers without testing them.
  if (!services_.defaults || !services_.workspace) {
    throw std::invalid_argument("the about page needs the defaults and the desktop's opener");
  }
  // The intro falls back to the page's own services, while any it was given explicitly are kept.
  if (!services_.onboarding.defaults) services_.onboarding.defaults = services_.defaults;
  if (!services_.onboarding.workspace) services_.onboarding.workspace = services_.workspace;
  setObjectName(QStringLiteral("about"));
  const auto& deployment = services_.deployment;

  // The header: icon, name, version.
  auto* header = new QWidget;
  auto* headerLayout = new QVBoxLayout(header);
  headerLayout->setContentsMargins(0, 12, 0, 12);
  headerLayout->setSpacing(16);
  auto* icon = new QLabel(header);
  icon->setObjectName(QStringLiteral("about-icon"));
  icon->setPixmap(QIcon(QString::fromStdString(services_.icon.string())).pixmap(QSize(80, 80)));
  // Keeps the header's height steady even when the icon file is missing or smaller than 80 pixels.
  icon->setFixedSize(80, 80);
  headerLayout->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = new QLabel(hostText("AppName"), header);
  QFont nameFont = name->font();
  nameFont.setPixelSize(24);
  nameFont.setBold(true);
  name->setFont(nameFont);
  headerLayout->addWidget(name, 0, Qt::AlignHCenter);
  auto* version = secondaryText(versionText(), 12, header);
  version->setObjectName(QStringLiteral("about-version"));
  // Undoes the wrapping set by secondaryText, so the version stays on one line.
  version->setWordWrap(false);
  version->setTextInteractionFlags(Qt::TextSelectableByMouse);
  headerLayout->addWidget(version, 0, Qt::AlignHCenter);
  addSection(QString())->addRow(header);

  auto* replay = new QPushButton(hostText("Onboarding_Replay_Title"));
  replay->setObjectName(QStringLiteral("replay-intro"));
  replay->setAccessibleName(replay->text());
  connect(replay, &QPushButton::clicked, this, [this] { showIntro(); });
  auto* replayRow = new QWidget;
  auto* replayLayout = new QHBoxLayout(replayRow);
  replayLayout->setContentsMargins(0, 0, 0, 0);
  replayLayout->addWidget(replay);
  replayLayout->addStretch(1);
  addSection(QString())->addRow(replayRow);

  // This product, then the maker's further applications (the last outlined).
  auto* apps = new QWidget;
  auto* appsLayout = new QHBoxLayout(apps);
  appsLayout->setContentsMargins(0, 8, 0, 8);
  appsLayout->setSpacing(24);
  auto* product = appIconButton(QString::fromStdString(services_.icon.string()), hostText("AppNameMac"), apps);
  connect(product, &QToolButton::clicked, this, [this] { openLink(services_.deployment.productPage); });
  appsLayout->addWidget(product);
  for (std::size_t i = 0; i < deployment.moreApplications.size(); ++i) {
    const auto& app = deployment.moreApplications[i];
    auto* button = appIconButton(QString::fromStdString(app.icon), QString::fromStdString(app.name), apps);
    // With three applications, i = 2 is the last and gets the outline. With an empty list the loop
    // does not run, and the product stands alone without one.
    if (i + 1 == deployment.moreApplications.size()) {
      button->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid rgba(128, 128, 128, 0.3); border-radius: 16px; }"));
    }
    // The address is captured by value, so the handler does not depend on the loop's reference.
    connect(button, &QToolButton::clicked, this, [this, url = app.url] { openLink(url); });
    appsLayout->addWidget(button);
  }
  appsLayout->addStretch(1);
  addSection(hostText("About_Section_MoreApps"))->addRow(apps);

  // The acknowledged projects, each with its page.
  auto* thanks = addSection(hostText("About_Acknowledgements"));
  thanks->addRow(secondaryText(hostText("About_Acknowledgements_Desc"), 12, nullptr));
  for (std::size_t i = 0; i < kAcknowledgements.size(); ++i) {
    // Titles and pages are paired by index. When the deployment lists fewer pages than there are
    // titles, the remaining rows get an empty address: the title still shows, but its link has no
    // text and opens nothing.
    const std::string url = i < deployment.acknowledgementPages.size() ? deployment.acknowledgementPages[i] : "";
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("acknowledgement"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto* title = new QLabel(qText(kAcknowledgements[i]), row);
    title->setObjectName(QStringLiteral("acknowledgement-title"));
    rowLayout->addWidget(title);
    rowLayout->addStretch(1);
    auto* link = linkButton(QString::fromStdString(url), "acknowledgement-link", row);
    // The visible text is the address, so the project's title serves as the spoken name instead.
    link->setAccessibleName(title->text());
    connect(link, &QPushButton::clicked, this, [this, url] { openLink(url); });
    rowLayout->addWidget(link);
    thanks->addRow(row);
  }
  thanks->addRow(secondaryText(hostText("About_Thanks_Contributors"), 12, nullptr));

  // The footer's links.
  auto* footer = addSection(QString());
  auto* privacy = linkButton(hostText("About_Link_Privacy"), "privacy-link", nullptr);
  connect(privacy, &QPushButton::clicked, this, [this] { openLink(services_.deployment.privacyPage); });
  auto* contact = linkButton(hostText("About_Link_Contact"), "contact-link", nullptr);
  connect(contact, &QPushButton::clicked, this, [this] {
    // The empty case must be caught here: with "mailto:" in front, the link is no longer empty and
    // openLink's own test would miss it.
    if (!services_.deployment.supportAddress.empty()) openLink("mailto:" + services_.deployment.supportAddress);
  });
  auto* rate = linkButton(hostText("About_Link_Rate"), "rate-link", nullptr);
  connect(rate, &QPushButton::clicked, this, [this] { openLink(services_.deployment.reviewPage); });
  auto* share = linkButton(hostText("About_Link_Share"), "share-link", nullptr);
  share->setToolTip(hostText("About_Share_Tooltip"));
  connect(share, &QPushButton::clicked, this, [this] { copyShareLink(); });
  // The links were created without a parent; this sets their order in the footer.
  for (auto* link : {privacy, contact, rate, share}) footer->addRow(link);
}

AboutView::~AboutView() = default;

// Joins the label, the short version and the build number. Values "2.1" and "345" give the label
// followed by "2.1 (345)".
QString AboutView::versionText() const {
  const auto info = [this](std::string_view key) {
    // Both a missing lookup function and a missing key end in a dash, so the line keeps its shape.
    const auto value = services_.infoString ? services_.infoString(key) : std::nullopt;
    return value ? QString::fromStdString(*value) : QStringLiteral("\u2014");
  };
  return hostText("About_Version") + QLatin1Char(' ') + info("CFBundleShortVersionString") + QStringLiteral(" (") +
         info("CFBundleVersion") + QLatin1Char(')');
}

// The common gate for links on this page. An empty, malformed or scheme-less address is dropped
// silently: "example/page" has no scheme and is not opened, while a full web or mail address is
// passed on.
void AboutView::openLink(const std::string& link) const {
  // Strict mode rejects malformed input where the tolerant default would try to repair it.
  const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
  if (link.empty() || !url.isValid() || url.scheme().isEmpty()) return;
  services_.workspace->open(link);
}

void AboutView::copyShareLink() const {
  const auto& page = services_.deployment.productPage;
  // Returns before the clipboard is touched, so the user's content survives when there is nothing
  // to share.
  if (page.empty()) return;
  auto* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(page));
  // The clipboard takes ownership of the data, so it must not be deleted here.
  clipboard->setMimeData(data);
}

void AboutView::showIntro() {
  // A second click while the intro is open does not stack another one.
  if (introSheet_) return;
  auto* sheet = new QDialog(window());
  sheet->setObjectName(QStringLiteral("intro-sheet"));
  // Closing the dialog also destroys it, together with the onboarding view inside.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  // The layout makes the view a child of the dialog, so the raw pointer in the callback stays
  // valid as long as the view that calls it.
  layout->addWidget(new OnboardingView(services_.onboarding, hostText("Onboarding_Done"), [sheet] { sheet->close(); }));
  introSheet_ = sheet;
  // open returns at once, so the event loop goes on and the rest of the method's caller is not
  // held up.
  sheet->open();
}

void AboutView::showEvent(QShowEvent* event) {
  SettingsList::showEvent(event);
  // Runs on each showing; the stored flag is what stops repeated requests.
  scheduleInitialRateAlert();
}

// Breaks a name into at most two lines that fit the width. If "Alpha Beta Gamma" has room for one
// word per line, the first line is "Alpha" and the second takes "Beta Gamma", cut at its end with
// an ellipsis.
QString AboutView::captionLines(const QString& name, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  QTextLayout layout(name, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // The width must be set before the line is read, since it decides how much text the line
    // takes.
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The second line takes the rest, shortened at its end when too long.
      lines << metrics.elidedText(name.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    // Word wrap does not split a word, so a single long word can exceed the width and needs
    // shortening here too.
    lines << metrics.elidedText(name.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width);
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

void AboutView::scheduleInitialRateAlert() {
  // Once the flag is stored, no later visit schedules the request.
  if (services_.defaults->boolForKey(kHasShownRateAlertKey)) return;
  // Nowhere to send a review: no prompt, and the flag stays unset.
  if (services_.deployment.reviewPage.empty()) return;
  // The page may be gone within the second: the flag is stored all the same.
  QPointer<AboutView> page(this);
  // The application is the timer's context because a timer tied to the page would be cancelled
  // with it. The defaults are captured separately for the same reason, and the guarded pointer
  // turns null if the page is destroyed first.
  QTimer::singleShot(1000, QCoreApplication::instance(), [page, defaults = services_.defaults] {
    // Stored before the alert is raised, so the request counts as shown however the user answers,
    // or if the page has gone.
    defaults->set(kHasShownRateAlertKey, PropertyValue(true));
    if (page) page->raiseInitialRateAlert();
  });
}

void AboutView::raiseInitialRateAlert() {
  // Hiding and showing the page within the second can start two timers; the later one finds the
  // alert open and stops here.
  if (rateAlert_) return;
  auto* alert = new QMessageBox(QMessageBox::NoIcon, hostText("Alert_Guide_Rate_Title"),
                                hostText("Alert_Guide_Rate_Message"), QMessageBox::NoButton, this);
  alert->setObjectName(QStringLiteral("rate-alert"));
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  auto* confirm = alert->addButton(hostText("Confirm"), QMessageBox::AcceptRole);
  confirm->setObjectName(QStringLiteral("confirm"));
  confirm->setAccessibleName(confirm->text());
  auto* cancel = alert->addButton(hostText("Action_Cancel"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("cancel"));
  cancel->setAccessibleName(cancel->text());
  // Pressing Enter accepts the request.
  alert->setDefaultButton(confirm);
  // Cancel has no handler of its own: it merely closes the alert, and the flag is already stored.
  connect(confirm, &QPushButton::clicked, this, [this] { openLink(services_.deployment.reviewPage); });
  rateAlert_ = alert;
  // Returns without waiting for an answer; the choice arrives later through the button's signal.
  alert->open();
}

}  // namespace mivela
