#include "ClauseEnds.h"

#include <cmath>

namespace mivela::data {

void ClauseEnds::addClause(const std::vector<std::string_view>& words, std::size_t characters) {
  if (words.empty() || characters < kShortestClause) return;
  ++clauses_;
  words_ += static_cast<double>(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto [entry, added] = counts_.try_emplace(std::string(words[i]));
    if (added) order_.push_back(entry->first);
    entry->second.count += 1;
    if (i + 1 == words.size()) entry->second.ends += 1;
  }
}

std::vector<ClauseEnds::Association> ClauseEnds::associations() const {
  std::vector<Association> kept;
  if (clauses_ == 0) return kept;
  const double base = static_cast<double>(clauses_) / words_;
  for (const std::string& word : order_) {
    const Counts& c = counts_.at(word);
    if (c.count < kMinCount) continue;
    const double association = (c.ends + kPriorWords * base) / (c.count + kPriorWords) / base;
    if (std::fabs(std::log10(association)) < kMinLog10Change) continue;
    kept.push_back(Association{word, association});
  }
  return kept;
}

}  // namespace mivela::data
