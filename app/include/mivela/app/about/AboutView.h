#pragma once
// The about page: the program's icon, name and version, the introduction
// again as a window-modal sheet, the maker's applications, the
// acknowledged projects with their pages, and the links to the privacy
// policy, the support address, the review form and the share link (the
// product page's address on the clipboard). One second after an
// appearance it asks, once, for a review; the stored flag keeps it from
// asking again, and is stored even when the page has gone by then; without
// a review address it does not ask. The links come from the deployment; an
// empty one does nothing. Main thread.

#include <QPointer>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/app/onboarding/OnboardingView.h"
#include "mivela/app/settings/SettingsRows.h"
#include "mivela/install/ProductDeployment.h"

class QDialog;
class QFont;
class QLabel;
class QMessageBox;

namespace mivela {

class UserDefaults;
class Workspace;

struct AboutServices {
  ProductDeployment deployment = {};
  // Where "hasShownRateAlertInitial" is kept.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  std::shared_ptr<const Workspace> workspace = nullptr;
  // A text of the program's information ("CFBundleShortVersionString",
  // "CFBundleVersion"); null or nothing: "—".
  std::function<std::optional<std::string>(std::string_view)> infoString = nullptr;
  // The program's icon.
  std::filesystem::path icon = {};
  // The introduction that the page shows again; its workspace and defaults
  // are the page's when not given.
  OnboardingServices onboarding = {};
};

class AboutView : public SettingsList {
 public:
  static constexpr std::string_view kHasShownRateAlertKey = "hasShownRateAlertInitial";
  static constexpr std::array<std::string_view, 16> kAcknowledgements = {
      "Rime-ice",
      "WordFrequency",
      "TypeDuck",
      "Tatoeba",
      "hallelujahIM",
      "squirrel",
      "talisman",
      "MDCDamerauLevenshtein",
      "dwyl/english-words",
      "google-10000-english",
      "Chinese Wikipedia（zhwiki dump）",
      "LCCC 大规模中文对话语料",
      "Kokoro-82M（TTS 模型）",
      "sherpa-onnx / k2-fsa（离线语音运行时）",
      "llama.cpp（推理引擎）",
      "Qwen3（GGUF 量化模型）",
  };

  // `defaults` and `workspace` are required.
  explicit AboutView(AboutServices services, QWidget* parent = nullptr);
  ~AboutView() override;

  // The width of an application's icon button, and of the lines of its
  // caption (the button's margins taken off).
  static constexpr int kAppIconWidth = 100;
  static constexpr int kAppIconCaptionWidth = 84;
  // `name` broken between words into at most two lines no wider than
  // `width`, the second shortened at its end when the rest does not fit.
  static QString captionLines(const QString& name, const QFont& font, int width);

  QString versionText() const;
  // Opens an address on the desktop; a text that is no address does nothing.
  void openLink(const std::string& link) const;
  void copyShareLink() const;
  void showIntro();

  QDialog* introSheet() const { return introSheet_; }
  QMessageBox* rateAlert() const { return rateAlert_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void scheduleInitialRateAlert();
  void raiseInitialRateAlert();

  AboutServices services_;
  QPointer<QDialog> introSheet_;
  QPointer<QMessageBox> rateAlert_;
};

}  // namespace mivela
