#pragma once
// The process-wide handle on the defaults suite "group.com.mivela.keyboard"
// that both programs share (the process's standard defaults when the suite
// cannot be opened), plus the bookkeeping of translation-engine failure tips:
// shown at most once a day per reason, never after the user dismissed it.
// Any thread may call it; the tip state lives only in the shared store.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/platform/Clock.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

class MainQueue;
class NotificationCenter;

struct SharedUserDefaultsOptions {
  // Today's date for the tips; null: the system clock.
  std::shared_ptr<Clock> clock = nullptr;
  // Locale of the short date text that marks a day, such as "en_US" or
  // "zh_Hans_CN"; empty: the process's default locale at each call.
  std::string localeIdentifier = {};
};

class SharedUserDefaults {
 public:
  static constexpr std::string_view kSuiteName = "group.com.mivela.keyboard";
  static constexpr std::string_view kTranslationEngineFailed = "TranslationEngineFailed";
  static constexpr std::string_view kEngineTipDismissedReasonsKey = "engineTipDismissedReasons";
  static constexpr std::string_view kEngineTipShownDatesKey = "engineTipShownDates";

  // `userDefaults` must not be null.
  explicit SharedUserDefaults(std::shared_ptr<UserDefaults> userDefaults, SharedUserDefaultsOptions options = {});

  // The suite, else the standard store, else (logged) a store in memory.
  static SharedUserDefaults& shared();

  UserDefaults& userDefaults() const { return *userDefaults_; }
  const std::shared_ptr<UserDefaults>& userDefaultsPointer() const { return userDefaults_; }

  // Returns at once; later, on the main queue, posts "TranslationEngineFailed"
  // with no object and the user-info entry "reason" (a std::string). Also
  // from the main thread the notice waits for the current work to finish.
  static void postTranslationEngineFailed(std::string reason, MainQueue& mainQueue, NotificationCenter& center);

  // True when the tip for `reason` should be shown now; a true result also
  // records today as shown, so the caller must show it.
  bool shouldShowEngineTip(std::string_view reason);
  void dismissEngineTip(std::string_view reason);
  void resetDismissedEngineTips();

  // Today's short date text in the configured locale, as stored in
  // "engineTipShownDates".
  std::string todayText() const;

 private:
  const std::shared_ptr<UserDefaults> userDefaults_;
  const std::shared_ptr<Clock> clock_;
  const std::string localeIdentifier_;
};

}  // namespace mivela
