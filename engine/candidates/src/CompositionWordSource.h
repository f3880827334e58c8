#pragma once
// The lexicon reads of the sentence and mixed compositions, as functions so
// the searches stay free of the database and tests can count and fake them,
// and the span cache that remembers their answers for one session. Used on
// the query queue "com.mivela.keyboard.query"; owned by the composition stage.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mivela/core/Candidate.h"
#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

// Empty functions answer nothing.
struct CompositionWordSource {
  // The most frequent words a span offers the sentence search. Measured on
  // 1,000 phrases of technical text, first candidates right (top five): 8:
  // 73.6 % (83.3 %), 12: 74.1 % (84.4 %), 16: 74.1 % (84.3 %); everyday
  // phrases unchanged.
  static constexpr std::int64_t kWordsPerSpan = 12;

  // Words read exactly `pinyin` (syllables separated by single blanks).
  std::function<std::vector<Candidate>(const std::string& pinyin)> wordsByPinyin;
  // Words whose abbreviation is `abbr`.
  std::function<std::vector<Candidate>(const std::string& abbr)> wordsByAbbr;
  // Words whose abbreviation is `abbr` and whose pinyin matches the GLOB
  // pattern `glob`.
  std::function<std::vector<Candidate>(const std::string& abbr, const std::string& glob)> wordsByAbbrAndGlob;
  // The common English words among `words`, keyed by the normalised word.
  std::function<EnglishWordFrequencies(const std::vector<std::string>& words)> englishWords;
  // Whether the words above come in traditional forms (composed names must
  // match them). Null: simplified.
  std::function<bool()> isTraditional = nullptr;
  // Runs `reads` (calls of the functions above) in one turn of the lexicon's
  // queue instead of one turn per read. Null: they run as they are.
  std::function<void(const std::function<void()>& reads)> inOneTurn = nullptr;

  void runInOneTurn(const std::function<void()>& reads) const {
    if (inOneTurn) {
      inOneTurn(reads);
    } else {
      reads();
    }
  }

  // Reads through `repository` (kWordsPerSpan words per read), which must
  // outlive the source.
  static CompositionWordSource from(PinyinRepository& repository);
};

// Span key -> the lexicon words found for it, empty answers included. No
// size limit: the keys of one composition recur while the user types on, and
// the owner clears it when the composition ends.
class SpanWordCache {
 public:
  template <typename Fetch>
  const std::vector<Candidate>& words(const std::string& key, Fetch&& fetch) {
    auto found = cache_.find(key);
    if (found == cache_.end()) found = cache_.emplace(key, fetch()).first;
    return found->second;
  }
  bool contains(const std::string& key) const { return cache_.contains(key); }
  void clear() { cache_.clear(); }
  std::size_t size() const { return cache_.size(); }

 private:
  std::unordered_map<std::string, std::vector<Candidate>> cache_;
};

}  // namespace mivela
