#include "mivela/lexicon/PhonexKey.h"

#include "mivela/platform/UnicodeText.h"

namespace mivela {
namespace {

bool isVowelLetter(char c) {
  return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U' || c == 'Y';
}

// The character that stands for the first letter of the key.
char groupLetter(char c) {
  switch (c) {
    case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y': return 'A';
    case 'B': case 'P': return 'B';
    case 'V': case 'F': return 'F';
    case 'K': case 'Q': case 'C': return 'C';
    case 'J': case 'G': return 'G';
    case 'Z': case 'S': return 'S';
    default: return c;
  }
}

// The code of a letter after the first, or '\0' for none. `next` is '\0' after
// the last letter.
char letterCode(char c, char next) {
  switch (c) {
    case 'B': case 'P': case 'F': case 'V': return '1';
    case 'C': case 'S': case 'K': case 'G': case 'J': case 'Q': case 'X': case 'Z': return '2';
    case 'D': case 'T': return next == 'C' ? '\0' : '3';
    case 'L': return next == '\0' || isVowelLetter(next) ? '4' : '\0';
    case 'M': case 'N': return '5';
    case 'R': return next == '\0' || isVowelLetter(next) ? '6' : '\0';
    default: return '\0';
  }
}

}  // namespace

std::string phonexKey(std::string_view word) {
  if (word.empty()) return {};

  // Full upper-casing first (a sharp s becomes "SS"), then only A to Z stay.
  // Non-ASCII code points are dropped whole: their UTF-8 bytes are never ASCII.
  std::string letters;
  for (const char c : unicode_text::uppercased(word)) {
    if (c >= 'A' && c <= 'Z') letters += c;
  }

  while (!letters.empty() && letters.back() == 'S') letters.pop_back();
  if (letters.empty()) return {};

  if (letters.starts_with("KN")) {
    letters.replace(0, 2, "N");
  } else if (letters.starts_with("PH")) {
    letters.replace(0, 2, "F");
  } else if (letters.starts_with("WR")) {
    letters.replace(0, 2, "R");
  }

  if (letters.front() == 'H') letters.erase(0, 1);
  if (letters.empty()) return {};

  std::string key(1, groupLetter(letters.front()));
  char lastCode = key.front();
  for (std::size_t i = 1; i < letters.size(); ++i) {
    const char next = i + 1 < letters.size() ? letters[i + 1] : '\0';
    const char code = letterCode(letters[i], next);
    if (code != '\0' && code != lastCode) {
      key += code;
      lastCode = code;
    }
  }

  bool hasVowel = false;
  for (const char c : letters) hasVowel = hasVowel || isVowelLetter(c);
  if (letters.size() >= 5 && key.size() == 1) return {};
  if (!hasVowel && letters.size() >= 3) return {};
  return key;
}

}  // namespace mivela
