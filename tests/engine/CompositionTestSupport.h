/*
 * A test fills the public tables, passes what source() or scorer() returns to the code under test,
 * and then compares reads or asked with the questions it expects. Each callback logs before it
 * looks anything up, so a miss leaves a trace too. The callbacks keep a pointer to the fake that
 * made them, so that object must outlive them and must not be moved or copied away in between.
 */
#pragma once
// Helpers of the composition tests: a word source over in-memory tables that
// logs every read, and a context scorer that logs what it was asked.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CompositionLattice.h"
#include "CompositionWordSource.h"

namespace mivela::composition_test {

inline Candidate word(std::string text, std::string pinyin, std::int64_t frequency, std::int64_t id = 1) {
  return Candidate{.id = id, .text = std::move(text), .pinyin = std::move(pinyin), .frequency = frequency};
}

struct FakeLexicon {
  std::map<std::string, std::vector<Candidate>> byPinyin;
  std::map<std::string, std::vector<Candidate>> byAbbr;
  // Keyed by abbreviation + "|" + glob.
  std::map<std::string, std::vector<Candidate>> byAbbrAndGlob;
  EnglishWordFrequencies english;
  // "pinyin:ni hao", "abbr:nh", "glob:nh|n* hao", "english:<count>".
  std::vector<std::string> reads;

  CompositionWordSource source() {
    return CompositionWordSource{
        .wordsByPinyin = [this](const std::string& pinyin) {
          reads.push_back("pinyin:" + pinyin);
          return find(byPinyin, pinyin);
        },
        .wordsByAbbr = [this](const std::string& abbr) {
          reads.push_back("abbr:" + abbr);
          return find(byAbbr, abbr);
        },
        .wordsByAbbrAndGlob = [this](const std::string& abbr, const std::string& glob) {
          reads.push_back("glob:" + abbr + "|" + glob);
          // The glob is part of a plain text key and is never expanded: abbreviation "nh" with
          // glob "n* hao" finds only the entry stored under "nh|n* hao".
          return find(byAbbrAndGlob, abbr + "|" + glob);
        },
        .englishWords = [this](const std::vector<std::string>& words) {
          reads.push_back("english:" + std::to_string(words.size()));
          EnglishWordFrequencies found;
          for (const auto& w : words) {
            // A word missing from the table is left out of the answer, not returned with a zero.
            if (const auto hit = english.find(w); hit != english.end()) found.emplace(w, hit->second);
          }
          return found;
        },
    };
  }

  static std::vector<Candidate> find(const std::map<std::string, std::vector<Candidate>>& table,
                                     const std::string& key) {
    const auto hit = table.find(key);
    return hit == table.end() ? std::vector<Candidate>{} : hit->second;
  }
};

// Bonus by (context, word); logs every question as "context>word".
struct FakeScorer {
  std::map<std::pair<std::string, std::string>, double> bonus;
  std::vector<std::string> asked;

  ContextScorer scorer() {
    return [this](std::string_view context, std::string_view word, std::int64_t, WordStarts) {
      asked.push_back(std::string(context) + ">" + std::string(word));
      const auto hit = bonus.find({std::string(context), std::string(word)});
      // A pair without an entry scores 0.0. The two unnamed arguments neither change the score nor
      // appear in the log.
      return hit == bonus.end() ? 0.0 : hit->second;
    };
  }
};

}  // namespace mivela::composition_test
