#include "ChineseLexicon.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TextUtil.h"

namespace mivela::data {
namespace {

// Corpus counts below this are too noisy to calibrate the two scales.
constexpr double kCalibrationMinCount = 50;
// Added to every reading's count so that readings the corpus never saw keep
// a small share of their word.
constexpr double kReadingSmoothing = 0.5;
// A word known only from the counted corpus needs this count to be kept.
constexpr double kMinCorpusCount = 2;
// Words the language model does not know are more often regional or
// literary; their corpus probability is lowered by this much (log10).
constexpr double kCorpusOnlyPenalty = 0.3;

double wordCount(const std::vector<double>& counts) {
  double sum = 0;
  for (const double c : counts) sum += c;
  return sum;
}

bool lessByWordThenPinyin(const ChineseWord& a, const ChineseWord& b) {
  return a.word != b.word ? a.word < b.word : a.pinyin < b.pinyin;
}

}  // namespace

ChineseLexicon::ChineseLexicon(std::function<bool(std::string_view)> isSyllable)
    : isSyllable_(std::move(isSyllable)) {}

bool ChineseLexicon::isValidPinyin(std::string_view word, std::string_view pinyin) const {
  const auto syllables = split(pinyin, ' ');
  if (syllables.size() != characterCount(word)) return false;
  for (const std::string_view s : syllables) {
    if (s.empty()) return false;
    for (const char c : s) {
      if (c < 'a' || c > 'z') return false;
    }
    if (!isSyllable_(s)) return false;
  }
  return true;
}

bool ChineseLexicon::addReading(std::string_view word, std::string_view pinyin, double corpusCount,
                                std::string_view wordTrad, bool curated) {
  if (!isHanText(word) || !isValidPinyin(word, pinyin)) return false;
  WordInfo& info = words_[std::string(word)];
  info.curated = info.curated || curated;
  auto reading = std::find_if(info.readings.begin(), info.readings.end(),
                              [&](const Reading& r) { return r.pinyin == pinyin; });
  if (reading == info.readings.end()) {
    Reading added;
    added.pinyin = std::string(pinyin);
    info.readings.push_back(std::move(added));
    reading = std::prev(info.readings.end());
  }
  if (corpusCount > 0) {
    reading->count += corpusCount;
    corpusTotal_ += corpusCount;
    if (!wordTrad.empty()) reading->tradCounts[std::string(wordTrad)] += corpusCount;
  } else if (!wordTrad.empty()) {
    reading->tradCounts.try_emplace(std::string(wordTrad), 0.0);
  }
  return true;
}

void ChineseLexicon::setModelScore(std::string_view word, double log10Probability, bool inVocabulary) {
  const auto it = words_.find(std::string(word));
  if (it == words_.end()) return;
  it->second.modelScore = log10Probability;
  it->second.inVocabulary = inVocabulary;
}

void ChineseLexicon::setConvertedTraditional(std::string_view word, std::string_view wordTrad) {
  const auto it = words_.find(std::string(word));
  if (it != words_.end()) it->second.convertedTrad = std::string(wordTrad);
}

void ChineseLexicon::setStroke(std::string_view character, std::string_view code) {
  strokes_.try_emplace(std::string(character), std::string(code));
}

double ChineseLexicon::computeCalibration() const {
  std::vector<double> offsets;
  for (const auto& [word, info] : words_) {
    if (!info.inVocabulary || !info.modelScore) continue;
    double count = 0;
    for (const Reading& r : info.readings) count += r.count;
    if (count < kCalibrationMinCount) continue;
    offsets.push_back(*info.modelScore - std::log10(count / corpusTotal_));
  }
  if (offsets.empty()) return 0;
  const auto middle = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
  std::nth_element(offsets.begin(), middle, offsets.end());
  return *middle;
}

// The language model's probability where it knows the word (it is the model
// whose pair and trigram scores the engine adds), raised to the mean with the
// calibrated corpus count where that is higher: the model underrates some
// everyday words (你好) that would then lose to variants only the corpus
// counts. The corpus also knows names and idioms the model lacks; those take
// its count.
double ChineseLexicon::wordProbability(const WordInfo& info, double corpusTotal) {
  std::vector<double> counts;
  for (const Reading& r : info.readings) counts.push_back(r.count);
  const double count = wordCount(counts);
  const std::optional<double> corpus =
      count > 0 ? std::optional<double>(std::log10(count / corpusTotal) + calibration_) : std::nullopt;
  FrequencyEvidence evidence;
  double p;
  if (info.inVocabulary && info.modelScore) {
    evidence = corpus ? FrequencyEvidence::modelAndCorpus : FrequencyEvidence::model;
    p = corpus ? std::max(*info.modelScore, (*info.modelScore + *corpus) / 2) : *info.modelScore;
  } else if (corpus) {
    evidence = FrequencyEvidence::corpus;
    p = *corpus - kCorpusOnlyPenalty;
  } else if (info.modelScore) {
    evidence = FrequencyEvidence::modelSplit;
    p = corpus ? std::max(*info.modelScore, (*info.modelScore + *corpus) / 2) : *info.modelScore;
  } else {
    evidence = FrequencyEvidence::none;
    p = -std::log10(kCorpusSize);
  }
  ++evidenceCounts_[evidence];
  return p;
}

bool ChineseLexicon::isKept(const std::string& word, const WordInfo& info) {
  if (characterCount(word) == 1) return info.inVocabulary;
  if (info.inVocabulary || info.curated) return true;
  double count = 0;
  for (const Reading& r : info.readings) count += r.count;
  return count >= kMinCorpusCount;
}

// The traditional form the reading was counted under most often, else the
// word's most counted one, else the converted form, else the word itself.
std::string ChineseLexicon::traditionalOf(const WordInfo& info, const Reading& reading, const std::string& word) {
  const auto best = [](const std::map<std::string, double>& counts, std::string& out, double& bestCount) {
    for (const auto& [trad, c] : counts) {
      if (c > bestCount) {
        bestCount = c;
        out = trad;
      }
    }
  };
  std::string trad;
  double count = -1;
  best(reading.tradCounts, trad, count);
  if (!trad.empty()) return trad;
  for (const Reading& r : info.readings) best(r.tradCounts, trad, count);
  if (!trad.empty()) return trad;
  return info.convertedTrad.empty() ? word : info.convertedTrad;
}

std::vector<ChineseWord> ChineseLexicon::build() {
  evidenceCounts_.clear();
  rare_.clear();
  calibration_ = corpusTotal_ > 0 ? computeCalibration() : 0;
  std::vector<ChineseWord> rows;
  for (auto& [word, info] : words_) {
    const bool single = characterCount(word) == 1;
    if (!isKept(word, info)) {
      if (single) {
        for (const Reading& r : info.readings) {
          ChineseWord row;
          row.word = word;
          row.wordTrad = traditionalOf(info, r, word);
          row.pinyin = r.pinyin;
          row.frequency = 1 + std::llround(r.count);
          rare_.push_back(std::move(row));
        }
      }
      continue;
    }
    const double probability = std::pow(10.0, wordProbability(info, corpusTotal_));
    double count = 0;
    for (const Reading& r : info.readings) count += r.count;
    const double denominator = count + kReadingSmoothing * static_cast<double>(info.readings.size());
    const auto stroke = single ? strokes_.find(word) : strokes_.end();
    for (const Reading& r : info.readings) {
      ChineseWord row;
      row.word = word;
      row.wordTrad = traditionalOf(info, r, word);
      row.pinyin = r.pinyin;
      const double share = (r.count + kReadingSmoothing) / denominator;
      row.frequency = std::max<std::int64_t>(1, std::llround(kCorpusSize * probability * share));
      if (stroke != strokes_.end()) row.stroke = stroke->second;
      rows.push_back(std::move(row));
    }
  }
  std::sort(rows.begin(), rows.end(), lessByWordThenPinyin);
  std::sort(rare_.begin(), rare_.end(), lessByWordThenPinyin);
  return rows;
}

}  // namespace mivela::data
