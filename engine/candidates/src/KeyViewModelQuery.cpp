// The query pipeline of the composition model: scheduling under generation
// numbers, the query on the query queue, English post-processing, and the
// application of a result on the main thread.

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <unordered_set>
#include <utility>

#include "mivela/platform/UnicodeText.h"
#include "CandidatePresentationService.h"
#include "CompositionText.h"
#include "mivela/engine/EnglishSegmenterFlags.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/engine/KeyViewModel.h"
#include "ShapeCodeSwitches.h"
#include "mivela/engine/TranslationIntegrationService.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr auto kTranslationCheckDelay = std::chrono::milliseconds(300);
// How long a choice waits for the lookups of the letters typed before it.
constexpr auto kQueryWait = std::chrono::milliseconds(1000);

// English text rules: lower case, "i" and "i'..." capitalised, pieces kept
// apart by single spaces (runs of spaces survive as empty pieces).
// A capital after the first letter beside small letters: a brand name
// ("iPhone", "WiFi", "YouTube"), kept as the lexicon writes it. Words in
// capitals only are lower-cased like any other.
bool hasInnerCapital(std::string_view word) {
  return word.size() > 1 && std::any_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) &&
         std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string normalizedEnglishText(const std::string& text) {
  const auto lower = unicode_text::lowercased(text);
  std::string result;
  std::size_t start = 0;
  for (;;) {
    const auto end = lower.find(' ', start);
    const auto count = end == std::string::npos ? std::string::npos : end - start;
    std::string piece = lower.substr(start, count);
    // Lower-casing keeps the byte length of ASCII text; other text is
    // lower-cased as before.
    if (lower.size() == text.size() && hasInnerCapital(text.substr(start, count))) piece = text.substr(start, count);
    if (piece == "i" || piece.starts_with("i'")) piece[0] = 'I';
    if (start > 0) result += ' ';
    result += piece;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

}  // namespace

void KeyViewModel::scheduleQuery() {
  const bool useWubi = isWubiEnabled(*defaults_);
  if (currentMode_ == SegmenterMode::standard && (useWubi || activeShapeMethod(*defaults_) != kShapeMethodNone)) {
    ++queryGeneration_;
    latestDispatchedGeneration_.store(static_cast<std::int64_t>(queryGeneration_));
    onQueryQueue([input = currentInput_, generation = queryGeneration_, mode = inputMode_,
                  useWubi](KeyViewModel& model) {
      if (useWubi) {
        model.queryWubi(input, generation, mode);
      } else {
        model.queryShapeCodes(input, generation, mode);
      }
    });
    return;
  }
  updateQueryContext();
  auto hint = std::exchange(pendingSyllableHint_, std::nullopt);
  ++queryGeneration_;
  pinyinQueryGeneration_ = queryGeneration_;
  onQueryQueue([input = currentInput_, mode = inputMode_, hint = std::move(hint),
                generation = queryGeneration_](KeyViewModel& model) { model.runQuery(input, mode, hint, generation); });
}

void KeyViewModel::updateQueryContext() {
  std::string committed;
  for (const auto& candidate : confirmedCandidates_) committed += candidate.text;
  auto tail = trailingIdeographs(inputContext_ + committed);
  const bool startsSentence =
      committed.empty() ? contextIsSentenceStart_ : isSentenceTerminator(unicode_text::lastCharacters(committed, 1));
  // Queued ahead of the query scheduled right after, which so sees both.
  onQueryQueue([tail = std::move(tail), startsSentence](KeyViewModel& model) {
    model.queryService_->setContextTail(tail);
    model.englishAtSentenceStart_ = startsSentence;
  });
}

void KeyViewModel::runQuery(const std::string& input, InputMode mode, const std::optional<std::string>& syllableHint,
                            std::uint64_t generation) {
  auto& queries = *queryService_;
  const auto converted = queries.convertDoublePinyin(input);
  const auto segmentations = queries.segment(converted);
  auto result = queries.queryCandidates(converted, segmentations, mode, syllableHint, input);
  keepQueryMatches(result, input);
  const auto merged = presentationService_->present(result.candidates, result.translations, mode);
  auto final = finalizeCandidates(merged);

  const std::vector<PinyinSegment> segments =
      segmentations.empty() ? std::vector<PinyinSegment>{} : segmentations.front().segments;
  const bool englishLike =
      containsTypedSeparator(input) && (queries.isEnglishMode() || queries.englishLikeness(input));
  bool isEnglishDisplay = false;
  std::string display;
  if (!final.empty() && (final.front().text == final.front().pinyin || englishLike)) {
    display = unicode_text::replacingAll(unicode_text::lowercased(input), "|", " ");
    isEnglishDisplay = true;
  } else {
    display = PinyinSegmentValidator::formatDisplayPinyin(input, segments);
  }
  display = unicode_text::replacingAll(display, "|", " ");

  {
    std::lock_guard lock(readyResultMutex_);
    readyResult_ = ReadyResult{generation, isEnglishDisplay, display, final, mode};
  }
  onMainQueue([generation, isEnglishDisplay, display = std::move(display), final = std::move(final),
               mode](KeyViewModel& model) mutable {
    model.applyQueryResult(generation, isEnglishDisplay, display, std::move(final), mode);
  });
}

void KeyViewModel::keepQueryMatches(CandidateQueryResult& result, const std::string& input) {
  // The words of an exact reading and the English words join the session
  // caches, which the presentation of this and later results reads.
  if (!result.exactPinyinMatch.empty()) {
    auto [candidates, translations] = std::move(result.exactPinyinMatch).release();
    presentationService_->mergeTranslations(candidates, std::move(translations));
  }
  if (!result.englishMatch.empty()) {
    auto [candidates, translations] = std::move(result.englishMatch).release();
    presentationService_->mergeEnglishTranslations(candidates, std::move(translations));
  }
  // Queued ahead of the result, with the input of this query, so an answer
  // can be matched against the composition as it was then.
  if (result.needsAIQuickPinyinLookup) {
    onMainQueue([pinyin = *result.needsAIQuickPinyinLookup, input](KeyViewModel& model) {
      model.requestAIQuickPinyin(pinyin, input);
    });
  }
}

void KeyViewModel::afterCurrentQuery(std::function<void()> work) {
  // Queued behind the queries scheduled so far, each of which posts its
  // result to the main queue before it ends: this post comes after theirs.
  onQueryQueue([work = std::move(work)](KeyViewModel& model) mutable {
    model.onMainQueue([work = std::move(work)](KeyViewModel&) { work(); });
  });
}

void KeyViewModel::waitForQueries() {
  if (currentInput_.empty() || displayedGeneration_ == queryGeneration_) return;
  // Bounded: a lookup held up for long (a locked database) leaves the
  // choice to the result, which carries it out when it comes.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  queryQueue_->async([done] { done->set_value(); });
  if (finished.wait_for(kQueryWait) != std::future_status::ready) return;
  std::optional<ReadyResult> ready;
  {
    std::lock_guard lock(readyResultMutex_);
    ready = std::exchange(readyResult_, std::nullopt);
  }
  // A shape-code query keeps its own way (its result carries the choice).
  if (!ready || ready->generation != queryGeneration_) return;
  applyQueryResult(ready->generation, ready->isEnglishDisplay, ready->display, std::move(ready->candidates),
                   ready->mode);
}

void KeyViewModel::applyQueryResult(std::uint64_t generation, bool isEnglishDisplay, const std::string& display,
                                    std::vector<Candidate> candidates, InputMode mode) {
  // Stale, or shown already by waitForQueries.
  if (generation != queryGeneration_ || generation == displayedGeneration_) return;
  displayedGeneration_ = generation;
  if (isEnglishDisplay) lastSuccessfulEnglishDisplayInput_ = display;
  applyCandidates(display, candidates, {}, 0, {});
  if (mode == InputMode::chinesePreview && !candidates.empty()) {
    translationService_->translateCandidates(candidates);
    scheduleTranslationCheck(candidates);
  }
  if (pendingSelectionIndex_) {
    // A digit or space typed before the result of the letters typed so far.
    const auto pending = *std::exchange(pendingSelectionIndex_, std::nullopt);
    selectCandidate(pending.index, pending.layer);
  }
}

void KeyViewModel::applyCandidates(std::string display, std::vector<Candidate> candidates,
                                   TranslationLists translations, std::int64_t selectionLength,
                                   std::vector<MarkedTextRange> highlightRanges) {
  // The one way into publication from another thread: posted, the call
  // runs on the main thread like every other.
  if (!isOnMainThread()) {
    onMainQueue([display = std::move(display), candidates = std::move(candidates),
                 translations = std::move(translations), selectionLength,
                 highlightRanges = std::move(highlightRanges)](KeyViewModel& model) mutable {
      model.applyCandidates(std::move(display), std::move(candidates), std::move(translations), selectionLength,
                            std::move(highlightRanges));
    });
    return;
  }
  std::string prefix;
  for (const auto& candidate : confirmedCandidates_) prefix += candidate.text;
  for (const auto& segment : shapeSegments_) prefix += segment.text;
  const auto marked = unicode_text::lowercased(prefix + display);
  const auto offset = unicode_text::utf16Length(prefix);
  std::optional<MarkedTextRange> selection;
  if (selectionLength >= 1) selection = MarkedTextRange{offset, selectionLength};
  for (auto& range : highlightRanges) range.location += offset;
  if (onMarkedTextUpdate) onMarkedTextUpdate(marked, selection, highlightRanges);
  pages_.setCandidates(std::move(candidates));
  publishCandidates(std::move(translations));
}

std::vector<Candidate> KeyViewModel::finalizeCandidates(const std::vector<Candidate>& candidates) const {
  const bool capitalise = englishFlags_->isAutoCapitalizationEnabled() && englishAtSentenceStart_;
  std::unordered_set<std::string> seen;
  std::vector<Candidate> result;
  result.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    if (!candidate.isEnglish) {
      result.push_back(candidate);
      continue;
    }
    auto text = normalizedEnglishText(candidate.text);
    if (capitalise && !hasInnerCapital(text.substr(0, text.find(' ')))) {
      text = unicode_text::capitalizedFirstCharacter(text);
    }
    if (!seen.insert(text).second) continue;
    Candidate adjusted = candidate;
    if (candidate.pinyin == candidate.text) adjusted.pinyin = text;
    adjusted.text = std::move(text);
    result.push_back(std::move(adjusted));
  }
  return result;
}

void KeyViewModel::scheduleTranslationCheck(const std::vector<Candidate>& candidates) {
  if (translationCheckTask_) translationCheckTask_->cancel();
  if (candidates.empty()) return;
  const auto& first = candidates.front().text;
  if (translationService_->cache().hasTranslations(first)) return;
  translationCheckTask_ = mainQueue_->postAfter(
      kTranslationCheckDelay, [weak = weak_from_this(), input = currentInput_, first] {
        auto model = weak.lock();
        if (!model || model->currentInput_ != input || model->pages_.empty() ||
            model->pages_.candidates().front().text != first) {
          return;
        }
        if (model->translationService_->cache().hasTranslations(first)) return;
        model->translationService_->translateCandidates(model->pages_.candidates());
      });
}

}  // namespace mivela
