#include "PinyinRepositoryText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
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

// Creating a break iterator loads its rules; keep one per thread.
icu::BreakIterator* characterBreaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  return iterator.get();
}

bool isWordSeparator(UChar32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x2028; }

}  // namespace

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lowercased(std::string_view text) {
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  auto unicode = toUnicode(text);
  unicode.toLower(icu::Locale::getRoot());
  return toUtf8(unicode);
}

std::string capitalized(std::string_view text) {
  const auto unicode = toUnicode(text);
  icu::UnicodeString out;
  bool wordStart = true;
  for (int32_t i = 0; i < unicode.length();) {
    const UChar32 c = unicode.char32At(i);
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
  std::string out;
  for (const char c : lowercased(text)) {
    if (c != ' ' && c != '\'') out.push_back(c);
  }
  return out;
}

std::size_t characterCount(std::string_view text) {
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
  int32_t start = unicode.moveIndex32(unicode.length(), -1);
  if (breaks != nullptr) {
    breaks->setText(unicode);
    start = breaks->preceding(unicode.length());
    if (start == icu::BreakIterator::DONE) start = 0;
  }
  return toUtf8(icu::UnicodeString(unicode, start));
}

std::size_t scalarCount(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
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
