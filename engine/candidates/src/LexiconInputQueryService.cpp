#include "mivela/engine/LexiconInputQueryService.h"

#include <algorithm>
#include <limits>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"
#include "NgramScorer.h"
#include "QueryStages.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/DoublePinyinConverter.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/SerialQueue.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

namespace {

// The queue of background warm-ups: created on first use and kept for the
// life of the process, so no warm-up outlives its queue.
void runOnWarmUpQueue(std::function<void()> work) {
  static SerialQueue* const queue = new SerialQueue("com.mivela.keyboard.query.warmup");
  queue->async(std::move(work));
}

PinyinPath blankPath() {
  PinyinPath path;
  path.syllableLengths = std::vector<std::int64_t>{};
  return path;
}

}  // namespace

std::shared_ptr<LexiconInputQueryService> LexiconInputQueryService::create(LexiconInputQueryServiceOptions options) {
  auto runInBackground = options.runInBackground;
  std::shared_ptr<LexiconInputQueryService> service(new LexiconInputQueryService(std::move(options)));
  service->warmUp(runInBackground ? runInBackground : runOnWarmUpQueue);
  return service;
}

LexiconInputQueryService::LexiconInputQueryService(LexiconInputQueryServiceOptions options)
    : repository_(options.repository),
      standardSegmenter_(std::move(options.segmenter)),
      syllables_(options.syllables ? std::move(options.syllables)
                                   : std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({}))),
      defaults_(options.defaults ? std::move(options.defaults) : UserDefaults::inMemory()),
      stages_(std::move(options.stages)),
      ngram_(std::make_unique<NgramScorer>(NgramSource::from(*options.repository))) {
  switches.translationTargetLanguage =
      settings_reader::stringValue(*defaults_, KeyboardSettingsKeys::translationTargetLanguage, "en");
  makeConverter();
}

LexiconInputQueryService::~LexiconInputQueryService() = default;

QueryContext LexiconInputQueryService::context() { return QueryContext{*this, intent_, *ngram_}; }

void LexiconInputQueryService::warmUp(const std::function<void(std::function<void()>)>& runInBackground) {
  std::weak_ptr<LexiconInputQueryService> weak = weak_from_this();
  runInBackground([weak] {
    const auto service = weak.lock();
    if (!service) return;
    service->repository_->warmUpAndPurge();
    // The English split bounds its lookups by the longest English word; the
    // pass over the word index that finds it belongs here, not to a key.
    if (service->stages_.english) service->repository_->longestEnglishWordLength();
    if (service->stages_.emojiAndSymbols) service->stages_.emojiAndSymbols->warmUp();
  });
}

void LexiconInputQueryService::setScheme(DoublePinyinScheme scheme) {
  currentScheme_ = scheme;
  // The scheme comes from the shared settings, read earlier on another
  // thread: writing it back could undo a newer choice that the settings
  // application stored since. Only a missing value is filled in, atomically.
  defaults_->update(KeyboardSettingsKeys::doublePinyinScheme, [scheme](std::optional<PropertyValue> stored) {
    return stored ? stored : std::optional<PropertyValue>(PropertyValue(rawValue(scheme)));
  });
  makeConverter();
}

void LexiconInputQueryService::makeConverter() { doublePinyinConverter_ = &doublePinyinConverter(currentScheme_); }

std::string LexiconInputQueryService::convertDoublePinyin(std::string_view input) {
  if (!switches.isDoublePinyinEnabled || switches.forcedEnglishMode || input.empty()) return std::string(input);
  return doublePinyinConverter_->convert(input);
}

std::vector<PinyinSegmentationResult> LexiconInputQueryService::segment(std::string_view input) {
  if (input.empty()) return {};
  const auto letters = unicode_text::characters(unicode_text::removingAll(input, {"|", " "}));
  if (letters.size() > kLongEnglishInputLength && intent_.isIntentLocked && intent_.isEnglishMode) {
    // Long English input: syllables would only cost time, so the whole text
    // travels as one unmatched piece with its bare abbreviation.
    const auto length = static_cast<std::int64_t>(unicode_text::characters(input).size());
    PinyinSegmentationResult raw;
    raw.segments.push_back(PinyinSegment{.text = std::string(input),
                                         .isValid = false,
                                         .startIndex = 0,
                                         .endIndex = length,
                                         .sequenceNumber = 1,
                                         .source = PinyinSegmentSource::fuzzy});
    raw.exactPinyin = blankPath();
    raw.prefixPinyinWithAbbr = blankPath();
    raw.abbrWithSuffixPinyin = blankPath();
    raw.pureAbbr.pathType = PinyinPathType::pureAbbr;
    raw.pureAbbr.abbr = unicode_text::removingAll(input, {"|"});
    raw.pureAbbr.displayText = unicode_text::replacingAll(input, "|", "'");
    raw.pureAbbr.rawLength = length;
    raw.pureAbbr.syllableLengths = std::vector<std::int64_t>{};
    raw.pureAbbr.isValid = true;
    raw.isFullySegmented = false;
    return {std::move(raw)};
  }
  if (!standardSegmenter_) return {};
  return standardSegmenter_->segment(unicode_text::lowercased(input));
}

void LexiconInputQueryService::resetSession() {
  intent_.reset();
  ngram_->endSession();
  if (stages_.english) stages_.english->resetSession();
  if (stages_.composition) stages_.composition->resetSession();
}

void LexiconInputQueryService::contextTailDidChange() {
  if (stages_.composition) stages_.composition->contextTailDidChange();
}

bool LexiconInputQueryService::englishLikeness(std::string_view input) {
  // Only asked where one language is looked up: with both on, the intent
  // counters decide instead.
  if (!switches.forcedEnglishMode && switches.isChineseLookupEnabled) return false;
  return InputIntent::hasNonSyllablePart(input, *syllables_);
}

void LexiconInputQueryService::updateIntent(std::string_view input, bool englishMatched, bool chineseMatched,
                                            bool hasExactPinyinPath, bool moveState) {
  intent_.update(input, englishMatched, chineseMatched, hasExactPinyinPath, moveState, lastCommittedWasEnglish);
}

bool LexiconInputQueryService::containsCandidate(const std::vector<Candidate>& candidates,
                                                 const Candidate& candidate) {
  return std::any_of(candidates.begin(), candidates.end(),
                     [&](const Candidate& listed) { return listed.text == candidate.text; });
}

std::optional<PinyinPath> LexiconInputQueryService::bestBigramPath(const std::vector<PinyinPath>& paths) {
  // A reading of the letters as typed outranks corrected ones: those are
  // compared only when no reading takes the letters as they are.
  std::vector<const PinyinPath*> exact;
  for (const bool corrected : {false, true}) {
    for (const auto& path : paths) {
      if (path.pathType == PinyinPathType::exactPinyin && path.isCorrected == corrected) exact.push_back(&path);
    }
    if (!exact.empty()) break;
  }
  if (exact.empty()) return std::nullopt;
  if (exact.size() == 1 || !stages_.composition) return *exact.front();

  constexpr std::size_t kReadingsCompared = 4;
  const PinyinPath* best = nullptr;
  double bestScore = std::numeric_limits<double>::lowest();
  auto queryContext = context();
  for (std::size_t i = 0; i < std::min(exact.size(), kReadingsCompared); ++i) {
    const PinyinPath& path = *exact[i];
    std::vector<std::string> syllables;
    for (std::size_t start = 0; start <= path.displayText.size();) {
      const std::size_t end = std::min(path.displayText.find(' ', start), path.displayText.size());
      if (end > start) syllables.push_back(path.displayText.substr(start, end - start));
      start = end + 1;
    }
    if (syllables.empty()) continue;
    const auto lengths = syllableLengths(path, syllables);
    const auto score = stages_.composition->compositionScore(queryContext, syllables, lengths);
    // Strictly greater: of two equal scores the earlier reading stays.
    if (score && *score > bestScore) {
      bestScore = *score;
      best = &path;
    }
  }
  return best ? *best : *exact.front();
}

bool LexiconInputQueryService::wantsTranslations(InputMode mode) const {
  if (mode != InputMode::chinesePreview) return false;
  const std::string_view target = switches.translationTargetLanguage;
  return target == "auto" || target == "en" || target.starts_with("zh");
}

bool LexiconInputQueryService::isRareEnabled() const {
  return defaults_->boolForKey(KeyboardSettingsKeys::isRareEnabled);
}

}  // namespace mivela
