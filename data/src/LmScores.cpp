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

#include <libime/core/languagemodel.h>

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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

int main(int argc, char** argv) {
  const bool pairs = argc == 3 && std::string_view(argv[1]) == "--pairs";
  if (argc != 2 && !pairs) {
    std::cerr << "usage: " << argv[0] << " [--pairs] <model.lm> < input\n";
    return 2;
  }
  try {
    const libime::LanguageModel model(argv[argc - 1]);
    std::ios::sync_with_stdio(false);
    if (pairs) {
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
