#pragma once
// The page of the local Kokoro voice: the voice pack (download with
// progress, Cancel, Retry, Delete), the speech engine in use, and while the
// pack is installed the voice's load state, the Chinese and English voices
// (each stored the moment it changes) and a test sentence played with the
// Kokoro voice or, when it cannot speak, through the pronunciation player.
// View state only; the pack, the voice and the settings publish theirs.
// Main thread.

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/platform/Cancellable.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace mivela {

class KeyboardSettingsStore;

struct KokoroVoice {
  int sid;
  const char* name;

  static const std::vector<KokoroVoice>& chineseVoices();
  static const std::vector<KokoroVoice>& englishVoices();
};

class KokoroConfigEditorView : public QWidget {
 public:
  static constexpr std::string_view kPackSize = "121MB";
  static constexpr std::string_view kDefaultTestText = "你好，这是离线语音测试。";
  static constexpr std::string_view kEnglishSample = "Hello, this is an offline voice test.";
  static constexpr std::string_view kSystemEngineResult = "当前引擎为系统语音，本次使用系统语音";

  // Throws std::invalid_argument when `services` is incomplete or `dismiss`
  // is empty.
  KokoroConfigEditorView(KeyboardSettingsStore& settings, KokoroEditorServices services,
                         std::function<void()> dismiss, QWidget* parent = nullptr);
  ~KokoroConfigEditorView() override;

  void playTest();
  int voiceZh() const { return voiceZh_; }
  int voiceEn() const { return voiceEn_; }
  const std::optional<QString>& testResult() const { return testResult_; }
  // Sections 3 to 5, shown while the pack is installed.
  bool showsInstalledSections() const { return !installed_[0]->isHidden(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void scheduleRefresh();
  void chooseVoice(bool chinese, int index);

  KeyboardSettingsStore& settings_;
  const KokoroEditorServices services_;
  const std::function<void()> dismiss_;
  int voiceZh_;
  int voiceEn_;
  std::optional<QString> testResult_;
  bool refreshQueued_ = false;
  std::vector<Cancellable> subscriptions_;

  QPushButton* download_ = nullptr;
  QWidget* downloading_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* percent_ = nullptr;
  QWidget* installing_ = nullptr;
  QWidget* installedRow_ = nullptr;
  QWidget* failed_ = nullptr;
  QLabel* failure_ = nullptr;
  QLabel* engine_ = nullptr;
  std::array<QWidget*, 3> installed_ = {};
  QLabel* status_ = nullptr;
  QWidget* loading_ = nullptr;
  QPushButton* load_ = nullptr;
  QComboBox* chinese_ = nullptr;
  QComboBox* english_ = nullptr;
  QLineEdit* testText_ = nullptr;
  QPushButton* play_ = nullptr;
  QLabel* result_ = nullptr;
};

}  // namespace mivela
