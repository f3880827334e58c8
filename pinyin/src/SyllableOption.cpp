#include "mivela/pinyin/SyllableOption.h"

#include <algorithm>
#include <limits>

#include "UnicodeText.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinValidator.h"

namespace mivela {
namespace {

// Offered texts, each kept at its cheapest offer.
class Offers {
 public:
  void offer(std::string text, double cost, PinyinSegmentSource source) {
    const auto it = std::find_if(options_.begin(), options_.end(), [&](const auto& o) { return o.text == text; });
    if (it == options_.end()) {
      options_.push_back(SyllableOption{std::move(text), cost, source});
    } else if (it->cost > cost) {
      it->cost = cost;
      it->source = source;
    }
  }
  std::vector<SyllableOption> take() { return std::move(options_); }

 private:
  std::vector<SyllableOption> options_;
};

// The typed characters as the edits below move them: the bytes of plain
// ASCII text (no allocation per character), else user-perceived characters.
std::string textOf(const std::string& units) { return units; }
std::string textOf(const std::vector<std::string>& units) { return pinyin_text::joined(units); }
bool isVowelLetter(char unit) { return std::string_view("aeiouv").find(unit) != std::string_view::npos; }
bool isVowelLetter(const std::string& unit) { return unit.size() == 1 && isVowelLetter(unit[0]); }
char letterUnit(char letter, const std::string&) { return letter; }
std::string letterUnit(char letter, const std::vector<std::string>&) { return std::string(1, letter); }

template <typename Units>
bool hasVowelLetter(const Units& characters) {
  return std::any_of(characters.begin(), characters.end(), [](const auto& c) { return isVowelLetter(c); });
}

// Swapped, doubled and missing letters of a substring of 3 or more
// characters; a variant longer than `longestValid` units cannot be valid.
template <typename Units>
void offerEdits(const Units& characters, std::size_t longestValid, const PinyinValidator& validator, Offers& offers) {
  const std::size_t length = characters.size();
  const auto offerIfValid = [&](const Units& variant) {
    std::string text = textOf(variant);
    if (validator.isValid(text)) offers.offer(std::move(text), kEditCorrectionCost, PinyinSegmentSource::corrected);
  };
  // Swapped neighbours; the first letter stays in place.
  for (std::size_t i = 1; i + 1 < length; ++i) {
    auto variant = characters;
    std::swap(variant[i], variant[i + 1]);
    offerIfValid(variant);
  }
  // A doubled letter typed once too often.
  for (std::size_t i = 1; i < length; ++i) {
    if (characters[i] != characters[i - 1]) continue;
    auto variant = characters;
    variant.erase(variant.begin() + static_cast<std::ptrdiff_t>(i));
    offerIfValid(variant);
  }
  if (length + 1 > longestValid) return;
  // A missing letter; never in front of the first.
  for (std::size_t p = 1; p <= length; ++p) {
    for (const char letter : std::string_view("nghiu")) {
      auto variant = characters;
      variant.insert(variant.begin() + static_cast<std::ptrdiff_t>(p), letterUnit(letter, characters));
      offerIfValid(variant);
    }
  }
}

// Steps after the typed text and its fuzzy alternatives, for `characters`
// as bytes or as user-perceived characters.
template <typename Units>
void offerCorrections(std::string_view substring, const Units& characters, std::size_t longestValid,
                      const PinyinValidator& validator, const PinyinCorrectionEngine& correctionEngine,
                      const SyllableOptionSwitches& switches, Offers& offers) {
  const std::size_t length = characters.size();
  // Two consonants are an abbreviation, not a mistyped syllable.
  if (length == 2 && !hasVowelLetter(characters)) return;

  if (switches.isKeyboardCorrectEnabled) {
    for (auto& text : correctionEngine.keyboardNeighborAlternatives(substring)) {
      offers.offer(std::move(text), kKeyboardCorrectionCost, PinyinSegmentSource::corrected);
    }
  }
  if (switches.isAutoCorrectEnabled) {
    auto corrected = correctionEngine.correctMisplacedH(substring);
    if (!corrected) corrected = correctionEngine.correctFinalTypo(substring);
    if (corrected && validator.isValid(*corrected)) {
      offers.offer(std::move(*corrected), kKeyboardCorrectionCost, PinyinSegmentSource::corrected);
    }
  }
  if (length >= 3) offerEdits(characters, longestValid, validator, offers);
}

}  // namespace

std::vector<SyllableOption> segmentOptions(std::string_view substring, const PinyinValidator& validator,
                                           const PinyinCorrectionEngine& correctionEngine,
                                           const SyllableOptionSwitches& switches) {
  Offers offers;
  const bool isValid = validator.isValid(substring);
  if (isValid) offers.offer(std::string(substring), kTypedSyllableCost, PinyinSegmentSource::standard);
  if (correctionEngine.hasEnabledFuzzyKeys()) {
    for (auto& text : correctionEngine.correct(substring)) {
      if (validator.isValid(text)) offers.offer(std::move(text), kFuzzySyllableCost, PinyinSegmentSource::fuzzy);
    }
  }
  if (isValid) return offers.take();

  // Lower-casing keeps the length of plain ASCII, so its byte count bounds
  // validity ("\r\n" would be one character, not two).
  if (pinyin_text::isAscii(substring) && substring.find('\r') == std::string_view::npos) {
    if (substring.size() >= 2) {
      offerCorrections(substring, std::string(substring), validator.longestSyllableBytes(), validator,
                       correctionEngine, switches, offers);
    }
  } else {
    const std::vector<std::string> characters = pinyin_text::characters(substring);
    if (characters.size() >= 2) {
      offerCorrections(substring, characters, std::numeric_limits<std::size_t>::max(), validator, correctionEngine,
                       switches, offers);
    }
  }
  return offers.take();
}

}  // namespace mivela
