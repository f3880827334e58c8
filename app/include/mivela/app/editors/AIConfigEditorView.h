#pragma once
// The editor of the AI chat provider behind its consent page: the local
// model page's row, the provider (each with its filed key and model), the
// endpoint, key and model with a connection test, the role prompt and the
// number of results, the voice-text prompt, the role templates (apply,
// update, delete, save as new) and the configuration as JSON. The page edits
// a copy; Save_All writes it, through a dialog when it differs from the
// template it came from or from the stored one. Keys live only in the
// credential store. Main thread; the test's request runs through the chat
// client's asynchronous call.

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/core/AICustomConfig.h"
#include "mivela/core/AIProvider.h"
#include "mivela/core/RoleTemplate.h"

class QComboBox;
class QMessageBox;
class QInputDialog;
class QPlainTextEdit;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

namespace mivela {

class KeyboardSettingsStore;
class NavigationStack;

class AIConfigEditorView : public ProviderEditorPage {
 public:
  static constexpr std::string_view kPrivacyAgreedKey = "com.mivela.keyboard.ai_privacy_agreed";
  // The providers offered here, in menu order.
  static const std::vector<AIProvider>& offeredProviders();
  // The provider's API-key page; none for Apple AI and Custom.
  static std::optional<std::string> keyPage(AIProvider provider);

  // Throws std::invalid_argument when `services` is incomplete. `dismiss`
  // closes the page (nothing, as a tab's own page).
  AIConfigEditorView(KeyboardSettingsStore& settings, NavigationStack& stack, AIEditorServices services,
                     std::function<void()> dismiss, QWidget* parent = nullptr);
  ~AIConfigEditorView() override;

  const AICustomConfig& config() const { return config_; }
  AIProvider selectedProvider() const { return selectedProvider_; }
  const QString& voicePrompt() const { return voicePrompt_; }
  const std::vector<RoleTemplate>& templates() const { return templates_; }
  const std::optional<UUID>& currentTemplateId() const { return currentTemplateId_; }
  const std::optional<RoleTemplate>& loadedTemplate() const { return loadedTemplate_; }
  ConnectionTestRow* testRow() const { return test_; }
  // The open save dialog or name prompt, while shown.
  QMessageBox* saveDialog() const { return saveDialog_; }
  QInputDialog* namePrompt() const { return namePrompt_; }

  bool hasUnsavedChanges();
  void saveAll();
  void applyTemplate(const RoleTemplate& role);
  void updateTemplate(const RoleTemplate& role);
  void deleteTemplate(const RoleTemplate& role);
  void openNamePrompt();
  void saveAsNewTemplate(const QString& name);
  void loadJSON();
  void applyJSON();
  void setJSONExpanded(bool expanded);

 protected:
  void storeConsent() override;
  bool consentStoredMeanwhile() const override;
  void formWillShow() override;
  void save() override;

 private:
  void buildForm(KeyboardSettingsStore& settings, NavigationStack& stack);
  void loadPageState();
  void providerChosen(AIProvider provider);
  void configChanged();
  void syncCurrentTemplate();
  void refresh();
  void rebuildTemplates();
  void runTest();

  const AIEditorServices services_;
  AICustomConfig config_;
  QString voicePrompt_;
  std::vector<RoleTemplate> templates_;
  AIProvider selectedProvider_ = AIProvider::custom;
  std::optional<UUID> currentTemplateId_;
  std::optional<RoleTemplate> loadedTemplate_;
  bool internalUpdate_ = false;

  QComboBox* provider_ = nullptr;
  QPushButton* keyLink_ = nullptr;
  QLabel* unavailable_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QLineEdit* apiKey_ = nullptr;
  QLineEdit* model_ = nullptr;
  ConnectionTestRow* test_ = nullptr;
  QPlainTextEdit* systemPrompt_ = nullptr;
  QSpinBox* outputCount_ = nullptr;
  QPlainTextEdit* voicePromptEdit_ = nullptr;
  QWidget* templateRows_ = nullptr;
  QVBoxLayout* templateLayout_ = nullptr;
  QToolButton* jsonToggle_ = nullptr;
  QWidget* jsonGroup_ = nullptr;
  QPlainTextEdit* json_ = nullptr;
  QMessageBox* saveDialog_ = nullptr;
  QInputDialog* namePrompt_ = nullptr;
};

}  // namespace mivela
