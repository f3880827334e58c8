/*
 * Collects pairs, context pairs and ratios in one list, which build turns into rows and a numbered
 * vocabulary. A first pass looks up frequencies, drops entries and converts scores to counts. Ids
 * come after it, because they depend on the frequencies of the successors that were kept. A last
 * pass groups the counts by first text, and weightOf and packPairs encode them. Entries are read
 * in the order they were added, so the first one kept for two texts wins.
 */
#include "WordBigramModel.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace mivela::data {

std::uint8_t WordBigramModel::weightOf(double count) {
  // The negated test also sends NaN to 0. A count of 1000 gives 8 * 9.97, stored as 80.
  if (!(count > 1)) return 0;
  const double w = std::round(8.0 * std::log2(count));
  return static_cast<std::uint8_t>(std::min(255.0, w));
}

std::string WordBigramModel::packPairs(std::vector<std::pair<std::uint32_t, std::uint8_t>> records) {
  std::sort(records.begin(), records.end());
  std::string bytes;
  bytes.reserve(records.size() * 5);
  for (const auto& [id, weight] : records) {
    // Lowest byte first: id 258 becomes the bytes 2, 1, 0, 0.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((id >> shift) & 0xFF));
    bytes.push_back(static_cast<char>(weight));
  }
  return bytes;
}

void WordBigramModel::addPair(std::string_view w1, std::string_view w2, double jointLog10, double minAssociation) {
  pairs_.push_back(Pair{std::string(w1), std::string(w2), jointLog10, minAssociation});
}

void WordBigramModel::addContextPair(std::string_view context, std::string_view w3, double conditionalLog10) {
  pairs_.push_back(Pair{std::string(context), std::string(w3), conditionalLog10, 0, true});
}

void WordBigramModel::addRatio(std::string_view context, std::string_view word, double ratio) {
  pairs_.push_back(Pair{std::string(context), std::string(word), std::log10(ratio), 0, false, true});
}

WordBigramTables WordBigramModel::build(
    const std::function<std::optional<double>(std::string_view)>& modelLog10,
    const std::function<std::optional<std::int64_t>(std::string_view)>& frequency, double corpusSize) const {
  struct Kept {
    const Pair* pair;
    std::int64_t total;
    double count;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, std::int64_t> successorFrequency;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const Pair& p : pairs_) {
    if (p.isRatio) {
      const auto f2 = frequency(p.w2);
      if (!f2 || !seen.emplace(p.w1, p.w2).second) continue;
      kept.push_back(Kept{&p, kContextRowTotal, static_cast<double>(kContextRowTotal) * std::pow(10.0, p.jointLog10)});
      successorFrequency.emplace(p.w2, *f2);
      continue;
    }
    if (p.isContext) {
      const auto l2 = modelLog10(p.w2);
      const auto f2 = frequency(p.w2);
      if (!l2 || !f2 || !seen.emplace(p.w1, p.w2).second) continue;
      const std::int64_t total = frequency(p.w1).value_or(kContextRowTotal);
      if (total < 1) continue;
      // The score is already conditional on the context, so only the unigram of w2 is taken off.
      const double association = std::pow(10.0, p.jointLog10 - *l2);
      const double count = static_cast<double>(total) * (static_cast<double>(*f2) + 1) / corpusSize * association;
      kept.push_back(Kept{&p, total, count});
      successorFrequency.emplace(p.w2, *f2);
      continue;
    }
    const auto l1 = modelLog10(p.w1);
    const auto l2 = modelLog10(p.w2);
    const auto f1 = frequency(p.w1);
    const auto f2 = frequency(p.w2);
    if (!l1 || !l2 || !f1 || !f2 || *f1 < 1) continue;
    const double association = std::pow(10.0, p.jointLog10 - *l1 - *l2);
    // The threshold is tested before the pair is marked as seen, so a dropped pair does not block
    // a later one with the same texts.
    if (association < p.minAssociation || !seen.emplace(p.w1, p.w2).second) continue;
    // For f1 = 1000, f2 = 99, a corpus of 1000000 and association 50, the count is 1000 * 100 /
    // 1000000 * 50 = 5. The added 1 keeps the count above zero when f2 is 0.
    const double count = static_cast<double>(*f1) * (static_cast<double>(*f2) + 1) / corpusSize * association;
    kept.push_back(Kept{&p, *f1, count});
    successorFrequency.emplace(p.w2, *f2);
  }

  std::vector<std::pair<std::string, std::int64_t>> order(successorFrequency.begin(), successorFrequency.end());
  // Equal frequencies fall back to the text, so ids do not depend on the hash map's iteration
  // order.
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  WordBigramTables tables;
  std::unordered_map<std::string, std::uint32_t> ids;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    ids.emplace(order[i].first, id);
    tables.vocabulary.push_back(WordBigramVocabEntry{order[i].first, id});
  }

  std::map<std::string, std::pair<std::int64_t, std::vector<std::pair<std::uint32_t, std::uint8_t>>>> byFirst;
  for (const Kept& k : kept) {
    auto& entry = byFirst[k.pair->w1];
    entry.first = k.total;
    // The lookup cannot fail, since every kept entry also put its w2 into successorFrequency.
    entry.second.emplace_back(ids.at(k.pair->w2), weightOf(k.count));
  }
  for (auto& [w1, entry] : byFirst) {
    tables.rows.push_back(WordBigramRow{w1, entry.first, packPairs(std::move(entry.second))});
  }
  return tables;
}

}  // namespace mivela::data
