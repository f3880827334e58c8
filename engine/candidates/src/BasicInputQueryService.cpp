/*
 * Turns typed input into dictionary candidates by exact pinyin lookup. Input may first pass
 * through double pinyin conversion, then segmentation; the resulting readings drive the query,
 * which looks up each distinct pinyin once and joins the words in reading order. Flags switch
 * conversion and lookup off.
 */
#include "mivela/engine/BasicInputQueryService.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "mivela/platform/UnicodeText.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/DoublePinyinConverter.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

BasicInputQueryService::BasicInputQueryService(std::shared_ptr<PinyinSegmentValidator> segmenter,
                                               PinyinRepository* repository, std::shared_ptr<UserDefaults> defaults)
    : segmenter_(std::move(segmenter)), repository_(repository), defaults_(std::move(defaults)) {}

void BasicInputQueryService::setScheme(DoublePinyinScheme scheme) {
  currentScheme_ = scheme;
  if (defaults_) defaults_->set(KeyboardSettingsKeys::doublePinyinScheme, PropertyValue(rawValue(scheme)));
}

std::string BasicInputQueryService::convertDoublePinyin(std::string_view input) {
  // Input comes back unchanged when conversion does not apply, so callers can pass everything
  // through here.
  if (!isDoublePinyinEnabled || forcedEnglishMode || input.empty()) return std::string(input);
  return doublePinyinConverter(currentScheme_).convert(input);
}

std::vector<PinyinSegmentationResult> BasicInputQueryService::segment(std::string_view input) {
  if (input.empty() || !segmenter_) return {};
  return segmenter_->segment(unicode_text::lowercased(input));
}

CandidateQueryResult BasicInputQueryService::queryCandidates(std::string_view input,
                                                             const std::vector<PinyinSegmentationResult>& segmentations,
                                                             InputMode, const std::optional<std::string>&,
                                                             std::optional<std::string_view> rawInput) {
  CandidateQueryResult result;
  // Without readings the translations are set but empty, and isAfterSelection keeps its value; it
  // is reset only once there are readings.
  if (segmentations.empty()) {
    result.translations = TranslationLists{};
    return result;
  }
  isAfterSelection = false;
  if (!repository_ || forcedEnglishMode || !isChineseLookupEnabled) return result;

  const std::string source(rawInput.value_or(input));
  // Separators do not count towards the matched length: "ni'hao" becomes "nihao", which gives 5.
  const auto cleaned = unicode_text::removingAll(source, {"|", "'", "\u2018", "\u2019", " "});
  const auto cleanedLength = static_cast<std::int64_t>(unicode_text::characters(cleaned).size());

  std::set<std::string> looked;
  std::unordered_set<std::string> texts;
  for (const auto& reading : segmentations) {
    const auto& path = reading.exactPinyin;
    if (!path.isValid || path.pinyin.empty() || !looked.insert(path.pinyin).second) continue;
    auto words = repository_->lookupExact(path.pinyin);
    // Sorting is per reading, so a frequent word of a later reading never passes words of an
    // earlier one; equal frequencies keep the repository's order.
    std::stable_sort(words.begin(), words.end(),
                     [](const Candidate& a, const Candidate& b) { return a.frequency > b.frequency; });
    std::vector<Candidate> found;
    for (auto& word : words) {
      // A text found under two readings stays with the first, at that reading's rank.
      if (!texts.insert(word.text).second) continue;
      // A reading spells the whole input; choosing the word completes it.
      word.matchedLength = cleanedLength;
      found.push_back(word);
    }
    if (found.empty()) continue;
    // The callback gets only the words this reading added, before they join the result.
    if (onExactPinyinMatch) onExactPinyinMatch(found, std::nullopt);
    result.candidates.insert(result.candidates.end(), found.begin(), found.end());
  }
  // Keeps the translations parallel to the candidates, one empty list each.
  if (!result.candidates.empty()) result.translations = TranslationLists(result.candidates.size());
  return result;
}

}  // namespace mivela
