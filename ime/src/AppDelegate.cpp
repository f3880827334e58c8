/*
 * Runs the launch steps of the input method: it logs the launch, asks for the process to stay
 * resident and starts fetching the voice model unless the setting is off. The callbacks in
 * services_ may be empty, but sharedDefaults must be set.
 */
#include "mivela/ime/AppDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"
#include "mivela/speech/KokoroModelDownloader.h"

namespace mivela {

AppDelegate::AppDelegate(AppDelegateServices services) : services_(std::move(services)) {}

void AppDelegate::applicationDidFinishLaunching() {
  logLine(kLaunchLine);
  if (services_.disableAutomaticTermination) services_.disableAutomaticTermination(kResidentReason);

  // Only an explicit "off" keeps the voice model away.
  const auto stored = services_.sharedDefaults->objectForKey(KeyboardSettingsKeys::kokoroEnabled);
  // With nothing stored the test fails and the download goes ahead.
  if (stored && !services_.sharedDefaults->boolForKey(KeyboardSettingsKeys::kokoroEnabled)) return;
  if (!services_.startVoiceModelDownload) {
    Logger("AppDelegate").info("no local voice in this build; no voice model to fetch");
    return;
  }
  services_.startVoiceModelDownload(/*restricted=*/true);
}

}  // namespace mivela
