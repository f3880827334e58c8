// The candidate query: the stages in their fixed order over one list of
// candidates with parallel translations.

#include <algorithm>
#include <limits>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"
#include "mivela/engine/LexiconInputQueryService.h"
#include "NgramScorer.h"
#include "QueryStages.h"
#include "ShapeCodeSwitches.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

namespace {

CandidateQueryResult toResult(CandidateList list) {
  auto [candidates, translations] = std::move(list).release();
  CandidateQueryResult result;
  if (!candidates.empty()) result.translations = std::move(translations);
  result.candidates = std::move(candidates);
  return result;
}

// Some unmatched segment is followed later by a syllable: the reading has a
// gap inside it, which only a composed sentence can bridge.
bool hasInnerGap(const std::vector<PinyinSegment>& segments) {
  bool sawInvalid = false;
  for (const auto& segment : segments) {
    if (!segment.isValid) {
      sawInvalid = true;
    } else if (sawInvalid) {
      return true;
    }
  }
  return false;
}

}  // namespace

CandidateQueryResult LexiconInputQueryService::queryCandidates(
    std::string_view input, const std::vector<PinyinSegmentationResult>& segmentations, InputMode mode,
    const std::optional<std::string>& syllableHint, std::optional<std::string_view> rawInput) {
  // One key's reads (Chinese paths, English words, composition spans, context
  // scores) are many small statements; run as one turn of the database queue
  // they cost one hand-over instead of one each.
  if (!repository_) return queryInTurn(input, segmentations, mode, syllableHint, rawInput);
  return repository_->inOneTurn([&] { return queryInTurn(input, segmentations, mode, syllableHint, rawInput); });
}

// One query as its steps build it: what was asked, the readings, the lookup
// plan, and the list with what was found on the way.
struct LexiconInputQueryService::QueryTurn {
  // As asked.
  std::string_view input;
  InputMode mode = InputMode::chinese;
  const std::optional<std::string>& syllableHint;
  // The composition as typed (the raw input when given): as it stands,
  // lower-cased, and without separators with its length in characters.
  std::string source = {};
  std::string lowered = {};
  std::string cleaned = {};
  std::int64_t cleanedLength = 0;
  // The input lower-cased, for the English word equal to it.
  std::string loweredInput = {};

  // The valid paths of every reading, in order, and the segments of the
  // first reading that gave one.
  std::vector<PinyinPath> paths = {};
  const std::vector<PinyinSegment>* segments = nullptr;
  bool hasExactPath = false;
  // An exact reading spells the letters as typed (not a correction).
  bool hasTypedExactPath = false;
  // Typed separators, or a gap inside the reading that only a composed
  // sentence can bridge.
  bool hasSeparator = false;
  bool innerGap = false;

  // The plan.
  bool englishLookup = false;
  bool chineseLookup = false;
  // Both languages are looked up: the intent moves with what is found.
  bool intentFree = false;

  // Found so far.
  CandidateList list = {};
  bool chineseFullMatch = false;
  // Typed separators split what reads as English: no Chinese words.
  bool separatedEnglish = false;
  EnglishLookupFlags englishFlags = {};
  CandidateList exactPinyinMatch = {};
  std::optional<std::string> needsAIQuickPinyinLookup = std::nullopt;
};

CandidateQueryResult LexiconInputQueryService::queryInTurn(
    std::string_view input, const std::vector<PinyinSegmentationResult>& segmentations, InputMode mode,
    const std::optional<std::string>& syllableHint, std::optional<std::string_view> rawInput) {
  // 1. A shape-code method answers the whole query.
  if (auto answer = shapeCodeAnswer(input)) return std::move(*answer);

  // 2. Nothing to look up.
  if (segmentations.empty()) return CandidateQueryResult{.candidates = {}, .translations = TranslationLists{}};

  // 3. Preparation, with the separators.
  QueryTurn turn{.input = input, .mode = mode, .syllableHint = syllableHint};
  turn.source = std::string(rawInput.value_or(input));
  prepareReadings(turn, segmentations);

  // 4. Lookup plan.
  planLookup(turn);

  // 5. Chinese words, then 6. English words.
  addChineseWords(turn);
  addEnglishWords(turn);

  // 7. Intent.
  updateIntent(turn.source, turn.englishFlags.exactEnglishMatch, turn.chineseFullMatch, turn.hasExactPath,
               turn.intentFree);

  // 8. Run-together English words, and the English word that is the input.
  addSplitEnglish(turn);
  leadWithTypedEnglishWord(turn);

  // 9. Whole sentences, 10. mixed Chinese and English.
  addSentences(turn);
  addMixedComposition(turn);
  // The sentence step was the last to read it.
  isAfterSelection = false;

  // 11. The typed letters themselves as an English word, 12. a longer
  // phrase, 13. emoji and symbols.
  addTypedLettersAsEnglish(turn);
  addSuggestedPhrase(turn);
  if (stages_.emojiAndSymbols) stages_.emojiAndSymbols->appendEmojiAndSymbols(context(), turn.list);

  // 14. The list, and what the composition model keeps beyond it.
  auto result = toResult(std::move(turn.list));
  result.exactPinyinMatch = std::move(turn.exactPinyinMatch);
  result.englishMatch = std::move(turn.englishFlags.matches);
  result.needsAIQuickPinyinLookup = std::move(turn.needsAIQuickPinyinLookup);
  return result;
}

std::optional<CandidateQueryResult> LexiconInputQueryService::shapeCodeAnswer(std::string_view input) {
  switch (activeShapeMethod(*defaults_)) {
    case kShapeMethodCangjie:
      return toResult(stages_.shapeCodes ? stages_.shapeCodes->lookupCangjie(input) : CandidateList{});
    case kShapeMethodSucheng:
      return toResult(stages_.shapeCodes ? stages_.shapeCodes->lookupSucheng(input) : CandidateList{});
    default: return std::nullopt;
  }
}

void LexiconInputQueryService::prepareReadings(QueryTurn& turn,
                                               const std::vector<PinyinSegmentationResult>& segmentations) {
  turn.lowered = unicode_text::lowercased(turn.source);
  turn.cleaned = unicode_text::removingAll(turn.source, inputSeparators());
  turn.cleanedLength = static_cast<std::int64_t>(unicode_text::characters(turn.cleaned).size());
  for (const auto& reading : segmentations) {
    const std::size_t before = turn.paths.size();
    for (const PinyinPath* path :
         {&reading.exactPinyin, &reading.prefixPinyinWithAbbr, &reading.abbrWithSuffixPinyin, &reading.pureAbbr}) {
      if (path->isValid) turn.paths.push_back(*path);
    }
    if (!turn.segments && turn.paths.size() > before) turn.segments = &reading.segments;
  }
  static const std::vector<PinyinSegment> kNoSegments;
  if (!turn.segments) turn.segments = &kNoSegments;
  turn.hasExactPath = std::any_of(turn.paths.begin(), turn.paths.end(), [](const PinyinPath& path) {
    return path.pathType == PinyinPathType::exactPinyin;
  });
  // "wifi" is no pinyin as typed; 欺负 is only a keyboard correction of it.
  turn.hasTypedExactPath = std::any_of(turn.paths.begin(), turn.paths.end(), [](const PinyinPath& path) {
    return path.pathType == PinyinPathType::exactPinyin && !path.isCorrected;
  });
  intent_.lastInput = turn.source;

  turn.hasSeparator = containsTypedSeparator(turn.input);
  turn.innerGap = !turn.hasSeparator && hasInnerGap(*turn.segments);
  turn.loweredInput = unicode_text::lowercased(turn.input);
}

void LexiconInputQueryService::planLookup(QueryTurn& turn) {
  // Where only one language is possible the intent is set here, and locked
  // for inputs long enough to judge.
  const bool lockable = turn.cleanedLength > 3;
  if (switches.forcedEnglishMode) {
    turn.englishLookup = true;
    intent_.isEnglishMode = true;
    intent_.isIntentLocked = lockable;
  } else if (switches.isChineseLookupEnabled && switches.isEnglishLookupEnabled) {
    turn.englishLookup = turn.chineseLookup = turn.intentFree = true;
  } else if (switches.isChineseLookupEnabled) {
    turn.chineseLookup = true;
    intent_.isEnglishMode = false;
    intent_.isIntentLocked = lockable;
  } else if (switches.isEnglishLookupEnabled) {
    turn.englishLookup = true;
    intent_.isEnglishMode = true;
    intent_.isIntentLocked = lockable;
  }
}

void LexiconInputQueryService::addChineseWords(QueryTurn& turn) {
  // Unless typed separators split what reads as English.
  const bool separatedLikeEnglish = turn.hasSeparator && englishLikeness(turn.input);
  if (turn.chineseLookup && !separatedLikeEnglish) {
    auto chinese = lookupChinese(turn.paths, turn.mode, turn.syllableHint);
    if (turn.hasExactPath && !chinese.empty()) turn.exactPinyinMatch = chinese;
    turn.list.append(std::move(chinese));
    const auto& found = turn.list.candidates();
    turn.chineseFullMatch = std::any_of(found.begin(), found.end(), [&](const Candidate& c) {
      return c.matchedLength == turn.cleanedLength && unicode_text::characters(c.text).size() >= 2;
    });
    return;
  }
  turn.separatedEnglish = separatedLikeEnglish;
  if ((switches.forcedEnglishMode || !switches.isChineseLookupEnabled) && stages_.english) {
    turn.list.append(stages_.english->lookupEnglishForced(context(), turn.paths));
  }
}

void LexiconInputQueryService::addEnglishWords(QueryTurn& turn) {
  if (!turn.englishLookup || turn.input.empty() || !stages_.english) return;
  turn.englishFlags =
      stages_.english->lookupEnglish(context(), turn.source, turn.hasExactPath, turn.cleanedLength, turn.list);
}

void LexiconInputQueryService::addSplitEnglish(QueryTurn& turn) {
  auto* english = stages_.english.get();
  const bool forceSplit =
      turn.hasSeparator && (turn.separatedEnglish || !turn.chineseLookup || intent_.isEnglishMode);
  if (english &&
      english->shouldAutoSplitEnglish(context(), turn.input, forceSplit, turn.englishFlags.englishCoversInput)) {
    english->autoSplitEnglish(context(), turn.lowered, turn.cleanedLength, forceSplit, turn.hasExactPath, turn.list);
  }
}

std::size_t LexiconInputQueryService::realEnglishPosition(const QueryTurn& turn) const {
  if (!stages_.english) return 0;
  for (std::size_t i = 0; i < turn.list.size(); ++i) {
    if (stages_.english->isRealEnglishMatch(turn.list[i], turn.loweredInput)) return i + 1;
  }
  return 0;
}

void LexiconInputQueryService::leadWithTypedEnglishWord(QueryTurn& turn) {
  if (!turn.englishFlags.exactEnglishMatch || turn.hasTypedExactPath) return;
  if (const std::size_t position = realEnglishPosition(turn); position > 1) {
    Candidate word = turn.list[position - 1];
    auto translations = turn.list.translationsAt(position - 1);
    turn.list.erase(position - 1);
    turn.list.insert(0, std::move(word), std::move(translations));
  }
}

void LexiconInputQueryService::addSentences(QueryTurn& turn) {
  // Also when the words found all read the letters otherwise than as the
  // syllables typed (corrections), so the typed reading is not hidden
  // behind them.
  const auto& paths = turn.paths;
  CandidateList& list = turn.list;
  bool typedReadingUnmatched = false;
  for (const auto& path : paths) {
    if (path.pathType != PinyinPathType::exactPinyin || path.isCorrected) continue;
    if (std::any_of(list.candidates().begin(), list.candidates().end(),
                    [&](const Candidate& c) { return c.pinyin == path.pinyin; })) {
      typedReadingUnmatched = false;
      break;
    }
    typedReadingUnmatched = typedReadingUnmatched || path.pinyin.find(' ') != std::string::npos;
  }
  if (!(list.empty() || isAfterSelection || turn.innerGap || typedReadingUnmatched) || !turn.chineseLookup ||
      !switches.isAutoSplitEnabled || intent_.isEnglishMode || turn.separatedEnglish || paths.empty()) {
    return;
  }
  const PinyinPath path = bestBigramPath(paths).value_or(paths.front());
  if (stages_.composition) {
    double averageScore = -std::numeric_limits<double>::infinity();
    auto composed = stages_.composition->composeSentence(context(), path, turn.input, *turn.segments,
                                                         isAfterSelection ? 3 : 2, averageScore);
    if (list.empty() || typedReadingUnmatched || averageScore >= kComposedSentenceThreshold) {
      const std::size_t base = realEnglishPosition(turn);
      for (std::size_t j = 0; j < composed.size(); ++j) {
        if (list.containsText(composed[j].text)) continue;
        list.insert(base + j, composed[j], composed.translationsAt(j));
      }
    }
  }
  if (switches.isAIQuickPinyinEnabled && !path.pinyin.empty()) turn.needsAIQuickPinyinLookup = path.pinyin;
}

void LexiconInputQueryService::addMixedComposition(QueryTurn& turn) {
  if (!turn.chineseLookup || !switches.isAutoSplitEnabled ||
      !(switches.forcedEnglishMode || switches.isEnglishLookupEnabled) || turn.hasSeparator ||
      !(turn.intentFree || !intent_.isEnglishMode) || switches.isDoublePinyinEnabled || !stages_.composition) {
    return;
  }
  auto mixed = stages_.composition->composeMixed(context(), turn.input);
  if (!mixed || turn.list.containsText(mixed->text)) return;
  const std::size_t after = turn.englishFlags.exactEnglishMatch ? realEnglishPosition(turn) : 0;
  // Letters that are no pinyin as typed ("woyongiphonepaizhao") have no
  // better reading than the mixed one, which reads every letter as typed (a
  // correction changes some): it leads, behind only an English word that is
  // the input itself.
  turn.list.insert(turn.hasTypedExactPath ? after + 1 : after, std::move(*mixed));
}

void LexiconInputQueryService::addTypedLettersAsEnglish(QueryTurn& turn) {
  const auto& found = turn.list.candidates();
  if (!(switches.forcedEnglishMode || switches.isEnglishLookupEnabled) || turn.hasExactPath ||
      turn.cleanedLength < 2 || std::any_of(found.begin(), found.end(), [&](const Candidate& c) {
        return c.matchedLength == turn.cleanedLength || c.text == turn.cleaned;
      })) {
    return;
  }
  turn.list.insert(1, Candidate{.id = std::nullopt,
                                .text = turn.cleaned,
                                .pinyin = turn.cleaned,
                                .frequency = 0,
                                .updatedAt = 0,
                                .matchedLength = turn.cleanedLength,
                                .isEnglish = true});
}

void LexiconInputQueryService::addSuggestedPhrase(QueryTurn& turn) {
  // A frequent longer phrase that begins with the typed syllables.
  if (!turn.chineseLookup || !switches.isAutoSuggestionEnabled) return;
  const auto exact = std::find_if(turn.paths.begin(), turn.paths.end(), [](const PinyinPath& path) {
    return path.pathType == PinyinPathType::exactPinyin;
  });
  const std::string pinyin = exact == turn.paths.end() ? std::string() : exact->pinyin;
  if (pinyin.find(' ') == std::string::npos) return;
  auto suggested = repository_->lookupHighFrequencyPrefix(pinyin);
  if (!suggested.candidates.empty() && !suggested.translations.empty() &&
      !containsCandidate(turn.list.candidates(), suggested.candidates.front())) {
    turn.list.insert(2, std::move(suggested.candidates.front()), std::move(suggested.translations.front()));
  }
}

}  // namespace mivela
