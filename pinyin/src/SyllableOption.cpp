#include "mivela/pinyin/SyllableOption.h"

#include <algorithm>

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

bool hasVowelLetter(const std::vector<std::string>& characters) {
  return std::any_of(characters.begin(), characters.end(), [](const std::string& c) {
    return c.size() == 1 && std::string_view("aeiouv").find(c[0]) != std::string_view::npos;
  });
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

  const std::vector<std::string> characters = pinyin_text::characters(substring);
  const std::size_t length = characters.size();
  if (isValid || length < 2) return offers.take();
  // Two consonants are an abbreviation, not a mistyped syllable.
  if (length == 2 && !hasVowelLetter(characters)) return offers.take();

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
  if (length < 3) return offers.take();

  const auto offerIfValid = [&](const std::vector<std::string>& variant) {
    std::string text = pinyin_text::joined(variant);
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
  // A missing letter; never in front of the first.
  for (std::size_t p = 1; p <= length; ++p) {
    for (const char letter : std::string_view("nghiu")) {
      auto variant = characters;
      variant.insert(variant.begin() + static_cast<std::ptrdiff_t>(p), std::string(1, letter));
      offerIfValid(variant);
    }
  }
  return offers.take();
}

}  // namespace mivela
