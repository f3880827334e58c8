#pragma once
// The privacy policy kept among the host's resources ("privacy_policy.html"),
// with its folder as the search path for what it refers to. A link is not
// followed inside: the desktop opens it, and the policy stays shown. A
// missing file leaves the view empty. Main thread.

#include <QTextBrowser>

#include <filesystem>
#include <memory>

namespace mivela {

class Workspace;

class PrivacyPolicyView : public QTextBrowser {
 public:
  static constexpr std::string_view kFileName = "privacy_policy.html";

  // `workspace` is required.
  PrivacyPolicyView(const std::filesystem::path& resources, std::shared_ptr<const Workspace> workspace,
                    QWidget* parent = nullptr);
};

}  // namespace mivela
