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

#include <lexicon/pytrie.h>
#include <slm/slm.h>

#include <cstdio>
#include <iostream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: " << argv[0] << " <pydict_sc.bin> <lm_sc.t3g> [<starts.tsv>]\n";
    return 2;
  }
  CPinyinTrie lexicon;
  CThreadSlm model;
  if (!lexicon.load(argv[1]) || !model.load(argv[2])) {
    std::cerr << "mivela_sentence_end_scores: cannot read " << argv[1] << " or " << argv[2] << '\n';
    return 1;
  }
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
