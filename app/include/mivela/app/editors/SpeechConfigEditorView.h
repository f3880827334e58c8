#pragma once
// The editor of the cloud speech-to-text provider: the provider (with a
// link to its key page), its address, key and model, a connection test that
// sends an eighth of a second of silence, and Save. Whether dictation uses
// the provider is the engine page's choice: Save keeps the stored switch.
// The page edits a copy read when it is made (no reload while it is open);
// Save stores it, the key in the credential store. Main thread; the test's
// request runs through the client's asynchronous call.

#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/core/SpeechCustomConfig.h"

class QComboBox;
class QPushButton;

namespace mivela {

class ConnectionTestRow;

class SpeechConfigEditorView : public ProviderEditorPage {
 public:
  static constexpr std::string_view kSettingsDidChange = "speechSettingsDidChange";
  // Bytes of 16-bit silence in the test clip (0.125 s at 16 kHz).
  static constexpr std::uint32_t kTestClipDataBytes = 4000;

  // The Gemini models offered, the default first.
  static const std::vector<std::string>& geminiModels();

  // Throws std::invalid_argument when `services` is incomplete or `dismiss`
  // is empty.
  SpeechConfigEditorView(SpeechEditorServices services, std::function<void()> dismiss, QWidget* parent = nullptr);

  const SpeechCustomConfig& config() const { return config_; }
  ConnectionTestRow* testRow() const { return test_; }
  QPushButton* keyPageLink() const { return keyPage_; }
  // The clip of the test under way; empty when none.
  const std::filesystem::path& testClip() const { return clip_; }

 protected:
  void storeConsent() override;
  void save() override;

 private:
  void buildForm();
  void refresh();
  void providerChosen(SpeechProvider provider);
  void runTest();
  void finishTest(const QString& text, bool success);

  const SpeechEditorServices services_;
  SpeechCustomConfig config_;
  std::filesystem::path clip_;

  QComboBox* provider_ = nullptr;
  QPushButton* keyPage_ = nullptr;
  QLabel* keyPageFailure_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QLineEdit* apiKey_ = nullptr;
  QWidget* modelRow_ = nullptr;
  QComboBox* geminiModel_ = nullptr;
  QLineEdit* model_ = nullptr;
  ConnectionTestRow* test_ = nullptr;
};

}  // namespace mivela
