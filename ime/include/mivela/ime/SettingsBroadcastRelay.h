#pragma once
// The input-method process's receiver of the settings broadcast
// "com.mivela.keyboard.settings_changed" that the host application sends
// after every stored change: it makes the shared defaults current, reloads
// the settings model, tells this process's translation service by
// "translationSettingsDidChange" and its components by
// "keyboardSettingsDidChange", and drops the loaded local language model
// when the user chose another one (the next request loads the new one). One
// per process, started by every controller; starting it again does nothing.
// A burst of broadcasts makes one reload per turn of the main queue: the
// ones that arrive while a reload waits to run are folded into it. Main
// thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/platform/NotificationCenter.h"

namespace mivela {

class DarwinNotificationHelper;
class KeyboardSettingsStore;
class MainQueue;
class UserDefaults;

// All but unloadLocalModel are required and must outlive the relay.
struct SettingsBroadcastRelayServices {
  DarwinNotificationHelper* darwin = nullptr;
  // The in-process center that `darwin` delivers on; receives
  // "translationSettingsDidChange" and "keyboardSettingsDidChange".
  NotificationCenter* center = nullptr;
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  KeyboardSettingsStore* settings = nullptr;
  // Unloads the local language model; null: this build has none.
  std::function<void()> unloadLocalModel = nullptr;
  // Where the reload runs.
  MainQueue* mainQueue = nullptr;
};

class SettingsBroadcastRelay : public std::enable_shared_from_this<SettingsBroadcastRelay> {
 public:
  // The file name of the chosen local model in the shared defaults.
  static constexpr std::string_view kLocalLLMModelKey = "com.mivela.keyboard.localllm_model";
  // The plain log line written after each broadcast has been handled.
  static constexpr std::string_view kReloadedLine = "[SettingsBroadcastRelay] settings reloaded";

  // Reads the chosen local model as last known.
  static std::shared_ptr<SettingsBroadcastRelay> create(SettingsBroadcastRelayServices services);

  ~SettingsBroadcastRelay();
  SettingsBroadcastRelay(const SettingsBroadcastRelay&) = delete;
  SettingsBroadcastRelay& operator=(const SettingsBroadcastRelay&) = delete;

  // Registers for the broadcast once.
  void start();
  bool isStarted() const { return token_ != nullptr; }

  // The reaction to one broadcast: a reload on the next turn of the main
  // queue, unless one is already waiting.
  void scheduleReload();
  // The reload itself.
  void handleSettingsChanged();
  // Unloads the local model when the chosen one differs from the last known.
  void reloadLocalModelIfChanged();

  const std::optional<std::string>& lastKnownLocalLLMModel() const { return lastKnownLocalLLMModel_; }

 private:
  explicit SettingsBroadcastRelay(SettingsBroadcastRelayServices services);

  const SettingsBroadcastRelayServices services_;
  NotificationCenter::ObserverToken token_;
  bool reloadScheduled_ = false;
  std::optional<std::string> lastKnownLocalLLMModel_;
};

}  // namespace mivela
