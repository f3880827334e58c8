/*
 * Scores how well a word fits the text before it. The context is cut into its last characters at
 * several lengths, longest first, and the word is looked up after each piece in the user's own
 * counts and in the bigram model; sentence starts and ends are scored from marker rows of the same
 * model. Each lookup goes through one of three caches, which remember absent answers as well.
 * prefetch fills those caches in bulk before scoring, endSession and reset empty them.
 */
#include "NgramScorer.h"

#include <algorithm>
#include <cstddef>
#include <unordered_set>

#include "ContextCharacters.h"
#include "mivela/lexicon/LexiconSchema.h"

namespace mivela {

namespace {

// Four bytes of word id, lowest byte first, then one byte for the count on a logarithmic scale.
constexpr std::size_t kPairRecordSize = 5;

// The user bigrams are read after the last 3, then the last 2 characters.
constexpr std::size_t kUserBigramContextLengths[] = {3, 2};

// Lets prefetch plan user reads for the same lengths that userBigramScore looks up.
bool isUserBigramLength(std::size_t length) {
  return std::find(std::begin(kUserBigramContextLengths), std::end(kUserBigramContextLengths), length) !=
         std::end(kUserBigramContextLengths);
}

// `lastCount` must not exceed the number of characters, or the unsigned start index would wrap
// around.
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
      .userBigramsOf = [source](const std::vector<std::string>& previousWords) {
        return source->userBigrams(previousWords);
      },
      .wordBigrams = [source](const std::vector<std::string>& firstWords) { return source->wordBigrams(firstWords); },
      .bigramVocabIds = [source](const std::vector<std::string>& words) { return source->bigramVocabIds(words); },
      .inOneTurn = [source](const std::function<void()>& reads) { source->inOneTurn(reads); },
  };
}

// Binary search over packed records, which must be sorted by ascending id. Bytes after the last
// full record are ignored.
std::optional<double> bigramPairCount(std::span<const std::uint8_t> pairs, std::int64_t id) {
  const std::size_t count = pairs.size() / kPairRecordSize;
  // The range test comes before the narrowing cast; without it an id of 2^32 + 5 would be found as
  // id 5.
  if (count == 0 || id < 0 || id > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  const auto wanted = static_cast<std::uint32_t>(id);
  std::int64_t low = 0;
  // Signed, because `high` drops to -1 when the wanted id is below the first record.
  std::int64_t high = static_cast<std::int64_t>(count) - 1;
  while (low <= high) {
    const std::int64_t middle = (low + high) / 2;
    const std::uint8_t* record = pairs.data() + static_cast<std::size_t>(middle) * kPairRecordSize;
    // Put together byte by byte, so the result depends neither on the machine's byte order nor on
    // the alignment of the record.
    const std::uint32_t recordId = static_cast<std::uint32_t>(record[0]) |
                                   (static_cast<std::uint32_t>(record[1]) << 8) |
                                   (static_cast<std::uint32_t>(record[2]) << 16) |
                                   (static_cast<std::uint32_t>(record[3]) << 24);
    // The byte holds the base-2 logarithm in steps of an eighth: 0 gives 1, 8 gives 2, 80 gives
    // 1024.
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

// Returns the suffixes of the context, longest first. The pieces are views into `context` or, on
// the slower path, into `fallbackStorage`, so both must outlive the result, and reusing the
// storage ends the pieces cut before. An empty context gives no pieces.
NgramScorer::ContextPieces NgramScorer::piecesOf(std::string_view context, std::vector<std::string>& fallbackStorage) {
  ContextPieces result;
  // Text of code points that stand alone is cut without the grapheme
  // iterator; one code point more than kept decides whether the longest cut
  // is a boundary.
  std::size_t starts[kLongestBackOffContext] = {};
  std::size_t seen = 0;
  std::size_t end = context.size();
  bool simple = true;
  while (end > 0 && seen <= kLongestBackOffContext) {
    std::size_t start = end;
    const char32_t c = context_text::scalarBefore(context, end, start);
    if (start == end || !context_text::standsAlone(c)) {
      simple = false;
      break;
    }
    // starts[k] is the byte offset of the last k + 1 characters. For three ideographs of three
    // bytes each, the offsets run 6, 3, 0. The extra code point is checked but not stored.
    if (seen < kLongestBackOffContext) starts[seen] = start;
    ++seen;
    end = start;
  }
  if (simple) {
    for (std::size_t length = std::min(seen, kLongestBackOffContext); length >= 1; --length) {
      result.pieces[result.count] = context.substr(starts[length - 1]);
      result.lengths[result.count++] = length;
    }
    return result;
  }
  const auto characters = context_text::characters(context);
  const std::size_t longest = std::min(characters.size(), kLongestBackOffContext);
  fallbackStorage.clear();
  // Needed for correctness: the pieces point into these strings, and growing the vector would move
  // them and leave earlier views dangling.
  fallbackStorage.reserve(longest);
  for (std::size_t length = longest; length >= 1; --length) {
    fallbackStorage.push_back(joined(characters, length));
    result.pieces[result.count] = fallbackStorage.back();
    result.lengths[result.count++] = length;
  }
  return result;
}

double NgramScorer::userBigramScore(std::string_view context, std::string_view word) {
  std::vector<std::string> storage;
  return userBigramScore(piecesOf(context, storage), word);
}

// Tries three characters, then two, and the first length that knows the word decides; the counts
// are not added up. No match at either length scores 0.
double NgramScorer::userBigramScore(const ContextPieces& context, std::string_view word) {
  for (const std::size_t length : kUserBigramContextLengths) {
    for (std::size_t i = 0; i < context.count; ++i) {
      if (context.lengths[i] != length) continue;
      const std::string_view previous = context.pieces[i];
      auto cached = userBigramCache_.find(previous);
      if (cached == userBigramCache_.end()) {
        const std::string key(previous);
        auto rows = source_.userBigrams ? source_.userBigrams(key) : std::unordered_map<std::string, double>{};
        // An empty answer is cached as well, so a context without followers is read once.
        cached = userBigramCache_.emplace(key, std::move(rows)).first;
      }
      // Leaves just the loop over the pieces; the next shorter length is still tried.
      if (cached->second.empty()) break;
      if (const auto hit = cached->second.find(std::string(word)); hit != cached->second.end()) {
        return kUserBigramWeight * std::log(hit->second + 1.0);
      }
    }
  }
  return 0.0;
}

// A context without a row is cached as nullopt, so it is not read again. The reference points into
// the row cache and must not be kept across a clearing of it.
const std::optional<WordBigram>& NgramScorer::modelRow(std::string_view previous) {
  auto row = bigramRowCache_.find(previous);
  if (row == bigramRowCache_.end()) {
    std::string key(previous);
    auto read = source_.wordBigram ? source_.wordBigram(key) : std::nullopt;
    row = bigramRowCache_.emplace(std::move(key), std::move(read)).first;
  }
  return row->second;
}

// nullopt means that the word is outside the model's vocabulary, and this too is remembered.
std::optional<std::int64_t> NgramScorer::vocabularyId(std::string_view word) {
  auto id = bigramIdCache_.find(word);
  if (id == bigramIdCache_.end()) {
    std::string key(word);
    const auto read = source_.bigramVocabId ? source_.bigramVocabId(key) : std::nullopt;
    id = bigramIdCache_.emplace(std::move(key), read).first;
  }
  return id->second;
}

// Two kinds of miss are kept apart: nullopt when the context has no row or one with too small a
// total, the lowest score when the row is usable but does not hold the word. contextScore relies
// on the difference.
std::optional<double> NgramScorer::wordBigramScore(std::string_view previous, std::string_view word,
                                                   std::int64_t wordFrequency) {
  const auto& row = modelRow(previous);
  if (!row || row->total < kMinimumRowTotal) return std::nullopt;

  // Reading the id may add to the id cache but leaves the row cache alone, so `row` stays valid.
  const auto id = vocabularyId(word);
  if (!id) return lowestWordBigramScore();
  const auto pair = bigramPairCount(row->pairs, *id);
  if (!pair) return lowestWordBigramScore();

  // A negative frequency would make the ratio meaningless; it counts as 0.
  const double frequency = static_cast<double>(std::max<std::int64_t>(wordFrequency, 0));
  // Compares the word's share after this context with its share overall, so a word that is common
  // everywhere gains less: doubling frequency + 1 halves the ratio.
  const double ratio = *pair / static_cast<double>(row->total) * kBigramRatioWeight * kUnigramCorpusSize /
                       (frequency + 1.0);
  const double score = std::log(ratio + kUnigramShare);
  return std::clamp(score, lowestWordBigramScore(), kHighestWordBigramScore);
}

// Adds the user's score to that of the longest context piece that has seen the word. Bit L of
// `wordStarts` says that the last L characters begin at a word start: the value 6 marks lengths 1
// and 2. Piece lengths must therefore stay below 32.
double NgramScorer::contextScore(std::string_view context, std::string_view word, std::int64_t wordFrequency,
                                 std::uint32_t wordStarts) {
  if (context.empty()) return 0.0;
  std::vector<std::string> storage;
  const auto pieces = piecesOf(context, storage);
  const double user = userBigramScore(pieces, word);
  const double floor = lowestWordBigramScore();
  bool anyRow = false;
  const auto atWordStart = [&](std::size_t piece) {
    return (wordStarts & (std::uint32_t{1} << pieces.lengths[piece])) != 0;
  };
  for (std::size_t i = 0; i < pieces.count; ++i) {
    const auto score = wordBigramScore(pieces.pieces[i], word, wordFrequency);
    if (!score) continue;
    anyRow = true;
    // A known context that never saw the word is weak evidence: try a
    // shorter context before settling for the floor.
    if (*score <= floor) continue;
    // A longer context may beat the next usable shorter one by kLongerContextMargin at most. With
    // a score of 5, a shorter score of 1 and a margin of 2, the result would be 3.
    double limited = *score;
    for (std::size_t shorter = i + 1; shorter < pieces.count; ++shorter) {
      if (!atWordStart(shorter)) continue;
      const auto below = wordBigramScore(pieces.pieces[shorter], word, wordFrequency);
      if (!below) continue;
      limited = std::min(limited, std::max(*below, floor) + kLongerContextMargin);
      // Only the nearest shorter piece that starts a word and has a usable row sets the limit.
      break;
    }
    // A piece that begins inside a word is weighted by kInWordContextWeight, and the user's score
    // is added in full either way.
    return user + (atWordStart(i) ? limited : kInWordContextWeight * limited);
  }
  // Reached when no piece scored above the floor. The floor counts only if some row was usable; a
  // context unknown to the model leaves the user's score alone.
  return anyRow ? user + floor : user;
}

// Treats the marker as the previous word and scores the log of the word's share in its row, within
// the given bounds: 50 out of 1000 gives about -3.0 before clamping. A missing or small row, an
// empty word or an unlisted word is neutral at 0, not a penalty.
double NgramScorer::markerRowScore(std::string_view marker, std::string_view word, double lowest,
                                   double highest) {
  const auto& row = modelRow(marker);
  if (!row || row->total < kMinimumRowTotal || word.empty()) return 0.0;
  const auto id = vocabularyId(word);
  const auto count = id ? bigramPairCount(row->pairs, *id) : std::nullopt;
  if (!count) return 0.0;
  return std::clamp(std::log(*count / static_cast<double>(row->total)), lowest, highest);
}

double NgramScorer::sentenceEndScore(std::string_view context, std::uint32_t wordStarts) {
  if (context.empty()) return 0.0;
  // The end marker takes the place of the previous word here too, so its row is searched for the
  // context's last word, cut at the word starts.
  return markerRowScore(LexiconSchema::kSentenceEndMarker,
                        context_text::lastWord(context, wordStarts, kLongestBackOffContext),
                        -kHighestSentenceEndScore, kHighestSentenceEndScore);
}

double NgramScorer::sentenceStartScore(std::string_view word) {
  return markerRowScore(LexiconSchema::kSentenceStartMarker, word, -kHighestSentenceStartScore,
                        kHighestSentenceStartScore);
}

// Collects every key that scoring these words after these contexts could miss, then reads them
// together. Afterwards the scoring calls find their answers in the caches, absent ones included.
void NgramScorer::prefetch(const std::vector<std::string>& contexts, const std::vector<std::string>& words) {
  std::vector<std::string> rowKeys;
  std::vector<std::string> userKeys;
  std::vector<std::string> idKeys;
  std::unordered_set<std::string> planned;
  // One set serves all three lists. The kind letter at the end keeps them apart, so the same text
  // can be planned as a model row and as a user context, but once in each.
  const auto plan = [&planned](std::vector<std::string>& keys, std::string key, char kind) {
    key.push_back(kind);
    if (!planned.insert(key).second) return;
    // The set took a copy, so removing the kind letter restores the key for its list.
    key.pop_back();
    keys.push_back(std::move(key));
  };
  std::vector<std::string> storage;
  for (const auto& context : contexts) {
    if (context.empty()) continue;
    // The storage is reused for each context. This works because the planned keys are copies and
    // the pieces are not used after the inner loop.
    const auto pieces = piecesOf(context, storage);
    for (std::size_t i = 0; i < pieces.count; ++i) {
      const std::string_view previous = pieces.pieces[i];
      if (!bigramRowCache_.contains(previous)) plan(rowKeys, std::string(previous), 'r');
      if (isUserBigramLength(pieces.lengths[i]) && !userBigramCache_.contains(previous)) {
        plan(userKeys, std::string(previous), 'u');
      }
    }
  }
  for (const auto& word : words) {
    if (!bigramIdCache_.contains(word)) plan(idKeys, word, 'i');
  }
  // With everything cached, no turn is taken at the source.
  if (rowKeys.empty() && userKeys.empty() && idKeys.empty()) return;

  const auto reads = [&] {
    if (!rowKeys.empty()) {
      if (source_.wordBigrams) {
        auto rows = source_.wordBigrams(rowKeys);
        for (auto& key : rowKeys) {
          const auto found = rows.find(key);
          // A key missing from the bulk answer is stored as absent; left out, modelRow would ask
          // for it again one by one.
          auto row = found == rows.end() ? std::nullopt : std::optional<WordBigram>(std::move(found->second));
          bigramRowCache_.emplace(std::move(key), std::move(row));
        }
      } else {
        // Without the bulk function the keys are read singly, with the same entries as a result.
        for (auto& key : rowKeys) {
          auto row = source_.wordBigram ? source_.wordBigram(key) : std::nullopt;
          bigramRowCache_.emplace(std::move(key), std::move(row));
        }
      }
    }
    if (!userKeys.empty()) {
      if (source_.userBigramsOf) {
        auto counts = source_.userBigramsOf(userKeys);
        for (auto& key : userKeys) {
          const auto found = counts.find(key);
          userBigramCache_.emplace(std::move(key), found == counts.end()
                                                       ? std::unordered_map<std::string, double>{}
                                                       : std::move(found->second));
        }
      } else {
        for (auto& key : userKeys) {
          auto rows = source_.userBigrams ? source_.userBigrams(key) : std::unordered_map<std::string, double>{};
          userBigramCache_.emplace(std::move(key), std::move(rows));
        }
      }
    }
    if (!idKeys.empty()) {
      if (source_.bigramVocabIds) {
        const auto ids = source_.bigramVocabIds(idKeys);
        for (auto& key : idKeys) {
          const auto found = ids.find(key);
          bigramIdCache_.emplace(std::move(key),
                                 found == ids.end() ? std::nullopt : std::optional<std::int64_t>(found->second));
        }
      } else {
        for (auto& key : idKeys) {
          auto id = source_.bigramVocabId ? source_.bigramVocabId(key) : std::nullopt;
          bigramIdCache_.emplace(std::move(key), id);
        }
      }
    }
  };
  if (source_.inOneTurn) {
    // `reads` refers to local variables, so inOneTurn has to run it before returning.
    source_.inOneTurn(reads);
  } else {
    reads();
  }
}

// User counts are dropped every time, so the next session reads the current ones. Model rows and
// ids are kept across sessions until their entries together exceed the limit, and then both caches
// go at once.
void NgramScorer::endSession() {
  userBigramCache_.clear();
  if (bigramRowCache_.size() + bigramIdCache_.size() > kModelCacheLimit) {
    bigramRowCache_.clear();
    bigramIdCache_.clear();
  }
}

// Unlike endSession, empties the model caches whatever their size, so every later score starts
// from fresh reads.
void NgramScorer::reset() {
  bigramRowCache_.clear();
  bigramIdCache_.clear();
  userBigramCache_.clear();
}

}  // namespace mivela
