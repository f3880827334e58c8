/*
 * Shows the privacy policy from the resources folder in a text browser and passes clicked links to
 * the desktop's opener.
 */
#include "mivela/app/onboarding/PrivacyPolicyView.h"

#include <stdexcept>

#include "mivela/platform/Workspace.h"

namespace mivela {

PrivacyPolicyView::PrivacyPolicyView(const std::filesystem::path& resources,
                                     std::shared_ptr<const Workspace> workspace, QWidget* parent)
    : QTextBrowser(parent) {
  if (!workspace) throw std::invalid_argument("the privacy policy needs the desktop's opener");
  setObjectName(QStringLiteral("privacy-policy"));
  setAccessibleName(QStringLiteral("privacy-policy"));
  // The window's background shows through.
  setFrameShape(QFrame::NoFrame);
  viewport()->setAutoFillBackground(false);
  // With links switched off the browser stays on the policy, but it still emits anchorClicked for
  // the handler below.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, [workspace](const QUrl& url) {
    if (url.isValid() && !url.isEmpty()) workspace->open(url.toString().toStdString());
  });
  const auto file = resources / kFileName;
  std::error_code error;
  // Without the file the view stays empty rather than failing.
  if (!std::filesystem::is_regular_file(file, error)) return;
  // Lets relative references in the document, such as images, resolve against the resources
  // folder.
  setSearchPaths({QString::fromStdString(resources.string())});
  setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

}  // namespace mivela
