#pragma once
// Candidate generation for one composition: double-pinyin conversion,
// syllable segmentation and the lookups that turn a typed input into a
// ranked candidate list with translations. Every member, the switches
// included, is used only on the composition model's serial query queue
// "com.mivela.keyboard.query", in the order the main thread queued the work;
// implementations keep no lock for that state. Owned by the composition model.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/core/InputMode.h"
#include "mivela/engine/CandidateList.h"
#include "mivela/engine/TranslationCache.h"
#include "mivela/pinyin/DoublePinyinScheme.h"
#include "mivela/pinyin/PinyinSegmentationResult.h"

namespace mivela {

// A query's candidates and, when there are any, one translation list per
// candidate, with what the query found on its way that the composition
// model keeps beyond this list.
struct CandidateQueryResult {
  std::vector<Candidate> candidates;
  std::optional<TranslationLists> translations;
  // The Chinese candidates of a query with an exact reading, with their
  // translations, when it found any (for the presentation's session cache).
  CandidateList exactPinyinMatch = {};
  // The English words the query found, with their translations, when any
  // (for the presentation's English cache).
  CandidateList englishMatch = {};
  // The pinyin (syllables separated by spaces) worth an AI quick-pinyin
  // conversion, when a sentence was composed with that switch on.
  std::optional<std::string> needsAIQuickPinyinLookup = std::nullopt;
};

// The switches every query reads.
struct QuerySwitches {
  bool isDoublePinyinEnabled = false;
  bool isEmojiEnabled = false;
  bool isSymbolsEnabled = false;
  bool isAutoSplitEnabled = false;
  bool isAIQuickPinyinEnabled = false;
  bool isEnglishLookupEnabled = false;
  bool isEnglishFuzzyLookupEnabled = false;
  bool isEnglishPrefixLookupEnabled = true;
  bool isSecondaryEnglishLookupEnabled = false;
  bool isChineseLookupEnabled = true;
  bool forcedEnglishMode = false;
  bool isAutoSuggestionEnabled = false;
  // "auto" means no fixed target.
  std::string translationTargetLanguage = "auto";
};

class InputQueryService {
 public:
  InputQueryService() = default;
  virtual ~InputQueryService() = default;
  InputQueryService(const InputQueryService&) = delete;
  InputQueryService& operator=(const InputQueryService&) = delete;

  // Lookup switches, handed over in one piece by the composition model's
  // settings snapshot and forced-English switch.
  QuerySwitches switches;

  // Set by the composition model: a choice consumed only part of the input,
  // and whether the last committed word was English.
  bool isAfterSelection = false;
  bool lastCommittedWasEnglish = false;

  // Up to three ideographs that end the text before the composition. A new
  // value empties the caches that depend on it.
  const std::string& contextTail() const { return contextTail_; }
  void setContextTail(std::string tail) {
    if (tail == contextTail_) return;
    contextTail_ = std::move(tail);
    contextTailDidChange();
  }

  // Switches the double-pinyin converter; stores the scheme's name under
  // "doublePinyinScheme" only when no scheme is stored yet.
  virtual void setScheme(DoublePinyinScheme scheme) = 0;
  // Full pinyin for double-pinyin keys; the input unchanged when double
  // pinyin is off, English is forced or the input is empty.
  virtual std::string convertDoublePinyin(std::string_view input) = 0;
  // The syllable readings of the input, best first; none for an empty input.
  virtual std::vector<PinyinSegmentationResult> segment(std::string_view input) = 0;
  // The candidates of the converted input. `rawInput` is the composition as
  // typed (the input when absent); `syllableHint` is handed to the Chinese
  // lookup unchanged.
  virtual CandidateQueryResult queryCandidates(std::string_view input,
                                               const std::vector<PinyinSegmentationResult>& segmentations,
                                               InputMode mode, const std::optional<std::string>& syllableHint,
                                               std::optional<std::string_view> rawInput) = 0;
  // Forgets the input intent and the per-composition caches.
  virtual void resetSession() = 0;

  // The input-intent tracker treats the input as English.
  virtual bool isEnglishMode() const = 0;
  // The typed text reads as English words rather than pinyin.
  virtual bool englishLikeness(std::string_view input) = 0;

  // Predictions after a commit; a service without a lexicon predicts nothing.
  // The words likely to follow a committed Chinese word, with one
  // translation list per candidate; `context` is the text that ends with
  // the word.
  virtual CandidateList predictNextWords(const std::string& /*word*/, std::string_view /*context*/,
                                         InputMode /*mode*/) {
    return {};
  }
  // The English words that most often follow an English word, at most `limit`.
  virtual std::vector<Candidate> englishAssociations(const std::string& /*word*/, std::int64_t /*limit*/) {
    return {};
  }

 protected:
  virtual void contextTailDidChange() {}

 private:
  std::string contextTail_;
};

}  // namespace mivela
