/*
 * Gathers spellings and counts under one lower-case key per word, then turns them into ranked,
 * numbered tables. The add methods only update the shared entries and may run in any order, though
 * the order can decide which capitalised spelling is shown. Ranks depend on the whole set of
 * counts, so build runs once the words are in; it reads the entries without changing them.
 * prefixIndex works on the finished tables alone and relies on the order and ids that build gave
 * them.
 */
#include "EnglishLexicon.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "TextUtil.h"

namespace mivela::data {
namespace {

// A counted word missing from every dictionary is kept from this count on.
constexpr std::int64_t kUnlistedMinCount = 1000;
// Two-letter words counted less often than this are weak.
constexpr std::int64_t kWeakTwoLetterMaxCount = 100;

bool isLetters(std::string_view word) {
  if (word.empty()) return false;
  return std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// True for an empty word, so callers test isLetters first.
bool isLower(std::string_view word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// `last` is the final 1-based rank of the band, which is also the 0-based index where the next
// band starts.
struct Band {
  std::size_t last;
  const char* type;
};
constexpr Band kBands[] = {{3000, "top3000"}, {10000, "top10000"}, {30000, "top30000"}};

}  // namespace

EnglishLexicon::EnglishLexicon(double countedCorpusSize) : countedCorpusSize_(countedCorpusSize) {}

std::string EnglishLexicon::normalize(std::string_view word) {
  std::string out;
  for (const char c : asciiLower(word)) {
    if (c != '\'' && c != ' ') out.push_back(c);
  }
  return out;
}

void EnglishLexicon::addDictionaryWord(std::string_view word) {
  if (!isLetters(word)) return;
  Entry& entry = entries_[asciiLower(word)];
  entry.listed = true;
  // A lower-case spelling wins whatever the order of calls: "Polish" and "polish" share a key and
  // show as "polish". Among capitalised spellings the first one added here stays.
  if (isLower(word)) {
    entry.hasLowerForm = true;
    entry.display = std::string(word);
  } else if (!entry.hasLowerForm && entry.display.empty()) {
    entry.display = std::string(word);
  }
}

void EnglishLexicon::addSecondaryWord(std::string_view word) {
  if (isLetters(word) && isLower(word)) secondary_.emplace(std::string(word), true);
}

void EnglishLexicon::addCountedWord(std::string_view word, std::int64_t count) {
  if (!isLetters(word) || count <= 0) return;
  // A word known only from counts stays unlisted with an empty display, which build reads as "show
  // the key".
  entries_[asciiLower(word)].count += count;
}

void EnglishLexicon::addChineseTextWord(std::string_view word) {
  if (!isLetters(word)) return;
  Entry& entry = entries_[asciiLower(word)];
  entry.listed = true;
  entry.chineseText = true;
  // Replaces a capitalised spelling taken from the dictionary, so "WiFi" wins over an earlier
  // "Wifi"; an ordinary lower-case word keeps its form.
  if (!entry.hasLowerForm) entry.display = std::string(word);
}

EnglishTables EnglishLexicon::build(const std::function<std::string(std::string_view)>& phonexKey) const {
  EnglishTables tables;
  std::vector<std::int64_t> counts;
  for (const auto& [key, entry] : entries_) {
    if (entry.listed && entry.count > 0) counts.push_back(entry.count);
  }
  std::int64_t chineseTextCount = 1;
  if (!counts.empty()) {
    // The rank is capped by the number of counts: with 500 listed words it is index 499, the
    // smallest count.
    const std::size_t rank = std::min(kChineseTextRank, counts.size()) - 1;
    std::nth_element(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(rank), counts.end(),
                     std::greater<>());
    chineseTextCount = counts[rank];
  }
  for (const auto& [key, stored] : entries_) {
    // Works on a copy, so the raised count stays out of the stored entry. Raising it before the
    // zero test lets a Latin word the corpus never counted become a main word.
    Entry entry = stored;
    if (entry.chineseText) entry.count = std::max(entry.count, chineseTextCount);
    if (entry.count <= 0) continue;
    // Single letters are contraction and spelling debris of the counted
    // corpus ("don't" counts a "t"); only the two one-letter words stay.
    if (key.size() == 1 && key != "a" && key != "i") continue;
    if (!entry.listed && (entry.count < kUnlistedMinCount || key.size() < 3)) continue;
    EnglishWord word;
    word.word = key == "i" ? "I" : (entry.display.empty() ? key : entry.display);
    word.normalized = normalize(word.word);
    word.frequency = std::llround(static_cast<double>(entry.count) * kCorpusSize / countedCorpusSize_);
    if (key.size() == 2) {
      if (entry.count < kWeakTwoLetterMaxCount) {
        // Exactly 3000 is reserved as the weak mark. With a counted corpus of 1.76e8, a count of
        // 300 scales to 3000 and is moved to 3001, while a count of 99 is set to 3000.
        word.frequency = kWeakTwoLetterFrequency;
      } else if (word.frequency == kWeakTwoLetterFrequency) {
        ++word.frequency;
      }
    }
    word.phonex = phonexKey(word.word);
    tables.words.push_back(std::move(word));
  }
  // Ties fall back to the spelling, so ids don't depend on the hash map's iteration order.
  std::sort(tables.words.begin(), tables.words.end(), [](const EnglishWord& a, const EnglishWord& b) {
    return a.frequency != b.frequency ? a.frequency > b.frequency : a.word < b.word;
  });
  // Index 2999 is number 3000 of "top3000"; index 3000 moves bandStart to 3000 and becomes number
  // 1 of "top10000", with id 3001.
  std::size_t bandStart = 0;
  std::size_t band = 0;
  for (std::size_t i = 0; i < tables.words.size(); ++i) {
    while (band < std::size(kBands) && i >= kBands[band].last) bandStart = kBands[band++].last;
    EnglishWord& word = tables.words[i];
    word.id = static_cast<std::int64_t>(i + 1);
    word.type = band < std::size(kBands) ? kBands[band].type : "extended";
    word.typeNum = static_cast<std::int64_t>(i - bandStart + 1);
  }

  std::map<std::string, bool> mainKeys;
  for (const EnglishWord& w : tables.words) mainKeys.emplace(w.normalized, true);
  auto addSecondary = [&](const std::string& word) {
    if (mainKeys.count(word) == 0) {
      tables.secondary.push_back(SecondaryEnglishWord{0, word});
      mainKeys.emplace(word, true);
    }
  };
  // Dictionary words that earned no main row, for example for lack of a count, come back here if
  // they have a lower-case form.
  std::map<std::string, bool> all(secondary_);
  for (const auto& [key, entry] : entries_) {
    if (entry.listed && entry.hasLowerForm) all.emplace(key, true);
  }
  for (const auto& [word, unused] : all) addSecondary(word);
  std::sort(tables.secondary.begin(), tables.secondary.end(),
            [](const SecondaryEnglishWord& a, const SecondaryEnglishWord& b) { return a.word < b.word; });
  for (std::size_t i = 0; i < tables.secondary.size(); ++i) tables.secondary[i].id = static_cast<std::int64_t>(i + 1);
  return tables;
}

std::vector<EnglishPrefix> EnglishLexicon::prefixIndex(const EnglishTables& tables, std::size_t maxLength,
                                                       std::size_t mainLimit, std::size_t secondaryLimit) {
  struct Lists {
    std::vector<std::int64_t> main;
    std::vector<std::int64_t> secondary;
  };
  std::map<std::string, Lists> prefixes;
  for (const EnglishWord& w : tables.words) {  // already by falling frequency
    for (std::size_t n = 1; n <= std::min(maxLength, w.normalized.size()); ++n) {
      auto& list = prefixes[w.normalized.substr(0, n)].main;
      if (list.size() < mainLimit) list.push_back(w.id);
    }
  }
  std::vector<const SecondaryEnglishWord*> bySize;
  for (const SecondaryEnglishWord& w : tables.secondary) bySize.push_back(&w);
  // The stable sort keeps words of equal length alphabetical.
  std::stable_sort(bySize.begin(), bySize.end(),
                   [](const auto* a, const auto* b) { return a->word.size() < b->word.size(); });
  for (const SecondaryEnglishWord* w : bySize) {
    for (std::size_t n = 1; n <= std::min(maxLength, w->word.size()); ++n) {
      const auto it = prefixes.find(w->word.substr(0, n));
      // Every shorter prefix of a main word is present too, so after one miss no longer prefix can
      // match. With "cat" as the only main word, "cab" joins "c" and "ca" and stops at "cab".
      if (it == prefixes.end()) break;  // secondary words only extend prefixes of main words
      if (it->second.secondary.size() < secondaryLimit) it->second.secondary.push_back(w->id);
    }
  }
  std::vector<EnglishPrefix> out;
  out.reserve(prefixes.size());
  for (const auto& [prefix, lists] : prefixes) {
    std::string ids;
    for (const std::int64_t id : lists.main) ids += (ids.empty() ? "M:" : ",M:") + std::to_string(id);
    for (const std::int64_t id : lists.secondary) ids += (ids.empty() ? "S:" : ",S:") + std::to_string(id);
    out.push_back(EnglishPrefix{prefix, std::move(ids)});
  }
  return out;
}

}  // namespace mivela::data
