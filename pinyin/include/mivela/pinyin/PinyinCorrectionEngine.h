#pragma once
// Proposes other spellings of one pinyin syllable: misplaced-h and final
// typos, keyboard-neighbour substitutions and fuzzy-pinyin alternatives, each
// checked against the syllable validator. Proposal operations run on any
// thread (the query queue "com.mivela.keyboard.query"); construction,
// seeding and reloadSettings run on the main thread. One process-wide
// instance; the settings layer provides its storage.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mivela/pinyin/PinyinSettingsStorage.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

class PinyinCorrectionEngine : public std::enable_shared_from_this<PinyinCorrectionEngine> {
 public:
  // The 25 fuzzy option keys, in rule order.
  static const std::vector<std::string_view>& fuzzyKeys();
  // "fuzzy_initialized": set once the option keys have been seeded.
  static constexpr std::string_view kFuzzyInitializedKey = "fuzzy_initialized";
  static constexpr std::string_view kSettingsDidChangeNotification = "keyboardSettingsDidChange";

  // Seeds the fuzzy defaults, reads the settings and, when `notifications` is
  // given, re-reads them on every "keyboardSettingsDidChange" delivered on the
  // main queue (the observer holds the engine weakly and is removed with it;
  // the centre must outlive the engine). A null validator stands for an
  // empty syllable list, null settings for settings kept in memory only.
  static std::shared_ptr<PinyinCorrectionEngine> create(std::shared_ptr<const PinyinValidator> validator,
                                                        std::shared_ptr<PinyinSettingsStorage> settings,
                                                        NotificationCenter* notifications);


  ~PinyinCorrectionEngine();
  PinyinCorrectionEngine(const PinyinCorrectionEngine&) = delete;
  PinyinCorrectionEngine& operator=(const PinyinCorrectionEngine&) = delete;

  // Fuzzy alternatives under the enabled rules: no duplicates, no empty text,
  // not the syllable itself; empty when no rule is enabled.
  std::vector<std::string> correct(std::string_view syllable) const;
  // An "h" typed before z, c or s, or after the vowel: "hzang" -> "zhang".
  std::optional<std::string> correctMisplacedH(std::string_view syllable) const;
  // A final typed wrongly or incompletely: "ro" -> "rou", "zhon" -> "zhong".
  std::optional<std::string> correctFinalTypo(std::string_view syllable) const;
  // Valid syllables with one letter replaced by a keyboard neighbour, in
  // position-then-neighbour order, at most 5.
  std::vector<std::string> keyboardNeighborAlternatives(std::string_view syllable) const;

  // Re-reads the two switches and the fuzzy options; the option set is
  // replaced as a whole, so a concurrent reader sees the old or the new set.
  void reloadSettings();
  // Stores false under every fuzzy key once per defaults suite.
  void seedFuzzyDefaults();

  // The keys of the enabled fuzzy rules, as one consistent snapshot.
  std::unordered_set<std::string> enabledFuzzyKeys() const;
  bool hasEnabledFuzzyKeys() const { return enabledFuzzyMask_.load(std::memory_order_acquire) != 0; }
  // The switches as last read; an absent key reads as true.
  bool isAutoCorrectEnabled() const { return isAutoCorrectEnabled_.load(std::memory_order_acquire); }
  bool isKeyboardCorrectEnabled() const { return isKeyboardCorrectEnabled_.load(std::memory_order_acquire); }

  const std::shared_ptr<const PinyinValidator>& validator() const { return validator_; }
  // The storage the settings are read from and seeded into.
  const std::shared_ptr<PinyinSettingsStorage>& settings() const { return settings_; }

 private:
  PinyinCorrectionEngine(std::shared_ptr<const PinyinValidator> validator,
                         std::shared_ptr<PinyinSettingsStorage> settings);

  // Valid, or the lower-case form is a bare initial such as "zh".
  bool isAcceptable(std::string_view text) const;

  const std::shared_ptr<const PinyinValidator> validator_;
  const std::shared_ptr<PinyinSettingsStorage> settings_;
  NotificationCenter* notifications_ = nullptr;
  NotificationCenter::ObserverToken observer_;

  // Written on the main thread by reloadSettings, read from any thread. Bit i
  // of the mask stands for fuzzyKeys()[i].
  std::atomic<bool> isAutoCorrectEnabled_{false};
  std::atomic<bool> isKeyboardCorrectEnabled_{false};
  std::atomic<std::uint32_t> enabledFuzzyMask_{0};
};

}  // namespace mivela
