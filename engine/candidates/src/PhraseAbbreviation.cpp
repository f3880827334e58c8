/*
 * Reduces a phrase to the lowercased first letters of its blank-separated pieces, reading it as it
 * stands when it is an English phrase and through mandarinLatin otherwise, so "New York" gives
 * "ny".
 */
#include "mivela/engine/PhraseAbbreviation.h"

#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "mivela/platform/Log.h"
#include "mivela/platform/UnicodeText.h"

namespace mivela {

namespace {

}  // namespace

std::string phraseAbbreviation(std::string_view text) {
  const std::string reading = unicode_text::isEnglishPhrase(text) ? std::string(text) : unicode_text::mandarinLatin(text);
  auto phrase = icu::UnicodeString::fromUTF8(reading);
  phrase.toLower(icu::Locale::getRoot());

  icu::UnicodeString initials;
  std::size_t count = 0;
  bool atPieceStart = true;
  for (int32_t i = 0; i < phrase.length() && count < kPhraseAbbreviationMaxLength;) {
    const UChar32 c = phrase.char32At(i);
    const int32_t next = phrase.moveIndex32(i, 1);
    if (u_isUWhiteSpace(c)) {
      atPieceStart = true;
    } else if (atPieceStart) {
      atPieceStart = false;
      // The piece start is already used up here, so a piece opening with a digit or sign adds
      // nothing: "3d print" gives "p".
      if (u_isalpha(c)) {
        // The whole first character: a letter and the marks that belong to it.
        int32_t end = next;
        while (end < phrase.length() && (U_GET_GC_MASK(phrase.char32At(end)) & U_GC_M_MASK) != 0) {
          end = phrase.moveIndex32(end, 1);
        }
        initials.append(phrase, i, end - i);
        ++count;
      }
    }
    i = next;
  }
  std::string result;
  initials.toUTF8String(result);
  return result;
}

}  // namespace mivela
