#pragma once
// Characters at the end of composed text, the hot path of the context scores:
// text made only of CJK ideographs, CJK and full-width punctuation, kana and
// printable ASCII has one character per code point, so it is cut without
// the grapheme iterator; anything else goes through unicode_text. Pure
// functions; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/platform/UnicodeText.h"

namespace mivela::context_text {

// A code point that always stands alone as a character and never joins its
// neighbours into one.
inline bool standsAlone(char32_t c) {
  return (c >= 0x20 && c < 0x7F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x3000 && c <= 0x3029) || (c >= 0x3030 && c <= 0x3098) || (c >= 0x309B && c <= 0x30FF) ||
         (c >= 0xFF01 && c <= 0xFF5E);
}

// Decodes the code point that ends at `end` (exclusive); 0 with `start`
// untouched when the bytes are not well-formed.
inline char32_t scalarBefore(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t at = end;
  while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80 && end - at < 3) --at;
  if (at == 0) return 0;
  --at;
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = end - at;
  char32_t c = 0;
  if (lead < 0x80 && length == 1) {
    c = lead;
  } else if ((lead & 0xE0) == 0xC0 && length == 2) {
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0 && length == 3) {
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0 && length == 4) {
    c = lead & 0x07;
  } else {
    return 0;
  }
  for (std::size_t i = at + 1; i < end; ++i) c = (c << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  start = at;
  return c;
}

// The byte offset where the last `count` characters of `text` begin, when
// the code points around that cut all stand alone; npos otherwise.
inline std::size_t simpleCut(std::string_view text, std::size_t count) {
  std::size_t end = text.size();
  std::size_t cut = text.size();
  // One code point more than asked decides whether the cut is a boundary.
  for (std::size_t seen = 0; seen <= count && end > 0; ++seen) {
    std::size_t start = end;
    const char32_t c = scalarBefore(text, end, start);
    if (start == end || !standsAlone(c)) return std::string_view::npos;
    if (seen < count) cut = start;
    end = start;
  }
  return cut;
}

// The last `count` characters (all of them when there are fewer).
inline std::string lastCharacters(std::string_view text, std::size_t count) {
  const std::size_t cut = simpleCut(text, count);
  if (cut == std::string_view::npos) return unicode_text::lastCharacters(text, count);
  return std::string(text.substr(cut));
}

// The number of characters of `text`.
inline std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end;
    const char32_t c = scalarBefore(text, end, start);
    if (start == end || !standsAlone(c)) return unicode_text::characters(text).size();
    ++count;
    end = start;
  }
  return count;
}

// The last word of a text whose word starts are `wordStarts` (bit k set:
// a word begins k characters before the end): its last k characters for the
// smallest such k from 1 to `longest` that the text holds; empty for none.
inline std::string lastWord(std::string_view text, std::uint32_t wordStarts, std::size_t longest) {
  const std::size_t held = characterCount(text);
  for (std::size_t length = 1; length <= longest && length <= held; ++length) {
    if ((wordStarts & (std::uint32_t{1} << length)) != 0) return lastCharacters(text, length);
  }
  return {};
}

// The characters of a short text, in order.
inline std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t end = text.size();
  while (end > 0) {
    std::size_t start = end;
    const char32_t c = scalarBefore(text, end, start);
    if (start == end || !standsAlone(c)) return unicode_text::characters(text);
    pieces.emplace_back(text.substr(start, end - start));
    end = start;
  }
  return {pieces.rbegin(), pieces.rend()};
}

}  // namespace mivela::context_text
