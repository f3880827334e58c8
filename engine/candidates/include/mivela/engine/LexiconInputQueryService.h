#pragma once
// The candidate engine of a composition over the lexicon: double-pinyin
// conversion, syllable segmentation and the query that runs, in a fixed
// order, the shape-code, Chinese, English, intent, English-split, sentence,
// mixed, raw-English, suggestion and emoji stages into one ranked candidate
// list with parallel translations. The Chinese lookup, the input intent and
// the context scores are its own; the other stages plug in through
// QueryStages. Every member runs on the composition model's query queue
// "com.mivela.keyboard.query" and no lock guards the state, except the
// background warm-up, which touches only the repository and the emoji stage.
// Owned by the composition model; create() it so the warm-up can hold it
// weakly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/engine/CandidateList.h"
#include "mivela/engine/InputIntent.h"
#include "mivela/engine/InputQueryService.h"
#include "mivela/pinyin/PinyinPath.h"

namespace mivela {

class CompositionStage;
class DoublePinyinConverter;
class EmojiSymbolStage;
class EnglishStage;
class NgramScorer;
class PinyinRepository;
class PinyinSegmentValidator;
class PinyinValidator;
class ShapeCodeStage;
class UserDefaults;
struct QueryContext;

// The stages a query service runs; null members are not installed. The
// stage interfaces sit beside the engine's sources.
struct QueryStages {
  std::shared_ptr<ShapeCodeStage> shapeCodes = nullptr;
  std::shared_ptr<EnglishStage> english = nullptr;
  std::shared_ptr<CompositionStage> composition = nullptr;
  std::shared_ptr<EmojiSymbolStage> emojiAndSymbols = nullptr;
};

struct LexiconInputQueryServiceOptions {
  // Required; must outlive the service.
  PinyinRepository* repository = nullptr;
  // Null: no readings for any input.
  std::shared_ptr<PinyinSegmentValidator> segmenter = nullptr;
  // The syllable list of the English-likeness test; null: an empty list.
  std::shared_ptr<const PinyinValidator> syllables = nullptr;
  // The shared settings ("isRareEnabled", the shape-code switches,
  // "translationTargetLanguage", "doublePinyinScheme"); null: an in-memory
  // store.
  std::shared_ptr<UserDefaults> defaults = nullptr;
  QueryStages stages = {};
  // Runs the warm-up off the query queue. Null: a process-wide background
  // queue; tests may run it inline.
  std::function<void(std::function<void()>)> runInBackground = nullptr;
};

class LexiconInputQueryService final : public InputQueryService,
                                       public std::enable_shared_from_this<LexiconInputQueryService> {
 public:
  using InputIntentState = mivela::InputIntentState;

  // Composed sentences join a non-empty list only from this average score
  // on; context ranking re-orders only this many of the most frequent words.
  static constexpr double kComposedSentenceThreshold = -6.5;
  static constexpr std::size_t kContextRankingWindow = 30;
  // Locked-English input longer than this is not split into syllables.
  static constexpr std::size_t kLongEnglishInputLength = 12;

  // Builds the service and queues its warm-up (repository warm-up and
  // purge, then the emoji and symbol maps).
  static std::shared_ptr<LexiconInputQueryService> create(LexiconInputQueryServiceOptions options);
  ~LexiconInputQueryService() override;

  // InputQueryService.
  void setScheme(DoublePinyinScheme scheme) override;
  std::string convertDoublePinyin(std::string_view input) override;
  std::vector<PinyinSegmentationResult> segment(std::string_view input) override;
  CandidateQueryResult queryCandidates(std::string_view input,
                                       const std::vector<PinyinSegmentationResult>& segmentations, InputMode mode,
                                       const std::optional<std::string>& syllableHint,
                                       std::optional<std::string_view> rawInput) override;
  void resetSession() override;
  bool isEnglishMode() const override { return intent_.isEnglishMode; }
  bool englishLikeness(std::string_view input) override;
  // Next-word predictions over the repository (NextWordPredictor), with the
  // emoji and symbols of the emoji stage's maps when it is the lexicon's.
  CandidateList predictNextWords(const std::string& word, std::string_view context, InputMode mode) override;
  std::vector<Candidate> englishAssociations(const std::string& word, std::int64_t limit) override;

  // Stages of the query, public for the composition model and for tests.

  // The Chinese candidates of the paths of one query, ranked, with the
  // single characters of the hinted syllable and the corrected readings'
  // words after them. The query hands this list on as its exact-pinyin
  // match when an exact reading is among `paths` and something was found.
  CandidateList lookupChinese(const std::vector<PinyinPath>& paths, InputMode mode,
                              const std::optional<std::string>& syllableHint);
  // The lexicon words (and rare characters) of one path.
  CandidateList lookupPath(const PinyinPath& path, InputMode mode);
  // Frequency order, then the first kContextRankingWindow re-ordered by
  // frequency plus context score when there is a context tail.
  void rankByContext(CandidateList& list);
  // The exact reading worth composing a sentence from; nothing when `paths`
  // has no exact reading.
  std::optional<PinyinPath> bestBigramPath(const std::vector<PinyinPath>& paths);
  // Folds one query's findings into the input intent.
  void updateIntent(std::string_view input, bool englishMatched, bool chineseMatched, bool hasExactPinyinPath,
                    bool moveState);
  // True when some candidate of `candidates` has exactly the text of `candidate`.
  static bool containsCandidate(const std::vector<Candidate>& candidates, const Candidate& candidate);

  const InputIntent& intent() const { return intent_; }
  InputIntentState currentIntentState() const { return intent_.currentIntentState; }
  bool isIntentLocked() const { return intent_.isIntentLocked; }
  NgramScorer& ngramScorer() { return *ngram_; }
  DoublePinyinScheme currentScheme() const { return currentScheme_; }
  PinyinRepository& repository() const { return *repository_; }

 protected:
  void contextTailDidChange() override;

 private:
  explicit LexiconInputQueryService(LexiconInputQueryServiceOptions options);

  void warmUp(const std::function<void(std::function<void()>)>& runInBackground);
  // queryCandidates, run inside one database turn: the steps below, in order,
  // over one QueryTurn.
  CandidateQueryResult queryInTurn(std::string_view input, const std::vector<PinyinSegmentationResult>& segmentations,
                                   InputMode mode, const std::optional<std::string>& syllableHint,
                                   std::optional<std::string_view> rawInput);
  // What one query knows and has found so far (defined beside the steps).
  struct QueryTurn;
  // The whole answer of a Cangjie or Sucheng query; nothing for pinyin.
  std::optional<CandidateQueryResult> shapeCodeAnswer(std::string_view input);
  // The paths of the readings, the segments of the first reading with one,
  // and the letters as typed.
  void prepareReadings(QueryTurn& turn, const std::vector<PinyinSegmentationResult>& segmentations);
  // Which languages are looked up; sets (and may lock) the intent where only
  // one is possible.
  void planLookup(QueryTurn& turn);
  void addChineseWords(QueryTurn& turn);
  void addEnglishWords(QueryTurn& turn);
  void addSplitEnglish(QueryTurn& turn);
  // A lexicon English word that is the input itself leads when no reading
  // spells the letters as typed.
  void leadWithTypedEnglishWord(QueryTurn& turn);
  void addSentences(QueryTurn& turn);
  void addMixedComposition(QueryTurn& turn);
  void addTypedLettersAsEnglish(QueryTurn& turn);
  void addSuggestedPhrase(QueryTurn& turn);
  // Position, counted from 1, of the first English word equal to the input;
  // 0 when there is none.
  std::size_t realEnglishPosition(const QueryTurn& turn) const;
  void makeConverter();
  QueryContext context();
  bool wantsTranslations(InputMode mode) const;
  bool isRareEnabled() const;

  PinyinRepository* const repository_;
  const std::shared_ptr<PinyinSegmentValidator> standardSegmenter_;
  const std::shared_ptr<const PinyinValidator> syllables_;
  const std::shared_ptr<UserDefaults> defaults_;
  const QueryStages stages_;
  const DoublePinyinConverter* doublePinyinConverter_ = nullptr;
  DoublePinyinScheme currentScheme_ = DoublePinyinScheme::flypy;
  InputIntent intent_;
  const std::unique_ptr<NgramScorer> ngram_;
};

}  // namespace mivela
