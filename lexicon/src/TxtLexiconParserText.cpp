/*
 * Converts word-list text between UTF-8, UTF-16 and UTF-32, and turns Han text into toneless Latin
 * with ICU. All UTF-8 decoding goes through nextScalar, so isValidUtf8 and fromUtf8 agree on what
 * is malformed: the first stops at it, the second puts U+FFFD there. toneless goes from UTF-32
 * through UTF-8 to ICU's UTF-16 and back through fromUtf16, using a Romanizer that each thread
 * builds on its first call.
 */
#include "TxtLexiconParserText.h"

#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace mivela::text32 {
namespace {

// Transliterators are built once per thread: building one compiles its rules
// (milliseconds), and an instance must not be shared between threads.
class Romanizer {
 public:
  Romanizer() {
    UErrorCode status = U_ZERO_ERROR;
    hanLatin_.reset(icu::Transliterator::createInstance("Han-Latin", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) hanLatin_.reset();
    // ICU functions return at once when handed a status that already holds a failure, so a failed
    // first creation would make the second fail too without this reset.
    status = U_ZERO_ERROR;
    latinAscii_.reset(icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) latinAscii_.reset();
  }

  // romanize dereferences both pointers without a check, so callers must see true here first.
  bool available() const { return hanLatin_ && latinAscii_; }

  // The order of the three steps matters. 绿 becomes lǜ, then the ü with its tone mark (U+01DC)
  // becomes "v", and only then does Latin-ASCII strip the marks that are left, as in hǎo to hao.
  void romanize(icu::UnicodeString& text) const {
    hanLatin_->transliterate(text);
    // The lexicon spells ü as "v" (lv, nve); stripping the diacritics alone
    // would turn 绿 into the unrelated syllable "lu".
    for (const char16_t u : {u'\u00FC', u'\u01D6', u'\u01D8', u'\u01DA', u'\u01DC'}) {
      text.findAndReplace(icu::UnicodeString(u), icu::UnicodeString(u'v'));
    }
    for (const char16_t u : {u'\u00DC', u'\u01D5', u'\u01D7', u'\u01D9', u'\u01DB'}) {
      text.findAndReplace(icu::UnicodeString(u), icu::UnicodeString(u'V'));
    }
    latinAscii_->transliterate(text);
  }

 private:
  std::unique_ptr<icu::Transliterator> hanLatin_;
  std::unique_ptr<icu::Transliterator> latinAscii_;
};

}  // namespace

std::optional<char32_t> nextScalar(std::string_view bytes, std::size_t& offset) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(offset);
  if (lead < 0x80) {
    ++offset;
    return lead;
  }
  std::size_t length = 0;
  char32_t scalar = 0;
  char32_t lowest = 0;
  // C0 and C1 could only begin overlong forms, F5 and above would pass U+10FFFF, and 80 to BF are
  // continuation bytes, so none of them is accepted as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, scalar = lead & 0x1F, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, scalar = lead & 0x0F, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, scalar = lead & 0x07, lowest = 0x10000;
  } else {
    ++offset;
    return std::nullopt;
  }
  // offset is below the size here, so the subtraction cannot wrap. The check also keeps the loop
  // below inside the buffer.
  if (bytes.size() - offset < length) {
    ++offset;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(offset + i);
    if ((next & 0xC0) != 0x80) {
      ++offset;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E4 BD A0 starts as 0x4, becomes 0x13D, then 0x4F60
    // (你).
    scalar = (scalar << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (scalar < lowest || scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
    // Moving one byte leaves the continuation bytes to fail as leads in turn, so the surrogate
    // form ED A0 80 yields three failures.
    ++offset;
    return std::nullopt;
  }
  offset += length;
  return scalar;
}

bool isValidUtf8(std::string_view bytes) {
  for (std::size_t offset = 0; offset < bytes.size();) {
    if (!nextScalar(bytes, offset)) return false;
  }
  return true;
}

Text fromUtf8(std::string_view bytes) {
  Text text;
  // A scalar takes at least one byte, so the byte count is an upper bound and the loop never
  // reallocates.
  text.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) text.push_back(nextScalar(bytes, offset).value_or(U'\uFFFD'));
  return text;
}

Text fromUtf16(std::u16string_view units) {
  Text text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size();) {
    const char16_t u = units[i];
    // The bounds test comes before the look at the next unit, so a lead surrogate at the very end
    // falls through and becomes U+FFFD. The pair D83D DE00 becomes U+1F600.
    if (U16_IS_LEAD(u) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
      text.push_back(static_cast<char32_t>(U16_GET_SUPPLEMENTARY(u, units[i + 1])));
      i += 2;
      continue;
    }
    text.push_back(U16_IS_SURROGATE(u) ? U'\uFFFD' : static_cast<char32_t>(u));
    ++i;
  }
  return text;
}

std::string utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Values that UTF-8 cannot carry are replaced before encoding, so the output is well-formed
    // for every input.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

Text trimmed(std::u32string_view text) {
  auto blank = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
  std::size_t start = 0;
  // The end is exclusive, and the second loop stops at start, so text that is all blank gives an
  // empty result.
  std::size_t end = text.size();
  while (start < end && blank(text[start])) ++start;
  while (end > start && blank(text[end - 1])) --end;
  return Text(text.substr(start, end - start));
}

Text lowercased(std::u32string_view text) {
  Text out(text);
  for (char32_t& c : out) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return out;
}

Text toneless(std::u32string_view text) {
  thread_local const Romanizer romanizer;
  if (!romanizer.available()) return {};
  const std::string bytes = utf8(text);
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(bytes);
  romanizer.romanize(unicode);
  // length() counts UTF-16 units, not characters, which is the size extract needs to fill the
  // buffer exactly.
  std::u16string units(static_cast<std::size_t>(unicode.length()), u'\0');
  unicode.extract(0, unicode.length(), units.data());
  return fromUtf16(units);
}

}  // namespace mivela::text32
