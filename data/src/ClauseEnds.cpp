/*
 * Tallies how often each word occurs and how often it closes a clause, then turns the tallies into
 * ratios against the average word. A second step merges two such lists by adding logarithms.
 */
#include "ClauseEnds.h"

#include <cmath>
#include <string_view>
#include <unordered_map>

namespace mivela::data {

void ClauseEnds::addClause(const std::vector<std::string_view>& words, std::size_t characters) {
  // A skipped clause adds to no total, so it does not shift the base rate either.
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
    // With base 0.1, a word seen 5 times and ending 3 clauses gets (3 + 0.5) / 10 / 0.1 = 3.5. The
    // prior keeps the ratio above zero even without ends, so its logarithm is finite.
    const double association = (c.ends + kPriorWords * base) / (c.count + kPriorWords) / base;
    if (std::fabs(std::log10(association)) < kMinLog10Change) continue;
    kept.push_back(Association{word, association});
  }
  return kept;
}

std::vector<ClauseEnds::Association> ClauseEnds::withGeneralEnds(const std::vector<Association>& kept,
                                                                 const std::vector<Association>& general) {
  // The keys view the words inside both arguments, which must stay unchanged until the copies are
  // made below.
  std::unordered_map<std::string_view, double> logs;
  std::vector<std::string_view> order;
  const auto add = [&](const std::string& word, double log) {
    auto [entry, added] = logs.try_emplace(word, 0.0);
    if (added) order.push_back(word);
    entry->second += log;
  };
  for (const Association& a : kept) add(a.word, std::log(a.association));
  for (const Association& g : general) {
    if (g.association > 0) add(g.word, kGeneralEndsWeight * std::log(g.association));
  }
  std::vector<Association> combined;
  for (const std::string_view word : order) {
    const double log = logs.at(word);
    // Opposite ratios can cancel: 2 in kept and 1/16 in general give 2 * 0.5 = 1, and the word is
    // dropped.
    if (std::fabs(log) / std::log(10.0) < kMinCombinedLog10Change) continue;
    combined.push_back(Association{std::string(word), std::exp(log)});
  }
  return combined;
}

}  // namespace mivela::data
