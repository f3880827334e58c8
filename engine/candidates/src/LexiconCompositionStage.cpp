/*
 * Connects the composition engines to the lexicon and to the running query. Word lookups come from
 * the repository through a CompositionWordSource fixed at construction, while n-gram scores and
 * the context tail come from the QueryContext of each call. Whole sentences go to sentences_,
 * which is built over lattice_; mixed input goes to mixed_; scoreComposition goes straight to
 * lattice_. A session reset clears the split cache given to both lattice_ and mixed_ together with
 * their own state.
 */
#include "LexiconCompositionStage.h"

#include <utility>

#include "mivela/engine/InputQueryService.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

// Each function holds the repository by reference, so the repository must outlive the source and
// every copy of it. The output mode is read at each call, so a switch between traditional and
// simplified is noticed without a new source.
CompositionWordSource CompositionWordSource::from(PinyinRepository& repository) {
  return CompositionWordSource{
      .wordsByPinyin = [&repository](const std::string& pinyin) {
        // The cap applies to one lookup, that is to one pinyin, not to a whole sentence; the
        // abbreviation lookups use the same cap.
        return repository.topWordsByPinyin(pinyin, kWordsPerSpan);
      },
      .wordsByAbbr = [&repository](const std::string& abbr) { return repository.topWordsByAbbr(abbr, kWordsPerSpan); },
      .wordsByAbbrAndGlob = [&repository](const std::string& abbr,
                                          const std::string& glob) {
        return repository.topWordsByAbbr(abbr, glob, kWordsPerSpan);
      },
      .englishWords = [&repository](const std::vector<std::string>& words) {
        return repository.fetchEnglishWordFrequencies(words);
      },
      .isTraditional = [&repository] { return repository.chineseOutputMode() == ChineseOutputMode::traditional; },
      .inOneTurn = [&repository](const std::function<void()>& reads) { repository.inOneTurn(reads); },
  };
}

// Null syllables become a validator with an empty syllable set, so the dereference for mixed_ is
// valid. This relies on syllables_, splitCache_ and lattice_ being initialised before the members
// that take them, which follows their declaration order and not this list. The source is moved
// only into mixed_, after lattice_ has received it.
LexiconCompositionStage::LexiconCompositionStage(CompositionWordSource source,
                                                 std::shared_ptr<const PinyinValidator> syllables,
                                                 std::shared_ptr<const TechnicalWordWeights> technicalWords,
                                                 std::shared_ptr<const GivenNameModel> names)
    : syllables_(syllables ? std::move(syllables)
                           : std::make_shared<const PinyinValidator>(PinyinValidator::withSyllables({}))),
      lattice_(source, splitCache_, std::move(technicalWords), std::move(names)),
      sentences_(lattice_),
      mixed_(std::move(source), splitCache_, *syllables_) {}

// Missing word weights or name model are loaded from the main bundle here; the constructor itself
// passes nulls on to the lattice. Null syllables are left for the constructor to replace.
std::shared_ptr<LexiconCompositionStage> LexiconCompositionStage::create(
    PinyinRepository& repository, std::shared_ptr<const PinyinValidator> syllables,
    std::shared_ptr<const TechnicalWordWeights> technicalWords, std::shared_ptr<const GivenNameModel> names) {
  return std::make_shared<LexiconCompositionStage>(
      CompositionWordSource::from(repository), std::move(syllables),
      technicalWords ? std::move(technicalWords) : TechnicalWordWeights::fromMainBundle(),
      names ? std::move(names) : GivenNameModel::fromMainBundle());
}

// The functions refer to the query's own scorer, so the result must not be kept beyond that query.
// The tail is read once, here, and stays the same for the whole call.
CompositionContext LexiconCompositionStage::compositionContext(const QueryContext& context) {
  NgramScorer& ngram = context.ngram;
  return CompositionContext{
      .contextTail = context.service.contextTail(),
      .contextScore = [&ngram](std::string_view text, std::string_view word, std::int64_t frequency,
                               WordStarts wordStarts) {
        return ngram.contextScore(text, word, frequency, wordStarts);
      },
      .prefetchScores = [&ngram](const std::vector<std::string>& contexts, const std::vector<std::string>& words) {
        ngram.prefetch(contexts, words);
      },
      .sentenceEndScore = [&ngram](std::string_view text, WordStarts wordStarts) {
        return ngram.sentenceEndScore(text, wordStarts);
      },
      .sentenceStartScore = [&ngram](std::string_view word) { return ngram.sentenceStartScore(word); },
  };
}

// averageScore is an output: it is passed by reference for sentences_ to fill beside the returned
// list.
CandidateList LexiconCompositionStage::composeSentence(const QueryContext& context, const PinyinPath& path,
                                                       std::string_view rawInput,
                                                       const std::vector<PinyinSegment>& segments, int maxResults,
                                                       double& averageScore) {
  return sentences_.composeSentence(path, rawInput, segments, maxResults, averageScore, compositionContext(context));
}

std::optional<double> LexiconCompositionStage::compositionScore(const QueryContext& context,
                                                                const std::vector<std::string>& syllables,
                                                                const std::vector<std::int64_t>& lengths) {
  return sentences_.compositionScore(syllables, lengths, compositionContext(context));
}

std::optional<Candidate> LexiconCompositionStage::composeMixed(const QueryContext& context, std::string_view input) {
  return mixed_.composeMixed(input, compositionContext(context));
}

// Only an absent contextText falls back to the service's tail. An empty string counts as given, so
// passing "" scores the units with no text before them even when the tail is not empty.
std::vector<ComposeResult> LexiconCompositionStage::scoreComposition(const QueryContext& context,
                                                                     const std::vector<ComposeUnit>& units,
                                                                     int maxResults,
                                                                     const std::optional<std::string>& contextText) {
  const auto composition = compositionContext(context);
  return lattice_.scoreComposition(units, maxResults, contextText ? *contextText : composition.contextTail,
                                   composition.contextScore, composition.prefetchScores);
}

void LexiconCompositionStage::resetSession() {
  splitCache_.clear();
  lattice_.resetSession();
  mixed_.resetSession();
}

// The new tail is not passed along: the next call picks it up through compositionContext.
void LexiconCompositionStage::contextTailDidChange() { sentences_.contextTailDidChange(); }

}  // namespace mivela
