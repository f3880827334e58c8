// Scores Chinese words with libime's language model, for the lexicon data
// extraction.
//
//   mivela_lm_scores <model.lm> < words.txt > scores.tsv
// Reads one word a line and writes, for each word the model can score,
// "word TAB log10-probability TAB kind TAB split":
//   kind "w": the word is in the model's vocabulary; the score is its
//             unigram probability (no context); the split is empty;
//   kind "s": the word is not, but splits into words that are; the score is
//             that of the best such split read as a word sequence, and the
//             split lists its words separated by blanks.
// Words of which neither holds are left out.
//
//   mivela_lm_scores --pairs <model.lm> < pairs.tsv > scores.tsv
// Reads "w1 TAB w2" lines of vocabulary words and writes "w1 TAB w2 TAB
// log10(P(w1) P(w2 | w1))"; pairs with an unknown word are left out.
//
//   mivela_lm_scores --associations MIN MAX <model.lm> firsts.txt
//       successors.txt > scores.tsv
// Scores every pair of a word of firsts.txt followed by one of
// successors.txt (one vocabulary word a line) and writes, in the format of
// --pairs, those the model finds at least MIN times likelier than chance,
// P(w2 | w1) / P(w2) >= MIN: for each first word the MAX most probable of
// them, in the order of successors.txt. Works on two threads.
//
//   mivela_lm_scores --trigrams MIN_CHANGE MAX <model.lm> contexts.tsv
//       pairs.tsv > scores.tsv
// For each "w1 TAB w2" line of contexts.tsv (vocabulary words), scores every
// word w3 that pairs.tsv ("w2 TAB w3 ..." lines) lists after w2, after the
// two words, and writes "w1w2 TAB w3 TAB log10 P(w3 | w1 w2)" for those the
// model holds a trigram for that moves P(w3 | w2) by at least MIN_CHANGE in
// log10, either way: for each context the MAX most probable of them, in the
// text order of w3. A context after which the model's state is that of w2
// alone has no trigram and costs one lookup. A trigram the model lacks reads
// as P(w3 | w2) times the context's back-off weight, the same for every such
// w3: the most common difference is that weight. Works on two threads.

#include <libime/core/languagemodel.h>
#include <libime/core/lattice.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Longest word and longest piece of a split, in characters; longer words are
// not split (their splits grow exponentially and say little).
constexpr std::size_t kMaxSplitChars = 12;
constexpr std::size_t kMaxPieceChars = 8;

std::vector<std::size_t> characterStarts(std::string_view word) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if ((static_cast<unsigned char>(word[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(word.size());
  return starts;
}

class Splitter {
 public:
  explicit Splitter(const libime::LanguageModel& model) : model_(model) {}

  // The best score of a split of `word` into at least two known words, and
  // the split.
  std::optional<std::pair<float, std::vector<std::string_view>>> bestSplit(std::string_view word) {
    word_ = word;
    starts_ = characterStarts(word);
    const std::size_t chars = starts_.size() - 1;
    if (chars < 2 || chars > kMaxSplitChars) return std::nullopt;
    best_ = -std::numeric_limits<float>::infinity();
    pieces_.clear();
    search(0);
    if (best_ == -std::numeric_limits<float>::infinity()) return std::nullopt;
    return std::make_pair(best_, bestPieces_);
  }

 private:
  void search(std::size_t from) {
    const std::size_t chars = starts_.size() - 1;
    if (from == chars) {
      if (pieces_.size() < 2) return;
      const float score = model_.wordsScore(model_.nullState(), pieces_);
      if (score > best_) {
        best_ = score;
        bestPieces_ = pieces_;
      }
      return;
    }
    for (std::size_t to = from + 1; to <= chars && to - from <= kMaxPieceChars; ++to) {
      const std::string_view piece = word_.substr(starts_[from], starts_[to] - starts_[from]);
      if (model_.isUnknown(model_.index(piece), piece)) continue;
      pieces_.push_back(piece);
      search(to);
      pieces_.pop_back();
    }
  }

  const libime::LanguageModel& model_;
  std::string_view word_;
  std::vector<std::size_t> starts_;
  std::vector<std::string_view> pieces_;
  std::vector<std::string_view> bestPieces_;
  float best_ = 0;
};

}  // namespace

bool isKnown(const libime::LanguageModel& model, std::string_view word) {
  return !model.isUnknown(model.index(word), word);
}

void scoreWords(const libime::LanguageModel& model) {
  Splitter splitter(model);
  std::string word;
  while (std::getline(std::cin, word)) {
    if (word.empty()) continue;
    if (isKnown(model, word)) {
      std::cout << word << '\t' << model.singleWordScore(word) << "\tw\t\n";
    } else if (const auto split = splitter.bestSplit(word)) {
      std::cout << word << '\t' << split->first << "\ts\t";
      for (std::size_t i = 0; i < split->second.size(); ++i) std::cout << (i ? " " : "") << split->second[i];
      std::cout << '\n';
    }
  }
}

void scorePairs(const libime::LanguageModel& model) {
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string_view w1 = std::string_view(line).substr(0, tab);
    const std::string_view w2 = std::string_view(line).substr(tab + 1);
    if (!isKnown(model, w1) || !isKnown(model, w2)) continue;
    std::cout << w1 << '\t' << w2 << '\t' << model.wordsScore(model.nullState(), {w1, w2}) << '\n';
  }
}

// The known words of a file of one word a line, in file order.
std::vector<std::string> knownWords(const libime::LanguageModel& model, const char* path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  std::vector<std::string> words;
  for (std::string word; std::getline(file, word);) {
    if (!word.empty() && isKnown(model, word)) words.push_back(std::move(word));
  }
  return words;
}

// The model's nodes of `words`, made once for many scores.
std::vector<libime::WordNode> wordNodes(const libime::LanguageModel& model, const std::vector<std::string>& words) {
  std::vector<libime::WordNode> nodes;
  nodes.reserve(words.size());
  for (const std::string& word : words) nodes.emplace_back(word, model.index(word));
  return nodes;
}

// The log10 score of `words` read from the null state; `state` becomes the
// state after them, from which each successor is scored with one lookup.
float readFromNull(const libime::LanguageModel& model, std::initializer_list<std::string_view> words,
                   libime::State& state) {
  state = model.nullState();
  float total = 0;
  // Zeroed, so that two states of the same words compare equal byte for byte.
  libime::State next{};
  for (const std::string_view word : words) {
    total += model.score(state, libime::WordNode(word, model.index(word)), next);
    state = next;
  }
  return total;
}

// The change in log10 that most of `changes` (in thousandths) show: the
// back-off weight of a context, which every word it holds no n-gram for
// shares; of equally common changes, the smaller.
long mostCommonChange(const std::unordered_map<long, std::size_t>& changes) {
  long common = 0;
  std::size_t most = 0;
  for (const auto& [change, count] : changes) {
    if (count > most || (count == most && change < common)) {
      most = count;
      common = change;
    }
  }
  return common;
}

void scoreAssociations(const libime::LanguageModel& model, double minAssociation, std::size_t maxPerWord,
                       const char* firstsPath, const char* successorsPath) {
  const std::vector<std::string> firsts = knownWords(model, firstsPath);
  const std::vector<std::string> successors = knownWords(model, successorsPath);
  const std::vector<libime::WordNode> successorNodes = wordNodes(model, successors);
  std::vector<float> unigram;
  for (const std::string& word : successors) unigram.push_back(model.singleWordScore(word));
  const auto minLog10 = static_cast<float>(std::log10(minAssociation));

  // Each thread takes every second first word; the output keeps the order of
  // the firsts.
  constexpr std::size_t kThreads = 2;
  std::vector<std::string> out(firsts.size());
  const auto work = [&](std::size_t start) {
    std::vector<std::pair<float, std::size_t>> kept;  // (log10 P(w2 | w1), successor)
    libime::State afterFirst;
    libime::State next;
    for (std::size_t i = start; i < firsts.size(); i += kThreads) {
      const float firstScore = readFromNull(model, {firsts[i]}, afterFirst);
      kept.clear();
      for (std::size_t j = 0; j < successors.size(); ++j) {
        const float score = model.score(afterFirst, successorNodes[j], next);
        if (score - unigram[j] >= minLog10) kept.emplace_back(score, j);
      }
      // The most probable first; of equally probable ones, the earlier.
      if (kept.size() > maxPerWord) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(maxPerWord), kept.end(),
                         [](const auto& a, const auto& b) {
                           return a.first != b.first ? a.first > b.first : a.second < b.second;
                         });
        kept.resize(maxPerWord);
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      }
      for (const auto& [score, j] : kept) {
        out[i] += firsts[i];
        out[i] += '\t';
        out[i] += successors[j];
        out[i] += '\t';
        out[i] += std::to_string(firstScore + score);
        out[i] += '\n';
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < kThreads; ++t) threads.emplace_back(work, t);
  work(0);
  for (auto& thread : threads) thread.join();
  for (const std::string& lines : out) std::cout << lines;
}

// The known successors of each known first word of a "w1 TAB w2 ..." file,
// each list sorted, without repeats.
std::unordered_map<std::string, std::vector<std::string>> successorsByFirst(const libime::LanguageModel& model,
                                                                           const char* path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error(std::string("cannot read ") + path);
  std::unordered_map<std::string, std::vector<std::string>> byFirst;
  std::unordered_map<std::string, bool> known;
  const auto isKnownWord = [&](const std::string& word) {
    const auto found = known.find(word);
    if (found != known.end()) return found->second;
    return known.emplace(word, isKnown(model, word)).first->second;
  };
  for (std::string line; std::getline(file, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::size_t end = line.find('\t', tab + 1);
    std::string w1 = line.substr(0, tab);
    std::string w2 = line.substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1);
    if (!isKnownWord(w1) || !isKnownWord(w2)) continue;
    byFirst[std::move(w1)].push_back(std::move(w2));
  }
  for (auto& [first, words] : byFirst) {
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
  }
  return byFirst;
}

constexpr std::size_t kControlWords = 32;

void scoreTrigrams(const libime::LanguageModel& model, double minChange, std::size_t maxPerContext,
                   const char* contextsPath, const char* successorsPath) {
  std::ifstream file(contextsPath);
  if (!file) throw std::runtime_error(std::string("cannot read ") + contextsPath);
  std::vector<std::pair<std::string, std::string>> contexts;
  for (std::string line; std::getline(file, line);) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string w1 = line.substr(0, tab);
    std::string w2 = line.substr(tab + 1);
    if (isKnown(model, w1) && isKnown(model, w2)) contexts.emplace_back(std::move(w1), std::move(w2));
  }
  // A trigram of the model continues a pair of its own (w2 w3): the words
  // tried after a context are the listed successors of its second word.
  const auto successors = successorsByFirst(model, successorsPath);
  // A context's back-off weight is the change most words show; a few words
  // that follow hardly anything (listed once) join every count, so that
  // contexts with short lists, most of them trigrams, still find it.
  std::vector<std::string> controls;
  {
    std::unordered_map<std::string, std::size_t> listed;
    for (const auto& [first, words] : successors) {
      for (const std::string& word : words) ++listed[word];
    }
    for (const auto& [word, count] : listed) {
      if (count == 1) controls.push_back(word);
    }
    std::sort(controls.begin(), controls.end());
    if (controls.size() > kControlWords) controls.resize(kControlWords);
  }
  const std::vector<libime::WordNode> controlNodes = wordNodes(model, controls);

  // Contexts sharing their second word share its bigram scores, so each
  // thread takes runs of contexts in the order of their second word.
  std::vector<std::size_t> order(contexts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return contexts[a].second < contexts[b].second; });
  constexpr std::size_t kThreads = 2;
  std::vector<std::string> out(contexts.size());
  const auto work = [&](std::size_t start) {
    libime::State afterSecond{};
    libime::State afterContext{};
    libime::State next{};
    std::string bigramOf;
    const std::vector<std::string>* words = nullptr;
    std::vector<libime::WordNode> nodes;
    std::vector<float> bigram;
    std::vector<float> trigram;
    std::vector<std::pair<float, std::size_t>> kept;
    const std::size_t chunk = (order.size() + kThreads - 1) / kThreads;
    for (std::size_t k = start * chunk; k < std::min(order.size(), (start + 1) * chunk); ++k) {
      const auto& [w1, w2] = contexts[order[k]];
      if (bigramOf != w2) {
        bigramOf = w2;
        const auto found = successors.find(w2);
        words = found == successors.end() ? nullptr : &found->second;
        if (!words) continue;
        readFromNull(model, {w2}, afterSecond);
        nodes = wordNodes(model, *words);
        bigram.resize(words->size());
        for (std::size_t j = 0; j < words->size(); ++j) bigram[j] = model.score(afterSecond, nodes[j], next);
      }
      if (!words) continue;
      readFromNull(model, {w1, w2}, afterContext);
      // The model holds no trigram after a pair whose state is that of its
      // second word alone.
      if (afterContext == afterSecond) continue;
      trigram.resize(words->size());
      std::unordered_map<long, std::size_t> differences;
      for (std::size_t j = 0; j < words->size(); ++j) {
        trigram[j] = model.score(afterContext, nodes[j], next);
        ++differences[std::lround((trigram[j] - bigram[j]) * 1000.0)];
      }
      for (std::size_t j = 0; j < controls.size(); ++j) {
        ++differences[std::lround((model.score(afterContext, controlNodes[j], next) -
                                   model.score(afterSecond, controlNodes[j], next)) *
                                  1000.0)];
      }
      const long backOff = mostCommonChange(differences);
      kept.clear();
      for (std::size_t j = 0; j < words->size(); ++j) {
        const float change = trigram[j] - bigram[j];
        if (std::lround(change * 1000.0) == backOff || std::fabs(change) < minChange) continue;
        kept.emplace_back(trigram[j], j);
      }
      if (kept.size() > maxPerContext) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(maxPerContext), kept.end(),
                         [](const auto& a, const auto& b) {
                           return a.first != b.first ? a.first > b.first : a.second < b.second;
                         });
        kept.resize(maxPerContext);
        std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
      }
      std::string& lines = out[order[k]];
      for (const auto& [score, j] : kept) {
        lines += w1;
        lines += w2;
        lines += '\t';
        lines += (*words)[j];
        lines += '\t';
        lines += std::to_string(score);
        lines += '\n';
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < kThreads; ++t) threads.emplace_back(work, t);
  work(0);
  for (auto& thread : threads) thread.join();
  for (const std::string& lines : out) std::cout << lines;
}

int main(int argc, char** argv) {
  const bool pairs = argc == 3 && std::string_view(argv[1]) == "--pairs";
  const bool associations = argc == 7 && std::string_view(argv[1]) == "--associations";
  const bool trigrams = argc == 7 && std::string_view(argv[1]) == "--trigrams";
  if (argc != 2 && !pairs && !associations && !trigrams) {
    std::cerr << "usage: " << argv[0] << " [--pairs] <model.lm> < input\n"
              << "       " << argv[0] << " --associations MIN MAX <model.lm> firsts.txt successors.txt\n"
              << "       " << argv[0] << " --trigrams MIN_CHANGE MAX <model.lm> contexts.tsv pairs.tsv\n";
    return 2;
  }
  try {
    const libime::LanguageModel model(argv[associations || trigrams ? 4 : argc - 1]);
    std::ios::sync_with_stdio(false);
    if (trigrams) {
      const double minChange = std::strtod(argv[2], nullptr);
      const long maxPerContext = std::strtol(argv[3], nullptr, 10);
      if (!(minChange >= 0) || maxPerContext < 1) {
        std::cerr << "mivela_lm_scores: MIN_CHANGE must be a number >= 0 and MAX a positive number\n";
        return 2;
      }
      scoreTrigrams(model, minChange, static_cast<std::size_t>(maxPerContext), argv[5], argv[6]);
    } else if (associations) {
      const double minAssociation = std::strtod(argv[2], nullptr);
      const long maxPerWord = std::strtol(argv[3], nullptr, 10);
      if (!(minAssociation > 0) || maxPerWord < 1) {
        std::cerr << "mivela_lm_scores: MIN and MAX must be positive numbers\n";
        return 2;
      }
      scoreAssociations(model, minAssociation, static_cast<std::size_t>(maxPerWord), argv[5], argv[6]);
    } else if (pairs) {
      scorePairs(model);
    } else {
      scoreWords(model);
    }
    return std::cout.good() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "mivela_lm_scores: " << error.what() << '\n';
    return 1;
  }
}
