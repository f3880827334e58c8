#pragma once
// The editor of the cloud speech-synthesis provider: the provider (each
// with a remembered copy of its values), its address and credentials, the
// Gemini model, the voice, and for all but Gemini the audio format, rate and
// pitch; a test that synthesises a short phrase and plays it; and Save.
// Whether speech output uses the provider is the engine page's choice: Save
// keeps the stored switch. The copy is read again from storage each time the
// form comes on screen. Main thread; the test's request runs through the
// client's asynchronous call.

#include <QLabel>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/app/editors/EditorServices.h"
#include "mivela/app/editors/ProviderEditorPage.h"
#include "mivela/core/TTSCustomConfig.h"

class QComboBox;

namespace mivela {

class AudioPlayer;
class ConnectionTestRow;

class TTSConfigEditorView : public ProviderEditorPage {
 public:
  static constexpr std::string_view kSettingsDidChange = "ttsSettingsDidChange";

  static const std::vector<std::string>& geminiModels();
  static const std::vector<std::string>& audioFormats();
  // "测试成功" for a Chinese language code, else "Connection successful".
  static std::string testPhrase(std::string_view languageCode);
  // The voice shown when none is chosen.
  static std::string_view fallbackVoice(TTSProvider provider);
  // What a switch to `provider` gives when it has no remembered copy.
  static TTSCustomConfig providerDefaults(TTSProvider provider, const TTSCustomConfig& current);

  // Throws std::invalid_argument when `services` is incomplete or `dismiss`
  // is empty.
  TTSConfigEditorView(TTSEditorServices services, std::function<void()> dismiss, QWidget* parent = nullptr);
  ~TTSConfigEditorView() override;

  const TTSCustomConfig& config() const { return config_; }
  ConnectionTestRow* testRow() const { return test_; }
  SteppedSlider* rateSlider() const { return rate_; }
  SteppedSlider* pitchSlider() const { return pitch_; }
  QLabel* rateLabel() const { return rateValue_; }
  QLabel* pitchLabel() const { return pitchValue_; }
  // The player of the last successful test, while the page lives.
  AudioPlayer* testPlayer() const { return player_.get(); }

 protected:
  void storeConsent() override;
  void formWillShow() override;
  bool consentStoredMeanwhile() const override;
  void save() override;

 private:
  void buildForm();
  void refresh();
  void providerChosen(TTSProvider provider);
  void runTest();

  const TTSEditorServices services_;
  TTSCustomConfig config_;
  std::unique_ptr<AudioPlayer> player_;

  QComboBox* provider_ = nullptr;
  QLineEdit* endpoint_ = nullptr;
  QWidget* apiKeyRow_ = nullptr;
  QLabel* apiKeyLabel_ = nullptr;
  QLineEdit* apiKey_ = nullptr;
  QWidget* secretRow_ = nullptr;
  QLineEdit* secret_ = nullptr;
  QWidget* modelRow_ = nullptr;
  QComboBox* model_ = nullptr;
  ConnectionTestRow* test_ = nullptr;
  QWidget* voicePickerRow_ = nullptr;
  QComboBox* voice_ = nullptr;
  QWidget* voiceFieldRow_ = nullptr;
  QLineEdit* voiceName_ = nullptr;
  QWidget* formatRow_ = nullptr;
  QComboBox* format_ = nullptr;
  QWidget* rateRow_ = nullptr;
  SteppedSlider* rate_ = nullptr;
  QLabel* rateValue_ = nullptr;
  QWidget* pitchRow_ = nullptr;
  SteppedSlider* pitch_ = nullptr;
  QLabel* pitchValue_ = nullptr;
};

}  // namespace mivela
