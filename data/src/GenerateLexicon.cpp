// Generates the shipped lexicon database "keyboard.db" and the engine's emoji
// and symbol maps from the TSV files of data/extract.
//
//   mivela_generate_lexicon --sources DIR --syllables valid_pinyin_syllables.json
//                           --database keyboard.db --resources DIR
//
// The database is written beside its destination and moved into place only
// when it passed PRAGMA integrity_check; the generator prints the row count of
// every table and the file size.

#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Arpabet.h"
#include "CedictGlosses.h"
#include "CharacterReadings.h"
#include "ChineseLexicon.h"
#include "ClauseEnds.h"
#include "EnglishLexicon.h"
#include "LexiconDatabaseWriter.h"
#include "EmojiWords.h"
#include "SentenceStarts.h"
#include "SymbolMap.h"
#include "TechnicalText.h"
#include "TextUtil.h"
#include "TranslationPairs.h"
#include "TsvFile.h"
#include "WordBigramModel.h"
#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/lexicon/PhonexKey.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace fs = std::filesystem;
using mivela::LexiconSchema;
using namespace mivela::data;

namespace {

// English prefix index: prefixes of up to this many letters, each with the
// most frequent main words and a few secondary words.
constexpr std::size_t kPrefixMaxLength = 12;
constexpr std::size_t kPrefixMainIds = 10;
constexpr std::size_t kPrefixSecondaryIds = 3;
constexpr std::size_t kSymbolsPerWord = 8;
// Pairs from word splits must be at least this much likelier than chance.
constexpr double kMinSplitPairAssociation = 1.5;
// Pairs of the model's frequent words need only be as likely as chance: the
// engine reads a pair its row lacks as far less likely than that.
constexpr double kMinLmPairAssociation = 1.0;
// Pairs of the second model of general writing that fill gaps must be at
// least this much likelier than chance there. Measured typed key by key,
// first candidates / characters / top five right on the odd and even lines
// of the development set and the everyday set (without: 74.6 / 96.16 /
// 84.4, 76.7 / 96.42 / 86.1, 88.9 / 97.59 / 94.5 %): 2: 74.1 / 96.19 /
// 84.6, 76.9 / 96.48 / 86.2, 89.7 / 97.71 / 95.0 %; 10: 74.1, 76.9, 90.0 %
// first; 20: 74.5, 77.2, 89.7 %; 40: 74.6 / 96.19 / 84.7, 77.1 / 96.46 /
// 86.2, 89.7 / 97.71 / 95.0 %. Weaker pairs carry that model's topics into
// technical writing (账号链接, 字部件).
constexpr double kMinGeneralPairAssociation = 40.0;

struct Options {
  fs::path sources;
  fs::path syllables;
  fs::path database;
  fs::path resources;
};

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--sources") options.sources = argv[i + 1];
    else if (flag == "--syllables") options.syllables = argv[i + 1];
    else if (flag == "--database") options.database = argv[i + 1];
    else if (flag == "--resources") options.resources = argv[i + 1];
    else throw std::runtime_error("unknown argument " + std::string(flag));
  }
  if (options.sources.empty() || options.syllables.empty() || options.database.empty() || options.resources.empty()) {
    throw std::runtime_error("usage: mivela_generate_lexicon --sources DIR --syllables JSON --database FILE --resources DIR");
  }
  return options;
}

// A lookup of `map` by word: the value, or nothing for a word it lacks.
template <typename Value>
std::function<std::optional<Value>(std::string_view)> lookupIn(const std::unordered_map<std::string, Value>& map) {
  return [&map](std::string_view word) -> std::optional<Value> {
    const auto it = map.find(std::string(word));
    return it == map.end() ? std::nullopt : std::optional<Value>(it->second);
  };
}

double toDouble(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw std::runtime_error("not a number: " + std::string(text));
  return value;
}

std::int64_t toInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) throw std::runtime_error("not an integer: " + std::string(text));
  return value;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const fs::path& path, const std::string& text) {
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

bool isShapeCode(std::string_view code, std::size_t maxLength) {
  if (code.empty() || code.size() > maxLength) return false;
  for (const char c : code) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

struct Report {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  void step(std::string_view what) const {
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("[%6.1fs] %.*s\n", seconds, static_cast<int>(what.size()), what.data());
    std::fflush(stdout);
  }
};

// Everything the tables are written from.
struct Lexicon {
  std::vector<ChineseWord> chinese;  // id = index + 1
  std::vector<ChineseWord> rareReadings;  // single characters left to the rare table
  std::map<std::pair<std::string, std::string>, std::int64_t> chineseIdByReading;
  std::unordered_map<std::string, std::int64_t> wordFrequency;  // all readings of a word
  std::unordered_set<std::string> singleCharacters;             // simplified and traditional
  WordBigramTables bigrams;
  std::vector<std::string> bigramTraditional;  // parallel to bigrams.vocabulary
  EnglishTables english;
  std::vector<EnglishPrefix> prefixes;
  std::vector<TranslationPair> translations;
  struct QuickCangjie {
    std::string simp, trad, cangjie;
    std::int64_t frequency;
    std::string translation;
  };
  std::vector<QuickCangjie> quickCangjie;
  struct Rare {
    std::string word, pinyin, cangjie;
    std::int64_t frequency;
    std::vector<int> tones;
  };
  std::vector<Rare> rare;
  struct Tone {
    std::int64_t cnId;
    int tone;
    std::int64_t count;
  };
  std::vector<Tone> hanziTones;
  struct Wubi {
    std::string word, code;
    std::int64_t frequency;
  };
  std::vector<Wubi> wubi;
};

void buildChinese(const fs::path& dir, const mivela::PinyinValidator& validator, Lexicon& lexicon,
                  std::unordered_map<std::string, double>& modelLog10, std::unordered_map<std::string, std::string>& trad) {
  ChineseLexicon builder([&](std::string_view s) { return validator.isValid(s); });
  std::size_t offered = 0;
  std::size_t accepted = 0;
  const auto offer = [&](bool ok) {
    ++offered;
    if (ok) ++accepted;
  };
  forEachTsvRow((dir / "zh_rime.tsv").string(), [&](const auto& f) {
    if (f.size() == 4) offer(builder.addReading(f[0], f[2], toDouble(f[3]), f[1]));
  });
  forEachTsvRow((dir / "zh_rime_simp.tsv").string(), [&](const auto& f) {
    if (f.size() >= 2) offer(builder.addReading(f[0], f[1], 0));
  });
  forEachTsvRow((dir / "zh_libime.tsv").string(), [&](const auto& f) {
    if (f.size() == 2) offer(builder.addReading(f[0], f[1], 0, {}, true));
  });
  forEachTsvRow((dir / "zh_lm.tsv").string(), [&](const auto& f) {
    if (f.size() < 3) return;
    const bool inVocabulary = f[2] == "w";
    const double score = toDouble(f[1]);
    builder.setModelScore(f[0], score, inVocabulary);
    if (inVocabulary) modelLog10.emplace(std::string(f[0]), score);
  });
  forEachTsvRow((dir / "zh_trad.tsv").string(), [&](const auto& f) {
    if (f.size() != 2) return;
    builder.setConvertedTraditional(f[0], f[1]);
    trad.emplace(std::string(f[0]), std::string(f[1]));
  });
  forEachTsvRow((dir / "stroke.tsv").string(), [&](const auto& f) {
    if (f.size() == 2 && isShapeCode(f[1], 64)) builder.setStroke(f[0], f[1]);
  });
  lexicon.chinese = builder.build();
  lexicon.rareReadings = builder.rareCharacters();
  std::printf("chinese: %zu readings offered, %zu accepted, %zu rows, %zu rare character readings; "
              "corpus calibration %.3f (log10)\n",
              offered, accepted, lexicon.chinese.size(), lexicon.rareReadings.size(), builder.corpusCalibration());
  static const char* kEvidence[] = {"model+corpus", "model", "corpus", "model split", "none"};
  for (const auto& [evidence, count] : builder.evidenceCounts()) {
    std::printf("  words with frequency from %s: %zu\n", kEvidence[static_cast<int>(evidence)], count);
  }
  for (std::size_t i = 0; i < lexicon.chinese.size(); ++i) {
    const ChineseWord& row = lexicon.chinese[i];
    lexicon.chineseIdByReading.emplace(std::make_pair(row.word, row.pinyin), static_cast<std::int64_t>(i + 1));
    lexicon.wordFrequency[row.word] += row.frequency;
    if (characterCount(row.word) == 1) {
      lexicon.singleCharacters.insert(row.word);
      lexicon.singleCharacters.insert(row.wordTrad);
    }
  }
}

// The "word TAB ratio" rows of a file the sentence model wrote.
std::vector<ClauseEnds::Association> readRatios(const fs::path& file) {
  std::vector<ClauseEnds::Association> ratios;
  forEachTsvRow(file.string(), [&](const auto& f) {
    if (f.size() == 2) ratios.push_back(ClauseEnds::Association{std::string(f[0]), toDouble(f[1])});
  });
  return ratios;
}

void buildBigrams(const fs::path& dir, const std::unordered_map<std::string, double>& modelLog10,
                  const std::unordered_map<std::string, std::string>& trad, const TechnicalText& technical,
                  Lexicon& lexicon) {
  WordBigramModel model;
  forEachTsvRow((dir / "zh_bigram.tsv").string(), [&](const auto& f) {
    if (f.size() == 3) model.addPair(f[0], f[1], toDouble(f[2]));
  });
  // Pairs found inside dictionary words add collocations the prediction
  // data's 15 most probable successors leave out; only those the model
  // favours over chance.
  forEachTsvRow((dir / "zh_bigram_split.tsv").string(), [&](const auto& f) {
    if (f.size() == 3) model.addPair(f[0], f[1], toDouble(f[2]), kMinSplitPairAssociation);
  });
  // Pairs of frequent words that the model itself favours, found by scoring
  // every frequent successor after each frequent short word.
  forEachTsvRow((dir / "zh_bigram_lm.tsv").string(), [&](const auto& f) {
    if (f.size() == 3) model.addPair(f[0], f[1], toDouble(f[2]), kMinLmPairAssociation);
  });
  // Pairs of technical writing the sources above lack, the model's unigram
  // scaled by their association in the text; all of them, even those no
  // likelier than chance, which tells the engine so.
  for (const auto& pair : technical.mixedPairs(lookupIn(modelLog10))) {
    model.addPair(pair.w1, pair.w2, pair.jointLog10, 0.0);
  }
  // Strong pairs of general writing that none of the above holds, from a
  // second model of general text (libime's model is pruned and backs off
  // over everyday pairs such as 改到, 拍得): where both words are libime's,
  // with that model's association.
  forEachTsvRow((dir / "zh_general_pairs.tsv").string(), [&](const auto& f) {
    if (f.size() != 3) return;
    const double association = toDouble(f[2]);
    if (association < kMinGeneralPairAssociation) return;
    const auto first = modelLog10.find(std::string(f[0]));
    const auto second = modelLog10.find(std::string(f[1]));
    if (first == modelLog10.end() || second == modelLog10.end()) return;
    model.addPair(f[0], f[1], first->second + second->second + std::log10(association), 0.0);
  });
  // Trigrams of frequent word pairs where the model's longer context moves
  // the prediction, keyed by the text of the two words (the engine backs off
  // over the last characters of the text before a word).
  forEachTsvRow((dir / "zh_trigram_lm.tsv").string(), [&](const auto& f) {
    if (f.size() == 3) model.addContextPair(f[0], f[1], toDouble(f[2]));
  });
  // Where sentences end: the clauses of technical writing, split into words
  // like the text, give how much likelier a clause ends after a word, as the
  // row of the engine's end marker.
  ClauseEnds clauseEnds;
  forEachTsvRow((dir / "zh_technical_clauses.txt").string(), [&](const auto& f) {
    if (f.size() == 1) clauseEnds.addClause(technical.split(f[0]), characterCount(f[0]));
  });
  // With the ends of general writing, from a sentence model of general text.
  for (const auto& end :
       ClauseEnds::withGeneralEnds(clauseEnds.associations(), readRatios(dir / "zh_sentence_ends.tsv"))) {
    model.addRatio(LexiconSchema::kSentenceEndMarker, end.word, end.association);
  }
  // Where sentences begin: how much likelier a clause of general writing
  // opens with a word than the word stands anywhere, as the row of the
  // engine's start marker.
  for (const auto& start : SentenceStarts::kept(readRatios(dir / "zh_sentence_starts.tsv"))) {
    model.addRatio(LexiconSchema::kSentenceStartMarker, start.word, start.association);
  }
  lexicon.bigrams = model.build(lookupIn(modelLog10), lookupIn(lexicon.wordFrequency), ChineseLexicon::kCorpusSize);
  // The traditional vocabulary gives, under the same id, the traditional form
  // of the simplified word: the form its most frequent reading was counted
  // under, else the converted one.
  std::unordered_map<std::string, std::pair<std::int64_t, std::string>> bestTrad;
  for (const ChineseWord& row : lexicon.chinese) {
    auto& best = bestTrad[row.word];
    if (best.second.empty() || row.frequency > best.first) best = {row.frequency, row.wordTrad};
  }
  for (const WordBigramVocabEntry& entry : lexicon.bigrams.vocabulary) {
    const auto it = bestTrad.find(entry.word);
    const auto converted = trad.find(entry.word);
    lexicon.bigramTraditional.push_back(it != bestTrad.end() ? it->second.second
                                        : converted != trad.end() ? converted->second
                                                                   : entry.word);
  }
}

// The Latin words of Chinese text: dictionary words spelt with a capital
// after their first letter (brand names and acronyms: "iPhone", "WiFi",
// "USB") that CC-CEDICT writes in a headword or a gloss (hyphens dropped,
// so "Wi-Fi" attests "WiFi"). Two-letter ones that spell a syllable stay
// out: typed, they are pinyin.
std::vector<std::string> chineseTextLatinWords(const fs::path& dir, const mivela::PinyinValidator& validator) {
  std::unordered_map<std::string, bool> attested;
  const auto collect = [&](std::string_view text) {
    std::string token;
    for (std::size_t i = 0; i <= text.size(); ++i) {
      const char c = i < text.size() ? text[i] : ' ';
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        token.push_back(c);
      } else if (c != '-' && !token.empty()) {
        attested.emplace(std::move(token), true);
        token.clear();
      }
    }
  };
  forEachTsvRow((dir / "cedict.tsv").string(), [&](const auto& f) {
    if (f.size() < 4) return;
    collect(f[0]);
    collect(f[3]);
  });
  std::vector<std::string> words;
  forEachTsvRow((dir / "en_words.txt").string(), [&](const auto& f) {
    const std::string word(f[0]);
    if (word.size() < 2 || attested.count(word) == 0) return;
    if (!std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); })) {
      return;
    }
    if (!std::any_of(word.begin() + 1, word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return;
    if (word.size() == 2 && validator.isValid(asciiLower(word))) return;
    words.push_back(word);
  });
  return words;
}

void buildEnglish(const fs::path& dir, const mivela::PinyinValidator& validator, Lexicon& lexicon) {
  std::vector<std::pair<std::string, std::int64_t>> counted;
  double countedTotal = 0;
  forEachTsvRow((dir / "en_subtlex.tsv").string(), [&](const auto& f) {
    if (f.size() != 2) return;
    counted.emplace_back(std::string(f[0]), toInt(f[1]));
    countedTotal += static_cast<double>(counted.back().second);
  });
  EnglishLexicon builder(countedTotal);
  for (const auto& [word, count] : counted) builder.addCountedWord(word, count);
  forEachTsvRow((dir / "en_words.txt").string(), [&](const auto& f) { builder.addDictionaryWord(f[0]); });
  forEachTsvRow((dir / "en_words_large.txt").string(), [&](const auto& f) { builder.addSecondaryWord(f[0]); });
  const auto latin = chineseTextLatinWords(dir, validator);
  for (const auto& word : latin) builder.addChineseTextWord(word);
  std::printf("english: %zu Latin words of Chinese text\n", latin.size());
  lexicon.english = builder.build([](std::string_view w) { return mivela::phonexKey(w); });
  std::unordered_map<std::string, std::string> phones;
  forEachTsvRow((dir / "en_cmudict.tsv").string(), [&](const auto& f) {
    if (f.size() == 2) phones.emplace(std::string(f[0]), std::string(f[1]));
  });
  std::size_t withIpa = 0;
  for (EnglishWord& w : lexicon.english.words) {
    const auto it = phones.find(asciiLower(w.word));
    if (it == phones.end()) continue;
    w.ipa = arpabetToIpa(it->second);
    if (!w.ipa.empty()) ++withIpa;
  }
  std::printf("english: %zu words, %zu with IPA, %zu secondary words\n", lexicon.english.words.size(), withIpa,
              lexicon.english.secondary.size());
  lexicon.prefixes =
      EnglishLexicon::prefixIndex(lexicon.english, kPrefixMaxLength, kPrefixMainIds, kPrefixSecondaryIds);
}

// Pairs Chinese rows with English words through CC-CEDICT, fills the English
// meanings, and returns the first gloss of each single character for the
// shape-code table.
std::unordered_map<std::string, std::string> buildTranslations(const fs::path& dir, Lexicon& lexicon) {
  std::unordered_map<std::string, std::int64_t> englishIds;
  for (const EnglishWord& w : lexicon.english.words) englishIds.emplace(w.normalized, w.id);  // most frequent first
  TranslationPairs pairs(TranslationPairs::Limits{});
  std::unordered_map<std::string, std::pair<std::int64_t, std::string>> characterGloss;
  forEachTsvRow((dir / "cedict.tsv").string(), [&](const auto& f) {
    if (f.size() != 4) return;
    const auto row = lexicon.chineseIdByReading.find(std::make_pair(std::string(f[0]), std::string(f[2])));
    if (row == lexicon.chineseIdByReading.end()) return;
    const ChineseWord& chinese = lexicon.chinese[static_cast<std::size_t>(row->second - 1)];
    std::vector<std::int64_t> ids;
    for (const std::string& gloss : singleWordGlosses(f[3])) {
      const auto id = englishIds.find(EnglishLexicon::normalize(gloss));
      if (id != englishIds.end() && std::find(ids.begin(), ids.end(), id->second) == ids.end()) ids.push_back(id->second);
    }
    pairs.addEntry(row->second, chinese.frequency, chinese.word, ids);
    if (characterCount(chinese.word) == 1) {
      const auto glosses = cleanGlosses(f[3]);
      auto& best = characterGloss[chinese.word];
      if (!glosses.empty() && (best.second.empty() || chinese.frequency > best.first)) {
        best = {chinese.frequency, glosses.front()};
      }
    }
  });
  lexicon.translations = pairs.pairs();
  const auto meanings = pairs.meanings();
  for (EnglishWord& w : lexicon.english.words) {
    const auto it = meanings.find(w.id);
    if (it != meanings.end()) w.meaning = it->second;
  }
  std::unordered_map<std::string, std::string> glossByCharacter;
  for (auto& [character, best] : characterGloss) glossByCharacter.emplace(character, std::move(best.second));
  return glossByCharacter;
}

void buildShapeCodes(const fs::path& dir, const mivela::PinyinValidator& validator,
                     const std::unordered_map<std::string, std::string>& glossByCharacter, Lexicon& lexicon) {
  forEachTsvRow((dir / "wubi86.tsv").string(), [&](const auto& f) {
    if (f.size() != 3 || f[0].empty() || !isShapeCode(f[1], 4)) return;
    lexicon.wubi.push_back({std::string(f[0]), std::string(f[1]), std::max<std::int64_t>(1, std::llround(toDouble(f[2])))});
  });

  std::unordered_map<std::string, std::string> cangjieByCharacter;
  forEachTsvRow((dir / "cangjie5.tsv").string(), [&](const auto& f) {
    if (f.size() != 3 || !isShapeCode(f[2], 5)) return;
    cangjieByCharacter.emplace(std::string(f[1]), std::string(f[2]));
    const auto frequency = lexicon.wordFrequency.find(std::string(f[0]));
    const auto gloss = glossByCharacter.find(std::string(f[0]));
    lexicon.quickCangjie.push_back({std::string(f[0]), std::string(f[1]), std::string(f[2]),
                                    frequency != lexicon.wordFrequency.end() ? frequency->second : 1,
                                    gloss != glossByCharacter.end() ? gloss->second : std::string()});
  });
  forEachTsvRow((dir / "unihan_cangjie.tsv").string(), [&](const auto& f) {
    if (f.size() == 2 && isShapeCode(f[1], 5)) cangjieByCharacter.emplace(std::string(f[0]), std::string(f[1]));
  });

  CharacterReadings readings;
  forEachTsvRow((dir / "unihan_readings.tsv").string(), [&](const auto& f) {
    if (f.size() == 4) readings.add(f[0], f[1], static_cast<int>(toInt(f[2])), toInt(f[3]));
  });
  for (std::size_t i = 0; i < lexicon.chinese.size(); ++i) {
    const ChineseWord& row = lexicon.chinese[i];
    if (characterCount(row.word) != 1) continue;
    for (const auto& [tone, count] : readings.tones(row.word, row.pinyin)) {
      lexicon.hanziTones.push_back({static_cast<std::int64_t>(i + 1), tone, count});
    }
  }
  // Rare characters: those the lexicon left out, then every other character
  // Unihan reads that no lexicon row holds.
  std::set<std::pair<std::string, std::string>> rareSeen;
  const auto addRare = [&](const std::string& character, const std::string& syllable, std::int64_t frequency) {
    if (!rareSeen.emplace(character, syllable).second) return;
    const auto cangjie = cangjieByCharacter.find(character);
    Lexicon::Rare rare{character, syllable, cangjie != cangjieByCharacter.end() ? cangjie->second : "", frequency, {}};
    for (const auto& [tone, count] : readings.tones(character, syllable)) {
      rare.tones.push_back(tone);
      rare.frequency = std::max(rare.frequency, count + 1);
    }
    lexicon.rare.push_back(std::move(rare));
  };
  for (const ChineseWord& row : lexicon.rareReadings) addRare(row.word, row.pinyin, row.frequency);
  for (const std::string& character : readings.characters()) {
    if (!isHanText(character) || lexicon.singleCharacters.count(character) != 0) continue;
    for (const std::string& syllable : readings.syllables(character)) {
      if (validator.isValid(syllable)) addRare(character, syllable, 1);
    }
  }
}

void writeSymbolMaps(const fs::path& dir, const fs::path& resources) {
  const auto write = [&](const char* source, const char* target,
                         std::function<bool(std::string_view, std::string_view)> accepts) {
    SymbolMap map(kSymbolsPerWord, std::move(accepts));
    forEachTsvRow((dir / source).string(), [&](const auto& f) {
      if (f.size() == 2) map.add(f[0], f[1]);
    });
    writeFile(resources / target, map.toJson());
    std::printf("%s: %zu words\n", target, map.size());
  };
  // Emoji only for words that the emoji shows.
  write("emoji_zh.tsv", "emoji_map.json", [](std::string_view word, std::string_view) { return offersEmoji(word); });
  write("symbols_zh.tsv", "symbols_map.json", offersSymbol);
}

void writeDatabase(const Lexicon& lexicon, const fs::path& path) {
  LexiconDatabaseWriter db(path.string());
  for (const std::string& statement : LexiconSchema::latestStatements()) db.execute(statement);
  db.execute(LexiconSchema::wordBigramVocabTable("traditional"));
  db.execute(LexiconSchema::wordBigramVocabIdIndex("traditional"));

  db.insertAll(
      "INSERT INTO chinese_table (id, word, word_trad, pinyin, pinyin_abbr, frequency, stroke, updated_at, is_deleted) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, 0, 0)",
      lexicon.chinese.size(), [&](InsertStatement& s, std::size_t i) {
        const ChineseWord& row = lexicon.chinese[i];
        s.bind(1, static_cast<std::int64_t>(i + 1));
        s.bind(2, std::string_view(row.word));
        s.bind(3, std::string_view(row.wordTrad));
        s.bind(4, std::string_view(row.pinyin));
        s.bind(5, std::string_view(LexiconSchema::pinyinAbbreviation(row.pinyin)));
        s.bind(6, row.frequency);
        s.bind(7, row.stroke);
      });
  db.insertAll("INSERT INTO word_bigram_simplified (w1, total, pairs) VALUES (?, ?, ?)", lexicon.bigrams.rows.size(),
               [&](InsertStatement& s, std::size_t i) {
                 const WordBigramRow& row = lexicon.bigrams.rows[i];
                 s.bind(1, std::string_view(row.w1));
                 s.bind(2, row.total);
                 s.bindBlob(3, row.pairs);
               });
  db.insertAll("INSERT INTO word_bigram_vocab_simplified (word, id) VALUES (?, ?)", lexicon.bigrams.vocabulary.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, std::string_view(lexicon.bigrams.vocabulary[i].word));
                 s.bind(2, lexicon.bigrams.vocabulary[i].id);
               });
  // Two simplified words may share a traditional form; the more frequent
  // (lower id) keeps it.
  db.insertAll("INSERT OR IGNORE INTO word_bigram_vocab_traditional (word, id) VALUES (?, ?)",
               lexicon.bigramTraditional.size(), [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, std::string_view(lexicon.bigramTraditional[i]));
                 s.bind(2, lexicon.bigrams.vocabulary[i].id);
               });
  db.insertAll(
      "INSERT INTO english_table (id, word, pos, meaning, ipa, example, example_cn, frequency, type, type_num, phonex, "
      "word_normalized, updated_at, is_deleted) VALUES (?, ?, '', ?, ?, '', '', ?, ?, ?, ?, ?, 0, 0)",
      lexicon.english.words.size(), [&](InsertStatement& s, std::size_t i) {
        const EnglishWord& w = lexicon.english.words[i];
        s.bind(1, w.id);
        s.bind(2, std::string_view(w.word));
        s.bind(3, std::string_view(w.meaning));
        s.bind(4, std::string_view(w.ipa));
        s.bind(5, w.frequency);
        s.bind(6, std::string_view(w.type));
        s.bind(7, w.typeNum);
        s.bind(8, std::string_view(w.phonex));
        s.bind(9, std::string_view(w.normalized));
      });
  db.insertAll("INSERT INTO sub_english_table (id, word) VALUES (?, ?)", lexicon.english.secondary.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, lexicon.english.secondary[i].id);
                 s.bind(2, std::string_view(lexicon.english.secondary[i].word));
               });
  db.insertAll("INSERT INTO english_prefix_index (prefix, top_ids) VALUES (?, ?)", lexicon.prefixes.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, std::string_view(lexicon.prefixes[i].prefix));
                 s.bind(2, std::string_view(lexicon.prefixes[i].topIds));
               });
  db.insertAll("INSERT INTO cn_en_mapping (cn_id, en_id, updated_at, is_deleted) VALUES (?, ?, 0, 0)",
               lexicon.translations.size(), [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, lexicon.translations[i].cnId);
                 s.bind(2, lexicon.translations[i].enId);
               });
  db.insertAll(
      "INSERT INTO quickcangjie (id, word_simp, word_trad, cangjie, sucheng, frequency, translation) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      lexicon.quickCangjie.size(), [&](InsertStatement& s, std::size_t i) {
        const auto& q = lexicon.quickCangjie[i];
        s.bind(1, static_cast<std::int64_t>(i + 1));
        s.bind(2, std::string_view(q.simp));
        s.bind(3, std::string_view(q.trad));
        s.bind(4, std::string_view(q.cangjie));
        s.bind(5, std::string_view(suchengOf(q.cangjie)));
        s.bind(6, q.frequency);
        s.bind(7, std::string_view(q.translation));
      });
  db.insertAll(
      "INSERT INTO rare_chinese_table (id, word, pinyin, cangjie, sucheng, frequency) VALUES (?, ?, ?, ?, ?, ?)",
      lexicon.rare.size(), [&](InsertStatement& s, std::size_t i) {
        const auto& r = lexicon.rare[i];
        s.bind(1, static_cast<std::int64_t>(i + 1));
        s.bind(2, std::string_view(r.word));
        s.bind(3, std::string_view(r.pinyin));
        s.bind(4, std::string_view(r.cangjie));
        s.bind(5, std::string_view(suchengOf(r.cangjie)));
        s.bind(6, r.frequency);
      });
  std::vector<std::pair<std::int64_t, int>> rareTones;
  for (std::size_t i = 0; i < lexicon.rare.size(); ++i) {
    for (const int tone : lexicon.rare[i].tones) rareTones.emplace_back(static_cast<std::int64_t>(i + 1), tone);
  }
  db.insertAll("INSERT INTO rare_tone (rare_id, tone) VALUES (?, ?)", rareTones.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, rareTones[i].first);
                 s.bind(2, static_cast<std::int64_t>(rareTones[i].second));
               });
  db.insertAll("INSERT INTO hanzi_tone (cn_id, tone, tone_freq) VALUES (?, ?, ?)", lexicon.hanziTones.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, lexicon.hanziTones[i].cnId);
                 s.bind(2, static_cast<std::int64_t>(lexicon.hanziTones[i].tone));
                 s.bind(3, lexicon.hanziTones[i].count);
               });
  db.insertAll("INSERT INTO wubi_table (word, wubi, frequency) VALUES (?, ?, ?)", lexicon.wubi.size(),
               [&](InsertStatement& s, std::size_t i) {
                 s.bind(1, std::string_view(lexicon.wubi[i].word));
                 s.bind(2, std::string_view(lexicon.wubi[i].code));
                 s.bind(3, lexicon.wubi[i].frequency);
               });

  const std::string integrity = db.integrityCheck();
  if (integrity != "ok") throw std::runtime_error("integrity check failed: " + integrity);
  const std::int64_t version = db.queryInt("PRAGMA user_version");
  if (version != LexiconSchema::kLatestVersion) {
    throw std::runtime_error("user_version is " + std::to_string(version) + ", expected " +
                             std::to_string(LexiconSchema::kLatestVersion));
  }
  std::printf("integrity_check: ok; user_version %lld\n", static_cast<long long>(version));
  for (const auto& [table, count] : db.tableRowCounts()) {
    std::printf("  %-32s %10lld\n", table.c_str(), static_cast<long long>(count));
  }
  db.finish();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parseOptions(argc, argv);
    Report report;
    const auto syllables = mivela::PinyinSyllablesData::decode(readFile(options.syllables));
    if (!syllables || syllables->syllables.empty()) throw std::runtime_error("no syllables in " + options.syllables.string());
    const auto validator = mivela::PinyinValidator::withSyllables(syllables->syllables);

    Lexicon lexicon;
    std::unordered_map<std::string, double> modelLog10;
    std::unordered_map<std::string, std::string> trad;
    buildChinese(options.sources, validator, lexicon, modelLog10, trad);
    report.step("chinese words");
    TechnicalText technical(lookupIn(lexicon.wordFrequency), ChineseLexicon::kCorpusSize);
    forEachTsvRow((options.sources / "zh_technical_text.txt").string(), [&](const auto& fields) {
      if (fields.size() == 1) technical.addRun(fields[0]);
    });
    buildBigrams(options.sources, modelLog10, trad, technical, lexicon);
    report.step("word bigrams");
    buildEnglish(options.sources, validator, lexicon);
    report.step("english words");
    const auto glossByCharacter = buildTranslations(options.sources, lexicon);
    report.step("translations");
    buildShapeCodes(options.sources, validator, glossByCharacter, lexicon);
    report.step("shape codes and readings");

    fs::create_directories(options.resources);
    fs::create_directories(options.database.parent_path());
    writeSymbolMaps(options.sources, options.resources);
    writeFile(options.resources / "technical_words.json", technical.weightsJson());
    std::printf("technical_words.json: %zu words of the technical text; %zu of its word pairs\n",
                technical.wordCount(), technical.pairCount());
    const fs::path temporary = options.database.string() + ".tmp";
    writeDatabase(lexicon, temporary);
    fs::rename(temporary, options.database);
    report.step("database written");
    std::printf("%s: %.1f MiB\n", options.database.string().c_str(),
                static_cast<double>(fs::file_size(options.database)) / (1024.0 * 1024.0));
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "mivela_generate_lexicon: %s\n", error.what());
    return 1;
  }
}
