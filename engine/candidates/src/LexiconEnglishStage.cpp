/*
 * Finds English candidates and merges them into the list that a query is building. lookupEnglish
 * fetches the words for the typed letters, picks their place beside the Chinese ones and returns
 * flags, one of which, englishCoversInput, is also what shouldAutoSplitEnglish takes into account.
 * autoSplitEnglish then edits the list in place, while lookupEnglishForced builds a separate list
 * from pinyin readings. Matched lengths are counted in characters without blanks, or in typed keys
 * for pinyin readings, so that they can be compared with the input length.
 */
#include "LexiconEnglishStage.h"

#include <algorithm>
#include <string>
#include <utility>

#include "mivela/platform/UnicodeText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Lengths here are in characters, not bytes; for ASCII text the two agree, which saves splitting
// it.
std::int64_t characterCount(std::string_view text) {
  if (unicode_text::isAscii(text)) return static_cast<std::int64_t>(text.size());
  return static_cast<std::int64_t>(unicode_text::characters(text).size());
}

std::string withoutBlanks(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return unicode_text::lowercased(a) == unicode_text::lowercased(b);
}

void appendAll(CandidateList& list, std::vector<Candidate> candidates, TranslationLists translations) {
  list.append(CandidateList(std::move(candidates), std::move(translations)));
}

}  // namespace

LexiconEnglishStage::LexiconEnglishStage(LexiconEnglishStageOptions options)
    : repository_(options.repository), segmenter_(options.segmenter), defaults_(std::move(options.defaults)) {}

// The test ignores case, so "I" passes like "i". A two-letter word reaches the allowlist only at
// exactly the weak frequency; with any other frequency it counts as a real word.
bool LexiconEnglishStage::isNoiseEnglishWord(std::string_view text, std::int64_t frequency) {
  const auto lowered = unicode_text::lowercased(text);
  const auto length = characterCount(lowered);
  if (length == 1) return lowered != "a" && lowered != "i";
  if (length == 2 && frequency == kWeakTwoLetterFrequency) return !EnglishSegmenter::isAllowedTwoLetterWord(lowered);
  return false;
}

bool LexiconEnglishStage::isRealEnglishMatch(const Candidate& candidate, std::string_view loweredInput) const {
  return candidate.isEnglish && equalIgnoringCase(candidate.text, loweredInput) &&
         !isNoiseEnglishWord(candidate.text, candidate.frequency);
}

CandidateList LexiconEnglishStage::fetchEnglishCandidates(const QueryContext& context, std::string_view word,
                                                          bool hasExactPinyinPath, bool isEnglishMode) {
  const auto& service = context.service;
  // In English mode fuzzy matching needs only its switch; otherwise an exact pinyin reading turns
  // it off.
  const bool fuzzy = service.switches.isEnglishFuzzyLookupEnabled && (isEnglishMode || !hasExactPinyinPath);
  // The exact, prefix, fuzzy and word reads in one turn of the database
  // queue instead of a queue hop each.
  auto found = repository_->inOneTurn([&] {
    return repository_->lookupEnglishCandidates(std::string(word), fuzzy, service.switches.isEnglishPrefixLookupEnabled,
                                                service.switches.isSecondaryEnglishLookupEnabled);
  });
  CandidateList english;
  if (found.exactMatch) english.append(std::move(*found.exactMatch), std::move(found.exactTranslations));
  appendAll(english, std::move(found.prefixCandidates), std::move(found.prefixTranslations));
  if (fuzzy) appendAll(english, std::move(found.fuzzyCandidates), std::move(found.fuzzyTranslations));
  for (std::size_t i = 0; i < english.size(); ++i) {
    auto& candidate = english.candidateAt(i);
    // Blanks inside a phrase are not counted: "ice cream" gets 8, the number of letters typed for
    // it as "icecream".
    candidate.matchedLength = characterCount(withoutBlanks(candidate.text));
  }
  return english;
}

EnglishLookupFlags LexiconEnglishStage::lookupEnglish(const QueryContext& context, std::string_view input,
                                                      bool hasExactPinyinPath, std::int64_t inputLength,
                                                      CandidateList& list) {
  const auto& service = context.service;
  // Blanks stay: a typed blank is part of an English phrase.
  const auto cleaned = unicode_text::removingAll(input, EnglishSegmenter::separators());
  // The lowercased form serves comparisons only; the lookup receives the text in its original
  // case.
  const auto lowered = unicode_text::lowercased(cleaned);
  const auto length = characterCount(cleaned);
  auto english = fetchEnglishCandidates(context, cleaned, hasExactPinyinPath, context.intent.isEnglishMode);

  const auto& found = english.candidates();
  const bool realExact = std::any_of(found.begin(), found.end(), [&](const Candidate& candidate) {
    return unicode_text::lowercased(candidate.text) == lowered &&
           !isNoiseEnglishWord(candidate.text, candidate.frequency);
  });
  const bool shortInput = length <= kShortInputLength;

  // The offset is where the English block starts: 0 puts it in front of everything, 1 behind the
  // first candidate, and list.size() behind the whole list.
  std::size_t offset = 0;
  if (service.switches.forcedEnglishMode || !service.switches.isChineseLookupEnabled) {
    offset = 0;
  } else if (!shortInput) {
    offset = hasExactPinyinPath && !list.empty() ? 1 : 0;
  } else if (!realExact) {
    // Up to three characters that are no real English word themselves: whatever they begin stays
    // behind all Chinese candidates.
    offset = list.size();
  } else {
    // After a committed English word, a short real word goes first even when an exact pinyin
    // reading exists; otherwise that reading's first candidate stays ahead.
    offset = !service.lastCommittedWasEnglish && hasExactPinyinPath && !list.empty() ? 1 : 0;
  }

  EnglishLookupFlags flags;
  for (const auto& candidate : found) {
    // Longer words count as covering too: for an input of length 3, "hello" with matched length 5
    // sets the flag.
    if (candidate.matchedLength >= inputLength) flags.englishCoversInput = true;
    if (unicode_text::lowercased(candidate.text) == lowered) flags.exactEnglishMatch = true;
  }

  // Adding i to the offset keeps the fetched order, since each insertion lands right behind the
  // previous one.
  if (!shortInput || !realExact) {
    for (std::size_t i = 0; i < english.size(); ++i) {
      list.insert(offset + i, english[i], english.translationsAt(i));
    }
  } else {
    // A short typed word goes where the offset says; the longer words it
    // begins go to the end, behind the Chinese candidates.
    std::size_t placed = 0;
    CandidateList others;
    for (std::size_t i = 0; i < english.size(); ++i) {
      if (unicode_text::lowercased(english[i].text) == lowered) {
        // Entries that differ from the typed word only in case all land here, one behind the
        // other.
        list.insert(offset + placed++, english[i], english.translationsAt(i));
      } else {
        others.append(english[i], english.translationsAt(i));
      }
    }
    list.append(std::move(others));
  }

  // Moved last, because `found` refers to the candidates inside `english` and the loops above
  // still read them.
  flags.matches = std::move(english);
  return flags;
}

CandidateList LexiconEnglishStage::lookupEnglishForced(const QueryContext& context,
                                                       const std::vector<PinyinPath>& paths) {
  // Runs parallel to `paths`: a reading that is not exact leaves its slot empty, so the index
  // still pairs words with their reading.
  std::vector<TranslatedCandidates> found(paths.size());
  repository_->inOneTurn([&] {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (paths[i].pathType == PinyinPathType::exactPinyin) found[i] = repository_->englishWordsForPinyin(paths[i].pinyin);
    }
  });
  CandidateList english;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    if (path.pathType != PinyinPathType::exactPinyin) continue;
    auto& words = found[i];
    // Double pinyin takes two keys a syllable, so three syllables match 6 keys however they are
    // spelled; absent syllable lengths give 0.
    const auto matched = context.service.switches.isDoublePinyinEnabled
                             ? 2 * static_cast<std::int64_t>(path.syllableLengths ? path.syllableLengths->size() : 0)
                             : path.rawLength;
    for (auto& candidate : words.candidates) candidate.matchedLength = matched;
    appendAll(english, std::move(words.candidates), std::move(words.translations));
  }
  return english;
}

bool LexiconEnglishStage::isAutoSplitEnabled() const {
  return defaults_ ? settings_reader::boolValue(*defaults_, KeyboardSettingsKeys::isEnglishAutoSplitEnabled, true)
                   : true;
}

// The order of the checks matters: forceSplit overrides the user's setting and the evidence, but
// neither the English switches nor the empty-input check. Without force, the evidence test is
// strict, so 2 Chinese against 2 English does not split.
bool LexiconEnglishStage::shouldAutoSplitEnglish(const QueryContext& context, std::string_view input, bool forceSplit,
                                                 bool englishCoversInput) {
  const auto& service = context.service;
  if (!service.switches.forcedEnglishMode && !service.switches.isEnglishLookupEnabled) return false;
  if (input.empty()) return false;
  if (forceSplit) return true;
  if (!isAutoSplitEnabled()) return false;
  const auto& intent = context.intent;
  return !englishCoversInput &&
         (intent.isEnglishMode || intent.chineseEvidenceCount < intent.englishEvidenceCount);
}

void LexiconEnglishStage::autoSplitEnglish(const QueryContext& /*context*/, std::string_view loweredInput,
                                           std::int64_t inputLength, bool force, bool hasExactPinyinPath,
                                           CandidateList& list) {
  const auto splits = segmenter_->segment(loweredInput, *repository_);

  std::size_t offset = 0;
  if (force) {
    offset = hasExactPinyinPath && !list.empty() ? 1 : 0;
    // A forced split takes its place even when an earlier stage already
    // offered the same text further down.
    for (std::size_t i = list.size(); i-- > 0;) {
      const auto& text = list[i].text;
      if (std::any_of(splits.begin(), splits.end(), [&](const Candidate& split) { return split.text == text; })) {
        // The loop runs from the back, so an erase shifts only entries that were already visited.
        list.erase(i);
      }
    }
  } else if (list.empty()) {
    offset = 0;
  } else {
    const auto& first = list[0];
    const bool partialEnglishFirst =
        first.isEnglish && !equalIgnoringCase(first.text, loweredInput) && first.matchedLength != inputLength;
    // A split goes ahead of an English word that is neither the typed text nor as long as the
    // input: for "iloveyou" (8), a leading "love" (4) gives 0. Any other first candidate keeps its
    // place.
    offset = partialEnglishFirst ? 0 : 1;
  }

  for (std::size_t i = 0; i < splits.size(); ++i) {
    // Without force, a text already listed keeps its present position; with force, the loop above
    // has removed such entries, so only repeats among the splits themselves are dropped.
    if (list.containsText(splits[i].text)) continue;
    list.insert(offset + i, splits[i]);
  }
}

void LexiconEnglishStage::resetSession() { segmenter_->forgetAnswers(); }

}  // namespace mivela
