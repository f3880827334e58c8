/*
 * Turns a plain-text word list into a ScelDict. The bytes are taken as UTF-8 or converted from
 * GB18030, a leading header is skipped, and each remaining line is split into tokens that supply a
 * word, a reading and a frequency in whatever order they stand. A reading that is absent or does
 * not fit the word is generated from the word. Repeats are dropped as lines come in, and
 * frequencies are scaled last, because a rank depends on the whole list. The other public
 * functions expose single steps of this path.
 */
#include "mivela/lexicon/TxtLexiconParser.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <functional>
#include <set>
#include <unordered_set>
#include <utility>

#include "TxtLexiconParserText.h"

namespace mivela {
namespace {

using text32::Text;

// One accepted line before de-duplication and frequency scaling: the
// frequency as given, 0 when the line gave none (which scales as a
// non-positive one does).
using LineEntry = ScelWord;

bool startsWith(const Text& text, std::u32string_view prefix) {
  return std::u32string_view(text).starts_with(prefix);
}

// The GB18030 text as UTF-8, converted a block at a time so that only the
// result is as long as the text.
std::optional<std::string> decodeGB18030(std::span<const std::uint8_t> data) {
  if (data.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("GB18030", &status), &ucnv_close);
  if (U_FAILURE(status)) return std::nullopt;
  // The converter's default is to put a substitute character for malformed bytes. Stopping makes
  // them an error, so such input counts as undecodable.
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  // Two GB18030 bytes give at most three UTF-8 bytes, four at most four.
  out.reserve(data.size() + data.size() / 2);
  const char* source = reinterpret_cast<const char*>(data.data());
  const char* const sourceEnd = source + data.size();
  std::u16string block(16 * 1024, u'\0');
  // A surrogate pair split between two blocks waits for its second half.
  std::u16string pending;
  bool done = false;
  while (!done) {
    UChar* target = block.data();
    status = U_ZERO_ERROR;
    // Advances source and target. The flush argument is true because all input is present, so a
    // sequence cut off at the end is an error too.
    ucnv_toUnicode(converter.get(), &target, block.data() + block.size(), &source, sourceEnd, nullptr, true, &status);
    // A full block is no failure: the text up to here is taken over and the loop goes on from
    // where source stopped.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
    } else if (U_FAILURE(status)) {
      return std::nullopt;
    } else {
      done = true;
    }
    pending.append(block.data(), static_cast<std::size_t>(target - block.data()));
    std::size_t keep = 0;
    // A lead surrogate at the end of a full block stays in pending, since converting it alone
    // would lose the character. After the last block nothing is held back.
    if (!done && !pending.empty() && U16_IS_LEAD(pending.back())) keep = 1;
    out += text32::utf8(text32::fromUtf16(std::u16string_view(pending).substr(0, pending.size() - keep)));
    pending.erase(0, pending.size() - keep);
  }
  return out;
}

// Where the line that starts at `start` ends, and the length of the line
// break there (0 at the end of the text). Valid UTF-8: the breaks are LF,
// VT, FF, CR, NEL, U+2028 and U+2029.
std::pair<std::size_t, std::size_t> lineEnd(std::string_view text, std::size_t start) {
  for (std::size_t i = start; i < text.size(); ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    // CR LF counts as two breaks with an empty line between them, which read skips.
    if (byte >= 0x0A && byte <= 0x0D) return {i, 1};
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) == 0x85) return {i, 2};
    if (byte == 0xE2 && i + 2 < text.size() && static_cast<std::uint8_t>(text[i + 1]) == 0x80 &&
        (static_cast<std::uint8_t>(text[i + 2]) == 0xA8 || static_cast<std::uint8_t>(text[i + 2]) == 0xA9)) {
      return {i, 3};
    }
  }
  return {text.size(), 0};
}

std::optional<std::int64_t> integerValue(const Text& token) {
  std::size_t start = 0;
  bool negative = false;
  if (!token.empty() && (token[0] == U'+' || token[0] == U'-')) {
    negative = token[0] == U'-';
    start = 1;
  }
  // A sign without digits is no number.
  if (start == token.size()) return std::nullopt;
  // The plus sign is left out because from_chars does not accept one.
  std::string digits = negative ? "-" : "";
  for (std::size_t i = start; i < token.size(); ++i) {
    if (token[i] < U'0' || token[i] > U'9') return std::nullopt;
    digits.push_back(static_cast<char>(token[i]));
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A value beyond 64 bits gives none as well, and parseLine then passes over that token.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Every character a lower-case letter (accented ones too), a blank, "'" or "-".
bool isPinyinToken(const Text& token) {
  // all_of holds for an empty range, so the empty token has to be refused first.
  if (token.empty()) return false;
  return std::all_of(token.begin(), token.end(), [](char32_t c) {
    return c == U' ' || c == U'\'' || c == U'-' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
  });
}

bool isCJKIdeograph(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

std::vector<Text> splitDropEmpty(const Text& text, char32_t separator) {
  std::vector<Text> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator find returns npos, and min turns that into the text's end; start
    // then lies past it and the loop stops. "a,,b" gives a and b.
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start) pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Consecutive pinyin-like pieces become one token joined by blanks; every
// other piece stays a token of its own.
std::vector<Text> mergePinyinTokens(const std::vector<Text>& pieces) {
  std::vector<Text> tokens;
  Text run;
  auto endRun = [&] {
    if (!run.empty()) tokens.push_back(std::move(run));
    // A moved-from string has an unspecified value, so it is cleared before the next run.
    run.clear();
  };
  for (const Text& piece : pieces) {
    // The pieces 你好, ni, hao, 100 become the tokens 你好, "ni hao", 100, so that the reading reaches
    // parseLine as one candidate.
    if (isPinyinToken(piece) && !integerValue(piece)) {
      if (!run.empty()) run.push_back(U' ');
      run += piece;
    } else {
      endRun();
      tokens.push_back(piece);
    }
  }
  endRun();
  return tokens;
}

std::vector<Text> tokenize32(const Text& line) {
  std::vector<Text> pieces;
  bool delimited = false;
  // The first delimiter in this order that occurs in the line is the one used. With a tab present,
  // commas stay inside their tokens.
  for (const char32_t delimiter : {U'\t', U',', U'\uFF0C', U'='}) {
    if (line.find(delimiter) != Text::npos) {
      pieces = splitDropEmpty(line, delimiter);
      delimited = true;
      break;
    }
  }
  // Merging is needed for blank-separated lines alone; elsewhere a reading such as "ni hao" is
  // still in one piece.
  if (!delimited) pieces = mergePinyinTokens(splitDropEmpty(line, U' '));
  std::vector<Text> tokens;
  for (const Text& piece : pieces) {
    Text token = text32::trimmed(piece);
    if (!token.empty()) tokens.push_back(std::move(token));
  }
  return tokens;
}

// Finds splits into valid syllables. Failed (position, count) states are
// remembered, so a long glued token costs at most positions x count tries
// instead of an exponential search.
class SyllableSplitter {
 public:
  // Keeps references to both arguments, so they must outlive the splitter.
  SyllableSplitter(const Text& text, const std::unordered_set<std::string>& valid) : text_(text), valid_(valid) {}

  // Splits the text from position on into exactly count syllables, longest prefix first, and
  // backtracks when the rest does not work out. For "xian" and 2, with xian, xia, xi and an valid
  // but not n, "xian" leaves nothing for the second syllable and "xia" leaves "n", so the result
  // is xi, an.
  std::optional<std::vector<std::string>> split(std::size_t position, std::size_t count) {
    const std::size_t remaining = text_.size() - position;
    if (count == 0) return remaining == 0 ? std::optional(std::vector<std::string>{}) : std::nullopt;
    if (remaining == 0) return std::nullopt;
    // Cuts off early what cannot fit: 13 characters are too many for two syllables of at most 6.
    if (remaining > kLongestSyllable * count) return std::nullopt;
    const std::pair state(position, count);
    if (failed_.contains(state)) return std::nullopt;
    for (std::size_t length = std::min<std::size_t>(remaining, kLongestSyllable); length >= 1; --length) {
      std::string prefix = text32::utf8(text32::lowercased(text_.substr(position, length)));
      if (!valid_.contains(prefix)) continue;
      // A prefix that uses up the text is an answer for the last syllable only; otherwise a
      // shorter one is tried.
      if (length == remaining) {
        if (count == 1) return std::vector<std::string>{std::move(prefix)};
        continue;
      }
      if (auto rest = split(position + length, count - 1)) {
        rest->insert(rest->begin(), std::move(prefix));
        return rest;
      }
    }
    // Recorded once every length has failed. The outcome depends on position and count alone, so
    // the entry stays true for the splitter's lifetime.
    failed_.insert(state);
    return std::nullopt;
  }

 private:
  // As long as "zhuang".
  static constexpr std::size_t kLongestSyllable = 6;
  const Text& text_;
  const std::unordered_set<std::string>& valid_;
  std::set<std::pair<std::size_t, std::size_t>> failed_;
};

std::optional<std::string> normalizePinyin32(Text candidate, std::size_t count,
                                             const std::unordered_set<std::string>& valid) {
  candidate = text32::lowercased(candidate);
  std::replace_if(candidate.begin(), candidate.end(), [](char32_t c) { return c == U'\'' || c == U'-'; }, U' ');
  std::vector<Text> pieces = splitDropEmpty(candidate, U' ');
  std::vector<std::string> syllables;
  // One piece for several characters is a glued reading: "nihao" with count 2 becomes "ni hao".
  // Readings already in pieces are not split further, so their number must match as it is.
  if (pieces.size() == 1 && count > 1) {
    auto split = TxtLexiconParser::segmentPinyin(text32::utf8(pieces[0]), count, valid);
    if (!split) return std::nullopt;
    syllables = std::move(*split);
  } else {
    for (const Text& piece : pieces) syllables.push_back(text32::utf8(piece));
  }
  // An empty syllable set accepts nothing, not even a reading without syllables, which the loop
  // below would let through.
  if (syllables.size() != count || valid.empty()) return std::nullopt;
  std::string joined;
  for (const std::string& syllable : syllables) {
    if (!valid.contains(syllable)) return std::nullopt;
    if (!joined.empty()) joined.push_back(' ');
    joined += syllable;
  }
  return joined;
}

std::optional<LineEntry> parseLine(const Text& line, const std::unordered_set<std::string>& valid) {
  std::optional<std::int64_t> frequency;
  const Text* word = nullptr;
  const Text* candidate = nullptr;
  // word and candidate point into this vector, so it must stay unchanged until the entry is built.
  const std::vector<Text> tokens = tokenize32(line);
  for (const Text& token : tokens) {
    if (auto value = integerValue(token)) {
      // The first integer is the frequency; later ones are ignored.
      if (!frequency) frequency = value;
      continue;
    }
    // One ideograph is enough to be taken as the word, while the check below wants nothing else in
    // it. A token such as 卡拉OK thus rejects the line, even if a proper word follows.
    if (!word && std::any_of(token.begin(), token.end(), isCJKIdeograph)) {
      word = &token;
    } else if (!candidate && isPinyinToken(token)) {
      candidate = &token;
    }
  }
  // normalizeWord: only ideographs of U+4E00...U+9FFF, 2 to 12 of them.
  if (!word || !std::all_of(word->begin(), word->end(), isCJKIdeograph)) return std::nullopt;
  if (word->size() < TxtLexiconParser::kShortestWord || word->size() > TxtLexiconParser::kLongestWord) {
    return std::nullopt;
  }
  LineEntry entry{.word = text32::utf8(*word), .pinyin = {}, .frequency = frequency.value_or(0)};
  std::optional<std::string> given;
  // The word's size counts characters, and each needs one syllable.
  if (candidate) given = normalizePinyin32(*candidate, word->size(), valid);
  // An unusable reading does not reject the line; it is replaced by a generated one, which is not
  // checked against the syllable set. The line fails if that comes out empty.
  entry.pinyin = given ? std::move(*given) : TxtLexiconParser::generatePinyin(entry.word);
  if (entry.pinyin.empty()) return std::nullopt;
  return entry;
}

// Given frequencies become ranks spread over 500...5000; entries without a
// positive one get 2000. In place.
void assignFrequencies(std::vector<ScelWord>& entries) {
  // Only positive frequencies take part in the ranking; repeated values stay in the list and count
  // towards n.
  std::vector<std::int64_t> given;
  for (const LineEntry& entry : entries) {
    if (entry.frequency > 0) given.push_back(entry.frequency);
  }
  std::sort(given.begin(), given.end());
  const std::size_t n = given.size();
  for (LineEntry& entry : entries) {
    std::int64_t frequency = TxtLexiconParser::kDefaultFrequency;
    if (entry.frequency > 0 && n > 0) {
      // With a single value, n - 1 would make the division below one by zero.
      if (n == 1) {
        frequency = TxtLexiconParser::kSingleFrequency;
      } else {
        // The rank is the number of smaller values, so equal frequencies get equal results. For
        // 10, 20, 20, 40, 50 the ranks are 0, 1, 1, 3, 4 and the results 500, 1625, 1625, 3875,
        // 5000. If the highest value is shared, nothing reaches 5000.
        const auto rank = static_cast<std::size_t>(std::lower_bound(given.begin(), given.end(), entry.frequency) -
                                                   given.begin());
        const double scaled = static_cast<double>(rank) / static_cast<double>(n - 1) *
                              static_cast<double>(TxtLexiconParser::kFrequencySpan);
        frequency = static_cast<std::int64_t>(scaled) + TxtLexiconParser::kLowestFrequency;
      }
    }
    entry.frequency = frequency;
  }
}

std::string nameWithoutExtension(std::string_view fileName) {
  // Cuts at the last dot: "a.b.txt" gives "a.b", and ".txt" gives an empty name.
  const std::size_t dot = fileName.rfind('.');
  return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

std::string TxtReadResult::describe() const {
  switch (status) {
    case TxtReadStatus::undecodable:
      return "word list is neither UTF-8 nor GB18030 text";
    case TxtReadStatus::noEntries:
      return "word list (" + encoding + ") has no usable line: " + std::to_string(rejectedLines) + " of " +
             std::to_string(bodyLines) + " lines rejected";
    case TxtReadStatus::complete:
      return "word list (" + encoding + ") of " + std::to_string(dictionary ? dictionary->words.size() : 0) +
             " words; " + std::to_string(rejectedLines) + " of " + std::to_string(bodyLines) +
             " lines rejected, " + std::to_string(duplicates) + " repeats dropped";
  }
  // Reached for a status that matches none of the cases.
  return {};
}

// Drops the status and the counts; a caller that needs the reason for a failure uses read.
std::optional<ScelDict> TxtLexiconParser::parse(std::span<const std::uint8_t> data, std::string_view fileName,
                                                const std::unordered_set<std::string>& validSyllables) {
  return read(data, fileName, validSyllables).dictionary;
}

TxtReadResult TxtLexiconParser::read(std::span<const std::uint8_t> data, std::string_view fileName,
                                     const std::unordered_set<std::string>& validSyllables) {
  TxtReadResult result;
  // The text is read where it lies when it is UTF-8, else from one UTF-8
  // copy of its GB18030 reading; only a line at a time is widened to
  // scalars.
  if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data = data.subspan(3);
  std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  // Declared at this level because text views it until the last line has been read.
  std::optional<std::string> converted;
  // UTF-8 is tried first, so plain ASCII, valid in both encodings, is reported as UTF-8.
  if (text32::isValidUtf8(text)) {
    result.encoding = "UTF-8";
  } else {
    converted = decodeGB18030(data);
    if (!converted) {
      result.status = TxtReadStatus::undecodable;
      return result;
    }
    result.encoding = "GB18030";
    text = *converted;
  }

  // A YAML-style header ends at a line "...". Without such a line only a
  // leading "---" opens one, and then nothing ever leaves it.
  bool inHeader = text.find("\n...") != std::string_view::npos || text.starts_with("---");
  // Grows with the accepted lines: the text's count of lines says nothing
  // of how many give an entry (a file of line breaks gives none).
  std::vector<LineEntry> entries;
  // Entries by word and reading, to drop repeats; they name the entries kept.
  const auto entryHash = [&entries](std::size_t i) {
    return std::hash<std::string>{}(entries[i].word) * 31 + std::hash<std::string>{}(entries[i].pinyin);
  };
  const auto sameEntry = [&entries](std::size_t a, std::size_t b) {
    return entries[a].word == entries[b].word && entries[a].pinyin == entries[b].pinyin;
  };
  // Holds indices and not strings: hash and comparison look into entries, which keeps each word
  // and reading stored once.
  auto seen = std::make_unique<std::unordered_set<std::size_t, decltype(entryHash), decltype(sameEntry)>>(
      0, entryHash, sameEntry);
  std::size_t start = 0;
  // The test includes text.size(), so a last line without a break is read. A break length of 0
  // then moves start past the end. An empty text gives one empty line.
  while (start <= text.size()) {
    const auto [end, breakLength] = lineEnd(text, start);
    const Text line = text32::trimmed(text32::fromUtf8(text.substr(start, end - start)));
    start = end + (breakLength == 0 ? 1 : breakLength);
    if (inHeader) {
      // The closing line belongs to the header and is skipped with it.
      if (line == U"...") inHeader = false;
      continue;
    }
    // Blank lines, comments and separators are left out before counting, so they are not reported
    // as rejected.
    if (line.empty() || startsWith(line, U"#") || startsWith(line, U"//") || startsWith(line, U"---")) continue;
    ++result.bodyLines;
    auto entry = parseLine(line, validSyllables);
    if (!entry) {
      ++result.rejectedLines;
      continue;
    }
    entries.push_back(std::move(*entry));
    // The entry must already be in the vector, because hashing its index reads it there. On a
    // repeat the newcomer is removed, and the first one keeps its frequency.
    if (!seen->insert(entries.size() - 1).second) {
      entries.pop_back();
      ++result.duplicates;
    }
  }
  // Goes before the list is moved out, since its hash and comparison refer to entries.
  seen.reset();

  if (entries.empty()) {
    result.status = TxtReadStatus::noEntries;
    return result;
  }
  result.status = TxtReadStatus::complete;
  // Runs after repeats are gone, so they do not shift the ranks.
  assignFrequencies(entries);
  result.dictionary = ScelDict{.name = nameWithoutExtension(fileName),
                               .category = "TXT",
                               .description = {},
                               .example = {},
                               .words = std::move(entries)};
  return result;
}

std::optional<std::string> TxtLexiconParser::decodeText(std::span<const std::uint8_t> data, std::string* encoding) {
  // A byte order mark is not part of the returned text.
  if (data.size() >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) data = data.subspan(3);
  const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  if (text32::isValidUtf8(bytes)) {
    if (encoding) *encoding = "UTF-8";
    return std::string(data.begin(), data.end());
  }
  auto gb = decodeGB18030(data);
  // When neither encoding fits, encoding keeps the caller's value; it may be null.
  if (gb && encoding) *encoding = "GB18030";
  return gb;
}

std::vector<std::string> TxtLexiconParser::tokenize(std::string_view line) {
  std::vector<std::string> tokens;
  for (const Text& token : tokenize32(text32::fromUtf8(line))) tokens.push_back(text32::utf8(token));
  return tokens;
}

std::optional<std::string> TxtLexiconParser::normalizePinyin(std::string_view candidate, std::size_t characterCount,
                                                             const std::unordered_set<std::string>& validSyllables) {
  return normalizePinyin32(text32::fromUtf8(candidate), characterCount, validSyllables);
}

std::optional<std::vector<std::string>> TxtLexiconParser::segmentPinyin(
    std::string_view text, std::size_t count, const std::unordered_set<std::string>& validSyllables) {
  const Text units = text32::fromUtf8(text);
  // No syllables are the right split of an empty text, and of no other.
  if (count == 0) return units.empty() ? std::optional(std::vector<std::string>{}) : std::nullopt;
  // Every syllable takes at least one character.
  if (count > units.size()) return std::nullopt;
  SyllableSplitter splitter(units, validSyllables);
  return splitter.split(0, count);
}

std::string TxtLexiconParser::generatePinyin(std::string_view word) {
  const Text characters = text32::fromUtf8(word);
  const Text latin = text32::toneless(characters);
  const std::vector<Text> syllables = splitDropEmpty(text32::lowercased(latin), U' ');
  // Each character must yield exactly one syllable, or the reading would not line up with the
  // word. The empty result stands for "no reading", and parseLine rejects the line on it.
  if (syllables.empty() || syllables.size() != characters.size()) return {};
  std::string joined;
  for (const Text& syllable : syllables) {
    // The transliterator passes characters it has no reading for through
    // unchanged; such a "syllable" is no pinyin.
    if (!std::all_of(syllable.begin(), syllable.end(), [](char32_t c) { return c >= U'a' && c <= U'z'; })) return {};
    if (!joined.empty()) joined.push_back(' ');
    joined += text32::utf8(syllable);
  }
  return joined;
}

}  // namespace mivela
