// The shape-code input modes of the composition model: Cangjie and Sucheng
// over the shape lexicon, Wubi over the Wubi table. Typed letters are cut
// into words already fixed and one pending code whose candidates are shown;
// a choice commits the fixed words and the chosen word as one text and
// raises the chosen row's frequency.

#include "mivela/platform/UnicodeText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/engine/CandidateList.h"
#include "CandidatePresentationService.h"
#include "mivela/engine/EnglishSegmenter.h"
#include "mivela/engine/InputIntent.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "LexiconEnglishStage.h"
#include "NgramScorer.h"
#include "ShapeCodeComposition.h"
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

}  // namespace

std::string KeyViewModel::shapeCodeDisplay(std::string_view code) const {
  const auto method = activeShapeMethod(*defaults_);
  if (queryService_->switches.forcedEnglishMode || (method != kShapeMethodCangjie && method != kShapeMethodSucheng)) {
    return std::string(code);
  }
  return cangjieRadicals(code);
}

bool KeyViewModel::isLatestShapeQuery(std::uint64_t generation) const {
  return latestDispatchedGeneration_.load() == static_cast<std::int64_t>(generation);
}

void KeyViewModel::queryShapeCodes(const std::string& input, std::uint64_t generation, InputMode mode) {
  if (input.empty() || !isLatestShapeQuery(generation)) return;
  if (auto composition = composeShapeCodes(input, mode)) postShapeResult(generation, std::move(*composition), mode);
}

std::optional<ShapeCodeComposition> KeyViewModel::composeShapeCodes(const std::string& input, InputMode mode) const {
  const auto& queries = *queryService_;
  const auto lowered = unicode_text::lowercased(input);

  // The candidates of a code by the method that is on; nothing at all when
  // the method was switched off meanwhile, and the old list stays.
  auto split = splitShapeCodes(lowered, [&](const std::string& code) -> std::optional<CandidateList> {
    if (queries.switches.forcedEnglishMode) return CandidateList{};
    const auto method = activeShapeMethod(*defaults_);
    if (method == kShapeMethodNone) return std::nullopt;
    if (!shapeCodes_.shapeLexicon) return CandidateList{};
    return method == kShapeMethodCangjie ? shapeCodes_.shapeLexicon->lookupCangjie(code)
                                         : shapeCodes_.shapeLexicon->lookupSucheng(code);
  });
  if (!split) return std::nullopt;

  if (queries.switches.isEnglishLookupEnabled) {
    const auto inputLength = unicode_text::characters(input).size();
    const bool shapeMethodOn = activeShapeMethod(*defaults_) != kShapeMethodNone;
    const bool exactFlag = shapeMethodOn ? inputLength < kShortShapeInput : !split->candidates.empty();
    addEnglishToShapeCodes(
        split->candidates, input, englishCandidates(shapeCodes_, queries, lowered, exactFlag),
        settings_reader::boolValue(*defaults_, KeyboardSettingsKeys::isEnglishAutoSplitEnabled, true),
        [&]() -> std::vector<Candidate> {
          if (!shapeCodes_.englishSegmenter || !shapeCodes_.repository) return {};
          return shapeCodes_.englishSegmenter->segment(lowered, *shapeCodes_.repository);
        });
  }

  auto [candidates, translations] = std::move(split->candidates).release();
  auto final = finalizeCandidates(presentationService_->present(candidates, translations, mode));
  TranslationLists shown;
  if (mode == InputMode::chinesePreview) shown = translationService_->cache().translationsFor(final);
  return composeShapeCodeResult(lowered, std::move(split->fixed), shapeCodeDisplay(split->pending), std::move(final),
                                std::move(shown));
}

void KeyViewModel::queryWubi(const std::string& input, std::uint64_t generation, InputMode mode) {
  if (input.empty() || !isLatestShapeQuery(generation)) return;
  if (auto composition = composeWubi(input, generation, mode)) {
    postShapeResult(generation, std::move(*composition), mode);
  }
}

std::optional<ShapeCodeComposition> KeyViewModel::composeWubi(const std::string& input, std::uint64_t generation,
                                                              InputMode mode) const {
  const auto& queries = *queryService_;
  auto* repository = shapeCodes_.repository;
  auto split = PinyinRepository::splitWubiInput(input);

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
  if (!isLatestShapeQuery(generation)) return std::nullopt;

  if (queries.switches.forcedEnglishMode || queries.switches.isEnglishLookupEnabled) {
    list.append(englishCandidates(shapeCodes_, queries, unicode_text::lowercased(input), !list.empty()));
  }

  auto [candidates, translations] = std::move(list).release();
  auto final = presentationService_->present(candidates, translations, mode);
  TranslationLists shown;
  if (mode == InputMode::chinesePreview) shown = translationService_->cache().translationsFor(final);
  return ShapeCodeComposition{.segments = std::move(fixed),
                              .display = std::move(split.lastCode),
                              .candidates = std::move(final),
                              .translations = std::move(shown),
                              .highlightRanges = {},
                              .englishDisplay = std::nullopt};
}

void KeyViewModel::postShapeResult(std::uint64_t generation, ShapeCodeComposition composition, InputMode mode) {
  onMainQueue([generation, composition = std::move(composition), mode](KeyViewModel& model) mutable {
    model.applyShapeResult(generation, std::move(composition), mode);
  });
}

void KeyViewModel::applyShapeResult(std::uint64_t generation, ShapeCodeComposition composition, InputMode mode) {
  // A key or a reset after this query was dispatched makes it stale; without
  // this a result could reappear after the composition was committed.
  if (generation != queryGeneration_) return;
  displayedGeneration_ = generation;
  shapeSegments_ = std::move(composition.segments);
  if (composition.englishDisplay) lastSuccessfulEnglishDisplayInput_ = std::move(*composition.englishDisplay);
  const bool translate = mode == InputMode::chinesePreview && !composition.candidates.empty();
  auto toTranslate = translate ? composition.candidates : std::vector<Candidate>{};
  applyCandidates(std::move(composition.display), std::move(composition.candidates),
                  std::move(composition.translations), 0, std::move(composition.highlightRanges));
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
