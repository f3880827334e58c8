#pragma once
// The editor of the cloud translation provider: whether the cloud path is
// on, the provider, its endpoint, model (Gemini), APP ID (Baidu) and key,
// a connection test, the source language of the provider and the shared
// target language. It edits a copy that Save stores: the configuration
// through its store (the key in the credential store), the target through
// the window's settings model, which writes and announces it. The copy is
// read again from storage each time the form comes on screen. Main thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/core/TranslationCustomConfig.h"

class QComboBox;

namespace mivela {

class CapsuleSwitch;
class ConnectionTestRow;
class KeyboardSettingsStore;

class TranslationConfigEditorView : public ProviderEditorPage {
 public:
  static constexpr std::string_view kSettingsDidChange = "translationSettingsDidChange";
  static constexpr std::string_view kTestTarget = "zh-CN";  // asked for when the target is "auto"

  // The Gemini models offered, the default first.
  static const std::vector<std::string>& geminiModels();

  // Throws std::invalid_argument when `services` is incomplete or `dismiss`
  // is empty. `settings` must outlive the page.
  TranslationConfigEditorView(KeyboardSettingsStore& settings, TranslationEditorServices services,
                              std::function<void()> dismiss, QWidget* parent = nullptr);

  const TranslationCustomConfig& config() const { return config_; }
  const std::string& sharedTargetLanguage() const { return target_; }
  ConnectionTestRow* testRow() const { return test_; }

 protected:
  void storeConsent() override;
  void formWillShow() override;
  void save() override;

 private:
  void buildForm();
  // Shows the copy in the controls.
  void refresh();
  void providerChosen(TranslationProvider provider);
  void runTest();

  KeyboardSettingsStore& settings_;
  const TranslationEditorServices services_;
  TranslationCustomConfig config_;
  std::string target_ = "auto";

  CapsuleSwitch* enabled_ = nullptr;
  QComboBox* provider_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QWidget* modelRow_ = nullptr;
  QComboBox* model_ = nullptr;
  QWidget* appIdRow_ = nullptr;
  QLineEdit* appId_ = nullptr;
  QLineEdit* apiKey_ = nullptr;
  ConnectionTestRow* test_ = nullptr;
  QComboBox* source_ = nullptr;
  QComboBox* targetPicker_ = nullptr;
};

}  // namespace mivela
