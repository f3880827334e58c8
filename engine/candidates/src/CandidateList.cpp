/*
 * Keeps the candidates and their translations in two parallel vectors, where one index in both
 * belongs to the same candidate. Edits move both vectors by the same position or order, so a pair
 * stays together until release() hands both vectors out.
 */
#include "mivela/engine/CandidateList.h"

#include <algorithm>

namespace mivela {

CandidateList::CandidateList(std::vector<Candidate> candidates, std::vector<Translations> translations)
    : candidates_(std::move(candidates)), translations_(std::move(translations)) {
  // Missing translations become default entries and surplus ones are dropped, so both vectors
  // start with equal length. The index arithmetic of the later edits relies on that.
  translations_.resize(candidates_.size());
}

void CandidateList::append(Candidate candidate, Translations translations) {
  candidates_.push_back(std::move(candidate));
  translations_.push_back(std::move(translations));
}

void CandidateList::append(CandidateList other) {
  candidates_.insert(candidates_.end(), std::make_move_iterator(other.candidates_.begin()),
                     std::make_move_iterator(other.candidates_.end()));
  translations_.insert(translations_.end(), std::make_move_iterator(other.translations_.begin()),
                       std::make_move_iterator(other.translations_.end()));
}

void CandidateList::insert(std::size_t position, Candidate candidate, Translations translations) {
  // A position past the end appends: with 3 candidates, position 9 becomes 3. It is fixed before
  // the first insertion, which changes candidates_.size().
  const auto at = static_cast<std::ptrdiff_t>(std::min(position, candidates_.size()));
  candidates_.insert(candidates_.begin() + at, std::move(candidate));
  translations_.insert(translations_.begin() + at, std::move(translations));
}

void CandidateList::erase(std::size_t index) {
  if (index >= candidates_.size()) return;
  const auto at = static_cast<std::ptrdiff_t>(index);
  candidates_.erase(candidates_.begin() + at);
  translations_.erase(translations_.begin() + at);
}

bool CandidateList::containsText(std::string_view text) const {
  return std::any_of(candidates_.begin(), candidates_.end(),
                     [text](const Candidate& candidate) { return candidate.text == text; });
}

// Indexes must be in range and must not repeat, because entries are moved out of the old vectors.
// An index left out is dropped: {2, 0} on three candidates keeps the third, then the first.
void CandidateList::reorder(const std::vector<std::size_t>& order) {
  std::vector<Candidate> candidates;
  std::vector<Translations> translations;
  candidates.reserve(order.size());
  translations.reserve(order.size());
  for (const std::size_t index : order) {
    candidates.push_back(std::move(candidates_[index]));
    translations.push_back(std::move(translations_[index]));
  }
  candidates_ = std::move(candidates);
  translations_ = std::move(translations);
}

std::pair<std::vector<Candidate>, std::vector<CandidateList::Translations>> CandidateList::release() && {
  auto result = std::make_pair(std::move(candidates_), std::move(translations_));
  candidates_.clear();
  translations_.clear();
  return result;
}

}  // namespace mivela
