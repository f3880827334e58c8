#pragma once
// Cangjie and Sucheng lookup over the lexicon: a typed code is looked up in
// the shape-code table "quickcangjie" and, when rare characters are on
// ("isRareEnabled"), in "rare_chinese_table"; exact code matches come first,
// then the words whose code begins with the typed code, shortest code first,
// each text once. A candidate's pinyin carries its code and its table
// ("ab|quick", "ab|rare"), so that choosing it raises its frequency in the
// right table. Used on the composition model's query queue
// "com.mivela.keyboard.query"; keeps no state, every statement runs on the
// repository's database queue.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/engine/CandidateList.h"
#include "QueryStages.h"

namespace mivela {

class PinyinRepository;
class UserDefaults;

// One shape-code match. Equal and hashed by its text alone.
struct ShapeLexicon {
  enum class Source { quick, rare };

  std::int64_t id = 0;
  std::string text = {};
  // The row's full code (Cangjie or Sucheng, as looked up).
  std::string input = {};
  // Characters of `input`: the sort key of prefix matches.
  std::int64_t complex = 0;
  std::int64_t frequency = 1;
  // Only rows of quickcangjie carry one.
  std::optional<std::string> translation = std::nullopt;
  Source source = Source::quick;

  friend bool operator==(const ShapeLexicon& a, const ShapeLexicon& b) { return a.text == b.text; }
};

struct ShapeLexiconHash {
  std::size_t operator()(const ShapeLexicon& entry) const { return std::hash<std::string>{}(entry.text); }
};

// Which code column a lookup reads.
enum class ShapeCodeScheme { cangjie, sucheng };

class ShapeLexiconStage final : public ShapeCodeStage {
 public:
  static constexpr std::int64_t kRowLimit = 50;
  static constexpr std::int64_t kRareFrequencyBoost = 10000;

  // Both must be set; the repository must outlive the stage. "isRareEnabled"
  // is read from `defaults` at every lookup.
  ShapeLexiconStage(PinyinRepository* repository, std::shared_ptr<UserDefaults> defaults);

  // ShapeCodeStage: exact matches of the code, then its prefix matches.
  CandidateList lookupCangjie(std::string_view code) override;
  CandidateList lookupSucheng(std::string_view code) override;

  using MatchOperation = std::function<std::vector<ShapeLexicon>(std::string_view)>;
  CandidateList lookupShapeCode(std::string_view code, const MatchOperation& exact, const MatchOperation& prefix);

  // The query operations; the code is lower-cased first. Quick rows come
  // before rare rows, at most kRowLimit of each.
  std::vector<ShapeLexicon> cangjieExactMatches(std::string_view code);
  std::vector<ShapeLexicon> cangjiePrefixMatches(std::string_view code);
  std::vector<ShapeLexicon> suchengExactMatches(std::string_view code);
  std::vector<ShapeLexicon> suchengPrefixMatches(std::string_view code);
  std::vector<ShapeLexicon> exactMatches(ShapeCodeScheme scheme, std::string_view code);
  std::vector<ShapeLexicon> prefixMatches(ShapeCodeScheme scheme, std::string_view code);

  // The list without later entries whose text already occurred.
  static std::vector<ShapeLexicon> uniqueByText(const std::vector<ShapeLexicon>& entries);
  // Candidates ("code|quick" or "code|rare" as pinyin, the code's length as
  // matched length) with one translation list each.
  static CandidateList candidatesFromShapeLexicons(const std::vector<ShapeLexicon>& entries);

  // A committed shape-code candidate: a quick row becomes the most frequent
  // entry of quickcangjie, a rare row gains kRareFrequencyBoost. Nothing for
  // a candidate without an id or with another table marker. Failures are
  // ignored.
  void bumpShapeFrequency(const Candidate& candidate);

 private:
  bool isRareEnabled() const;
  std::vector<ShapeLexicon> matches(ShapeCodeScheme scheme, std::string_view code, bool prefix);

  PinyinRepository* const repository_;
  const std::shared_ptr<UserDefaults> defaults_;
};

}  // namespace mivela
