/*
 * Splits typed letters into pinyin segments and returns the possible readings in ranked order.
 * segment() first looks in a cache, then runs a beam search in which state i holds the surviving
 * paths over the first i characters, and finally adds fuzzy readings and ranks them. The states
 * are kept between calls, so an input that grows by a letter needs only the new state. Cache and
 * states are guarded by stateMutex_; a settings change only raises a counter, and the next call
 * that locks the mutex does the clearing. formatDisplayPinyin() stands apart and works on its
 * arguments alone.
 */
#include "mivela/pinyin/PinyinSegmentValidator.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "MemoryPinyinSettingsStorage.h"
#include "SegmentationSteps.h"
#include "UnicodeText.h"
#include "SyllableFrequencyTable.h"

namespace mivela {
namespace {

// Compared with a whole character of the input. It ends a segment without belonging to one, and
// formatDisplayPinyin() shows it as an apostrophe.
constexpr std::string_view kSeparator = "|";

// ln(count + 1) of a listed text, else ln 2.
double frequencyScore(std::string_view text) {
  const auto& table = syllableFrequencyTable();
  const auto it = table.find(text);
  // Adding 1 keeps the logarithm finite: a listed count of 0 scores ln 1 = 0, and a count of 99
  // scores ln 100, about 4.6.
  const double weight = it == table.end() ? PinyinSegmentValidator::kUnlistedWeight : static_cast<double>(it->second) + 1.0;
  return std::log(weight);
}

// Takes the half-open range from begin up to but not including end, counted in characters, so a
// character of several bytes is never cut.
std::string joinedRange(const std::vector<std::string>& chars, std::size_t begin, std::size_t end) {
  std::string text;
  for (std::size_t i = begin; i < end; ++i) text += chars[i];
  return text;
}

// Numbers segments from 1 by looking at the last one in the path, so it has to be called before
// the new segment is appended. Start and end are character positions.
PinyinSegment nextSegment(const PinyinSegmentValidator::Path& path, std::string text, bool isValid,
                          std::size_t start, std::size_t end, PinyinSegmentSource source) {
  return PinyinSegment{std::move(text), isValid, static_cast<std::int64_t>(start), static_cast<std::int64_t>(end),
                       path.empty() ? 1 : path.back().sequenceNumber + 1, source};
}

}  // namespace

PinyinSegmentValidator::PinyinSegmentValidator(std::shared_ptr<const PinyinValidator> validator,
                                               std::shared_ptr<PinyinCorrectionEngine> correctionEngine,
                                               std::shared_ptr<PinyinSettingsStorage> settings)
    : validator_(std::move(validator)),
      correctionEngine_(std::move(correctionEngine)),
      settings_(std::move(settings)) {
  // Sets up state 0, from which paths are extended. No lock is needed, since no other thread can
  // know the object yet.
  resetStateLocked();
}

// As the observer is removed through the stored pointer, the notification center has to outlive
// this object.
PinyinSegmentValidator::~PinyinSegmentValidator() {
  if (notifications_ && observer_) notifications_->removeObserver(observer_);
}

std::shared_ptr<PinyinSegmentValidator> PinyinSegmentValidator::create(
    std::shared_ptr<const PinyinValidator> validator, std::shared_ptr<PinyinCorrectionEngine> correctionEngine,
    std::shared_ptr<PinyinSettingsStorage> settings, NotificationCenter* notifications) {
  if (!validator) validator = std::make_shared<const PinyinValidator>(std::vector<Bundle>{});
  if (!settings) settings = std::make_shared<MemoryPinyinSettingsStorage>();
  // The substitute engine gets a storage of its own, so its seeding does not write into the
  // caller's settings. Nobody else holds that storage and no center is passed, so its fuzzy rules
  // stay off.
  if (!correctionEngine) {
    correctionEngine =
        PinyinCorrectionEngine::create(validator, std::make_shared<MemoryPinyinSettingsStorage>(), nullptr);
  }
  std::shared_ptr<PinyinSegmentValidator> segmenter(
      new PinyinSegmentValidator(std::move(validator), std::move(correctionEngine), std::move(settings)));
  segmenter->observeSettingsChanges(notifications);
  return segmenter;
}

// weak_from_this() yields a usable reference only once a shared_ptr owns the object, which is why
// create() calls this after construction. Without a center the object simply hears of no changes.
void PinyinSegmentValidator::observeSettingsChanges(NotificationCenter* notifications) {
  if (!notifications) return;
  std::weak_ptr<PinyinSegmentValidator> weak = weak_from_this();
  notifications_ = notifications;
  observer_ = notifications->addObserver(
      std::string(PinyinCorrectionEngine::kSettingsDidChangeNotification),
      [weak](const Notification&) {
        if (auto strong = weak.lock()) strong->reloadSettings();
      },
      NotificationCenter::Delivery::main);
}

void PinyinSegmentValidator::reloadSettings() {
  // An absent switch reads as on, like the settings model and the correction
  // engine, so the order in which the observers of a settings change run
  // does not decide the value.
  setAutoCorrectEnabled(settings_->boolForKey("isAutoCorrectEnabled").value_or(true));
  setKeyboardCorrectEnabled(settings_->boolForKey("isKeyboardCorrectEnabled").value_or(true));
  // Comes after the switches are set: a segment() call that sees this request also sees the new
  // values and cannot fill the cleared cache with results for the old ones.
  resetState();
}

// Takes no lock, so a settings notification does not wait for a running segment(). The clearing is
// done by applyPendingResetLocked(); several requests made before that lead to a single reset.
void PinyinSegmentValidator::resetState() { resetRequests_.fetch_add(1, std::memory_order_acq_rel); }

// The caller must hold stateMutex_, except in the constructor.
void PinyinSegmentValidator::resetStateLocked() const {
  segmentationCache_.clear();
  // State 0 is one empty path with score 0, the start of each segmentation. The three tables share
  // their indexes, [state][path], and must always change together.
  dpTable_.assign(1, std::vector<Path>{Path{}});
  dpScores_.assign(1, std::vector<double>{0.0});
  dpSummaries_.assign(1, std::vector<PathSummary>{PathSummary{}});
  lastInputForDP_.clear();
}

// Must run under stateMutex_ before the cache or the states are used. The counter is read once and
// that value is recorded, so a request arriving during the clearing still differs and is served by
// the next call.
void PinyinSegmentValidator::applyPendingResetLocked() const {
  const std::uint64_t requested = resetRequests_.load(std::memory_order_acquire);
  if (requested == appliedResetRequest_) return;
  appliedResetRequest_ = requested;
  resetStateLocked();
}

std::vector<SyllableOption> PinyinSegmentValidator::segmentOptions(std::string_view substring) const {
  const SyllableOptionSwitches switches{isAutoCorrectEnabled(), isKeyboardCorrectEnabled()};
  // The qualified name is required: inside the class, the plain name finds this member and hides
  // the function of the namespace.
  return mivela::segmentOptions(substring, *validator_, *correctionEngine_, switches);
}

// Holds the mutex throughout, so calls run one after another. The cache key is the exact input, so
// texts differing only in case have separate entries.
std::vector<PinyinSegmentationResult> PinyinSegmentValidator::segment(std::string_view input) {
  std::lock_guard lock(stateMutex_);
  // Comes before the lookup, since a hit could otherwise return results made under the old
  // settings.
  applyPendingResetLocked();
  std::string key(input);
  if (const auto it = segmentationCache_.find(key); it != segmentationCache_.end()) {
    ++stats_.cacheHits;
    return it->second;
  }

  const std::vector<std::string> chars = pinyin_text::characters(input);
  std::vector<PinyinSegmentationResult> results;
  // A lone character bypasses the search and leaves its states alone. An empty input takes the
  // other branch, where state 0 is the only state.
  if (chars.size() == 1) {
    results = segmentSingleCharacter(chars.front());
  } else {
    const SyllableOptionSwitches switches{isAutoCorrectEnabled(), isKeyboardCorrectEnabled()};
    // A reference into dpTable_, usable here because the lock is held and nothing alters the table
    // before the results are built.
    const auto& paths = runSegmentationDP(chars, switches);
    results = resultsFor(segmentation::dropDoubledLetterCorrections(paths, chars, *validator_));
  }
  storeInCache(std::move(key), results);
  return results;
}

// The validity of the character decides only whether the exact reading is filled in; the
// abbreviation is always offered. An invalid letter therefore gives one result with an invalid
// segment that does not count as fully segmented.
std::vector<PinyinSegmentationResult> PinyinSegmentValidator::segmentSingleCharacter(
    const std::string& character) const {
  const bool isValid = validator_->isValid(character);
  PinyinSegmentationResult result;
  result.segments = {PinyinSegment{character, isValid, 0, 1, 1, PinyinSegmentSource::standard}};
  if (isValid) {
    result.exactPinyin.pathType = PinyinPathType::exactPinyin;
    result.exactPinyin.pinyin = character;
    result.exactPinyin.displayText = character;
    result.exactPinyin.rawLength = 1;
    result.exactPinyin.syllableLengths = std::vector<std::int64_t>{1};
    result.exactPinyin.isValid = true;
  }
  // Unlike longer inputs, a lone syllable keeps its abbreviation path: one
  // letter is as likely the start of a word as the syllable itself.
  result.pureAbbr.pathType = PinyinPathType::pureAbbr;
  result.pureAbbr.abbr = character;
  result.pureAbbr.displayText = character;
  result.pureAbbr.rawLength = 1;
  result.pureAbbr.syllableLengths = std::vector<std::int64_t>{1};
  result.pureAbbr.isValid = true;
  result.isFullySegmented = isValid;
  return {result};
}

// Fills the table one end position at a time, each state being built from earlier ones. After "ni"
// the table has states 0 to 2; for "nih" those three stay and only state 3 is computed. The
// returned reference lasts until the table changes again.
const std::vector<PinyinSegmentValidator::Path>& PinyinSegmentValidator::runSegmentationDP(
    const std::vector<std::string>& chars, const SyllableOptionSwitches& switches) {
  const std::size_t n = chars.size();
  const std::string input = pinyin_text::joined(chars);
  // States stay valid while the input only grows (or repeats); anything else,
  // a deleted last letter included, starts again from position 0.
  if (lastInputForDP_.empty() || !input.starts_with(lastInputForDP_)) {
    dpTable_.assign(1, std::vector<Path>{Path{}});
    dpScores_.assign(1, std::vector<double>{0.0});
    dpSummaries_.assign(1, std::vector<PathSummary>{PathSummary{}});
    ++stats_.dpRestarts;
  }
  lastInputForDP_ = input;
  // At most n + 1 states can belong to this input. Any surplus is cut, and the loop below
  // continues at the first state that is not there.
  const std::size_t kept = std::min(n + 1, dpTable_.size());
  dpTable_.resize(kept);
  dpScores_.resize(kept);
  dpSummaries_.resize(kept);

  // One segment ending at the state being computed, over the paths of the
  // state at `start`.
  struct Extension {
    std::size_t start;
    SyllableOption option;
    bool isValid;
    double score;
  };
  std::vector<Extension> extensions;
  // The candidates, each a path of an extension's start state extended by
  // it, in the order they are found.
  std::vector<std::pair<std::size_t, std::size_t>> candidates;  // (extension, path)
  std::vector<std::string> keys;
  std::vector<double> scores;
  std::vector<bool> isTyped;

  const auto& logScores = syllableLogScores();
  for (std::size_t end = dpTable_.size(); end <= n; ++end) {
    ++stats_.statesComputed;
    const std::string& c = chars[end - 1];
    if (c == kSeparator) {
      // A separator adds no segment, so its state repeats the previous one. In "xi|an", state 3
      // equals state 2 and "an" starts from it at position 3.
      dpTable_.push_back(dpTable_[end - 1]);
      dpScores_.push_back(dpScores_[end - 1]);
      dpSummaries_.push_back(dpSummaries_[end - 1]);
      continue;
    }
    // No segment crosses a typed separator.
    std::size_t segmentFloor = 0;
    // Looks back for the nearest separator. In "xi|an" the floor is 3 for ends 4 and 5, so neither
    // "ia" nor "ian" is ever considered.
    for (std::size_t i = end; i > 0; --i) {
      if (chars[i - 1] == kSeparator) {
        segmentFloor = i;
        break;
      }
    }

    extensions.clear();
    const std::size_t longest = std::min(end - segmentFloor, kMaxSyllableLength);
    // Candidates are found from the longest segment to the shortest, and pruneBeam() receives them
    // in this order. The current character is no separator, so longest is at least 1.
    for (std::size_t length = longest; length >= 1; --length) {
      const std::size_t start = end - length;
      if (dpTable_[start].empty()) continue;
      const std::string substring = joinedRange(chars, start, end);
      for (auto& option : mivela::segmentOptions(substring, *validator_, *correctionEngine_, switches)) {
        // Logarithms are added along a path. The fixed cost is charged per segment, so "xian" pays
        // it once and "xi an" twice.
        const double score = frequencyScore(option.text) - option.cost - kSegmentCost;
        extensions.push_back(Extension{start, std::move(option), true, score});
      }
    }

    // Any letter may stand alone: an abbreviation or an unmatched letter.
    if (!dpTable_[end - 1].empty()) {
      double penalty = kSingleCharacterPenalty;
      // Looks one and two characters ahead, because a letter directly before a syllable gets a
      // different penalty. For the "n" in "nhao", "ha" is such a syllable if the validator accepts
      // it.
      if (end < n) {
        const std::string one = chars[end];
        const std::string two = end + 1 < n ? one + chars[end + 1] : std::string();
        if (validator_->isValid(one) || (!two.empty() && validator_->isValid(two))) {
          penalty = kSingleCharacterBeforeSyllablePenalty;
        }
      }
      const auto initialScore = logScores.find(c);
      const double byInitial = initialScore == logScores.end() ? 0.0 : initialScore->second;
      // The letter scores as itself or as an initial, whichever is better. An unlisted letter
      // still has ln 2, about 0.69, so the 0.0 of a missing initial does not lower it.
      const double score = std::max(frequencyScore(c), byInitial) - penalty - kSegmentCost;
      // Added even when the letter is not valid, so a letter that fits no syllable still has a
      // candidate and the search can go on past it.
      extensions.push_back(
          Extension{end - 1, SyllableOption{c, 0.0, PinyinSegmentSource::standard}, validator_->isValid(c), score});
    }

    candidates.clear();
    std::size_t keyCount = 0;
    scores.clear();
    isTyped.clear();
    // candidates, keys, scores and isTyped run in parallel: entry i of each describes the same
    // candidate. No path is copied yet, as pruning may drop most of them.
    for (std::size_t e = 0; e < extensions.size(); ++e) {
      const Extension& extension = extensions[e];
      const auto& startPaths = dpTable_[extension.start];
      const auto& startScores = dpScores_[extension.start];
      const auto& startSummaries = dpSummaries_[extension.start];
      // A path counts as typed only while each of its segments is valid and none was corrected;
      // one corrected segment settles it for all extensions.
      const bool segmentIsTyped = extension.isValid && extension.option.source != PinyinSegmentSource::corrected;
      for (std::size_t k = 0; k < startPaths.size(); ++k) {
        candidates.emplace_back(e, k);
        // The key strings are reused from cell to cell, keeping their buffers.
        if (keyCount == keys.size()) keys.emplace_back();
        std::string& key = keys[keyCount++];
        key.clear();
        // The space keeps "xi an" and "xian" apart as readings.
        if (!startPaths[k].empty()) {
          key += startSummaries[k].readingKey;
          key += ' ';
        }
        key += extension.option.text;
        scores.push_back(startScores[k] + extension.score);
        isTyped.push_back(startSummaries[k].isTyped && segmentIsTyped);
      }
    }

    // An earlier state may have had more candidates; their leftover keys must go so that keys and
    // scores have equal length.
    keys.resize(keyCount);
    const std::vector<std::size_t> survivors = segmentation::pruneBeam(keys, scores, isTyped);
    std::vector<Path> paths;
    std::vector<double> keptScores;
    std::vector<PathSummary> summaries;
    paths.reserve(survivors.size());
    keptScores.reserve(survivors.size());
    summaries.reserve(survivors.size());
    // Survivors are indexes into the parallel lists. The start path and the option text are
    // copied, not moved, because another survivor or a later state may need them too.
    for (const std::size_t i : survivors) {
      const auto [e, k] = candidates[i];
      const Extension& extension = extensions[e];
      Path path;
      path.reserve(dpTable_[extension.start][k].size() + 1);
      path = dpTable_[extension.start][k];
      path.push_back(nextSegment(path, extension.option.text, extension.isValid, extension.start, end,
                                 extension.option.source));
      paths.push_back(std::move(path));
      keptScores.push_back(scores[i]);
      summaries.push_back(PathSummary{std::move(keys[i]), isTyped[i]});
    }
    dpTable_.push_back(std::move(paths));
    dpScores_.push_back(std::move(keptScores));
    dpSummaries_.push_back(std::move(summaries));
  }
  return dpTable_[n];
}

// Readings with the same segment texts are merged and the first one found is kept, with its
// sources and positions. Each path comes before its own fuzzy variants, so a typed reading wins
// over an equal variant of the same path.
std::vector<PinyinSegmentationResult> PinyinSegmentValidator::resultsFor(
    const std::vector<const Path*>& paths) const {
  // The distinct readings in the order found; only the ranked ones become
  // results.
  std::vector<const Path*> readings;
  std::unordered_set<std::string> seen;
  const auto appendReading = [&](const Path& path) {
    std::string key;
    for (std::size_t i = 0; i < path.size(); ++i) {
      if (i > 0) key += '-';
      key += path[i].text;
    }
    // Stores a pointer, not a copy; the paths passed in and the variants must stay unchanged until
    // the results are made.
    if (seen.insert(std::move(key)).second) readings.push_back(&path);
  };
  const bool expandFuzzy = correctionEngine_->hasEnabledFuzzyKeys();
  // Per path its fuzzy variants; the readings point into them.
  std::vector<std::vector<Path>> variants;
  variants.reserve(expandFuzzy ? paths.size() : 0);
  for (const Path* path : paths) {
    appendReading(*path);
    if (!expandFuzzy) continue;
    variants.push_back(segmentation::expandFuzzyPaths(*path, *correctionEngine_));
    for (const auto& variant : variants.back()) appendReading(variant);
  }

  std::vector<PinyinSegmentationResult> results;
  // The order holds indexes into readings, and a reading left out of it costs no result.
  const std::vector<std::size_t> order = segmentation::rankResults(readings);
  results.reserve(order.size());
  for (const std::size_t i : order) results.push_back(makeSegmentationResult(*readings[i]));
  return results;
}

// Called after a failed lookup under the same lock, so the key is new and one eviction makes room:
// with a limit of 3 and 3 entries, one goes and one comes.
void PinyinSegmentValidator::storeInCache(std::string input, const std::vector<PinyinSegmentationResult>& results) {
  // Any entry may go; recency plays no part.
  if (static_cast<std::int64_t>(segmentationCache_.size()) >= maxCacheSize) {
    segmentationCache_.erase(segmentationCache_.begin());
    ++stats_.cacheEvictions;
  }
  segmentationCache_.insert_or_assign(std::move(input), results);
}

// Applies a pending reset first, so that cacheSize does not count entries about to be cleared. A
// reset leaves the running counters as they are.
PinyinSegmentValidatorStats PinyinSegmentValidator::stats() const {
  std::lock_guard lock(stateMutex_);
  applyPendingResetLocked();
  PinyinSegmentValidatorStats copy = stats_;
  copy.cacheSize = static_cast<std::int64_t>(segmentationCache_.size());
  return copy;
}

// Returns a copy, so the caller can read it without the lock while other threads go on segmenting.
std::vector<std::vector<PinyinSegmentValidator::Path>> PinyinSegmentValidator::dpTable() const {
  std::lock_guard lock(stateMutex_);
  applyPendingResetLocked();
  return dpTable_;
}

// Entry [i][k] belongs to path [i][k] of dpTable(), provided no other call changed the states
// between the two.
std::vector<std::vector<double>> PinyinSegmentValidator::dpScores() const {
  std::lock_guard lock(stateMutex_);
  applyPendingResetLocked();
  return dpScores_;
}

// The last input that went through the search; a cache hit or a single character does not change
// it.
std::string PinyinSegmentValidator::lastInputForDP() const {
  std::lock_guard lock(stateMutex_);
  applyPendingResetLocked();
  return lastInputForDP_;
}

// Prints the typed letters in lower case, not the segment texts, so corrections do not show.
// "nihao" split at 2 gives "ni hao", and "xi|an" gives "xi'an" without an extra space.
std::string PinyinSegmentValidator::formatDisplayPinyin(std::string_view input,
                                                        const std::vector<PinyinSegment>& segments) {
  if (input.empty()) return {};
  const std::vector<std::string> chars = pinyin_text::characters(pinyin_text::lowercased(input));
  const auto count = static_cast<std::int64_t>(chars.size());
  // A position outside the text is moved to its nearest end, so appendGap() cannot index past
  // chars and a reversed range adds nothing.
  const auto clamp = [count](std::int64_t i) { return std::clamp<std::int64_t>(i, 0, count); };
  std::string out;
  const auto appendGap = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t i = clamp(from); i < clamp(to); ++i) out += chars[i] == kSeparator ? "'" : chars[i];
  };

  std::int64_t pos = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto& segment = segments[i];
    appendGap(pos, segment.startIndex);
    // A space follows only a valid segment: two unmatched letters in a row stay together. Nothing
    // is added after an apostrophe or a space that already divides the parts.
    if (i > 0 && segments[i - 1].isValid && !out.empty() && !out.ends_with('\'') && !out.ends_with(' ')) {
      out += ' ';
    }
    pos = segment.endIndex;
    if (segment.startIndex >= 0 && segment.startIndex < count && segment.startIndex < segment.endIndex) {
      // The typed letters as they are; a "|" inside a segment stays as typed.
      for (std::int64_t k = segment.startIndex; k < std::min(segment.endIndex, count); ++k) out += chars[k];
    }
  }
  // Adds what follows the last segment, such as a trailing separator. With no segments at all,
  // this is the whole text.
  appendGap(pos, count);
  return out;
}

}  // namespace mivela
