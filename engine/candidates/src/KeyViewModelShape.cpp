// The shape-code input modes of the composition model: Cangjie and Sucheng
// over the shape lexicon, Wubi over the Wubi table. Typed letters are cut
// into words already fixed and one pending code whose candidates are shown;
// a choice commits the fixed words and the chosen word as one text and
// raises the chosen row's frequency.

#include <array>

#include "mivela/platform/UnicodeText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/CandidateList.h"
#include "CandidatePresentationService.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/InputIntent.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/engine/LexiconEnglishStage.h"
#include "mivela/engine/NgramScorer.h"
#include "ShapeCodeSwitches.h"
#include "ShapeLexicon.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/engine/UserBehaviorService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Fixed words take the best word of their code; the pending code shows
// up to this many.
constexpr std::int64_t kWubiFixedLimit = 1;
constexpr std::int64_t kWubiPendingLimit = 60;
// Inputs shorter than this look English up without fuzzy matches.
constexpr std::size_t kShortShapeInput = 4;
// Inputs longer than this may be split into English words.
constexpr std::size_t kAutoSplitMinimumLength = 3;
// English words go behind the first two shape-code candidates.
constexpr std::size_t kEnglishOffset = 2;

// The Cangjie key radicals, a to z.
constexpr std::array<std::string_view, 26> kCangjieRadicals = {
    "日", "月", "金", "木", "水", "火", "土", "竹", "戈", "十", "大", "中", "一",
    "弓", "人", "心", "手", "口", "尸", "廿", "山", "女", "田", "難", "卜", "重",
};

// English words for the typed letters, in English mode off: the exact word,
// its prefix matches and, unless `hasExactPinyinPath`, its fuzzy matches.
CandidateList englishCandidates(const ShapeCodeServices& services, const InputQueryService& queries,
                                const std::string& lowered, bool hasExactPinyinPath) {
  if (!services.english) return {};
  // The English lookup reads only the service's switches here.
  const InputIntent intent;
  NgramScorer ngram{NgramSource{}};
  const QueryContext context{queries, intent, ngram};
  return services.english->fetchEnglishCandidates(context, lowered, hasExactPinyinPath, false);
}

// Input positions (UTF-16) whose letters differ from the English word shown.
std::vector<MarkedTextRange> englishMismatches(const std::string& loweredInput, const std::string& shownText) {
  const auto target = unicode_text::characters(
      unicode_text::removingAll(unicode_text::lowercased(shownText), {"'", "|", " "}));
  std::vector<MarkedTextRange> ranges;
  std::size_t position = 0;
  std::int64_t location = 0;
  for (const auto& character : unicode_text::characters(loweredInput)) {
    const auto length = unicode_text::utf16Length(character);
    if (character != "'" && character != "|" && character != " ") {
      if (position < target.size()) {
        if (character != target[position]) ranges.push_back(MarkedTextRange{location, length});
        ++position;
      } else {
        ranges.push_back(MarkedTextRange{location, length});
      }
    }
    location += length;
  }
  return ranges;
}

}  // namespace

std::string KeyViewModel::shapeCodeDisplay(std::string_view code) const {
  const auto method = activeShapeMethod(*defaults_);
  if (queryService_->switches.forcedEnglishMode || (method != kShapeMethodCangjie && method != kShapeMethodSucheng)) {
    return std::string(code);
  }
  std::string display;
  for (const auto& character : unicode_text::characters(unicode_text::lowercased(code))) {
    if (character.size() == 1 && character[0] >= 'a' && character[0] <= 'z') {
      display += kCangjieRadicals[static_cast<std::size_t>(character[0] - 'a')];
    } else {
      display += character;
    }
  }
  return display;
}

void KeyViewModel::queryShapeCodes(const std::string& input, std::uint64_t generation, InputMode mode) {
  if (input.empty() || latestDispatchedGeneration_.load() != static_cast<std::int64_t>(generation)) return;
  auto& queries = *queryService_;
  const auto lowered = unicode_text::lowercased(input);

  // The candidates of a code by the method that is on; nothing at all when
  // the method was switched off meanwhile, and the old list stays.
  const auto lookup = [&](const std::string& code) -> std::optional<CandidateList> {
    if (queries.switches.forcedEnglishMode) return CandidateList{};
    const auto method = activeShapeMethod(*defaults_);
    if (method == kShapeMethodNone) return std::nullopt;
    if (!shapeCodes_.shapeLexicon) return CandidateList{};
    return method == kShapeMethodCangjie ? shapeCodes_.shapeLexicon->lookupCangjie(code)
                                         : shapeCodes_.shapeLexicon->lookupSucheng(code);
  };

  // Greedy: the pending code grows while it has candidates; a letter that
  // leaves it without any fixes its first candidate and starts a new code.
  std::string pending;
  CandidateList list;
  std::vector<Candidate> fixed;
  for (const auto& letter : unicode_text::characters(lowered)) {
    pending += letter;
    auto found = lookup(pending);
    if (!found) return;
    if (!found->empty()) {
      list = std::move(*found);
      continue;
    }
    if (list.empty()) continue;
    fixed.push_back(list[0]);
    pending = letter;
    auto restarted = lookup(pending);
    if (!restarted) return;
    list = std::move(*restarted);
  }

  if (queries.switches.isEnglishLookupEnabled) {
    const auto inputLength = unicode_text::characters(input).size();
    const bool shapeMethodOn = activeShapeMethod(*defaults_) != kShapeMethodNone;
    const bool exactFlag = shapeMethodOn ? inputLength < kShortShapeInput : !list.empty();
    const auto english = englishCandidates(shapeCodes_, queries, lowered, exactFlag);
    const std::size_t offset = list.empty() ? 0 : kEnglishOffset;
    bool covered = false;
    for (std::size_t i = 0; i < english.size(); ++i) {
      list.insert(offset + i, english[i], english.translationsAt(i));
      if (english[i].matchedLength >= static_cast<std::int64_t>(inputLength)) covered = true;
    }
    const bool typedSeparator = input.find('|') != std::string::npos;
    const bool split =
        covered ? typedSeparator
                : typedSeparator ||
                      (settings_reader::boolValue(*defaults_, KeyboardSettingsKeys::isEnglishAutoSplitEnabled, true) &&
                       inputLength > kAutoSplitMinimumLength);
    if (split && shapeCodes_.englishSegmenter && shapeCodes_.repository) {
      const auto splits = shapeCodes_.englishSegmenter->segment(lowered, *shapeCodes_.repository);
      for (std::size_t k = 0; k < splits.size(); ++k) {
        if (!list.containsText(splits[k].text)) list.insert(offset + k, splits[k]);
      }
    }
  }

  auto [candidates, translations] = std::move(list).release();
  auto final = finalizeCandidates(presentationService_->present(candidates, translations, mode));
  TranslationLists shown;
  if (mode == InputMode::chinesePreview) shown = translationService_->cache().translationsFor(final);

  if (!final.empty() && final.front().text == final.front().pinyin) {
    // The first candidate spells the typed letters: show them as typed.
    auto display = unicode_text::replacingAll(lowered, "|", " ");
    auto highlights = englishMismatches(lowered, final.front().text);
    onMainQueue([generation, display = std::move(display), final = std::move(final), shown = std::move(shown),
                 highlights = std::move(highlights), mode](KeyViewModel& model) mutable {
      model.applyShapeResult(generation, {}, display, std::move(final), std::move(shown), std::move(highlights),
                             display, mode);
    });
    return;
  }
  onMainQueue([generation, fixed = std::move(fixed), display = shapeCodeDisplay(pending), final = std::move(final),
               shown = std::move(shown), mode](KeyViewModel& model) mutable {
    model.applyShapeResult(generation, std::move(fixed), std::move(display), std::move(final), std::move(shown), {},
                           std::nullopt, mode);
  });
}

void KeyViewModel::queryWubi(const std::string& input, std::uint64_t generation, InputMode mode) {
  if (input.empty() || latestDispatchedGeneration_.load() != static_cast<std::int64_t>(generation)) return;
  auto& queries = *queryService_;
  auto* repository = shapeCodes_.repository;
  const auto split = PinyinRepository::splitWubiInput(input);

  // A complete code without a word fixes nothing.
  std::vector<Candidate> fixed;
  if (repository) {
    for (const auto& code : split.completeCodes) {
      auto found = repository->lookupWubi(code, kWubiFixedLimit);
      if (!found.empty()) fixed.push_back(std::move(found.front()));
    }
  }
  CandidateList list;
  if (repository && !queries.switches.forcedEnglishMode && !split.lastCode.empty()) {
    for (auto& candidate : repository->lookupWubi(split.lastCode, kWubiPendingLimit)) list.append(std::move(candidate));
  }
  if (latestDispatchedGeneration_.load() != static_cast<std::int64_t>(generation)) return;

  if (queries.switches.forcedEnglishMode || queries.switches.isEnglishLookupEnabled) {
    list.append(englishCandidates(shapeCodes_, queries, unicode_text::lowercased(input), !list.empty()));
  }

  auto [candidates, translations] = std::move(list).release();
  auto final = presentationService_->present(candidates, translations, mode);
  TranslationLists shown;
  if (mode == InputMode::chinesePreview) shown = translationService_->cache().translationsFor(final);
  onMainQueue([generation, fixed = std::move(fixed), display = split.lastCode, final = std::move(final),
               shown = std::move(shown), mode](KeyViewModel& model) mutable {
    model.applyShapeResult(generation, std::move(fixed), std::move(display), std::move(final), std::move(shown), {},
                           std::nullopt, mode);
  });
}

void KeyViewModel::applyShapeResult(std::uint64_t generation, std::vector<Candidate> segments, std::string display,
                                    std::vector<Candidate> candidates, TranslationLists translations,
                                    std::vector<MarkedTextRange> highlightRanges,
                                    std::optional<std::string> englishDisplay, InputMode mode) {
  // A key or a reset after this query was dispatched makes it stale; without
  // this a result could reappear after the composition was committed.
  if (generation != queryGeneration_) return;
  displayedGeneration_ = generation;
  shapeSegments_ = std::move(segments);
  if (englishDisplay) lastSuccessfulEnglishDisplayInput_ = std::move(*englishDisplay);
  const bool translate = mode == InputMode::chinesePreview && !candidates.empty();
  auto toTranslate = translate ? candidates : std::vector<Candidate>{};
  applyCandidates(std::move(display), std::move(candidates), std::move(translations), 0, std::move(highlightRanges));
  if (translate) translationService_->translateCandidates(toTranslate);
  if (pendingSelectionIndex_) {
    // A digit or space typed while the list was still empty.
    const auto pending = *std::exchange(pendingSelectionIndex_, std::nullopt);
    selectCandidate(pending.index, pending.layer);
  }
}

bool KeyViewModel::commitShapeCodeCandidate(const Candidate& candidate) {
  if (currentMode_ != SegmenterMode::standard) return false;
  if (isWubiEnabled(*defaults_)) {
    commitWubiCandidate(candidate);
    return true;
  }
  if (activeShapeMethod(*defaults_) != kShapeMethodNone) {
    commitShapeCandidate(candidate);
    return true;
  }
  return false;
}

void KeyViewModel::commitShapeCandidate(const Candidate& chosen) {
  commitShapeCodeText(chosen, true, [](KeyViewModel& model, const Candidate& candidate) {
    if (model.shapeCodes_.shapeLexicon) model.shapeCodes_.shapeLexicon->bumpShapeFrequency(candidate);
  });
}

void KeyViewModel::commitWubiCandidate(const Candidate& chosen) {
  commitShapeCodeText(chosen, false,
                      [](KeyViewModel& model, const Candidate& candidate) { model.bumpWubiFrequency(candidate); });
}

void KeyViewModel::commitShapeCodeText(const Candidate& chosen, bool spaceAfterEnglish,
                                       void (*bump)(KeyViewModel&, const Candidate&)) {
  // Copied: the reset below empties the list the reference may point into.
  const Candidate candidate = chosen;
  if (candidate.isEnglish) {
    if (onTextOutput) onTextOutput(spaceAfterEnglish ? appendingEnglishSpace(candidate.text, candidate) : candidate.text);
    userBehaviorService_->recordSelection(candidate.text, candidate, translationService_);
    reset();
    return;
  }
  std::string text;
  for (const auto& segment : shapeSegments_) text += segment.text;
  text += candidate.text;
  if (onTextOutput) onTextOutput(text);
  if (candidate.id) onQueryQueue([candidate, bump](KeyViewModel& model) { bump(model, candidate); });
  reset();
  lastSelectedWord_ = candidate.text;
  requestPredictions();
}

void KeyViewModel::bumpWubiFrequency(const Candidate& candidate) {
  if (!candidate.id || !shapeCodes_.repository) return;
  shapeCodes_.repository->database()->execute(
      "UPDATE wubi_table SET frequency = (SELECT MAX(frequency) FROM wubi_table) + 1 WHERE id = ? AND word = ?",
      {*candidate.id, candidate.text});
}

}  // namespace mivela
