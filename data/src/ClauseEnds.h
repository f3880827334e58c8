#pragma once
// Where clauses end, counted in a text of clauses (one a line, each bounded
// on both sides by punctuation or the edge of a paragraph, so that its first
// and last words begin and end it): for each word, how much likelier a
// clause ends after it than after a word at random,
//   (ends(w) + a * base) / (count(w) + a) / base,
// base = clauses / words, a = kPriorWords, so that a word met a few times
// stays near 1. The engine ranks the sentences a user typed with it (after
// 把 or 这 a sentence hardly ever ends, after 呢 or 时 often). The clauses
// are split into words by the caller. Single-threaded.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mivela::data {

class ClauseEnds {
 public:
  // How many words' worth of the average a word's own counts are weighed
  // against.
  static constexpr double kPriorWords = 5;
  // Shorter lines are mostly labels (menu items, headings, table cells),
  // whose last word ends no sentence; counted in characters.
  static constexpr std::size_t kShortestClause = 4;
  // Words met fewer times, or whose association moves less than this in
  // log10 either way, are left out.
  static constexpr double kMinCount = 2;
  static constexpr double kMinLog10Change = 0.1;

  // Counts the words of one clause of `characters` characters.
  void addClause(const std::vector<std::string_view>& words, std::size_t characters);

  struct Association {
    std::string word;
    double association = 1;
  };
  // The words kept, in first-met order.
  std::vector<Association> associations() const;

  // The share of general writing: the ends of a sentence model of general
  // text (how much likelier a sentence ends after a word than anywhere)
  // weigh in at this power beside the clauses of technical writing, which
  // know the ends of a manual (时, 后) but not those of talk (我下个月还你,
  // 在哪里: 你 and 里 end few clauses of a manual). Measured with the
  // engine's end weight 1.25, first candidates right on the odd lines of the
  // development set / the everyday set: 0: 74.1 / 87.9 %, 0.15: 74.3 /
  // 87.9 %, 0.25: 74.2 / 88.4 %, 0.35: 73.9 / 88.2 %, 0.5: 73.7 / 87.9 %;
  // the general ends alone: 73.0 / 87.1 %.
  static constexpr double kGeneralEndsWeight = 0.25;
  // Combined associations that move less than this in log10 are left out.
  static constexpr double kMinCombinedLog10Change = 0.05;
  // `kept` (the associations of this text) times the ratios of `general`
  // to kGeneralEndsWeight, for the words of either, in the order of `kept`
  // and then of `general`.
  static std::vector<Association> withGeneralEnds(const std::vector<Association>& kept,
                                                  const std::vector<Association>& general);

  std::size_t clauseCount() const { return clauses_; }

 private:
  struct Counts {
    double count = 0;
    double ends = 0;
  };
  std::unordered_map<std::string, Counts> counts_;
  std::vector<std::string> order_;
  std::size_t clauses_ = 0;
  double words_ = 0;
};

}  // namespace mivela::data
