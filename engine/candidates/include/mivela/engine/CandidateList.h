#pragma once
// A candidate list with one translation list per candidate, kept parallel by
// construction: every insertion, removal and reordering moves a candidate
// together with its translations, and insertion positions are clamped to the
// current length. A plain value; used on one thread at a time (the query
// queue while a query builds it).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mivela/core/Candidate.h"

namespace mivela {

class CandidateList {
 public:
  using Translations = std::vector<std::string>;

  CandidateList() = default;
  // Pairs the candidates with `translations`: missing entries become empty
  // lists and entries beyond the candidates are dropped.
  CandidateList(std::vector<Candidate> candidates, std::vector<Translations> translations);

  std::size_t size() const { return candidates_.size(); }
  bool empty() const { return candidates_.empty(); }

  const std::vector<Candidate>& candidates() const { return candidates_; }
  const std::vector<Translations>& translations() const { return translations_; }
  const Candidate& operator[](std::size_t index) const { return candidates_[index]; }
  // The candidate may be edited in place (its matched length, say); the list
  // keeps its length.
  Candidate& candidateAt(std::size_t index) { return candidates_[index]; }
  const Translations& translationsAt(std::size_t index) const { return translations_[index]; }

  void append(Candidate candidate, Translations translations = {});
  void append(CandidateList other);
  // Inserts at min(position, size()).
  void insert(std::size_t position, Candidate candidate, Translations translations = {});
  void erase(std::size_t index);

  // True when some candidate has exactly this text.
  bool containsText(std::string_view text) const;

  // Rebuilds the list in the sequence of `order`, a permutation of the
  // positions 0 to size() - 1.
  void reorder(const std::vector<std::size_t>& order);

  // Moves the two lists out, leaving this list empty.
  std::pair<std::vector<Candidate>, std::vector<Translations>> release() &&;

 private:
  std::vector<Candidate> candidates_;
  std::vector<Translations> translations_;
};

}  // namespace mivela
