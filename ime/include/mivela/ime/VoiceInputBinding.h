#pragma once
// The controller's side of dictation: binds the active controller to the
// process's VoiceInputManager (the preview as underlined marked text,
// committed segments into the client, held back in order while the user
// composes and committed once the composition ends, a finished turn to
// translation, "preparing the model" while a turn waits for the dictation
// model's download, a failed start shown for 3 s), and gives the keys pressed while a turn
// records their meaning: space pauses and resumes, Return stops, Escape
// drops the segment being spoken, punctuation closes the segment and is
// inserted, a letter pauses dictation and starts a composition. Main thread;
// one per controller, owned by its routes, holding the controller weakly.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ime/VoiceInputRoute.h"
#include "mivela/platform/Cancellable.h"

namespace mivela {

class MainQueue;
class MivelaIMEController;
class VoiceInputManager;
class WorkItem;

// The process's dictation manager, made when dictation is first started
// (making it opens the audio system) and kept. Main thread; owned by the
// composition root and shared by the bindings.
class VoiceInputManagerSlot {
 public:
  explicit VoiceInputManagerSlot(std::function<std::shared_ptr<VoiceInputManager>()> make) : make_(std::move(make)) {}
  VoiceInputManager& get();
  // The manager when it has been made, else null.
  VoiceInputManager* ifMade() const { return manager_.get(); }

 private:
  std::function<std::shared_ptr<VoiceInputManager>()> make_;
  std::shared_ptr<VoiceInputManager> manager_;
};

// One of `manager` and `managerSlot` is required, as are the main queue and
// the speech stop.
struct VoiceInputBindingOptions {
  VoiceInputManager* manager = nullptr;
  // The manager made on first use (a controller activated before then binds
  // at that moment); used when `manager` is null.
  std::shared_ptr<VoiceInputManagerSlot> managerSlot = nullptr;
  MainQueue* mainQueue = nullptr;
  // Stops speech output.
  std::function<void()> stopSpeechOutput = nullptr;
  // Translates a finished turn; null: turns are not translated.
  std::function<void(const std::string&)> translateTurn = nullptr;
};

class VoiceInputBinding final : public VoiceInputRoute, public std::enable_shared_from_this<VoiceInputBinding> {
 public:
  static constexpr std::chrono::seconds kErrorDisplayTime{3};
  static constexpr std::chrono::seconds kSpeakSourceLifetime{15};
  static constexpr std::string_view kErrorPrefix = "⚠️ 语音输入失败：";

  static std::shared_ptr<VoiceInputBinding> make(std::weak_ptr<MivelaIMEController> controller,
                                                 VoiceInputBindingOptions options = {});

  bool isAvailable() const override { return true; }
  bool isRecording() const override;
  void startRecording() override;
  void stopRecording() override;
  std::optional<bool> handleKeyWhileRecording(const KeyEvent& event) override;
  void bindVoiceInput() override;
  void compositionMayHaveEnded() override;

  // Escape while dictating: drops the segment being spoken (recording goes
  // on), stops speech output and forgets the turns awaiting translation.
  void cancelVoiceInput();
  // A finished turn: translated once, unless it repeats the last one or
  // holds no letter or digit.
  void handleTurnComplete(const std::string& text);

  const std::string& lastVoiceTranslatedText() const { return lastVoiceTranslatedText_; }
  // Turns whose translation is awaited to be spoken.
  std::set<std::string>& pendingVoiceSpeakSources() { return pendingVoiceSpeakSources_; }

 private:
  VoiceInputBinding(std::weak_ptr<MivelaIMEController> controller, VoiceInputBindingOptions options);
  VoiceInputManager& manager();
  // The manager when it exists.
  VoiceInputManager* existingManager() const;
  MainQueue& mainQueue();
  void handleRecordingChange(bool recording);
  void showError(const std::string& message);
  // The dictation model's download began or ended.
  void showModelPreparation(bool preparing);
  // The marked text says the model is being prepared.
  void markModelPreparation();
  // Commits the held segments in order when nothing is composed.
  void commitHeldFinals();

  const std::weak_ptr<MivelaIMEController> controller_;
  VoiceInputBindingOptions options_;
  std::vector<Cancellable> voiceCancellables_;
  std::optional<bool> lastRecording_;
  bool bindsWhenMade_ = false;
  std::string lastVoiceTranslatedText_;
  std::set<std::string> pendingVoiceSpeakSources_;
  // Committed segments that arrived while the user composed, oldest first.
  std::deque<std::string> heldFinals_;
  // Whether the marked text says the model is being prepared.
  bool showsPreparation_ = false;
};

}  // namespace mivela
