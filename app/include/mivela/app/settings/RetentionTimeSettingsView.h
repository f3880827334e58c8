#pragma once
// The voice input page: simultaneous interpretation, speaking on selection,
// automatic punctuation (a value of the shared defaults of its own, written
// straight to "voiceAutoPunctuation"), the speech rate, how long dictation
// stays on without new speech, the dictation language with the state of its
// on-device model, and the way to the voice diagnostics. Every choice is
// stored at once; the language and model marks follow the manager's
// published values while the page lives, and every showing asks the manager
// to refresh the installed languages. Main thread.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QLabel;
class QSlider;

namespace mivela {

class CapsuleSwitch;
class KeyboardSettingsStore;
class NavigationStack;
class UserDefaults;
class VoiceInputManager;

struct RetentionTimeSettingsServices {
  // Required: the program's voice input manager.
  VoiceInputManager* manager = nullptr;
  // Required: the shared defaults that hold "voiceAutoPunctuation".
  std::shared_ptr<UserDefaults> defaults = nullptr;
  // The stack the diagnostics page opens on, and that page; null: the link
  // is not shown.
  NavigationStack* stack = nullptr;
  std::function<QWidget*()> makeDiagnostics = nullptr;
};

class RetentionTimeSettingsView : public QWidget {
 public:
  static constexpr std::string_view kAutoPunctuationKey = "voiceAutoPunctuation";

  // Throws std::invalid_argument without a manager or defaults.
  RetentionTimeSettingsView(KeyboardSettingsStore& settings, RetentionTimeSettingsServices services,
                            QWidget* parent = nullptr);

  // The fifteen dictation languages, in the page's order.
  static const std::vector<std::string>& languageIdentifiers();

  // The rows, for what a user clicks and sees.
  QAbstractButton* retentionRow(double seconds) const;
  QAbstractButton* languageRow(const std::string& identifier) const;
  // The marks a language row shows now: the download arrow, the secondary
  // installed check, the blue selected check.
  struct LanguageMarks {
    bool downloading = false;
    bool installed = false;
    bool selected = false;
    friend bool operator==(const LanguageMarks&, const LanguageMarks&) = default;
  };
  LanguageMarks marks(const std::string& identifier) const;
  bool isRetentionChecked(double seconds) const;
  CapsuleSwitch* punctuationSwitch() const { return punctuation_; }
  QSlider* rateSlider() const { return rate_; }
  QLabel* rateLabel() const { return rateText_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Row {
    QAbstractButton* button;
    QLabel* status;
    QLabel* check;
  };
  void redrawRetention();
  void redrawLanguages();

  KeyboardSettingsStore& settings_;
  RetentionTimeSettingsServices services_;
  CapsuleSwitch* punctuation_ = nullptr;
  QSlider* rate_ = nullptr;
  QLabel* rateText_ = nullptr;
  std::vector<std::pair<double, Row>> retentionRows_;
  std::vector<std::pair<std::string, Row>> languageRows_;
};

}  // namespace mivela
