#include "mivela/engine/NgramScorer.h"

#include <algorithm>
#include <cstddef>

#include "EngineText.h"

namespace mivela {

namespace {

constexpr std::size_t kPairRecordSize = 5;

// The user bigrams are read after the last 3, then the last 2 characters.
constexpr std::size_t kUserBigramContextLengths[] = {3, 2};

std::string joined(const std::vector<std::string>& characters, std::size_t lastCount) {
  std::string text;
  for (std::size_t i = characters.size() - lastCount; i < characters.size(); ++i) text += characters[i];
  return text;
}

}  // namespace

NgramSource NgramSource::from(PinyinRepository& repository) {
  PinyinRepository* const source = &repository;
  return NgramSource{
      .userBigrams = [source](const std::string& previous) { return source->userBigrams(previous); },
      .wordBigram = [source](const std::string& firstWord) { return source->wordBigram(firstWord); },
      .bigramVocabId = [source](const std::string& word) { return source->bigramVocabId(word); },
  };
}

std::optional<double> bigramPairCount(std::span<const std::uint8_t> pairs, std::int64_t id) {
  const std::size_t count = pairs.size() / kPairRecordSize;
  if (count == 0 || id < 0 || id > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  const auto wanted = static_cast<std::uint32_t>(id);
  std::int64_t low = 0;
  std::int64_t high = static_cast<std::int64_t>(count) - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const std::uint8_t* record = pairs.data() + static_cast<std::size_t>(middle) * kPairRecordSize;
    const std::uint32_t recordId = static_cast<std::uint32_t>(record[0]) |
                                   (static_cast<std::uint32_t>(record[1]) << 8) |
                                   (static_cast<std::uint32_t>(record[2]) << 16) |
                                   (static_cast<std::uint32_t>(record[3]) << 24);
    if (recordId == wanted) return std::exp2(static_cast<double>(record[4]) / 8.0);
    if (recordId < wanted) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return std::nullopt;
}

NgramScorer::NgramScorer(NgramSource source) : source_(std::move(source)) {}

double NgramScorer::userBigramScore(std::string_view context, std::string_view word) {
  return userBigramScore(engine_text::characters(context), word);
}

double NgramScorer::userBigramScore(const std::vector<std::string>& contextCharacters, std::string_view word) {
  for (const std::size_t length : kUserBigramContextLengths) {
    if (contextCharacters.size() < length) continue;
    const std::string previous = joined(contextCharacters, length);
    auto cached = userBigramCache_.find(previous);
    if (cached == userBigramCache_.end()) {
      auto rows = source_.userBigrams ? source_.userBigrams(previous) : std::unordered_map<std::string, double>{};
      cached = userBigramCache_.emplace(previous, std::move(rows)).first;
    }
    if (const auto hit = cached->second.find(std::string(word)); hit != cached->second.end()) {
      return kUserBigramWeight * std::log(hit->second + 1.0);
    }
  }
  return 0.0;
}

std::optional<double> NgramScorer::wordBigramScore(std::string_view previous, std::string_view word,
                                                   std::int64_t wordFrequency) {
  const std::string previousKey(previous);
  auto row = bigramRowCache_.find(previousKey);
  if (row == bigramRowCache_.end()) {
    row = bigramRowCache_.emplace(previousKey, source_.wordBigram ? source_.wordBigram(previousKey) : std::nullopt)
              .first;
  }
  if (!row->second || row->second->total < kMinimumRowTotal) return std::nullopt;

  const std::string wordKey(word);
  auto id = bigramIdCache_.find(wordKey);
  if (id == bigramIdCache_.end()) {
    id = bigramIdCache_.emplace(wordKey, source_.bigramVocabId ? source_.bigramVocabId(wordKey) : std::nullopt).first;
  }
  if (!id->second) return lowestWordBigramScore();
  const auto pair = bigramPairCount(row->second->pairs, *id->second);
  if (!pair) return lowestWordBigramScore();

  // A negative frequency would make the ratio meaningless; it counts as 0.
  const double frequency = static_cast<double>(std::max<std::int64_t>(wordFrequency, 0));
  const double ratio = *pair / static_cast<double>(row->second->total) * kBigramRatioWeight * kUnigramCorpusSize /
                       (frequency + 1.0);
  const double score = std::log(ratio + kInterpolationFloor);
  return std::clamp(score, lowestWordBigramScore(), kHighestWordBigramScore);
}

double NgramScorer::contextScore(std::string_view context, std::string_view word, std::int64_t wordFrequency) {
  if (context.empty()) return 0.0;
  const auto characters = engine_text::characters(context);
  const double user = userBigramScore(characters, word);
  const double floor = lowestWordBigramScore();
  bool anyRow = false;
  for (std::size_t length = std::min(kLongestBackOffContext, characters.size()); length >= 1; --length) {
    const auto score = wordBigramScore(joined(characters, length), word, wordFrequency);
    if (!score) continue;
    anyRow = true;
    // A known context that never saw the word is weak evidence: try a
    // shorter context before settling for the floor.
    if (*score > floor) return user + *score;
  }
  return anyRow ? user + floor : user;
}

void NgramScorer::reset() {
  bigramRowCache_.clear();
  bigramIdCache_.clear();
  userBigramCache_.clear();
}

}  // namespace mivela
