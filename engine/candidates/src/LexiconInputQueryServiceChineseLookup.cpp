// The Chinese part of a query: which readings are looked up, the lexicon
// (and rare-character) words of each, their ranking by frequency and by the
// text before the composition, and the single characters of a hinted syllable.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "mivela/platform/UnicodeText.h"
#include "RareCharacterLookup.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "NgramScorer.h"
#include "QueryStages.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

namespace {

CandidateList fromTranslated(TranslatedCandidates found) {
  return CandidateList(std::move(found.candidates), std::move(found.translations));
}

CandidateList fromPlain(std::vector<Candidate> found) { return CandidateList(std::move(found), {}); }

double logFrequency(std::int64_t frequency) {
  return std::log(static_cast<double>(std::max<std::int64_t>(frequency, 0)) + 1.0);
}

}  // namespace

CandidateList LexiconInputQueryService::lookupPath(const PinyinPath& path, InputMode mode) {
  const bool translated = wantsTranslations(mode);
  PinyinRepository& lexicon = *repository_;
  CandidateList found;
  switch (path.pathType) {
    case PinyinPathType::exactPinyin:
      found = translated ? fromTranslated(lexicon.lookupExactWithTranslation(path.pinyin))
                         : fromPlain(lexicon.lookupExact(path.pinyin));
      if (isRareEnabled()) {
        for (auto& rare : lookupRareCharacters(lexicon, path.pinyin)) found.append(std::move(rare));
      }
      break;
    case PinyinPathType::prefixPinyinWithAbbr:
      found = translated ? fromTranslated(lexicon.lookupPrefixWithTranslation(path.pinyinPrefix, path.abbr))
                         : fromPlain(lexicon.lookupPrefix(path.pinyinPrefix, path.abbr));
      break;
    case PinyinPathType::abbrWithSuffixPinyin:
      found = translated ? fromTranslated(lexicon.lookupSuffixWithTranslation(path.pinyinSuffix, path.abbr))
                         : fromPlain(lexicon.lookupSuffix(path.pinyinSuffix, path.abbr));
      break;
    case PinyinPathType::pureAbbr:
      found = translated ? fromTranslated(lexicon.lookupAbbreviationsWithTranslation(path.abbr))
                         : fromPlain(lexicon.lookupAbbreviations(path.abbr));
      break;
  }
  // In double pinyin every syllable is two keys, whatever its spelling.
  const std::int64_t matchedLength =
      switches.isDoublePinyinEnabled ? 2 * static_cast<std::int64_t>(path.syllableLengths ? path.syllableLengths->size() : 0)
                            : path.rawLength;
  for (std::size_t i = 0; i < found.size(); ++i) found.candidateAt(i).matchedLength = matchedLength;
  return found;
}

CandidateList LexiconInputQueryService::lookupChinese(const std::vector<PinyinPath>& paths, InputMode mode,
                                                      const std::optional<std::string>& syllableHint) {
  const auto isExact = [](const PinyinPath& path) { return path.pathType == PinyinPathType::exactPinyin; };
  const bool hasExact = std::any_of(paths.begin(), paths.end(), isExact);
  // A reading spelled out as typed makes the abbreviated readings noise;
  // when every spelled-out reading is a correction, the abbreviations stay
  // and the corrections rank with the rest.
  const bool hasUncorrectedExact =
      std::any_of(paths.begin(), paths.end(), [&](const PinyinPath& path) { return isExact(path) && !path.isCorrected; });
  const bool onlyCorrectedExact = !hasUncorrectedExact && hasExact;

  // The hinted syllable's single characters are read in the same turn.
  std::string hintedSyllable;
  if (syllableHint) {
    hintedSyllable = *syllableHint;
    if (!paths.empty()) {
      const auto& display = paths.front().displayText;
      hintedSyllable = display.substr(0, display.find(' '));
    }
    hintedSyllable = unicode_text::lowercased(hintedSyllable);
  }
  CandidateList hintedCharacters;

  CandidateList main;
  // The words of fuzzy readings follow those of the readings as typed: of
  // 福利 (fu li, typed) and 护理 (hu li, fuzzy f/h) the typed one leads.
  CandidateList fuzzy;
  CandidateList corrected;
  // Up to ten readings, each its own statement: all in one turn of the
  // database queue.
  repository_->inOneTurn([&] {
    if (syllableHint) hintedCharacters = fromTranslated(repository_->lookupExactWithTranslation(hintedSyllable));
    bool abbreviatedLookedUp = false;
    for (const auto& path : paths) {
      if (hasUncorrectedExact && !isExact(path)) continue;
      if (!isExact(path)) {
        // Only the first abbreviated reading: the later ones are weaker
        // variants of the same letters.
        if (abbreviatedLookedUp) continue;
        abbreviatedLookedUp = true;
      }
      auto found = lookupPath(path, mode);
      if (path.isCorrected && !onlyCorrectedExact) {
        corrected.append(std::move(found));
      } else {
        (path.isFuzzy ? fuzzy : main).append(std::move(found));
      }
    }
  });

  rankByContext(main);
  if (!fuzzy.empty()) {
    rankByContext(fuzzy);
    main.append(std::move(fuzzy));
  }

  if (syllableHint) {
    const std::int64_t matchedLength =
        switches.isDoublePinyinEnabled ? 2 : static_cast<std::int64_t>(unicode_text::characters(hintedSyllable).size());
    std::unordered_set<std::string> listed;
    for (const auto& candidate : main.candidates()) listed.insert(candidate.text);
    const auto& characters = hintedCharacters;
    for (std::size_t i = 0; i < characters.size(); ++i) {
      Candidate character = characters[i];
      if (unicode_text::characters(character.text).size() != 1 || !listed.insert(character.text).second) continue;
      character.matchedLength = matchedLength;
      main.append(std::move(character), characters.translationsAt(i));
    }
  }

  if (!corrected.empty()) {
    rankByContext(corrected);
    main.append(std::move(corrected));
  }

  return main;
}

void LexiconInputQueryService::rankByContext(CandidateList& list) {
  if (list.empty()) return;
  std::vector<std::size_t> order(list.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return list[a].frequency > list[b].frequency; });

  const std::string& tail = contextTail();
  if (!tail.empty()) {
    // Only the most frequent words are worth the context lookups; the rest
    // keep their frequency order behind them.
    const std::size_t scored = std::min(order.size(), kContextRankingWindow);
    std::vector<std::string> words;
    words.reserve(scored);
    for (std::size_t i = 0; i < scored; ++i) words.push_back(list[order[i]].text);
    ngram_->prefetch({tail}, words);
    std::vector<std::pair<double, std::size_t>> window;
    window.reserve(scored);
    for (std::size_t i = 0; i < scored; ++i) {
      const Candidate& candidate = list[order[i]];
      window.emplace_back(
          logFrequency(candidate.frequency) + ngram_->contextScore(tail, candidate.text, candidate.frequency),
          order[i]);
    }
    std::stable_sort(window.begin(), window.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < scored; ++i) order[i] = window[i].second;
  }
  list.reorder(order);
}

}  // namespace mivela
