// Scores Chinese words with libime's language model, for the lexicon data
// extraction. Reads one word a line on standard input and writes, for each
// word the model can score, "word TAB log10-probability TAB kind":
//   kind "w": the word is in the model's vocabulary; the score is its
//             unigram probability (no context);
//   kind "s": the word is not, but splits into words that are; the score is
//             that of the best such split read as a word sequence.
// Words of which neither holds are left out.
//
//   mivela_lm_scores <model.lm> < words.txt > scores.tsv

#include <libime/core/languagemodel.h>

#include <cstddef>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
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

  // The best score of a split of `word` into at least two known words.
  std::optional<float> bestSplit(std::string_view word) {
    word_ = word;
    starts_ = characterStarts(word);
    const std::size_t chars = starts_.size() - 1;
    if (chars < 2 || chars > kMaxSplitChars) return std::nullopt;
    best_ = -std::numeric_limits<float>::infinity();
    pieces_.clear();
    search(0);
    if (best_ == -std::numeric_limits<float>::infinity()) return std::nullopt;
    return best_;
  }

 private:
  void search(std::size_t from) {
    const std::size_t chars = starts_.size() - 1;
    if (from == chars) {
      if (pieces_.size() < 2) return;
      const float score = model_.wordsScore(model_.nullState(), pieces_);
      if (score > best_) best_ = score;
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
  float best_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <model.lm> < words.txt\n";
    return 2;
  }
  try {
    const libime::LanguageModel model(argv[1]);
    Splitter splitter(model);
    std::ios::sync_with_stdio(false);
    std::string word;
    while (std::getline(std::cin, word)) {
      if (word.empty()) continue;
      if (!model.isUnknown(model.index(word), word)) {
        std::cout << word << '\t' << model.singleWordScore(word) << "\tw\n";
      } else if (const auto split = splitter.bestSplit(word)) {
        std::cout << word << '\t' << *split << "\ts\n";
      }
    }
    return std::cout.good() ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "mivela_lm_scores: " << error.what() << '\n';
    return 1;
  }
}
