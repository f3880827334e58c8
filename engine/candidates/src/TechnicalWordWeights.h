#pragma once
// How much likelier technical writing (software manuals and help pages)
// makes each word than general text: the weights of the technical reading
// of a composed sentence, which the sentence search weighs against the
// general one. Read once from the bundle resource "technical_words.json",
// an object {"others": w, "words": {"文件": 39.8, ...}} whose "others"
// weight counts for every word it does not list. Immutable once read, so
// safe to share between threads.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mivela {

class TechnicalWordWeights {
 public:
  static constexpr std::string_view kResource = "technical_words";

  // The weights of the JSON text, or nothing when it is not such an object
  // or holds a weight that is not a positive number.
  static std::optional<TechnicalWordWeights> parse(std::string_view json);
  // The weights of the file; null, and the reason logged, when it cannot be
  // read or parsed.
  static std::shared_ptr<const TechnicalWordWeights> load(const std::filesystem::path& file);
  // The weights of the main bundle's resource; null when it has none.
  static std::shared_ptr<const TechnicalWordWeights> fromMainBundle();

  // The natural logarithm of the weight of `word`.
  double logWeight(std::string_view word) const;

 private:
  // Looked up by string_view, without a copy per word of every search.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, double, TextHash, std::equal_to<>> logWeights_;
  double othersLogWeight_ = 0;
};

}  // namespace mivela
