#pragma once
// Splits typed full pinyin ("|" for a typed separator) into at most ten
// readings, best first, by a dynamic programme over the typed characters
// scored with the built-in syllable frequencies. It keeps its table between
// calls, extends it when the input only grows, and caches whole answers.
// segment() runs on the query queue "com.mivela.keyboard.query"; the cache and
// the table sit under one lock, so any thread may call it, but the main thread
// never takes that lock: reloadSettings and the switch setters store atomics
// and leave a reset request that the next query applies. One process-wide
// instance; the programs use shared(), tests build their own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegment.h"
#include "mivela/pinyin/PinyinSegmentationResult.h"
#include "mivela/pinyin/PinyinSettingsStorage.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/pinyin/SyllableOption.h"
#include "mivela/platform/NotificationCenter.h"

namespace mivela {

// Work counters since construction, for tests and diagnostics. Cheap: plain
// integers bumped under the state lock.
struct PinyinSegmentValidatorStats {
  std::int64_t statesComputed = 0;  // DP states (positions) computed
  std::int64_t dpRestarts = 0;      // times the DP table started again from position 0
  std::int64_t cacheHits = 0;
  std::int64_t cacheEvictions = 0;
  std::int64_t cacheSize = 0;  // entries held now
};

class PinyinSegmentValidator : public std::enable_shared_from_this<PinyinSegmentValidator> {
 public:
  // One reading under construction: its segments in order.
  using Path = std::vector<PinyinSegment>;

  static constexpr std::int64_t maxCacheSize = 50;
  static constexpr std::size_t kMaxResults = 10;
  static constexpr std::size_t kBeamWidth = 12;
  static constexpr std::size_t kMaxSyllableLength = 6;
  static constexpr std::size_t kMaxFuzzyVariantPaths = 24;
  static constexpr double kSegmentCost = 24.0;
  // Weight of a text the frequency table does not list.
  static constexpr double kUnlistedWeight = 2.0;
  // Penalty of a one-letter segment, and of one whose next one or two letters
  // would form a syllable (the letter more likely starts that syllable).
  static constexpr double kSingleCharacterPenalty = 2.0;
  static constexpr double kSingleCharacterBeforeSyllablePenalty = 8.0;

  // A null validator stands for an empty syllable list, a null correction
  // engine for one over the validator with no fuzzy rule, null settings for
  // settings kept in memory. When `notifications` is given, every
  // "keyboardSettingsDidChange" delivered on the main queue calls
  // reloadSettings (the observer holds the segmenter weakly and is removed
  // with it; the centre must outlive it). The switches start off; the
  // settings are not read until reloadSettings.
  static std::shared_ptr<PinyinSegmentValidator> create(std::shared_ptr<const PinyinValidator> validator,
                                                        std::shared_ptr<PinyinCorrectionEngine> correctionEngine,
                                                        std::shared_ptr<PinyinSettingsStorage> settings,
                                                        NotificationCenter* notifications);


  ~PinyinSegmentValidator();
  PinyinSegmentValidator(const PinyinSegmentValidator&) = delete;
  PinyinSegmentValidator& operator=(const PinyinSegmentValidator&) = delete;

  // The readings of `input` (lower case, "|" for separators), at most ten,
  // fully segmented readings first. A cached answer is returned as stored,
  // even when a switch changed since without a settings reload.
  std::vector<PinyinSegmentationResult> segment(std::string_view input);

  // The marked text: the lower-cased input with a blank after each valid
  // segment and every "|" between segments shown as "'". The typed letters
  // are never replaced by corrected or fuzzy texts. Pure; any thread.
  static std::string formatDisplayPinyin(std::string_view input, const std::vector<PinyinSegment>& segments);

  // Re-reads "isAutoCorrectEnabled" and "isKeyboardCorrectEnabled" (an
  // absent key reads as on, as the settings model has it) and asks for
  // resetState. Main thread; never waits for a query.
  void reloadSettings();
  // Forgets the cache and the DP table. Takes effect before the next query
  // or read of the state; never waits for a query. Any thread.
  void resetState();

  // The settings hand-over writes the switches directly; they take effect
  // from the next query that computes anything (cached answers stay).
  void setAutoCorrectEnabled(bool enabled) { isAutoCorrectEnabled_.store(enabled, std::memory_order_release); }
  void setKeyboardCorrectEnabled(bool enabled) {
    isKeyboardCorrectEnabled_.store(enabled, std::memory_order_release);
  }
  bool isAutoCorrectEnabled() const { return isAutoCorrectEnabled_.load(std::memory_order_acquire); }
  bool isKeyboardCorrectEnabled() const { return isKeyboardCorrectEnabled_.load(std::memory_order_acquire); }

  // The syllable readings of one substring (1 to 6 characters, no "|") under
  // the current switches.
  std::vector<SyllableOption> segmentOptions(std::string_view substring) const;

  PinyinSegmentValidatorStats stats() const;
  // Copies of the DP state as the last computation left it: per position
  // the paths covering the input up to there, best first, with their scores.
  std::vector<std::vector<Path>> dpTable() const;
  std::vector<std::vector<double>> dpScores() const;
  std::string lastInputForDP() const;

  const std::shared_ptr<const PinyinValidator>& validator() const { return validator_; }
  const std::shared_ptr<PinyinCorrectionEngine>& correctionEngine() const { return correctionEngine_; }

 private:
  PinyinSegmentValidator(std::shared_ptr<const PinyinValidator> validator,
                         std::shared_ptr<PinyinCorrectionEngine> correctionEngine,
                         std::shared_ptr<PinyinSettingsStorage> settings);

  // The steps of segment(); all REQUIRE stateMutex_ held.
  std::vector<PinyinSegmentationResult> segmentSingleCharacter(const std::string& character) const;
  // The paths of the last state, as held in the table.
  const std::vector<Path>& runSegmentationDP(const std::vector<std::string>& chars,
                                             const SyllableOptionSwitches& switches);
  std::vector<PinyinSegmentationResult> resultsFor(const std::vector<const Path*>& paths) const;
  void storeInCache(std::string input, const std::vector<PinyinSegmentationResult>& results);
  void resetStateLocked() const;
  void applyPendingResetLocked() const;

  void observeSettingsChanges(NotificationCenter* notifications);

  const std::shared_ptr<const PinyinValidator> validator_;
  const std::shared_ptr<PinyinCorrectionEngine> correctionEngine_;
  const std::shared_ptr<PinyinSettingsStorage> settings_;
  NotificationCenter* notifications_ = nullptr;
  NotificationCenter::ObserverToken observer_;

  // Written from the main thread, read by queries.
  std::atomic<bool> isAutoCorrectEnabled_{false};
  std::atomic<bool> isKeyboardCorrectEnabled_{false};
  // Bumped by resetState; the state is reset when it differs from
  // appliedResetRequest_.
  std::atomic<std::uint64_t> resetRequests_{0};

  // Guarded by stateMutex_. Mutable because a pending reset is applied by
  // whichever call takes the lock first, the const readers included.
  mutable std::mutex stateMutex_;
  mutable std::uint64_t appliedResetRequest_ = 0;
  mutable std::unordered_map<std::string, std::vector<PinyinSegmentationResult>> segmentationCache_;
  mutable std::vector<std::vector<Path>> dpTable_;
  mutable std::vector<std::vector<double>> dpScores_;
  // Parallel to dpTable_: per path its reading key (segment texts joined
  // with one blank) and whether all its segments are valid and none is a
  // correction, so that extending a path needs no copy of it.
  struct PathSummary {
    std::string readingKey;
    bool isTyped = true;
  };
  mutable std::vector<std::vector<PathSummary>> dpSummaries_;
  mutable std::string lastInputForDP_;
  PinyinSegmentValidatorStats stats_;
};

}  // namespace mivela
