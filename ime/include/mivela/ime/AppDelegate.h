#pragma once
// The application delegate of the input-method process: at launch it keeps
// the process resident (the application must not end on its own when it has
// no window) and, unless the user switched the local neural voice off, asks
// for the voice model, whose downloader decides whether anything needs
// downloading. One per process, created by the program's entry; main thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace mivela {

class UserDefaults;

struct AppDelegateServices {
  // The shared defaults suite; required.
  std::shared_ptr<UserDefaults> sharedDefaults = nullptr;
  // Keeps the application from ending by itself, for the reason given.
  std::function<void(std::string_view reason)> disableAutomaticTermination = nullptr;
  // Starts the voice-model download; `restricted` keeps it off metered
  // networks. Null: this build has no local voice, and launch only logs.
  std::function<void(bool restricted)> startVoiceModelDownload = nullptr;
};

class AppDelegate {
 public:
  static constexpr std::string_view kLaunchLine = "MivelaKeyboard: Application did finish launching.";
  static constexpr std::string_view kResidentReason = "IME resident";

  explicit AppDelegate(AppDelegateServices services);

  void applicationDidFinishLaunching();

 private:
  const AppDelegateServices services_;
};

}  // namespace mivela
