#pragma once
// The page of the local GGUF language model: the AI engine in use, the
// model's load state with Load / Unload, the model files on disk with select
// and delete, the recommended models and any address for download with
// progress, Cancel and the store's error, and a test generation with its
// time. The page holds view state only: loading and generating belong to
// the model manager, files, downloads and the stored choice to the model
// store, and the page redraws from what they publish. Main thread.

#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/platform/Cancellable.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace mivela {

class KeyboardSettingsStore;

class LocalLLMConfigEditorView : public QWidget {
 public:
  struct RecommendedModel {
    std::string name;  // shown as written
    QString note;
    std::string url;
  };
  static constexpr std::string_view kTestSystemPrompt = "你是输入法里的中文写作助手，直接输出结果，不要解释。";
  static constexpr int kTestMaxTokens = 1024;

  // The public model hub serving the recommended models' paths.
  static constexpr std::string_view kDefaultModelMirror = "https://huggingface.co";
  // The mirror named by "modelMirror" in the bundle's
  // "Contents/Resources/Deployment.json", else the default.
  static std::string modelMirrorOfBundle(const std::filesystem::path& bundle);
  // The six recommended models, each a path on `mirror` (scheme and host).
  static std::vector<RecommendedModel> recommendedModels(std::string_view mirror);
  // Spaces and tabs removed from both ends; line breaks stay.
  static QString trimmedHorizontally(const QString& text);

  // Throws std::invalid_argument when `services` is incomplete.
  LocalLLMConfigEditorView(KeyboardSettingsStore& settings, LocalModelEditorServices services,
                           QWidget* parent = nullptr);
  ~LocalLLMConfigEditorView() override;

  QString statusText() const;
  void runTest();
  void downloadCustomURL();
  const std::optional<std::string>& selectedModel() const { return selectedModel_; }
  const std::optional<QString>& testResult() const { return testResult_; }
  bool testRunning() const { return testRunning_; }
  const std::vector<RecommendedModel>& recommended() const { return recommended_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void scheduleRefresh();
  void rebuildFiles();
  void rebuildDownloads();
  void select(const std::string& name);
  void remove(const std::string& name);

  KeyboardSettingsStore& settings_;
  const LocalModelEditorServices services_;
  const std::vector<RecommendedModel> recommended_;
  std::optional<std::string> selectedModel_;
  std::optional<QString> testResult_;
  bool testRunning_ = false;
  bool refreshQueued_ = false;
  std::vector<Cancellable> subscriptions_;

  QLabel* engine_ = nullptr;
  QLabel* status_ = nullptr;
  QWidget* loading_ = nullptr;
  QPushButton* load_ = nullptr;
  QPushButton* unload_ = nullptr;
  QWidget* files_ = nullptr;
  QVBoxLayout* filesLayout_ = nullptr;
  QWidget* offers_ = nullptr;
  QLineEdit* customURL_ = nullptr;
  QPushButton* customDownload_ = nullptr;
  QWidget* progressBlock_ = nullptr;
  QLabel* downloadingName_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* percent_ = nullptr;
  QLabel* downloadError_ = nullptr;
  QLineEdit* testPrompt_ = nullptr;
  QPushButton* testButton_ = nullptr;
  QWidget* testBusy_ = nullptr;
  QLabel* testResultLabel_ = nullptr;
};

}  // namespace mivela
