#pragma once
// The running judgement, over the queries of one composition, of whether the
// typed letters are meant as English or as pinyin: two evidence counters that
// decay by one per query and the intent state they lead to. Pure logic; owned
// by the candidate query service and used only on its query queue.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivela {

class PinyinValidator;

enum class InputIntentState { unknown, leaningEnglish, leaningChinese, lockedEnglish, lockedChinese };

struct InputIntent {
  // A difference of evidence at least this large locks the intent.
  static constexpr std::int64_t kLockMargin = 3;

  // Record of the last decision; nothing steers by it.
  InputIntentState currentIntentState = InputIntentState::unknown;
  // The query treats the input as English.
  bool isEnglishMode = false;
  // The language was fixed by the lookup switches for an input of more than
  // three letters; with isEnglishMode it stops syllable segmentation.
  bool isIntentLocked = false;
  // Never below 0.
  std::int64_t englishEvidenceCount = 0;
  std::int64_t chineseEvidenceCount = 0;
  bool hasEnglishEverMatched = false;
  bool hasChineseEverMatched = false;
  // The typed text of the last query.
  std::string lastInput;

  // Folds one query's findings into the counters and, when `moveState`
  // (both lookups on and English not forced), into the state:
  // `englishMatched` - an English word equals the input; `chineseMatched` -
  // a Chinese word of two or more characters covers the whole input.
  void update(std::string_view input, bool englishMatched, bool chineseMatched, bool hasExactPinyinPath,
              bool moveState, bool lastCommittedWasEnglish);

  // Back to the start of a composition.
  void reset() { *this = InputIntent{}; }

  // True when some separated part of `input` is not a pinyin syllable of
  // `syllables` (or the syllable list is empty). The last part, possibly an
  // unfinished syllable, is not judged unless the input ends with a
  // separator or it is the only part. Separators: "|", "'", U+2018, U+2019
  // and the blank.
  static bool hasNonSyllablePart(std::string_view input, const PinyinValidator& syllables);
};

}  // namespace mivela
