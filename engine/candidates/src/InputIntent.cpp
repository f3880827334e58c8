/*
 * Weighs whether the user is typing English or Chinese. Each update lets two running counts fade,
 * adds evidence from the current input, and may then turn their difference into a state, so the
 * result depends on the order and number of updates. A separate check, which leaves the counts
 * alone, splits the input at separators and tells whether some part is not a valid syllable.
 */
#include "mivela/engine/InputIntent.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <vector>

#include "mivela/platform/UnicodeText.h"
#include "CompositionText.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {

namespace {

// Every character of the text is a letter (judged by its first scalar, so a
// letter with combining marks still counts). An empty text qualifies.
bool isAllLetters(std::string_view text) {
  if (unicode_text::isAscii(text)) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
  }
  for (const auto& character : unicode_text::characters(text)) {
    std::int32_t offset = 0;
    UChar32 scalar = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(character.data()), offset, static_cast<std::int32_t>(character.size()),
            scalar);
    // Ill-formed UTF-8 gives a negative scalar and counts as no letter.
    if (scalar < 0 || !u_isalpha(scalar)) return false;
  }
  return true;
}

// The length of the separator at the start of `text`, 0 when none.
std::size_t separatorAt(std::string_view text) {
  for (const auto separator : inputSeparators()) {
    if (text.starts_with(separator)) return separator.size();
  }
  return 0;
}

}  // namespace

void InputIntent::update(std::string_view input, bool englishMatched, bool chineseMatched, bool hasExactPinyinPath,
                         bool moveState, bool lastCommittedWasEnglish) {
  // Old evidence fades by one per update and stops at zero. From zero, an English match on plain
  // letters without a pinyin path gives 3 + 1 = 4; the same again gives 4 - 1 + 4 = 7.
  englishEvidenceCount = std::max<std::int64_t>(englishEvidenceCount - 1, 0);
  chineseEvidenceCount = std::max<std::int64_t>(chineseEvidenceCount - 1, 0);

  if (englishMatched) {
    hasEnglishEverMatched = true;
    // Right after an English word, another English word is stronger evidence.
    englishEvidenceCount += lastCommittedWasEnglish ? 5 : 3;
  }
  if (chineseMatched) {
    hasChineseEverMatched = true;
    chineseEvidenceCount += 3;
  }
  if (isAllLetters(input)) {
    if (hasExactPinyinPath) {
      chineseEvidenceCount += 3;
    } else {
      englishEvidenceCount += 1;
    }
  } else if (hasExactPinyinPath) {
    chineseEvidenceCount += 2;
  }

  // The evidence is kept even when the state must not move, so a later update can act on it.
  if (!moveState) return;
  const std::int64_t difference = englishEvidenceCount - chineseEvidenceCount;
  if (difference >= kLockMargin) {
    currentIntentState = InputIntentState::lockedEnglish;
    isEnglishMode = true;
  } else if (difference <= -kLockMargin) {
    currentIntentState = InputIntentState::lockedChinese;
    isEnglishMode = false;
  } else if (difference == kLockMargin - 1) {
    // Leaning covers exactly one step below the lock. Here and in the remaining branches
    // isEnglishMode keeps its value, so the mode changes only when a lock is reached.
    currentIntentState = InputIntentState::leaningEnglish;
  } else if (difference == -(kLockMargin - 1)) {
    currentIntentState = InputIntentState::leaningChinese;
  } else {
    currentIntentState = InputIntentState::unknown;
  }
}

bool InputIntent::hasNonSyllablePart(std::string_view input, const PinyinValidator& syllables) {
  // The parts are views into this string, so it has to outlive them.
  const std::string lowered = unicode_text::lowercased(input);
  std::vector<std::string_view> parts;
  bool endsWithSeparator = false;
  std::string_view rest = lowered;
  std::size_t partStart = 0;
  for (std::size_t at = 0; at < rest.size();) {
    if (const std::size_t length = separatorAt(rest.substr(at))) {
      // Leading or adjacent separators yield no empty parts.
      if (at > partStart) parts.push_back(rest.substr(partStart, at - partStart));
      at += length;
      partStart = at;
      // Set anew at each separator, so it ends up true only if the last one closes the input.
      endsWithSeparator = at == rest.size();
    } else {
      ++at;
    }
  }
  if (partStart < rest.size()) parts.push_back(rest.substr(partStart));
  if (parts.empty()) return false;
  // The last part may be a syllable still being typed.
  if (!endsWithSeparator && parts.size() >= 2) parts.pop_back();
  if (syllables.validSyllables().empty()) return true;
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) { return !syllables.isValid(part); });
}

}  // namespace mivela
