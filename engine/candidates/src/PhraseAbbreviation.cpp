#include "mivela/engine/PhraseAbbreviation.h"

#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "mivela/platform/Log.h"

namespace mivela {

namespace {

const Logger& logger() {
  static const Logger log("PhraseAbbreviation");
  return log;
}

bool isEnglishPhrase(const icu::UnicodeString& text) {
  // Compiled once; a matcher per call, since matchers carry state.
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(u"^[A-Za-z0-9\\s\\-.',!?()]+$", 0, status));
    if (U_FAILURE(status)) compiled.reset();
    return compiled;
  }();
  if (!pattern) return false;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status)) return false;
  const bool matched = matcher->matches(status);
  return U_SUCCESS(status) && matched;
}

// Han characters to pinyin syllables separated by spaces, then the tone
// marks stripped. A transliterator keeps state while it runs, so each thread
// has its own.
void transliterate(icu::UnicodeString& text) {
  thread_local const std::unique_ptr<icu::Transliterator> transliterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> created(
        icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) {
      logger().error(std::string("no Han-Latin transform: ") + u_errorName(status));
      created.reset();
    }
    return created;
  }();
  if (transliterator) transliterator->transliterate(text);
}

}  // namespace

std::string phraseAbbreviation(std::string_view text) {
  auto phrase = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (!isEnglishPhrase(phrase)) transliterate(phrase);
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
