/*
 * Converts and measures UTF-8 text for the repository's queries. Case forms and the script
 * conversion decode the bytes to ICU's UTF-16 strings, change them there and encode them back,
 * while counting, stripping and number parsing work on the bytes themselves. Nothing is kept
 * between calls except one transliterator, created at the first conversion and shared by later
 * ones.
 */
#include "PinyinRepositoryText.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <charconv>
#include <memory>
#include <mutex>

namespace mivela::repository_text {
namespace {

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Punctuation and digits are not separators, so "don't" gives "Don't" and "3d" stays "3d".
bool isWordSeparator(UChar32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x2028; }

}  // namespace

std::string capitalized(std::string_view text) {
  const auto unicode = toUnicode(text);
  icu::UnicodeString out;
  bool wordStart = true;
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 c = unicode.char32At(i);
    // Characters outside the basic plane take two UTF-16 units; stepping by one would cut them in
    // half.
    i += U16_LENGTH(c);
    if (isWordSeparator(c)) {
      out.append(c);
      wordStart = true;
      continue;
    }
    out.append(wordStart ? u_toupper(c) : u_tolower(c));
    wordStart = false;
  }
  return toUtf8(out);
}

std::string normalizedEnglish(std::string_view text) {
  // Dropping single bytes cannot damage other characters, because UTF-8 never uses ASCII values
  // inside a multi-byte sequence. "Don't Stop" gives "dontstop".
  std::string out;
  for (const char c : lowercased(text)) {
    if (c != ' ' && c != '\'') out.push_back(c);
  }
  return out;
}

std::size_t scalarCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character, so only the others count: "中a" has four
    // bytes and counts 2.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // Parse with the sign so that the most negative number fits.
  std::string digits = negative ? "-" : "";
  digits.append(text);
  std::int64_t value = 0;
  const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || stop != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string simplifiedChinese(std::string_view text) {
  // A transliterator is not safe for concurrent use; searches are rare, so
  // one shared instance behind a lock is enough.
  static std::mutex mutex;
  static std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(
        icu::Transliterator::createInstance("Hant-Hans", UTRANS_FORWARD, status));
    // A failed creation is remembered as null, so every later call returns its text unchanged
    // without trying again.
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  if (transliterator == nullptr || isAscii(text)) return std::string(text);
  auto unicode = toUnicode(text);
  {
    std::lock_guard lock(mutex);
    transliterator->transliterate(unicode);
  }
  return toUtf8(unicode);
}

}  // namespace mivela::repository_text
