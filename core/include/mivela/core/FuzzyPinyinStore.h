#pragma once
// The store behind the fuzzy-pinyin settings page: the option list, each
// option's state as the shared defaults hold it, and the change of one
// option, which is written at once and announced to the page, to this
// process ("keyboardSettingsDidChange") and to the other program
// ("com.mivela.keyboard.settings_changed"). Keeps no copy of the values.
// Main thread; a page creates one and keeps it while it is shown.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "mivela/core/FuzzyPinyinOption.h"
#include "mivela/platform/Published.h"

namespace mivela {

class DarwinNotificationHelper;
class NotificationCenter;
class PinyinSettingsStorage;

class FuzzyPinyinStore {
 public:
  static constexpr std::string_view kSettingsDidChangeNotification = "keyboardSettingsDidChange";

  // `settings` must not be null; `center` and `crossProcess` must outlive
  // the store. A null `crossProcess` keeps the announcement in this process.
  FuzzyPinyinStore(std::shared_ptr<PinyinSettingsStorage> settings, NotificationCenter& center,
                   DarwinNotificationHelper* crossProcess);

  // fuzzyOptionTable(), set at construction and never changed.
  Published<std::vector<FuzzyPinyinOption>> options{fuzzyOptionTable()};
  // Bumped by every change so that observing views redraw their switches.
  Published<std::uint64_t> revision{0};

  // The stored state of the option; absent reads as off.
  bool isEnabled(const FuzzyPinyinOption& option) const;

  // Stores `enabled` under the option's key, bumps `revision`, posts
  // "keyboardSettingsDidChange" with no object in this process, then the
  // cross-process settings notification so the other program reloads too.
  // A write that fails is logged by the defaults; the page then redraws
  // from the unchanged value.
  void setEnabled(bool enabled, const FuzzyPinyinOption& option);

 private:
  const std::shared_ptr<PinyinSettingsStorage> settings_;
  NotificationCenter& center_;
  DarwinNotificationHelper* const crossProcess_;
};

}  // namespace mivela
