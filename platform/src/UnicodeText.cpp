/*
 * Trims, splits, recases, classifies and folds UTF-8 text, turning to ICU where bytes alone cannot
 * decide. The usual path is from a view to icu::UnicodeString and back to a new string, with
 * shortcuts for pure ASCII. characters() cuts text into user-perceived characters, and the helpers
 * that capitalise, drop, take or number characters build on it; Unicode whitespace trimming walks
 * single scalars instead. The break iterator and the transliterator live once per thread, while
 * the compiled phrase pattern is shared. An ICU failure reaches the caller only as a simpler,
 * unchanged, empty or false result.
 */
#include "mivela/platform/UnicodeText.h"

#include "mivela/platform/BoundedQuote.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "mivela/platform/Log.h"

namespace mivela::unicode_text {
namespace {

// Malformed bytes become U+FFFD here, so a round trip through toUtf8 can differ from its input.
// ICU takes the length as int32_t, which limits how long a text may be.
icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& unicode) {
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

// Creating a break iterator loads its rules; keep one per thread. Null when
// ICU cannot make one.
icu::BreakIterator* characterBreaks() {
  // The lambda runs once per thread, so a failure stays null for that thread. The iterator goes on
  // referring to the last text given to setText, which may be gone by the next call; a user must
  // therefore call setText before moving it and keep that string alive meanwhile.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  return iterator.get();
}

}  // namespace

// True for empty text as well, so the ASCII shortcuts below also take the empty case.
bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The limit covers the quoted part only; the closing note is added on top. With "aé" (3 bytes) and
// a limit of 2 the cut falls inside é, so end steps back from 2 to 1 and the result is "a" plus a
// note giving 3 bytes. text[end] is in range because the text is longer than maxBytes by then.
std::string boundedQuote(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  std::size_t end = maxBytes;
  // Back to the first byte of a character (never a continuation byte).
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end)) + "…（共 " + std::to_string(text.size()) + " 字节）";
}

// Knows ASCII blanks only: U+00A0 and U+3000 stay, unlike in trimmedWithWideSpaces and
// trimmedUnicodeWhitespace.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// Han-Latin writes pinyin with tone marks and Latin-ASCII then strips them, so 中文 becomes "zhong
// wen". An empty result can mean empty input or that ICU has no such transform.
std::string mandarinLatin(std::string_view text) {
  // A transliterator keeps state while it runs, so each thread has its own.
  thread_local const std::unique_ptr<icu::Transliterator> transform = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
      static const Logger log("UnicodeText");
      // This runs while the thread's transform is being made, so a missing transform is logged
      // once per thread, not once per call.
      log.error(std::string("no Han-Latin transform: ") + u_errorName(status));
      made.reset();
    }
    return made;
  }();
  if (!transform) return {};
  icu::UnicodeString reading =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  transform->transliterate(reading);
  std::string result;
  reading.toUTF8String(result);
  return result;
}

// Judges characters, not language: "123" and "?!" pass, "café" fails on the é. The anchors in the
// pattern make find() accept only a text that matches from start to end.
bool isEnglishPhrase(std::string_view text) {
  // Compiled once; a matcher per call, since matchers carry state.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(u"^[A-Za-z0-9\\s\\-.',!?()]+$", 0, status));
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }();
  if (!pattern || text.empty()) return false;
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to `unicode` instead of copying it, so that string has to outlive the
  // matcher.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(unicode, status));
  if (U_FAILURE(status)) return false;
  const bool found = matcher->find(status);
  return U_SUCCESS(status) && found;
}

// Adds U+00A0 and U+3000, spelled as their UTF-8 bytes, to the ASCII blanks.
std::string trimmedWithWideSpaces(std::string_view text) {
  static constexpr std::string_view kSpaces[] = {" ", "\t", "\n", "\r", "\v", "\f", "\xC2\xA0", "\xE3\x80\x80"};
  bool moved = true;
  // Blanks can be mixed in any order, so passes repeat until one removes nothing. For U+3000,
  // space, "a", the first pass has already tried the space when it strips U+3000; the second pass
  // strips the space.
  while (moved && !text.empty()) {
    moved = false;
    for (const std::string_view space : kSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        moved = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        moved = true;
      }
    }
  }
  return std::string(text);
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
  }
  auto unicode = toUnicode(text);
  // The root locale keeps the result independent of the user's language: "I" becomes "i" even
  // under Turkish settings.
  unicode.toLower(icu::Locale::getRoot());
  return toUtf8(unicode);
}

std::string uppercased(std::string_view text) {
  if (isAscii(text)) {
    std::string result(text);
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  }
  auto unicode = toUnicode(text);
  // Uppercasing can lengthen the text, for example "ß" to "SS", so offsets into the input do not
  // carry over.
  unicode.toUpper(icu::Locale::getRoot());
  return toUtf8(unicode);
}

std::string capitalizedFirstCharacter(std::string_view text) {
  if (text.empty()) return {};
  // An ASCII first byte is a whole scalar, so the rest can be copied untouched without splitting.
  // A combining mark that follows it simply stays behind the new capital.
  if (isAscii(text.substr(0, 1))) return uppercased(text.substr(0, 1)) + std::string(text.substr(1));
  const auto pieces = characters(text);
  std::string result = uppercased(pieces.front());
  for (std::size_t i = 1; i < pieces.size(); ++i) result += pieces[i];
  return result;
}

// Splits into grapheme clusters, so a letter and its combining accent form one entry. Joining the
// entries gives the text back, except that malformed bytes in non-ASCII text come out as U+FFFD.
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> result;
  if (isAscii(text)) {
    result.reserve(text.size());
    for (const char c : text) result.emplace_back(1, c);
    // "\r\n" is one character.
    for (std::size_t i = 0; i + 1 < result.size(); ++i) {
      // "a\r\nb" starts as four entries and ends as three: "a", "\r\n", "b". The merged entry no
      // longer equals "\r", so it cannot merge again.
      if (result[i] == "\r" && result[i + 1] == "\n") {
        result[i] = "\r\n";
        result.erase(result.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      }
    }
    return result;
  }
  const auto unicode = toUnicode(text);
  auto* iterator = characterBreaks();
  if (iterator == nullptr) {
    // Without a break iterator each code point counts as a character; moveIndex32 steps over
    // surrogate pairs whole.
    for (int32_t i = 0; i < unicode.length();) {
      const int32_t next = unicode.moveIndex32(i, 1);
      result.push_back(toUtf8(unicode.tempSubStringBetween(i, next)));
      i = next;
    }
    return result;
  }
  iterator->setText(unicode);
  int32_t start = iterator->first();
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
    result.push_back(toUtf8(unicode.tempSubStringBetween(start, end)));
  }
  return result;
}

std::size_t characterCount(std::string_view text) {
  // Only "\r\n" makes an ASCII character longer than one byte, so without '\r' the byte count is
  // the answer.
  if (isAscii(text) && text.find('\r') == std::string_view::npos) return text.size();
  const auto unicode = toUnicode(text);
  auto* breaks = characterBreaks();
  if (breaks == nullptr) return static_cast<std::size_t>(unicode.countChar32());
  breaks->setText(unicode);
  std::size_t count = 0;
  for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next()) ++count;
  return count;
}

std::string lastCharacter(std::string_view text) {
  if (text.empty()) return {};
  if (isAscii(text) && text.find('\r') == std::string_view::npos) return std::string(text.substr(text.size() - 1));
  const auto unicode = toUnicode(text);
  auto* breaks = characterBreaks();
  // Start of the last code point, used as it stands when there is no break iterator.
  int32_t start = unicode.moveIndex32(unicode.length(), -1);
  if (breaks != nullptr) {
    breaks->setText(unicode);
    start = breaks->preceding(unicode.length());
    if (start == icu::BreakIterator::DONE) start = 0;
  }
  return toUtf8(icu::UnicodeString(unicode, start));
}

// Removes a whole cluster: "a\r\n" becomes "a". Empty text stays empty.
std::string droppingLastCharacter(std::string_view text) {
  auto pieces = characters(text);
  if (!pieces.empty()) pieces.pop_back();
  std::string result;
  for (const auto& piece : pieces) result += piece;
  return result;
}

std::string lastCharacters(std::string_view text, std::size_t count) {
  const auto pieces = characters(text);
  // The comparison comes first because the sizes are unsigned: asking for 5 of 3 characters must
  // start at 0, not wrap around.
  const std::size_t first = pieces.size() > count ? pieces.size() - count : 0;
  std::string result;
  for (std::size_t i = first; i < pieces.size(); ++i) result += pieces[i];
  return result;
}

// Returns -1 for empty text and for more than one code point, so "é" written as e plus a combining
// accent gives -1.
std::int32_t singleScalar(std::string_view character) {
  if (character.empty()) return -1;
  const auto unicode = toUnicode(character);
  if (unicode.countChar32() != 1) return -1;
  return unicode.char32At(0);
}

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty `from` is found at every position without moving forward, so the loop would never
  // end.
  if (from.empty()) return std::string(text);
  std::string result;
  std::size_t position = 0;
  for (;;) {
    const auto found = text.find(from, position);
    if (found == std::string_view::npos) break;
    result.append(text.substr(position, found - position));
    result.append(to);
    // Continues behind the match in the source text, so replacements are not searched again: "aaa"
    // with "aa" to "b" gives "ba".
    position = found + from.size();
  }
  result.append(text.substr(position));
  return result;
}

// The order of `pieces` matters, because one removal can join up another match. From "abc",
// removing "b" then "ac" leaves nothing, while "ac" then "b" leaves "ac".
std::string removingAll(std::string_view text, const std::vector<std::string_view>& pieces) {
  std::string result(text);
  for (const auto piece : pieces) result = replacingAll(result, piece, "");
  return result;
}

bool containsHan(std::string_view text) {
  if (isAscii(text)) return false;
  const auto unicode = toUnicode(text);
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(unicode.char32At(i), &status) == USCRIPT_HAN && U_SUCCESS(status)) return true;
  }
  return false;
}

// Tests the Ideographic property, not the Han script used by containsHan, so the two can disagree:
// 々 is Han there but is dropped here.
std::string ideographicScalars(std::string_view text) {
  if (isAscii(text)) return {};
  const auto unicode = toUnicode(text);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    const UChar32 scalar = unicode.char32At(i);
    if (u_hasBinaryProperty(scalar, UCHAR_IDEOGRAPHIC)) kept.append(scalar);
  }
  std::string result;
  kept.toUTF8String(result);
  return result;
}

namespace {

// The first scalar of a UTF-8 text; -1 for the empty text.
std::int32_t firstScalar(std::string_view text) {
  if (text.empty()) return -1;
  const auto first = static_cast<unsigned char>(text.front());
  if (first < 0x80) return first;
  // The lead byte tells the length: 0xE4 means three bytes. Converting just those bytes avoids
  // decoding the whole text, and the min below stops at the end of a truncated one.
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : 2;
  return toUnicode(text.substr(0, std::min(length, text.size()))).char32At(0);
}

// Calls `visit(start, end)` for the byte range of every scalar.
template <typename Visit>
void forEachScalar(std::string_view text, Visit visit) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto byte = static_cast<unsigned char>(text[index]);
    // A stray continuation byte counts as one, so the index always advances and the ranges cover
    // the text without gaps.
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - index);
    visit(index, index + length);
    index += length;
  }
}

}  // namespace

// The test for a negative scalar turns the -1 of firstScalar and singleScalar into false; the two
// functions below do the same.
bool isUnicodeWhitespace(std::int32_t scalar) { return scalar >= 0 && u_isUWhiteSpace(scalar); }

// Covers the P categories only; symbols such as "+" and "$" are not punctuation here.
bool isUnicodePunctuation(std::int32_t scalar) {
  return scalar >= 0 && (U_GET_GC_MASK(scalar) & U_GC_P_MASK) != 0;
}

// Counts combining marks as well as letters and numbers.
bool isUnicodeAlphanumeric(std::int32_t scalar) {
  return scalar >= 0 && (U_GET_GC_MASK(scalar) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// These three look at the first scalar only, so "\r\n" is whitespace because of its "\r". Empty
// text gives false.
bool isWhitespaceCharacter(std::string_view character) { return isUnicodeWhitespace(firstScalar(character)); }
bool isPunctuationCharacter(std::string_view character) { return isUnicodePunctuation(firstScalar(character)); }
bool isAlphanumericCharacter(std::string_view character) { return isUnicodeAlphanumeric(firstScalar(character)); }

std::string trimmedUnicodeWhitespace(std::string_view text) {
  // Begin starts past end, so text with nothing but whitespace yields an empty string. For "  a b
  // " begin becomes 2 and end 5, which keeps the inner space.
  std::size_t begin = text.size();
  std::size_t end = 0;
  forEachScalar(text, [&](std::size_t from, std::size_t to) {
    if (isWhitespaceCharacter(text.substr(from, to - from))) return;
    begin = std::min(begin, from);
    end = to;
  });
  return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string removingUnicodeWhitespace(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  forEachScalar(text, [&](std::size_t from, std::size_t to) {
    const auto scalar = text.substr(from, to - from);
    if (!isWhitespaceCharacter(scalar)) result.append(scalar);
  });
  return result;
}

std::vector<CharacterRange> characterRanges(std::string_view text) {
  std::vector<CharacterRange> result;
  std::int64_t offset = 0;
  for (auto& piece : characters(text)) {
    // Measured before the piece is moved away. Lengths of 1, 2 and 1 give the ranges 0 to 1, 1 to
    // 3 and 3 to 4, each starting where the last ended.
    const std::int64_t length = utf16Length(piece);
    result.push_back({std::move(piece), offset, offset + length});
    offset += length;
  }
  return result;
}

// Makes a key for loose comparison, not for display: width, case and accents are dropped, so "Ａé"
// becomes "ae". The result stays decomposed, which leaves Hangul syllables as separate jamo.
std::string folded(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return lowercased(text);
  const auto unicode = toUnicode(text);
  icu::UnicodeString widthFolded;
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    const UChar32 scalar = unicode.char32At(i);
    const auto type = u_getIntPropertyValue(scalar, UCHAR_DECOMPOSITION_TYPE);
    icu::UnicodeString mapped;
    // Only wide and narrow forms are mapped; other compatibility characters such as "①" keep their
    // identity, which full NFKC would not allow.
    if ((type == U_DT_WIDE || type == U_DT_NARROW) && nfkc->getDecomposition(scalar, mapped)) {
      widthFolded.append(mapped);
    } else {
      widthFolded.append(scalar);
    }
  }
  widthFolded.foldCase(U_FOLD_CASE_DEFAULT);
  const icu::UnicodeString decomposed = nfd->normalize(widthFolded, status);
  if (U_FAILURE(status)) return toUtf8(widthFolded);
  icu::UnicodeString result;
  for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
    const UChar32 scalar = decomposed.char32At(i);
    // Decomposition has split accents from their letters, so they can be skipped here. The kana
    // voicing mark goes too, and ガ folds to カ.
    if (u_charType(scalar) != U_NON_SPACING_MARK) result.append(scalar);
  }
  return toUtf8(result);
}

// An invalid pattern, a failed search and no match all return the text unchanged.
std::string replacingFirstMatch(std::string_view text, std::string_view pattern, std::string_view replacement) {
  UErrorCode status = U_ZERO_ERROR;
  const auto input = toUnicode(text);
  icu::RegexMatcher matcher(toUnicode(pattern), input, 0, status);
  if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) return std::string(text);
  const int32_t start = matcher.start(status);
  const int32_t end = matcher.end(status);
  if (U_FAILURE(status)) return std::string(text);
  icu::UnicodeString result(input, 0, start);
  // Appended literally: "$1" in the replacement stays "$1" and is not a group reference.
  result.append(toUnicode(replacement));
  result.append(input, end, input.length() - end);
  return toUtf8(result);
}

}  // namespace mivela::unicode_text
