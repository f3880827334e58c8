/*
 * Shows the settings window as a sidebar of tabs beside a stack of pages. A click in the sidebar
 * and a tab requested from outside both go through select, which records the choice and lets
 * showSelection bring the sidebar and the page into line with it. A change of interface language
 * takes the same last step after retitling the rows.
 */
#include "mivela/app/MainSettingsView.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

#include <utility>

#include "mivela/app/DetailView.h"
#include "mivela/app/HostText.h"
#include "mivela/app/NavigationStack.h"
#include "mivela/core/KeyboardSettingsStore.h"

namespace mivela {
namespace {

constexpr int kSidebarWidth = 200;
constexpr int kMinimumSide = 777;

QString qText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

MainSettingsView::MainSettingsView(KeyboardSettingsStore& settings, std::optional<SettingsTab> initialTab,
                                   SettingsPageServices services, QWidget* parent)
    : QWidget(parent), settings_(settings), services_(std::move(services)), sidebar_(new QListWidget(this)), stack_(new NavigationStack(this)) {
  setMinimumSize(kMinimumSide, kMinimumSide);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  sidebar_->setFixedWidth(kSidebarWidth);
  sidebar_->setFrameShape(QFrame::NoFrame);
  sidebar_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 6px 8px; }"));
  // Rows are added in the order of kAllSettingsTabs; the row handler and relocalize both use the
  // row number as an index into it.
  for (const SettingsTab tab : kAllSettingsTabs) {
    auto* row = new QListWidgetItem(QIcon::fromTheme(qText(iconName(tab))), QString::fromStdString(title(tab)), sidebar_);
    row->setData(Qt::UserRole, qText(rawValue(tab)));
  }
  layout->addWidget(sidebar_);
  layout->addWidget(stack_, 1);
  connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
    // Row -1 means that no row is current, which leads to the hint page.
    if (row < 0) return select(std::nullopt);
    select(kAllSettingsTabs[static_cast<std::size_t>(row)]);
  });
  // Set directly and not through select, which would return early for an empty tab and leave the
  // stack without its hint.
  if (initialTab) selected_ = initialTab;
  initialTab_ = initialTab;
  showSelection();
  // Widgets keep the texts they were built with: a new interface language
  // retitles the sidebar and rebuilds the page on screen, once the choice
  // that made it (on that very page, perhaps) has returned.
  languageWatch_ = settings.appLanguage.subscribe([this, first = true](AppLanguage) mutable {
    // The first call is dropped because the page has just been built; later ones are queued.
    if (std::exchange(first, false)) return;
    QMetaObject::invokeMethod(this, [this] { relocalize(); }, Qt::QueuedConnection);
  });
}

void MainSettingsView::relocalize() {
  for (std::size_t i = 0; i < kAllSettingsTabs.size(); ++i) {
    if (QListWidgetItem* row = sidebar_->item(static_cast<int>(i))) {
      row->setText(QString::fromStdString(title(kAllSettingsTabs[i])));
    }
  }
  showSelection();
}

void MainSettingsView::setInitialTab(std::optional<SettingsTab> tab) {
  // Compared with the last requested tab, not the one on screen: asking for the same tab again
  // does not pull the user back from another one.
  if (tab == initialTab_) return;
  initialTab_ = tab;
  if (tab) select(tab);
}

void MainSettingsView::select(std::optional<SettingsTab> tab) {
  if (tab == selected_) return;
  selected_ = tab;
  showSelection();
}

void MainSettingsView::showSelection() {
  {
    // Without the blocker, setting the row here would come back through currentRowChanged into
    // select.
    const QSignalBlocker quiet(sidebar_);
    // Uses the enumerator's value as the row, so the values must count from 0 in sidebar order.
    sidebar_->setCurrentRow(selected_ ? static_cast<int>(*selected_) : -1);
  }
  if (!selected_) {
    auto* hint = new QLabel(hostText("Select_Category"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    stack_->setRoot(hint, QString());
    return;
  }
  // The page is built anew each time, and setRoot discards whatever was pushed over the old one.
  stack_->setRoot(makeDetailPage(*selected_, settings_, *stack_, services_), QString::fromStdString(title(*selected_)));
}

}  // namespace mivela
