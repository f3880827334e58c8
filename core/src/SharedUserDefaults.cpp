/*
 * Owns the process's choice of defaults store and decides when a tip about a failing engine may
 * appear. A tip for a given reason shows at most once per day and not at all once dismissed; both
 * facts are kept in the store, under separate keys. Changes to them go through update(), so each
 * works on the current value and not on an earlier copy.
 */
#include "mivela/core/SharedUserDefaults.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {
namespace {

// "An array of text": any other value, or an array holding something else,
// reads as empty.
std::vector<std::string> textArray(const std::optional<PropertyValue>& value) {
  std::vector<std::string> texts;
  if (!value || !value->asArray()) return texts;
  for (const auto& element : *value->asArray()) {
    // Discards the texts gathered so far, so a mixed array is not read in part.
    if (!element.asString()) return {};
    texts.push_back(*element.asString());
  }
  return texts;
}

// "A map of text to text", with the same rule.
PropertyValue::Dictionary textMap(const std::optional<PropertyValue>& value) {
  if (!value || !value->asDictionary()) return {};
  for (const auto& [key, element] : *value->asDictionary()) {
    if (!element.asString()) return {};
  }
  return *value->asDictionary();
}

}  // namespace

// A null clock selects the system clock, and an empty locale identifier later means ICU's default
// locale. Passing both in makes the day text predictable.
SharedUserDefaults::SharedUserDefaults(std::shared_ptr<UserDefaults> userDefaults, SharedUserDefaultsOptions options)
    : userDefaults_(std::move(userDefaults)),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      localeIdentifier_(std::move(options.localeIdentifier)) {}

SharedUserDefaults& SharedUserDefaults::shared() {
  // Runs once, at first use, and tries the named suite, then the standard store, then memory. The
  // result stays for the life of the process, even if the suite could be opened later.
  static SharedUserDefaults instance([] {
    if (auto suite = UserDefaults::suite(kSuiteName)) return suite;
    if (auto standard = UserDefaults::standard()) return standard;
    Logger("SharedUserDefaults").error("no defaults store could be opened; settings last until the program ends");
    return UserDefaults::inMemory();
  }());
  return instance;
}

// The reason is moved into the queued block, so the caller need not keep it. The notification
// center is captured by reference and must still exist when the block runs.
void SharedUserDefaults::postTranslationEngineFailed(std::string reason, MainQueue& mainQueue,
                                                     NotificationCenter& center) {
  mainQueue.post([&center, reason = std::move(reason)] {
    center.post(std::string(kTranslationEngineFailed), {}, {{"reason", reason}});
  });
}

// The text serves only as a mark to compare for equality. It depends on the locale, so a changed
// locale can make the same day look new.
std::string SharedUserDefaults::todayText() const {
  const icu::Locale locale =
      localeIdentifier_.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(localeIdentifier_.c_str());
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale));
  const auto milliseconds =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
  // Whole-number division gives the days since the clock's epoch: 172,800,000 milliseconds become
  // "2".
  if (!format) {
    // Without ICU's formats the days must still differ: count them instead.
    return std::to_string(milliseconds / 86'400'000);
  }
  std::string text;
  icu::UnicodeString formatted;
  format->format(static_cast<UDate>(milliseconds), formatted);
  formatted.toUTF8String(text);
  return text;
}

// Asking has an effect: a true answer records today's date for the reason, so a second call on the
// same day gives false. Call it only when the tip will really be shown.
bool SharedUserDefaults::shouldShowEngineTip(std::string_view reason) {
  const auto dismissed = textArray(userDefaults_->objectForKey(kEngineTipDismissedReasonsKey));
  if (std::find(dismissed.begin(), dismissed.end(), reason) != dismissed.end()) return false;
  const std::string today = todayText();
  bool show = false;
  // One transaction, so two processes asking at once show the tip once.
  const bool stored = userDefaults_->update(kEngineTipShownDatesKey, [&](std::optional<PropertyValue> current) {
    auto shown = textMap(current);
    const auto entry = shown.find(std::string(reason));
    // Reading the entry as text relies on textMap, which returns a map only if all its values are
    // text.
    if (entry != shown.end() && *entry->second.asString() == today) return current;
    // Replaces the earlier date, so the map holds one entry per reason however many days pass.
    shown.insert_or_assign(std::string(reason), PropertyValue(today));
    show = true;
    return std::optional<PropertyValue>(PropertyValue(std::move(shown)));
  });
  // Unrecorded, a shown tip would come back on every call; rather stay silent.
  return stored && show;
}

void SharedUserDefaults::dismissEngineTip(std::string_view reason) {
  userDefaults_->update(kEngineTipDismissedReasonsKey, [&](std::optional<PropertyValue> current) {
    auto dismissed = textArray(current);
    // Returning the current value avoids storing the same reason twice.
    if (std::find(dismissed.begin(), dismissed.end(), reason) != dismissed.end()) return current;
    dismissed.emplace_back(reason);
    return std::optional<PropertyValue>(PropertyValue::stringArray(dismissed));
  });
}

// Leaves the shown dates alone, so a tip already shown today stays away until the day's text
// changes.
void SharedUserDefaults::resetDismissedEngineTips() {
  userDefaults_->update(kEngineTipDismissedReasonsKey, [](std::optional<PropertyValue> current) {
    // Also true for a malformed value, which already reads as no dismissals and is left in place.
    if (textArray(current).empty()) return current;
    return std::optional<PropertyValue>(PropertyValue(PropertyValue::Array{}));
  });
}

}  // namespace mivela
