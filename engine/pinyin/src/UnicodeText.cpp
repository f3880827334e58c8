/*
 * Changes case and splits text into characters. These functions ask isAscii first: ASCII text is
 * handled byte by byte, and other text goes through an ICU UTF-16 string and back to UTF-8.
 */
#include "UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace mivela::pinyin_text {

bool isAscii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as small values without
    // the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string lowercased(std::string_view text) {
  std::string result(text);
  if (isAscii(text)) {
    for (char& c : result) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
  }
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The root locale keeps the result the same on every system; under Turkish rules "I" would
  // become a dotless i.
  unicode.toLower(icu::Locale::getRoot());
  // toUTF8String appends, so the copy of the input must be emptied first.
  result.clear();
  unicode.toUTF8String(result);
  return result;
}

std::string uppercased(std::string_view text) {
  std::string result(text);
  if (isAscii(text)) {
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  }
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toUpper(icu::Locale::getRoot());
  result.clear();
  unicode.toUTF8String(result);
  return result;
}

std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> result;
  if (isAscii(text)) {
    result.reserve(text.size());
    for (const char c : text) result.emplace_back(1, c);
    return result;
  }
  const auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Creating a break iterator loads rules; keep one per thread.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> created(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // The initialiser runs once per thread, so after a failure the iterator stays null and that
    // thread keeps using the code point fallback.
    if (U_FAILURE(status)) created.reset();
    return created;
  }();
  if (!iterator) {
    // Without break rules, fall back to code points.
    for (int32_t i = 0; i < unicode.length();) {
      // Moves by a whole code point, so a surrogate pair is not cut: an emoji stored as two units
      // takes i from 0 to 2.
      const int32_t next = unicode.moveIndex32(i, 1);
      std::string piece;
      unicode.tempSubStringBetween(i, next).toUTF8String(piece);
      result.push_back(std::move(piece));
      i = next;
    }
    return result;
  }
  // The iterator outlives this call but the text does not, so every call must set its own text
  // before moving the iterator.
  iterator->setText(unicode);
  int32_t start = iterator->first();
  // Each piece lies between two neighbouring boundaries. For "e", a combining acute and "a" these
  // are 0, 2 and 3, which gives two characters.
  for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next()) {
    std::string piece;
    unicode.tempSubStringBetween(start, end).toUTF8String(piece);
    result.push_back(std::move(piece));
  }
  return result;
}

std::string joined(const std::vector<std::string>& characters) {
  std::string result;
  for (const auto& c : characters) result += c;
  return result;
}

}  // namespace mivela::pinyin_text
