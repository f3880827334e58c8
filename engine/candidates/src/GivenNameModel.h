#pragma once
// Chinese personal names that the lexicon does not hold (张伟明, 李娜, 小红):
// a surname followed by one or two given-name characters, or 小/老 before
// one, each part with its probability by reading. The sentence search adds
// the best names of a span of two or three syllables as words of their own.
// Read once from the bundle resource "given_names.json", an object whose
// members "surnames", "single", "first", "second" and "prefixes" map pinyin
// (a double surname's two syllables joined by a blank) to characters and
// their natural log probabilities, and whose optional member "traditional"
// maps parts to their traditional forms where these differ. Immutable once
// read, so safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mivela {

class GivenNameModel {
 public:
  static constexpr std::string_view kResource = "given_names";
  // The names of a span that the search considers, best first.
  static constexpr std::size_t kNamesPerSpan = 3;
  // How often a personal name stands in the 7.66e9 words the lexicon's
  // frequencies count: about two words in a hundred (measured on whole
  // phrases, first candidates right, everyday / development set: 7.66e7:
  // 83.2 / 73.15 %, 1.5e8: 83.4 / 73.15 %, 2.3e8: 83.7 / 73.1 %).
  static constexpr double kNameTokens = 1.5e8;
  // The shares of the name shapes: surname + two characters, surname + one
  // character, 小/老 + one character (a nickname).
  static constexpr double kThreeCharacterShare = 0.65;
  static constexpr double kTwoCharacterShare = 0.3;
  static constexpr double kNicknameShare = 0.05;

  struct Name {
    std::string text;
    // The syllables joined by blanks.
    std::string pinyin;
    // A lexicon-like frequency: kNameTokens times the name's probability.
    std::int64_t frequency = 0;
  };

  // The model of the JSON text, or nothing when it is not such an object or
  // holds a probability that is not a finite number.
  static std::optional<GivenNameModel> parse(std::string_view json);
  // The model of the file; null, and the reason logged, when it cannot be
  // read or parsed.
  static std::shared_ptr<const GivenNameModel> load(const std::filesystem::path& file);
  // The model of the main bundle's resource; null when it has none.
  static std::shared_ptr<const GivenNameModel> fromMainBundle();

  // The best names (at most kNamesPerSpan) read as `syllables`, two or three
  // of them; none for other counts. `traditional`: in traditional forms.
  std::vector<Name> names(std::span<const std::string> syllables, bool traditional = false) const;

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  // pinyin -> (character, ln probability), most probable first.
  using PartTable =
      std::unordered_map<std::string, std::vector<std::pair<std::string, double>>, TextHash, std::equal_to<>>;
  static const std::vector<std::pair<std::string, double>>& partsOf(const PartTable& table, std::string_view pinyin);

  PartTable surnames_;
  PartTable single_;
  PartTable first_;
  PartTable second_;
  PartTable prefixes_;
  std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> traditional_;
};

}  // namespace mivela
