// The candidate query: the stages in their fixed order over one list of
// candidates with parallel translations.

#include <algorithm>
#include <limits>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"
#include "mivela/engine/LexiconInputQueryService.h"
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

CandidateQueryResult LexiconInputQueryService::queryInTurn(
    std::string_view input, const std::vector<PinyinSegmentationResult>& segmentations, InputMode mode,
    const std::optional<std::string>& syllableHint, std::optional<std::string_view> rawInput) {
  // 1. A shape-code method answers the whole query.
  switch (activeShapeMethod(*defaults_)) {
    case kShapeMethodCangjie:
      return toResult(stages_.shapeCodes ? stages_.shapeCodes->lookupCangjie(input) : CandidateList{});
    case kShapeMethodSucheng:
      return toResult(stages_.shapeCodes ? stages_.shapeCodes->lookupSucheng(input) : CandidateList{});
    default: break;
  }

  // 2. Nothing to look up.
  if (segmentations.empty()) return CandidateQueryResult{.candidates = {}, .translations = TranslationLists{}};

  // 3. Preparation.
  const std::string source(rawInput.value_or(input));
  const std::string lowered = unicode_text::lowercased(source);
  const std::string cleaned = unicode_text::removingAll(source, inputSeparators());
  const auto cleanedLength = static_cast<std::int64_t>(unicode_text::characters(cleaned).size());
  std::vector<PinyinPath> paths;
  const std::vector<PinyinSegment>* primarySegments = nullptr;
  for (const auto& reading : segmentations) {
    const std::size_t before = paths.size();
    for (const PinyinPath* path :
         {&reading.exactPinyin, &reading.prefixPinyinWithAbbr, &reading.abbrWithSuffixPinyin, &reading.pureAbbr}) {
      if (path->isValid) paths.push_back(*path);
    }
    if (!primarySegments && paths.size() > before) primarySegments = &reading.segments;
  }
  static const std::vector<PinyinSegment> kNoSegments;
  const auto& segments = primarySegments ? *primarySegments : kNoSegments;
  const bool hasExactPath = std::any_of(paths.begin(), paths.end(), [](const PinyinPath& path) {
    return path.pathType == PinyinPathType::exactPinyin;
  });
  intent_.lastInput = source;

  // 4. Lookup plan. Where only one language is possible the intent is set
  // here, and locked for inputs long enough to judge.
  const bool lockable = cleanedLength > 3;
  bool englishLookup = false;
  bool chineseLookup = false;
  bool intentFree = false;
  if (switches.forcedEnglishMode) {
    englishLookup = true;
    intent_.isEnglishMode = true;
    intent_.isIntentLocked = lockable;
  } else if (switches.isChineseLookupEnabled && switches.isEnglishLookupEnabled) {
    englishLookup = chineseLookup = intentFree = true;
  } else if (switches.isChineseLookupEnabled) {
    chineseLookup = true;
    intent_.isEnglishMode = false;
    intent_.isIntentLocked = lockable;
  } else if (switches.isEnglishLookupEnabled) {
    englishLookup = true;
    intent_.isEnglishMode = true;
    intent_.isIntentLocked = lockable;
  }

  // 5. Separators.
  const bool hasSeparator = containsTypedSeparator(input);
  const bool innerGap = !hasSeparator && hasInnerGap(segments);

  CandidateList list;
  auto* english = stages_.english.get();

  // 6. Chinese words, unless typed separators split what reads as English.
  const bool separatedLikeEnglish = hasSeparator && englishLikeness(input);
  bool chineseFullMatch = false;
  bool separatedEnglish = false;
  if (chineseLookup && !separatedLikeEnglish) {
    list.append(lookupChinese(paths, mode, syllableHint));
    chineseFullMatch = std::any_of(list.candidates().begin(), list.candidates().end(), [&](const Candidate& c) {
      return c.matchedLength == cleanedLength && unicode_text::characters(c.text).size() >= 2;
    });
  } else {
    separatedEnglish = separatedLikeEnglish;
    if ((switches.forcedEnglishMode || !switches.isChineseLookupEnabled) && english) {
      list.append(english->lookupEnglishForced(context(), paths));
    }
  }

  // 7. English words.
  EnglishLookupFlags englishFlags;
  if (englishLookup && !input.empty() && english) {
    englishFlags = english->lookupEnglish(context(), source, hasExactPath, cleanedLength, list);
  }

  // 8. Intent.
  updateIntent(source, englishFlags.exactEnglishMatch, chineseFullMatch, hasExactPath, intentFree);

  // 9. Run-together English words.
  const bool forceSplit = hasSeparator && (separatedEnglish || !chineseLookup || intent_.isEnglishMode);
  if (english && english->shouldAutoSplitEnglish(context(), input, forceSplit, englishFlags.englishCoversInput)) {
    english->autoSplitEnglish(context(), lowered, cleanedLength, forceSplit, hasExactPath, list);
  }

  // Position, counted from 1, of the first English word equal to the input.
  const std::string loweredInput = unicode_text::lowercased(input);
  const auto realEnglishPosition = [&]() -> std::size_t {
    if (!english) return 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (english->isRealEnglishMatch(list[i], loweredInput)) return i + 1;
    }
    return 0;
  };

  // A lexicon English word that is the input itself leads when no reading
  // spells the letters as typed (only corrections do: "wifi" is no pinyin,
  // 欺负 only a keyboard correction of it).
  const bool hasTypedExactPath = std::any_of(paths.begin(), paths.end(), [](const PinyinPath& path) {
    return path.pathType == PinyinPathType::exactPinyin && !path.isCorrected;
  });
  if (englishFlags.exactEnglishMatch && !hasTypedExactPath) {
    if (const std::size_t position = realEnglishPosition(); position > 1) {
      Candidate word = list[position - 1];
      auto translations = list.translationsAt(position - 1);
      list.erase(position - 1);
      list.insert(0, std::move(word), std::move(translations));
    }
  }

  // 10. Whole sentences; also when the words found all read the letters
  // otherwise than as the syllables typed (corrections), so the typed
  // reading is not hidden behind them.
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
  if ((list.empty() || isAfterSelection || innerGap || typedReadingUnmatched) && chineseLookup && switches.isAutoSplitEnabled &&
      !intent_.isEnglishMode && !separatedEnglish && !paths.empty()) {
    const PinyinPath path = bestBigramPath(paths).value_or(paths.front());
    if (stages_.composition) {
      double averageScore = -std::numeric_limits<double>::infinity();
      auto composed = stages_.composition->composeSentence(context(), path, input, segments,
                                                           isAfterSelection ? 3 : 2, averageScore);
      if (list.empty() || typedReadingUnmatched || averageScore >= kComposedSentenceThreshold) {
        const std::size_t base = realEnglishPosition();
        for (std::size_t j = 0; j < composed.size(); ++j) {
          if (list.containsText(composed[j].text)) continue;
          list.insert(base + j, composed[j], composed.translationsAt(j));
        }
      }
    }
    if (switches.isAIQuickPinyinEnabled && !path.pinyin.empty() && onNeedsAIQuickPinyinLookup) {
      onNeedsAIQuickPinyinLookup(path.pinyin);
    }
  }

  // 11. Mixed Chinese and English.
  if (chineseLookup && switches.isAutoSplitEnabled && (switches.forcedEnglishMode || switches.isEnglishLookupEnabled) && !hasSeparator &&
      (intentFree || !intent_.isEnglishMode) && !switches.isDoublePinyinEnabled && stages_.composition) {
    if (auto mixed = stages_.composition->composeMixed(context(), input); mixed && !list.containsText(mixed->text)) {
      const std::size_t after = englishFlags.exactEnglishMatch ? realEnglishPosition() : 0;
      // Letters that are no pinyin as typed ("woyongiphonepaizhao") have no
      // better reading than the mixed one, which reads every letter as typed
      // (a correction changes some): it leads, behind only an English word
      // that is the input itself.
      list.insert(hasTypedExactPath ? after + 1 : after, std::move(*mixed));
    }
  }

  // 12. The typed letters themselves as an English word.
  isAfterSelection = false;
  if ((switches.forcedEnglishMode || switches.isEnglishLookupEnabled) && !hasExactPath && cleanedLength >= 2 &&
      std::none_of(list.candidates().begin(), list.candidates().end(),
                   [&](const Candidate& c) { return c.matchedLength == cleanedLength || c.text == cleaned; })) {
    list.insert(1, Candidate{.id = std::nullopt,
                             .text = cleaned,
                             .pinyin = cleaned,
                             .frequency = 0,
                             .updatedAt = 0,
                             .matchedLength = cleanedLength,
                             .isEnglish = true});
  }

  // 13. A frequent longer phrase that begins with the typed syllables.
  if (chineseLookup && switches.isAutoSuggestionEnabled) {
    const auto exact = std::find_if(paths.begin(), paths.end(), [](const PinyinPath& path) {
      return path.pathType == PinyinPathType::exactPinyin;
    });
    const std::string pinyin = exact == paths.end() ? std::string() : exact->pinyin;
    if (pinyin.find(' ') != std::string::npos) {
      auto suggested = repository_->lookupHighFrequencyPrefix(pinyin);
      if (!suggested.candidates.empty() && !suggested.translations.empty() &&
          !containsCandidate(list.candidates(), suggested.candidates.front())) {
        list.insert(2, std::move(suggested.candidates.front()), std::move(suggested.translations.front()));
      }
    }
  }

  // 14. Emoji and symbols.
  if (stages_.emojiAndSymbols) stages_.emojiAndSymbols->appendEmojiAndSymbols(context(), list);

  // 15.
  return toResult(std::move(list));
}

}  // namespace mivela
