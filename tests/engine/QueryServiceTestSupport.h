/*
 * Runs LexiconInputQueryService on a throwaway database and lets a test replace the stages around
 * it. A test adds words through the harness, builds paths with the four path functions, joins them
 * with reading, and passes fake stages to the harness constructor. The service is created on the
 * first call of service(), so the segmenter, syllables and defaults a test wants must be in place
 * before that. The fakes answer from public fields the test fills, and keep some of the arguments
 * and counts of calls for it to check.
 */
#pragma once
// Helpers of the candidate query service tests: a service over a fixture
// lexicon in a temporary folder with settings in memory, readings built by
// hand, and stages that record what the query handed them.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mivela/engine/LexiconInputQueryService.h"
#include "QueryStages.h"
#include "mivela/lexicon/PinyinRepository.h"
#include "mivela/platform/UserDefaults.h"
#include "support/CandidateTexts.h"
#include "support/LexiconFixture.h"
#include "support/TempDir.h"

namespace mivela::query_test {

using test::textsOf;

inline PinyinPath exactPath(std::string pinyin, std::int64_t rawLength, bool corrected = false) {
  PinyinPath path;
  path.pathType = PinyinPathType::exactPinyin;
  // Copied here because the next line moves the string away.
  path.displayText = pinyin;
  path.pinyin = std::move(pinyin);
  path.rawLength = rawLength;
  // Present but empty, while the other three builders leave this field at its default. A test that
  // needs real lengths has to set them afterwards.
  path.syllableLengths = std::vector<std::int64_t>{};
  path.isValid = true;
  path.isCorrected = corrected;
  return path;
}

inline PinyinPath prefixPath(std::string prefix, std::string abbr, std::int64_t rawLength) {
  PinyinPath path;
  path.pathType = PinyinPathType::prefixPinyinWithAbbr;
  path.pinyinPrefix = std::move(prefix);
  path.abbr = std::move(abbr);
  // Built from the members, since both parameters have been moved from by now. Prefix "ni" and
  // abbreviation "h" show as "ni h".
  path.displayText = path.pinyinPrefix + " " + path.abbr;
  path.rawLength = rawLength;
  path.isValid = true;
  return path;
}

inline PinyinPath suffixPath(std::string suffix, std::string abbr, std::int64_t rawLength) {
  PinyinPath path;
  path.pathType = PinyinPathType::abbrWithSuffixPinyin;
  path.pinyinSuffix = std::move(suffix);
  path.abbr = std::move(abbr);
  // The abbreviation comes first here, the reverse of prefixPath: suffix "hao" and abbreviation
  // "n" show as "n hao".
  path.displayText = path.abbr + " " + path.pinyinSuffix;
  path.rawLength = rawLength;
  path.isValid = true;
  return path;
}

inline PinyinPath abbrPath(std::string abbr, bool corrected = false) {
  PinyinPath path;
  path.pathType = PinyinPathType::pureAbbr;
  path.displayText = abbr;
  // The size must be read before abbr is moved below. Each letter counts as one typed key, so "nh"
  // gives a raw length of 2.
  path.rawLength = static_cast<std::int64_t>(abbr.size());
  path.abbr = std::move(abbr);
  path.isValid = true;
  path.isCorrected = corrected;
  return path;
}

// One reading: one segment per path text, valid unless listed as a gap.
inline PinyinSegmentationResult reading(std::vector<PinyinPath> paths, std::vector<bool> segmentValidity = {true}) {
  PinyinSegmentationResult result;
  std::int64_t at = 0;
  // The number of segments follows segmentValidity, not paths. {true, false} gives a valid segment
  // over 0 to 1 with sequence number 1 and a gap over 1 to 2 with sequence number 2.
  for (std::size_t i = 0; i < segmentValidity.size(); ++i) {
    result.segments.push_back(PinyinSegment{.text = "x",
                                            .isValid = segmentValidity[i],
                                            .startIndex = at,
                                            .endIndex = at + 1,
                                            .sequenceNumber = static_cast<std::int64_t>(i) + 1,
                                            .source = PinyinSegmentSource::standard});
    ++at;
  }
  // Each path lands in the slot of its own type, so the order of paths does not matter, but a
  // second path of the same type replaces the first. Slots without a path keep their default.
  for (auto& path : paths) {
    switch (path.pathType) {
      case PinyinPathType::exactPinyin: result.exactPinyin = std::move(path); break;
      case PinyinPathType::prefixPinyinWithAbbr: result.prefixPinyinWithAbbr = std::move(path); break;
      case PinyinPathType::abbrWithSuffixPinyin: result.abbrWithSuffixPinyin = std::move(path); break;
      case PinyinPathType::pureAbbr: result.pureAbbr = std::move(path); break;
    }
  }
  return result;
}

inline Candidate word(std::string text, std::int64_t matchedLength = 0, bool isEnglish = false) {
  // Without an id and with frequency 0, the candidate does not pass for a stored lexicon word; a
  // test that depends on either sets it on the result.
  return Candidate{.id = std::nullopt,
                   .text = std::move(text),
                   .pinyin = {},
                   .frequency = 0,
                   .updatedAt = 0,
                   .matchedLength = matchedLength,
                   .isEnglish = isEnglish};
}

// An English stage that inserts what the test lists and records the
// decisions the query asked it for.
class FakeEnglishStage final : public EnglishStage {
 public:
  std::vector<Candidate> words;  // inserted from position `at`
  std::size_t at = 0;
  // Handed back unchanged by lookupEnglish, whatever was inserted.
  EnglishLookupFlags flags;
  bool split = false;
  std::vector<Candidate> splits;
  // One entry per call of shouldAutoSplitEnglish, in call order, holding the forceSplit argument
  // it was given.
  std::vector<bool> forceSplits;

  EnglishLookupFlags lookupEnglish(const QueryContext&, std::string_view, bool, std::int64_t,
                                   CandidateList& list) override {
    // Adding i keeps the listed order: with at = 1, words a and b land at positions 1 and 2.
    for (std::size_t i = 0; i < words.size(); ++i) list.insert(at + i, words[i], {"en:" + words[i].text});
    return flags;
  }
  CandidateList lookupEnglishForced(const QueryContext&, const std::vector<PinyinPath>&) override { return {}; }
  bool shouldAutoSplitEnglish(const QueryContext&, std::string_view, bool forceSplit, bool) override {
    forceSplits.push_back(forceSplit);
    return split;
  }
  void autoSplitEnglish(const QueryContext&, std::string_view, std::int64_t, bool, bool,
                        CandidateList& list) override {
    // Each candidate goes to the front, so the list ends up reversed: splits {a, b} put b first,
    // then a, then what was there before.
    for (const auto& candidate : splits) list.insert(0, candidate);
  }
  bool isRealEnglishMatch(const Candidate& candidate, std::string_view loweredInput) const override {
    // The candidate's own text is not lowered, so "Hello" does not match the input "hello".
    return candidate.isEnglish && candidate.text == loweredInput;
  }
  void resetSession() override { ++sessionResets; }
  int sessionResets = 0;
};

class FakeCompositionStage final : public CompositionStage {
 public:
  std::vector<Candidate> sentences;
  // Written to the caller's average on every composeSentence call, even when sentences is empty.
  double averageScore = -1.0;
  std::optional<Candidate> mixed;
  // May stay unset; compositionScore then reports no score for any reading.
  std::function<std::optional<double>(const std::vector<std::string>&)> score;
  int maxResultsAsked = 0;
  int sessionResets = 0;
  int contextChanges = 0;

  CandidateList composeSentence(const QueryContext&, const PinyinPath&, std::string_view,
                                const std::vector<PinyinSegment>&, int maxResults, double& average) override {
    // Keeps the latest request only; an earlier count is overwritten.
    maxResultsAsked = maxResults;
    average = averageScore;
    CandidateList list;
    for (const auto& sentence : sentences) list.append(sentence, {"tr:" + sentence.text});
    return list;
  }
  std::optional<double> compositionScore(const QueryContext&, const std::vector<std::string>& syllables,
                                         const std::vector<std::int64_t>&) override {
    return score ? score(syllables) : std::nullopt;
  }
  std::optional<Candidate> composeMixed(const QueryContext&, std::string_view) override { return mixed; }
  void resetSession() override { ++sessionResets; }
  void contextTailDidChange() override { ++contextChanges; }
};

// A service over a fixture lexicon; the warm-up runs inline at creation.
class QueryServiceHarness {
 public:
  explicit QueryServiceHarness(QueryStages stages = {})
      : fixture(dir / "keyboard.db"),
        repository(std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
            .databasePath = [path = fixture.path()](bool) { return ResolvedDatabasePath{.path = path, .copied = false}; },
            .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
            .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
            .connectInBackground = false,
        })),
        defaults(UserDefaults::inMemory()),
        stages_(std::move(stages)) {}

  // Later calls return the same service, so replacing segmenter, syllables or defaults after the
  // first call does not reach it. Work passed to runInBackground is run on the calling thread and
  // is done when that call returns, so tests need no waiting.
  LexiconInputQueryService& service() {
    if (!service_) {
      service_ = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
          .repository = repository.get(),
          .segmenter = segmenter,
          .syllables = syllables,
          .defaults = defaults,
          .stages = stages_,
          .runInBackground = [](std::function<void()> work) { work(); },
      });
    }
    return *service_;
  }

  std::int64_t addWord(const std::string& text, const std::string& pinyin, std::int64_t frequency) {
    return fixture.addChinese(test::ChineseRow{.word = text, .pinyin = pinyin, .frequency = frequency});
  }

  // The order of the members matters. They are built from top to bottom: fixture needs dir, and
  // repository needs the path of fixture. They are destroyed from bottom to top, so service_,
  // which was given a bare pointer to repository, is released before it.
  test::TempDir dir;
  test::LexiconFixture fixture;
  std::unique_ptr<PinyinRepository> repository;
  std::shared_ptr<UserDefaults> defaults;
  // Null unless the test sets it, and passed on as it is; the same holds for syllables.
  std::shared_ptr<PinyinSegmentValidator> segmenter;
  std::shared_ptr<const PinyinValidator> syllables;

 private:
  QueryStages stages_;
  std::shared_ptr<LexiconInputQueryService> service_;
};

}  // namespace mivela::query_test
