/*
 * Gathers scored Chinese candidates under each English id, then derives mapping pairs and meaning
 * texts from them. addEntry fills the shared map; pairs and meanings each rank it afresh through
 * ranked, so both see the same order and cover only the entries added so far.
 */
#include "TranslationPairs.h"

#include <algorithm>

namespace mivela::data {

void TranslationPairs::addEntry(std::int64_t cnId, std::int64_t cnFrequency, std::string_view cnWord,
                                const std::vector<std::int64_t>& englishIds) {
  const std::size_t count = std::min(englishIds.size(), limits_.englishPerChinese);
  for (std::size_t i = 0; i < count; ++i) {
    const double position = static_cast<double>(i + 1);
    // With frequency 900 the first three glosses score 900, 225 and 100.
    const double score = static_cast<double>(cnFrequency) / (position * position);
    auto& candidates = byEnglish_[englishIds[i]];
    const auto [it, inserted] = candidates.try_emplace(cnId, Candidate{cnId, score, std::string(cnWord)});
    // A Chinese id met again for the same English id keeps its highest score, so repeats never add
    // up.
    if (!inserted && score > it->second.score) it->second.score = score;
  }
}

std::map<std::int64_t, std::vector<TranslationPairs::Candidate>> TranslationPairs::ranked() const {
  std::map<std::int64_t, std::vector<Candidate>> out;
  for (const auto& [enId, candidates] : byEnglish_) {
    std::vector<Candidate> list;
    for (const auto& [cnId, c] : candidates) list.push_back(c);
    // The list arrives in cnId order, so the stable sort leaves equal scores with the lower id
    // first.
    std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    if (list.size() > limits_.chinesePerEnglish) list.resize(limits_.chinesePerEnglish);
    out.emplace(enId, std::move(list));
  }
  return out;
}

std::vector<TranslationPair> TranslationPairs::pairs() const {
  std::vector<TranslationPair> out;
  for (const auto& [enId, list] : ranked()) {
    for (const Candidate& c : list) out.push_back(TranslationPair{c.cnId, enId});
  }
  return out;
}

std::map<std::int64_t, std::string> TranslationPairs::meanings() const {
  std::map<std::int64_t, std::string> out;
  for (const auto& [enId, list] : ranked()) {
    std::vector<std::string> words;
    for (const Candidate& c : list) {
      if (words.size() == limits_.meaningWords) break;
      // Rows with different ids can share a word; a repeat is skipped without using up the limit.
      if (std::find(words.begin(), words.end(), c.word) == words.end()) words.push_back(c.word);
    }
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : "；") + w;
    out.emplace(enId, std::move(text));
  }
  return out;
}

}  // namespace mivela::data
