// Where sentences of general writing end and begin, read from SunPinyin's
// open-gram language model, for the lexicon data extraction.
//
//   mivela_sentence_end_scores <pydict_sc.bin> <lm_sc.t3g> [<starts.tsv>] > ends.tsv
//
// The model was trained on general text with its punctuation as words, so
// it knows how likely a sentence-ending mark (。？！) follows a word. For
// each word of the model's lexicon this writes "word TAB ratio": how much
// likelier a sentence ends after the word than anywhere,
//   P(end | word) / P(end),
// with P(end | ·) the sum over the three marks. Comma and semicolon are left
// out: they also follow the words that open a sentence (同时，所以，).
//
// With a third argument it also writes there, for each word, how much
// likelier it is to open a clause than to stand anywhere,
//   P(word | ，) / P(word).
// The model cuts its histories at 。？！ (no word is listed after them), so
// the comma is the one bound of a clause it knows a word after: 但是 8.5,
// 所以 8.1, 请 4.2, 我 3.9, 的 0.001, 吗 0.006; a word the model lists after
// no comma gets its back-off, about 1.
//
//   mivela_sentence_end_scores --pairs MIN <pydict_sc.bin> <lm_sc.t3g> > pairs.tsv
//
// Writes "w1 TAB w2 TAB ratio" for every word pair the model holds a bigram
// for (both words of its lexicon, no punctuation) that it finds at least MIN
// times likelier than chance, P(w2 | w1) / P(w2).

#include <lexicon/pytrie.h>
#include <slm/slm.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// The model's word ids of 。？！ (its lexicon begins with the punctuation).
constexpr unsigned kSentenceEndIds[] = {71, 73, 74};
// The model's word id of the comma, the bound a clause starts after.
constexpr unsigned kClauseBoundId = 70;
// Ids below this are punctuation and special words.
constexpr unsigned kFirstWordId = 80;

std::string utf8(const TWCHAR* text) {
  std::string out;
  for (; text && *text; ++text) {
    const unsigned c = *text;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

double endProbability(CThreadSlm& model, CThreadSlm::TState after) {
  double p = 0;
  for (const unsigned id : kSentenceEndIds) {
    CThreadSlm::TState next;
    p += model.transfer(after, id, next);
  }
  return p;
}

// The model with its levels open to reading: level 1 holds the unigram
// nodes, each listing its bigram successors as a range of level 2.
class BigramReader : public CThreadSlm {
 public:
  // Calls `visit(first id, state after it, second id)` for every bigram.
  template <typename Visit>
  void forEachBigram(Visit&& visit) {
    if (m_N < 2 || !m_Levels || !m_LevelSizes) return;
    const auto* unigrams = static_cast<const TNode*>(m_Levels[1]);
    const auto* bigrams = static_cast<const TNode*>(m_Levels[2]);
    const auto* bigramLeaves = static_cast<const TLeaf*>(m_Levels[2]);
    for (unsigned i = 0; i + 1 < m_LevelSizes[1]; ++i) {
      const TState after(1, i);
      for (unsigned j = unigrams[i].ch(); j < unigrams[i + 1].ch(); ++j) {
        visit(unigrams[i].wid(), after, m_N == 2 ? bigramLeaves[j].wid() : bigrams[j].wid());
      }
    }
  }
};

int writePairs(CPinyinTrie& lexicon, BigramReader& model, double least) {
  model.forEachBigram([&](unsigned first, CThreadSlm::TState after, unsigned second) {
    if (first < kFirstWordId || second < kFirstWordId) return;
    if (first >= lexicon.getWordCount() || second >= lexicon.getWordCount()) return;
    CThreadSlm::TState next;
    const double alone = model.transfer(CThreadSlm::TState(), second, next);
    const double given = model.transfer(after, second, next);
    if (!(alone > 0) || given / alone < least) return;
    const std::string a = utf8(lexicon[first]);
    const std::string b = utf8(lexicon[second]);
    if (a.empty() || b.empty()) return;
    std::printf("%s\t%s\t%.6g\n", a.c_str(), b.c_str(), given / alone);
  });
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool pairs = argc == 5 && std::string_view(argv[1]) == "--pairs";
  if (argc != 3 && argc != 4 && !pairs) {
    std::cerr << "usage: " << argv[0] << " <pydict_sc.bin> <lm_sc.t3g> [<starts.tsv>]\n"
              << "       " << argv[0] << " --pairs MIN <pydict_sc.bin> <lm_sc.t3g>\n";
    return 2;
  }
  const char* lexiconPath = argv[pairs ? 3 : 1];
  const char* modelPath = argv[pairs ? 4 : 2];
  CPinyinTrie lexicon;
  BigramReader model;
  if (!lexicon.load(lexiconPath) || !model.load(modelPath)) {
    std::cerr << "mivela_sentence_end_scores: cannot read " << lexiconPath << " or " << modelPath << '\n';
    return 1;
  }
  if (pairs) return writePairs(lexicon, model, std::strtod(argv[2], nullptr));
  const double anywhere = endProbability(model, CThreadSlm::TState());
  if (!(anywhere > 0)) {
    std::cerr << "mivela_sentence_end_scores: the model gives sentence ends no probability\n";
    return 1;
  }
  std::FILE* starts = nullptr;
  if (argc == 4 && !(starts = std::fopen(argv[3], "w"))) {
    std::cerr << "mivela_sentence_end_scores: cannot write " << argv[3] << '\n';
    return 1;
  }
  CThreadSlm::TState afterBound;
  model.transfer(CThreadSlm::TState(), kClauseBoundId, afterBound);
  for (unsigned id = kFirstWordId; id < lexicon.getWordCount(); ++id) {
    const std::string word = utf8(lexicon[id]);
    if (word.empty()) continue;
    CThreadSlm::TState after;
    const double p = model.transfer(CThreadSlm::TState(), id, after);
    std::printf("%s\t%.6g\n", word.c_str(), endProbability(model, after) / anywhere);
    if (starts && p > 0) {
      CThreadSlm::TState next;
      std::fprintf(starts, "%s\t%.6g\n", word.c_str(), model.transfer(afterBound, id, next) / p);
    }
  }
  const bool startsWritten = !starts || std::fclose(starts) == 0;
  return std::fflush(stdout) == 0 && startsWritten ? 0 : 1;
}
