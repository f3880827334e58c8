/*
 * Turns typed letters into English word splits, best score first. segment normalises the input,
 * decides which remembered lexicon answers still hold, then searches either the whole run or the
 * parts between separators. The search works on table_, with one entry per character: splitsFrom
 * takes the words that start there, joins each to the best splits of what follows and stores the
 * outcome, so a position is solved once per search. Lookups go through caches that hold negative
 * answers as well, and typing on extends them. Within a call, keepAnswersFor has to come before
 * the lookups, since it may drop those caches.
 */
#include "mivela/engine/EnglishSegmenter.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"
#include "SettingsReader.h"
#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/engine/EnglishSegmenterFlags.h"

namespace mivela {
namespace {

// Every extra word costs about this much, so splits into few, frequent
// words win.
constexpr double kWordPenalty = 24.0;
// A word reached by swapping two letters, and a completion of an unfinished
// word, score below an exact word by these amounts.
constexpr double kTranspositionPenalty = 6.0;
constexpr double kCompletionPenalty = 4.0;

// The added 1 keeps the logarithm defined for frequency 0, which scores -24. A frequency of 999
// scores about 6.9 - 24 = -17.1, so two such words add up to -34.2 and lose to one word of
// frequency 0.
double wordScore(std::int64_t frequency) {
  return std::log(static_cast<double>(frequency) + 1.0) - kWordPenalty;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string withoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!isBlank(c)) out.push_back(c);
  }
  return out;
}

// Length of the separator that starts at `at`, 0 when none does.
std::size_t separatorAt(std::string_view text, std::size_t at) {
  // The first match in list order counts, so where one separator begins another, the longer one
  // has to stand first in the list.
  for (const auto separator : EnglishSegmenter::separators()) {
    if (text.substr(at, separator.size()) == separator) return separator.size();
  }
  return 0;
}

bool endsWithSeparator(std::string_view text) {
  return std::any_of(EnglishSegmenter::separators().begin(), EnglishSegmenter::separators().end(),
                     [&](std::string_view separator) { return text.ends_with(separator); });
}

// The pieces between separators, empty pieces dropped.
std::vector<std::string> piecesBetweenSeparators(std::string_view text) {
  std::vector<std::string> pieces;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    if (const auto length = separatorAt(text, i); length > 0) {
      if (!current.empty()) pieces.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before letters are added
      // again.
      current.clear();
      i += length;
    } else {
      current.push_back(text[i++]);
    }
  }
  if (!current.empty()) pieces.push_back(std::move(current));
  return pieces;
}

std::int64_t characterCount(std::string_view text) {
  if (unicode_text::isAscii(text)) return static_cast<std::int64_t>(text.size());
  return static_cast<std::int64_t>(unicode_text::characters(text).size());
}

// The byte length of each prefix of `characters`, one per prefix length 1..n.
std::vector<std::size_t> prefixEnds(const std::vector<std::string>& characters) {
  // Characters of 1, 2 and 1 bytes give 1, 3, 4. The piece from character i to j then runs from
  // entry i - 1 (0 for the first) to entry j.
  std::vector<std::size_t> ends;
  ends.reserve(characters.size());
  std::size_t end = 0;
  for (const auto& character : characters) {
    end += character.size();
    ends.push_back(end);
  }
  return ends;
}

std::vector<std::string> charactersOf(const std::string& text) {
  if (unicode_text::isAscii(text)) {
    std::vector<std::string> out;
    out.reserve(text.size());
    for (char c : text) out.emplace_back(1, c);
    return out;
  }
  return unicode_text::characters(text);
}

Candidate englishCandidate(std::string text, std::int64_t frequency, std::int64_t matchedLength) {
  Candidate candidate;
  // Copied before the next line moves `text` away.
  candidate.pinyin = text;
  candidate.text = std::move(text);
  candidate.frequency = frequency;
  candidate.matchedLength = matchedLength;
  candidate.isEnglish = true;
  return candidate;
}

// Adds a candidate unless one of the same text (ignoring case) is present.
bool addDistinct(std::vector<Candidate>& candidates, std::string text, std::int64_t frequency,
                 std::int64_t matchedLength) {
  // The first candidate of a text wins whatever the frequencies are, so callers add their
  // preferred reading first.
  const auto lowered = unicode_text::lowercased(text);
  for (const auto& existing : candidates) {
    if (unicode_text::lowercased(existing.text) == lowered) return false;
  }
  candidates.push_back(englishCandidate(std::move(text), frequency, matchedLength));
  return true;
}

}  // namespace

const std::vector<std::string_view>& EnglishSegmenter::separators() { return typedSeparators(); }

// Used as an exception in two places: wordsFrom lets these words through despite a weak frequency,
// and acceptsFurtherPath takes them without a lookup. The comparison is exact, so callers pass
// lower case.
bool EnglishSegmenter::isAllowedTwoLetterWord(std::string_view word) {
  static const std::unordered_set<std::string_view> words{"an", "id", "uk", "ok", "hi", "am",
                                                          "ex", "tv", "pc", "us", "ad", "cd"};
  return words.contains(word);
}

bool EnglishSegmenter::isCommonShortWord(std::string_view word) {
  static const std::unordered_set<std::string_view> words{
      "a",   "i",   "the", "you", "are", "is",  "be",  "to",  "of",  "in",  "it",  "do",  "he",  "we",
      "me",  "my",  "no",  "so",  "up",  "on",  "at",  "by",  "or",  "if",  "as",  "go",  "us",  "and",
      "but", "for", "not", "can", "all", "any", "how", "who", "why", "out", "get", "see", "let", "put",
      "say", "she", "him", "her", "his", "its", "one", "two", "new", "now", "day", "way", "man", "old",
      "yes", "was", "has", "had", "did", "may", "too", "own", "run", "top", "big", "bad", "off"};
  return words.contains(word);
}

// The suffixes stand without their apostrophe, which joinWords puts back.
bool EnglishSegmenter::isContractionSuffix(std::string_view word) {
  static const std::unordered_set<std::string_view> words{"t", "s", "re", "ve", "ll", "d", "m"};
  return words.contains(word);
}

EnglishSegmenter::EnglishSegmenter(std::shared_ptr<EnglishSegmenterFlags> flags) : flags_(std::move(flags)) {}

void EnglishSegmenter::loadFlags(const UserDefaults& defaults, EnglishSegmenterFlags& flags) {
  flags.setAutoCapitalizationEnabled(
      settings_reader::boolValue(defaults, KeyboardSettingsKeys::isEnglishAutoCapitalizationEnabled, true));
  flags.setSecondaryEnglishLookupEnabled(
      settings_reader::boolValue(defaults, KeyboardSettingsKeys::isSecondaryEnglishLookupEnabled, false));
}

void EnglishSegmenter::observeAutoCapitalization(KeyboardSettingsStore& settings) const {
  // The observer captures its own share of the flags and not the segmenter, so it may still be
  // called after the segmenter is gone.
  settings.setEnglishAutoCapitalizationObserver(
      [flags = flags_](bool enabled) { flags->setAutoCapitalizationEnabled(enabled); });
}

bool EnglishSegmenter::isAutoCapitalizationEnabled() const { return flags_->isAutoCapitalizationEnabled(); }
void EnglishSegmenter::setAutoCapitalizationEnabled(bool enabled) { flags_->setAutoCapitalizationEnabled(enabled); }
bool EnglishSegmenter::isSecondaryEnglishLookupEnabled() const { return flags_->isSecondaryEnglishLookupEnabled(); }
void EnglishSegmenter::setSecondaryEnglishLookupEnabled(bool enabled) {
  flags_->setSecondaryEnglishLookupEnabled(enabled);
}

std::vector<Candidate> EnglishSegmenter::segment(std::string_view input, PinyinRepository& repository) {
  // Separators, blanks and case are removed here, so the caches see one form of a text however it
  // was typed. An input made only of separators and blanks ends at the next line.
  const auto cleaned = unicode_text::lowercased(withoutBlanks(unicode_text::removingAll(input, separators())));
  if (cleaned.empty()) return {};
  // Counted in characters, not bytes, and without separators or blanks. It becomes the matched
  // length of the candidates that cover the whole input.
  const auto length = characterCount(cleaned);
  const bool separated = std::any_of(separators().begin(), separators().end(),
                                     [&](std::string_view separator) { return input.find(separator) != input.npos; });
  // A long run asks the lexicon about every piece it has not seen yet (a
  // completion for each new rest); all of it goes in one turn of the
  // database queue, the caller waiting meanwhile as for any single read.
  return repository.inOneTurn([&] {
    keepAnswersFor(cleaned, repository);
    return separated ? segmentSeparated(input, length, repository) : segmentWhole(cleaned, length, repository);
  });
}

// The order of the adds is the order of the result: the best split, then the typed text as one
// word, then the further splits that pass acceptsFurtherPath. The best split is not put through
// that test.
std::vector<Candidate> EnglishSegmenter::segmentWhole(const std::string& cleaned, std::int64_t length,
                                                      PinyinRepository& repository) {
  prefetch(cleaned, repository);
  const auto paths = searchPaths(cleaned, repository, true, kMaxCandidates);
  std::vector<Candidate> candidates;
  if (!paths.empty()) candidates.push_back(englishCandidate(joinWords(paths.front().tokens), paths.front().frequency, length));
  // Frequency 0 marks the text as typed. When the best split is that same single word, addDistinct
  // drops this copy and the first one keeps its frequency.
  addDistinct(candidates, joinWords({cleaned}), 0, length);
  for (std::size_t i = 1; i < paths.size() && candidates.size() < kMaxCandidates; ++i) {
    if (acceptsFurtherPath(paths[i], repository)) {
      addDistinct(candidates, joinWords(paths[i].tokens), paths[i].frequency, length);
    }
  }
  return candidates;
}

// Words of one or two letters pass only through the two fixed lists, since short pieces fit almost
// anywhere in a run. Longer ones must be in the main dictionary, so an unknown leftover piece
// rejects the whole path. isInDictionary leaves out the secondary list even when that lookup is
// enabled.
bool EnglishSegmenter::acceptsFurtherPath(const Path& path, PinyinRepository& repository) {
  return std::all_of(path.tokens.begin(), path.tokens.end(), [&](const std::string& token) {
    const auto word = unicode_text::lowercased(token);
    if (isAllowedTwoLetterWord(word) || isCommonShortWord(word)) return true;
    return characterCount(word) > 2 && isInDictionary(word, repository);
  });
}

std::vector<Candidate> EnglishSegmenter::segmentSeparated(std::string_view input, std::int64_t length,
                                                          PinyinRepository& repository) {
  std::vector<std::string> parts;
  for (auto& piece : piecesBetweenSeparators(input)) {
    // A piece of blanks only has nothing to split.
    auto part = unicode_text::lowercased(withoutBlanks(piece));
    if (!part.empty()) parts.push_back(std::move(part));
  }
  if (parts.empty()) return {};
  for (const auto& part : parts) prefetch(part, repository);
  // A separator at the end closes the last part, so it gets no completions. Without one, only the
  // last part may be completed: with the parts "new" and "yor", only "yor".
  const bool lastMayBeUnfinished = !endsWithSeparator(input);

  std::vector<std::string> split;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool allowPartial = lastMayBeUnfinished && i + 1 == parts.size();
    const auto best = searchPaths(parts[i], repository, allowPartial, 1);
    if (best.empty()) {
      split.push_back(parts[i]);
    } else {
      split.insert(split.end(), best.front().tokens.begin(), best.front().tokens.end());
    }
  }

  // The frequencies rank the three readings by their position.
  std::vector<Candidate> candidates;
  // The parts as typed come first, then the parts split further, then the first part alone.
  // Readings that turn out the same are kept once, under the higher number.
  addDistinct(candidates, joinWords(parts), 100, length);
  addDistinct(candidates, joinWords(split), 99, length);
  // This reading covers the first part alone, so its matched length counts that part and not the
  // whole input.
  addDistinct(candidates, joinWords({parts.front()}), 98, characterCount(parts.front()));
  return candidates;
}

std::vector<EnglishSegmenter::Path> EnglishSegmenter::searchPaths(const std::string& text,
                                                                  PinyinRepository& repository, bool allowPartial,
                                                                  std::size_t maxResults) {
  if (text.empty()) {
    if (maxResults == 0) return {};
    // An empty text has exactly one split, the one without words, and it counts as exact.
    return {Path{.tokens = {}, .parts = 0, .frequency = 100, .isExact = true, .score = 0}};
  }
  const auto& splits = searchSplits(text, repository, allowPartial);
  std::vector<Path> paths;
  // Copied out of the table, because the next search resets the list that `splits` refers to.
  for (std::size_t i = 0; i < std::min(maxResults, splits.size()); ++i) paths.push_back(pathOf(splits[i]));
  return paths;
}

EnglishSegmenter::Path EnglishSegmenter::pathOf(const Split& split) {
  Path path{.tokens = {}, .parts = split.parts, .frequency = split.frequency, .isExact = split.isExact,
            .score = split.score};
  // The words form a chain in which several splits may share one tail, so the chain is read and
  // not taken apart.
  for (const Word* word = split.words.get(); word != nullptr; word = word->next.get()) path.tokens.push_back(word->text);
  return path;
}

const std::vector<EnglishSegmenter::Split>& EnglishSegmenter::searchSplits(const std::string& text,
                                                                           PinyinRepository& repository,
                                                                           bool allowPartial) {
  prepareTable(text, allowPartial, isSecondaryEnglishLookupEnabled());
  return splitsFrom(0, repository);
}

void EnglishSegmenter::prepareTable(const std::string& text, bool allowPartial, bool secondary) {
  auto& table = table_;
  // Only a plain ASCII text is extended: its characters are its bytes.
  const bool extends = !table.starts.empty() && table.allowPartial == allowPartial && table.secondary == secondary &&
                       unicode_text::isAscii(text) && unicode_text::isAscii(table.text) &&
                       text.starts_with(table.text);
  // Starting over drops the words and corrections of each position. They depend on the two flags
  // and on the characters from that position on, so they can be kept only while both flags match
  // and the new text merely adds to the old one.
  if (!extends) {
    // `starts` gets 0 and then the end of each character, one entry more than there are
    // characters: "abc" gives 0, 1, 2, 3. The extra entry lets a piece ending at the last
    // character be cut like the others.
    table = SplitTable{.text = {}, .allowPartial = allowPartial, .secondary = secondary, .starts = {0},
                       .positions = {}, .splits = {}};
    std::size_t end = 0;
    for (const auto& character : charactersOf(text)) {
      end += character.size();
      table.starts.push_back(end);
    }
  } else {
    for (std::size_t end = table.text.size() + 1; end <= text.size(); ++end) table.starts.push_back(end);
  }
  table.text = text;
  // Growing keeps what the earlier positions have found. Their covers say how many prefix lengths
  // were asked, so only the longer prefixes are left to ask.
  table.positions.resize(table.starts.size() - 1);
  // A split runs to the end of the text, so a changed end makes each stored split void, even at
  // positions whose words remain good.
  table.splits.assign(table.positions.size(), std::nullopt);
}

const std::vector<EnglishSegmenter::FirstWord>& EnglishSegmenter::wordsFrom(std::size_t start,
                                                                             PinyinRepository& repository) {
  auto& table = table_;
  auto& position = table.positions[start];
  const std::size_t remaining = table.positions.size() - start;
  // A prefix longer than every main word is no word of it.
  const std::size_t asked = table.secondary ? remaining : std::min(remaining, longestWord(repository));
  // wordsCover is the number of prefix lengths already asked from this start. After a text of 4
  // characters grows to 6, the start 0 has a cover of 4 and asks only lengths 5 and 6, if words
  // can be that long.
  if (position.wordsCover >= asked) return position.words;
  std::vector<std::string> prefixes;
  prefixes.reserve(asked - position.wordsCover);
  for (std::size_t count = position.wordsCover + 1; count <= asked; ++count) {
    prefixes.push_back(table.text.substr(table.starts[start], table.starts[start + count] - table.starts[start]));
  }
  askMissing(prefixes, table.secondary, repository);
  const auto& answers = table.secondary ? knownWithSecondary_ : knownMain_;
  for (std::size_t i = 0; i < prefixes.size(); ++i) {
    // askMissing stores an entry for each prefix, an empty one for a text that is no word, so at()
    // finds them all.
    const auto& answer = answers.at(prefixes[i]);
    if (!answer) continue;
    const auto& [form, frequency] = *answer;
    const auto word = unicode_text::lowercased(form);
    const auto letters = characterCount(word);
    // Other single letters are left out even when the lexicon has them; otherwise many runs could
    // be split into loose letters.
    if (letters == 1 && word != "a" && word != "i") continue;
    if (letters == 2 && frequency == kWeakTwoLetterFrequency && !isAllowedTwoLetterWord(word)) continue;
    // `end` is the position after the word. With start 3, cover 2 and i 0, the prefix has three
    // characters and ends at 6.
    position.words.push_back(FirstWord{.end = start + position.wordsCover + i + 1,
                                       .form = form,
                                       .frequency = frequency,
                                       .score = wordScore(frequency)});
  }
  // Raised only after the loop, because the ends above are counted from the old cover.
  position.wordsCover = asked;
  return position.words;
}

// Finds the words that a prefix becomes when two neighbouring letters are swapped. It first
// gathers the open questions of all prefix lengths, sends them to the lexicon in one batch through
// answerSwaps, and then reads every length from swapAnswers_. As in wordsFrom, the cover lets a
// longer text ask only about its new lengths.
const std::vector<EnglishSegmenter::FirstWord>& EnglishSegmenter::correctionsFrom(std::size_t start,
                                                                                   PinyinRepository& repository) {
  auto& table = table_;
  auto& position = table.positions[start];
  const std::size_t remaining = table.positions.size() - start;
  // A swap keeps the length: a prefix longer than every main word has no
  // corrections, so the search stops there.
  const std::size_t longest = std::min(remaining, longestWord(repository));
  // Prefixes under three characters take no correction, as two letters swapped would match too
  // many short words.
  if (remaining < 3 || position.correctionsCover >= longest) return position.corrections;
  // The prefixes that are words themselves take no correction.
  wordsFrom(start, repository);
  const auto& known = table.secondary ? knownWithSecondary_ : knownMain_;
  std::vector<std::string> characters;
  std::vector<SwapQuestion> unanswered;
  std::vector<std::pair<std::size_t, std::string>> asked;
  std::optional<std::size_t> deadStart;
  // Starts at 3 even when the cover is lower, and the shorter lengths count as covered afterwards.
  for (std::size_t count = std::max<std::size_t>(position.correctionsCover + 1, 3); count <= longest; ++count) {
    auto prefix = table.text.substr(table.starts[start], table.starts[start + count] - table.starts[start]);
    if (const auto word = known.find(prefix); word != known.end() && word->second) continue;
    if (!swapAnswers_.contains(prefix)) {
      // Worked out at most once per call, and only when some prefix has no remembered answer,
      // since it may cost several lookups.
      if (!deadStart) {
        characters = charactersOf(table.text.substr(table.starts[start]));
        deadStart = deadStartLength(characters, repository);
      }
      // As swapVariants, leaving out the swaps after which no main word
      // starts with the letters up to the swapped pair: no longer text of
      // them is a word either, and that pair is asked once for all lengths.
      std::vector<std::string> variants;
      // A swap at j keeps the first j characters, so they must still begin a word. With a dead
      // length of 3, the first two letters are a live start and j = 2 is tried, while j = 3 is
      // not.
      for (std::size_t j = 0; j + 1 < count && j < *deadStart; ++j) {
        if (characters[j] == characters[j + 1]) continue;
        std::string variant;
        for (std::size_t k = 0; k < j; ++k) variant += characters[k];
        variant += characters[j + 1];
        variant += characters[j];
        if (!startsAWord(variant, repository)) continue;
        for (std::size_t k = j + 2; k < count; ++k) variant += characters[k];
        variants.push_back(std::move(variant));
      }
      // Stored even with no variants left, so that answerSwaps records an empty answer and the
      // at() below finds the prefix.
      unanswered.push_back(SwapQuestion{prefix, std::move(variants)});
    }
    asked.emplace_back(count, std::move(prefix));
  }
  if (!unanswered.empty()) answerSwaps(unanswered, repository);
  for (const auto& [count, prefix] : asked) {
    for (const auto& [form, frequency] : swapAnswers_.at(prefix)) {
      // A swap keeps the length, so the correction ends where the typed prefix does.
      position.corrections.push_back(FirstWord{.end = start + count,
                                               .form = form,
                                               .frequency = frequency,
                                               .score = wordScore(frequency) - kTranspositionPenalty});
    }
  }
  position.correctionsCover = longest;
  return position.corrections;
}

// Solves one position: words first, corrections only if they led to no exact split, then
// completions of the rest if allowed, and the raw rest as a last resort. It calls itself through
// extendWithRest with later positions only, because a word has at least one character, so the
// recursion ends.
const std::vector<EnglishSegmenter::Split>& EnglishSegmenter::splitsFrom(std::size_t start,
                                                                         PinyinRepository& repository) {
  // Holds for the current text and flags only; prepareTable empties these entries before each
  // search.
  if (const auto& done = table_.splits[start]) return *done;
  std::vector<Split> results;
  // Shorter prefixes first, so that among equal scores the order is stable.
  // The deeper searches touch only later positions, so the lists stay put.
  for (const auto& word : wordsFrom(start, repository)) {
    extendWithRest(word, word.score, repository, results);
  }

  const auto hasExact = [&results] {
    return std::any_of(results.begin(), results.end(), [](const Split& split) { return split.isExact; });
  };
  if (!hasExact()) {
    for (const auto& word : correctionsFrom(start, repository)) {
      extendWithRest(word, word.score, repository, results);
    }
  }

  const auto single = [](const std::string& word, std::int64_t frequency, bool isExact, double score) {
    return Split{.words = std::make_shared<const Word>(Word{word, nullptr}),
                 .parts = 1,
                 .frequency = frequency,
                 .isExact = isExact,
                 .score = score};
  };
  const auto rest = table_.text.substr(table_.starts[start]);
  if (table_.allowPartial) {
    const auto& lookup = completion(rest, table_.secondary, repository);
    // The same word may already be there from wordsFrom. insertSplit then keeps the copy with the
    // better score.
    if (lookup.exact) {
      insertSplit(single(lookup.exact->word, lookup.exact->frequency, true, wordScore(lookup.exact->frequency)),
                  results);
    }
    // Asked again, because a correction or the exact match above may have added an exact split
    // since the first test. Completions would then only compete with real words.
    if (!hasExact()) {
      for (const auto& [word, frequency] : lookup.further) {
        insertSplit(single(word, frequency, false, wordScore(frequency) - kCompletionPenalty), results);
      }
    }
  }

  // Guarantees at least one split per position, which extendWithRest needs to join a word to what
  // follows. Three unknown letters score -3 * 3 - 24 = -33, less than any single word, and longer
  // leftovers score lower still.
  if (results.empty()) {
    const auto length = static_cast<double>(table_.positions.size() - start);
    insertSplit(single(rest, 0, false, -3.0 * length - kWordPenalty), results);
  }
  table_.splits[start] = std::move(results);
  return *table_.splits[start];
}

void EnglishSegmenter::extendWithRest(const FirstWord& word, double score, PinyinRepository& repository,
                                      std::vector<Split>& results) {
  // A word that reaches the end needs no tail. A corrected word counts as exact here as well, so
  // one that completes a split also keeps completions out.
  if (word.end == table_.positions.size()) {
    insertSplit(Split{.words = std::make_shared<const Word>(Word{word.form, nullptr}),
                      .parts = 1,
                      .frequency = word.frequency,
                      .isExact = true,
                      .score = score},
                results);
    return;
  }
  // The table's list stays where it is while later searches add theirs.
  const auto& tails = splitsFrom(word.end, repository);
  // Only the best few tails are joined. This bounds the work per word, and the tails are already
  // sorted best first.
  for (std::size_t i = 0; i < std::min(kMaxSubPaths, tails.size()); ++i) {
    const auto& tail = tails[i];
    // Only a new head is made; the tail's words are shared, not copied. Each word carries its own
    // penalty in its score, so adding the scores charges it once per word. The frequency of a
    // split is that of its rarest word, and it is exact only if its tail is.
    insertSplit(Split{.words = std::make_shared<const Word>(Word{word.form, tail.words}),
                      .parts = tail.parts + 1,
                      .frequency = std::min(tail.frequency, word.frequency),
                      .isExact = tail.isExact,
                      .score = score + tail.score},
                results);
  }
}

// Gives the corrections for all prefixes of `characters` at once, keyed by prefix. It shares
// swapAnswers_ with correctionsFrom, so an answer found by one serves the other.
EnglishSegmenter::Corrections EnglishSegmenter::transpositionCorrections(const std::vector<std::string>& characters,
                                                                         const EnglishWordFrequencies& known,
                                                                         PinyinRepository& repository) {
  Corrections corrections;
  if (characters.size() < 3) return corrections;

  // Prefixes answered before are taken as they are; the variants of the
  // others, in swap order, go to the lexicon in one batch.
  // A swap keeps the length: a prefix longer than every main word has no
  // corrections, so the search stops there.
  const std::size_t longest = std::min(characters.size(), longestWord(repository));
  std::vector<SwapQuestion> unanswered;
  std::optional<std::size_t> deadStart;
  std::string prefix;
  for (std::size_t count = 1; count <= longest; ++count) {
    prefix += characters[count - 1];
    // Short prefixes are passed over, and so are those that are words already.
    if (count < 3 || known.contains(prefix)) continue;
    if (const auto answered = swapAnswers_.find(prefix); answered != swapAnswers_.end()) {
      // An empty answer means the prefix was asked and has no correction, so it is left out of the
      // result but not asked again.
      if (!answered->second.empty()) corrections.emplace(prefix, answered->second);
      continue;
    }
    if (!deadStart) deadStart = deadStartLength(characters, repository);
    unanswered.push_back(SwapQuestion{prefix, swapVariants(characters, count, *deadStart)});
  }
  if (unanswered.empty()) return corrections;
  answerSwaps(unanswered, repository);
  for (const auto& question : unanswered) {
    if (const auto& words = swapAnswers_.at(question.prefix); !words.empty()) corrections.emplace(question.prefix, words);
  }
  return corrections;
}

std::vector<std::string> EnglishSegmenter::swapVariants(const std::vector<std::string>& characters, std::size_t count,
                                                        std::size_t swapsBelow) {
  std::vector<std::string> variants;
  // For "teh" and count 3, j = 0 gives "eth" and j = 1 gives "the". A count below 2 gives nothing.
  for (std::size_t j = 0; j + 1 < count && j < swapsBelow; ++j) {
    // Swapping two equal characters gives the prefix itself.
    if (characters[j] == characters[j + 1]) continue;
    std::string variant;
    for (std::size_t k = 0; k < count; ++k) variant += characters[k == j ? j + 1 : k == j + 1 ? j : k];
    variants.push_back(std::move(variant));
  }
  return variants;
}

// Returns the length of the shortest prefix that begins no word. If words begin with "t" and "th"
// but none with "thx", the answer for "thxy" is 3. When every prefix is a live start, the result
// is one more than the size, which puts no limit on the swaps.
std::size_t EnglishSegmenter::deadStartLength(const std::vector<std::string>& characters,
                                              PinyinRepository& repository) {
  // No word is longer than the longest one.
  const std::size_t longest = longestWord(repository);
  std::string start;
  for (std::size_t count = 1; count <= characters.size(); ++count) {
    if (count > longest) return count;
    start += characters[count - 1];
    // Stopping at the first dead prefix is enough, since adding letters to it cannot make it a
    // start again.
    if (!startsAWord(start, repository)) return count;
  }
  return characters.size() + 1;
}

// Callers use this only to leave out swaps. A wrong true would cost a few more variants in
// answerSwaps, whereas a wrong false would lose a correction.
bool EnglishSegmenter::startsAWord(const std::string& start, PinyinRepository& repository) {
  auto answer = wordStarts_.find(start);
  if (answer == wordStarts_.end()) {
    // A word, or a start the prefix list names, needs no lookup.
    const auto word = knownMain_.find(start);
    const auto listed = completionsMain_.find(start);
    const auto listedWithSecondary = completionsWithSecondary_.find(start);
    // The remembered answers are tried first, and the repository is asked only when none of them
    // says yes. The outcome is stored either way, so a start is looked up once while the answers
    // are kept.
    const bool starts = (word != knownMain_.end() && word->second) ||
                        (listed != completionsMain_.end() && listed->second.prefixListed) ||
                        (listedWithSecondary != completionsWithSecondary_.end() &&
                         listedWithSecondary->second.prefixListed) ||
                        repository.englishWordStartsWith(start);
    answer = wordStarts_.emplace(start, starts).first;
  }
  return answer->second;
}

void EnglishSegmenter::answerSwaps(const std::vector<SwapQuestion>& questions, PinyinRepository& repository) {
  // A swap keeps the length: past the longest word no variant is one.
  const auto longest = longestWord(repository);
  std::vector<std::string> variants;
  for (const auto& question : questions) {
    if (static_cast<std::size_t>(characterCount(question.prefix)) > longest) continue;
    variants.insert(variants.end(), question.variants.begin(), question.variants.end());
  }
  // Corrections come from the main words only, whatever the setting for the secondary lookup.
  const auto found = knownWords(variants, false, repository);
  for (const auto& question : questions) {
    std::vector<EnglishWordFrequency> words;
    if (static_cast<std::size_t>(characterCount(question.prefix)) <= longest) {
      for (const auto& variant : question.variants) {
        if (const auto hit = found.find(variant); hit != found.end()) words.push_back(hit->second);
      }
    }
    // Written for every question, with no words if nothing matched or the prefix is too long. The
    // callers read it with at() right afterwards. Hits stay in the order of their swaps.
    swapAnswers_.insert_or_assign(question.prefix, std::move(words));
  }
}

void EnglishSegmenter::keepAnswersFor(const std::string& cleaned, PinyinRepository& repository) {
  // Typing on and deleting at the end both count as the same text: "hel" and "hello" continue each
  // other, "help" after "hello" does not.
  const bool continues = cleaned.starts_with(lastCleaned_) || lastCleaned_.starts_with(cleaned);
  const auto held = knownMain_.size() + knownWithSecondary_.size() + completionsMain_.size() +
                    completionsWithSecondary_.size() + swapAnswers_.size() + wordStarts_.size();
  // A word learnt, added or deleted since the answers were read changes them.
  const auto stamp = repository.writeStamp();
  // Without a stamp nothing proves the answers current, so they all go. This test comes before the
  // other one because it must also clear the dictionary cache, which a mere change of text leaves
  // alone.
  if (!stamp || stamp != answersStamp_) {
    forgetAnswers();
  } else if (!continues || held > kLexiconAnswerLimit) {
    forgetTextAnswers();
  }
  // Both fields are set after the clearing above, which resets them.
  answersStamp_ = stamp;
  lastCleaned_ = cleaned;
}

void EnglishSegmenter::forgetTextAnswers() {
  knownMain_.clear();
  knownWithSecondary_.clear();
  completionsMain_.clear();
  completionsWithSecondary_.clear();
  swapAnswers_.clear();
  wordStarts_.clear();
  longestWord_.reset();
  // prefetched_ claims that the pieces of its text are answered, and table_ holds words taken from
  // the answers, so neither may outlive the caches cleared above.
  prefetched_.reset();
  table_ = SplitTable{};
}

void EnglishSegmenter::forgetAnswers() {
  forgetTextAnswers();
  inDictCache_.clear();
  answersStamp_.reset();
  lastCleaned_.clear();
}

std::size_t EnglishSegmenter::longestWord(PinyinRepository& repository) {
  // The clamp to 0 matters because a negative length would turn into a huge unsigned number. A
  // length of 0 means that no prefix is asked in the main list.
  if (!longestWord_) longestWord_ = static_cast<std::size_t>(std::max<std::int64_t>(0, repository.longestEnglishWordLength()));
  return *longestWord_;
}

void EnglishSegmenter::askMissing(const std::vector<std::string>& words, bool includeSecondary,
                                  PinyinRepository& repository) {
  auto& answers = includeSecondary ? knownWithSecondary_ : knownMain_;
  std::vector<std::string> missing;
  for (const auto& word : words) {
    if (answers.contains(word)) continue;
    // Once the longest word is known, a longer text needs no lookup.
    if (!includeSecondary && longestWord_ && static_cast<std::size_t>(characterCount(word)) > *longestWord_) {
      // Stored as an empty answer rather than skipped, so that callers can use at() for each word
      // they passed in.
      answers.emplace(word, std::nullopt);
    } else {
      missing.push_back(word);
    }
  }
  // Returning here saves a query when each word was answered before, the usual case after
  // prefetch.
  if (missing.empty()) return;
  auto found = repository.fetchKnownEnglishWords(missing, includeSecondary);
  for (auto& word : missing) {
    const auto hit = found.find(word);
    // Words the lexicon lacks are stored too, as empty answers, and are therefore not asked again
    // while the cache lasts.
    answers.insert_or_assign(std::move(word), hit == found.end() ? std::nullopt
                                                                 : std::optional<EnglishWordFrequency>(hit->second));
  }
}

// Returns only the words that exist, keyed by the text asked for, while the cache also remembers
// the misses.
EnglishWordFrequencies EnglishSegmenter::knownWords(const std::vector<std::string>& words, bool includeSecondary,
                                                    PinyinRepository& repository) {
  auto& answers = includeSecondary ? knownWithSecondary_ : knownMain_;
  askMissing(words, includeSecondary, repository);
  EnglishWordFrequencies known;
  for (const auto& word : words) {
    if (const auto& answer = answers.at(word)) known.insert_or_assign(word, *answer);
  }
  return known;
}

// The reference points into an unordered_map, whose elements stay in place when it grows. It ends
// with forgetTextAnswers, which runs only at the start of a call.
const EnglishSegmenter::Completion& EnglishSegmenter::completion(const std::string& text, bool includeSecondary,
                                                                  PinyinRepository& repository) {
  auto& answers = includeSecondary ? completionsWithSecondary_ : completionsMain_;
  if (const auto cached = answers.find(text); cached != answers.end()) return cached->second;
  // The empty answer is stored as well, so a text one letter longer can be judged from it in turn.
  if (completionIsEmpty(text, includeSecondary, repository)) return answers.emplace(text, Completion{}).first->second;
  // Only the words and their frequencies count here: no translations.
  const auto lookup = repository.lookupEnglishCandidates(text, false, true, includeSecondary, false);
  Completion answer;
  answer.prefixListed = lookup.prefixListed;
  if (lookup.exactMatch) answer.exact = EnglishWordFrequency{lookup.exactMatch->text, lookup.exactMatch->frequency};
  for (std::size_t i = 0; i < std::min(kCompletionsTaken, lookup.prefixCandidates.size()); ++i) {
    answer.further.push_back(
        EnglishWordFrequency{lookup.prefixCandidates[i].text, lookup.prefixCandidates[i].frequency});
  }
  return answers.emplace(text, std::move(answer)).first->second;
}

bool EnglishSegmenter::completionIsEmpty(const std::string& text, bool includeSecondary,
                                         PinyinRepository& repository) {
  // The secondary list may hold longer words than the main table.
  if (!includeSecondary && static_cast<std::size_t>(characterCount(text)) > longestWord(repository)) return true;
  // The lexicon's exact match is the known-word answer for a plain ASCII
  // text (both compare the normalised form); other texts are asked.
  if (text.size() < 2 || !unicode_text::isAscii(text)) return false;
  const auto& completions = includeSecondary ? completionsWithSecondary_ : completionsMain_;
  const auto shorter = completions.find(text.substr(0, text.size() - 1));
  // If the shorter text is unasked or has entries in the prefix list, the longer one may have some
  // too and must be looked up.
  if (shorter == completions.end() || shorter->second.prefixListed) return false;
  const auto& known = includeSecondary ? knownWithSecondary_ : knownMain_;
  const auto word = known.find(text);
  // True only for a definite "no word". A text that was never asked has no entry and returns
  // false, which leads to a real lookup.
  return word != known.end() && !word->second;
}

void EnglishSegmenter::prefetch(const std::string& text, PinyinRepository& repository) {
  // Every piece of the text; the one-swap variants are asked only by the
  // searches that find no exact split (transpositionCorrections), which a run
  // of real words seldom needs: asking for them all up front cost a few
  // thousand lookups per key on a long run.
  const auto characters = charactersOf(text);
  const auto ends = prefixEnds(characters);
  const bool secondary = isSecondaryEnglishLookupEnabled();
  // Pieces longer than every main word are answered without a lookup.
  const std::size_t longest = secondary ? characters.size() : longestWord(repository);
  // The pieces of the text asked before (all answers kept since) are
  // answered: only those ending in the new characters are looked at.
  std::size_t firstNewEnd = 0;
  // The flag must match because the two kinds of answers live in separate maps, and pieces asked
  // for one are unknown to the other.
  if (prefetched_ && prefetched_->secondary == secondary && text.starts_with(prefetched_->text)) {
    firstNewEnd = static_cast<std::size_t>(characterCount(prefetched_->text));
  }
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start < characters.size(); ++start) {
    const std::size_t from = start == 0 ? 0 : ends[start - 1];
    // `end` is the last character of the piece, so its length is end - start + 1. "abc" asks a,
    // ab, abc, b, bc, c; typing on to "abcd" sets firstNewEnd to 3 and asks only abcd, bcd, cd and
    // d.
    for (std::size_t end = std::max(start, firstNewEnd); end < characters.size() && end - start < longest; ++end) {
      pieces.push_back(text.substr(from, ends[end] - from));
    }
  }
  // One query for all pieces. The searches that follow then find their words in the cache.
  askMissing(pieces, secondary, repository);
  prefetched_ = Prefetched{text, secondary};
}

// Has a cache of its own, which survives a change of text and is dropped only when the lexicon's
// stamp changes or the cache is full.
bool EnglishSegmenter::isInDictionary(const std::string& word, PinyinRepository& repository) {
  if (const auto cached = inDictCache_.find(word); cached != inDictCache_.end()) return cached->second;
  const bool known = repository.fetchKnownEnglishWords({word}, false).contains(word);
  // Tested before the insert, so the cache holds at most one entry more than the limit. It is then
  // emptied as a whole, which costs repeated lookups but needs no record of age.
  if (inDictCache_.size() > kInDictCacheLimit) inDictCache_.clear();
  inDictCache_.emplace(word, known);
  return known;
}

namespace {

bool sameWords(const EnglishSegmenter::Path& a, const EnglishSegmenter::Path& b) { return a.tokens == b.tokens; }

// Compares two word chains. Once both reach the same node the rest is shared and must be equal, so
// the walk can stop there.
template <typename Words>
bool sameWordList(const Words* a, const Words* b) {
  for (; a != nullptr && b != nullptr; a = a->next.get(), b = b->next.get()) {
    if (a == b) return true;
    if (a->text != b->text) return false;
  }
  // At least one chain has ended here. They are equal only if both have, otherwise one has more
  // words.
  return a == b;
}

// Keeps `list` best first and at most `limit` long, one copy of each split
// (the better one); a new split goes after those of equal score.
template <typename Item, typename Same>
void insertBestFirst(Item item, std::vector<Item>& list, std::size_t limit, Same same) {
  // A full list turns away an item no better than its last one before the costlier search for a
  // copy. On a tie the older entry stays.
  if (list.size() >= limit && item.score <= list.back().score) return;
  const auto copy = std::find_if(list.begin(), list.end(), [&](const Item& other) { return same(other, item); });
  if (copy != list.end()) {
    if (item.score <= copy->score) return;
    list.erase(copy);
  }
  // Looks for the first strictly lower score. In -20, -25, -25, -30 a new -25 goes to index 3,
  // behind its equals, which keeps the order stable.
  const auto at = std::find_if(list.begin(), list.end(), [&](const Item& other) { return other.score < item.score; });
  list.insert(at, std::move(item));
  if (list.size() > limit) list.pop_back();
}

}  // namespace

void EnglishSegmenter::insertPath(Path path, std::vector<Path>& list) {
  insertBestFirst(std::move(path), list, kMaxPaths, sameWords);
}

void EnglishSegmenter::insertSplit(Split split, std::vector<Split>& list) {
  insertBestFirst(std::move(split), list, kMaxPaths, [](const Split& a, const Split& b) {
    // The word counts are compared first, as a cheap test that spares most walks along the chains.
    return a.parts == b.parts && sameWordList(a.words.get(), b.words.get());
  });
}

std::string EnglishSegmenter::joinWords(const std::vector<std::string>& words) {
  std::vector<std::string> pieces;
  for (const auto& word : words) {
    std::size_t start = 0;
    while (start < word.size()) {
      const auto blank = word.find(' ', start);
      const auto end = blank == std::string::npos ? word.size() : blank;
      // A word from the lexicon may hold blanks, so it is cut at them first. Repeated blanks give
      // empty pieces, which are dropped.
      if (end > start) pieces.push_back(unicode_text::lowercased(std::string_view(word).substr(start, end - start)));
      start = end + 1;
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size();) {
    if (!joined.empty()) joined += ' ';
    joined += pieces[i];
    // A suffix joins the piece before it: "we", "re", "here" become "we're here". The pair is then
    // used up, so a second suffix stands apart: "i", "d", "ve" become "i'd ve". A suffix at the
    // very start stays a plain word.
    if (i + 1 < pieces.size() && isContractionSuffix(pieces[i + 1])) {
      joined += '\'';
      joined += pieces[i + 1];
      i += 2;
    } else {
      i += 1;
    }
  }
  return joined;
}

}  // namespace mivela
