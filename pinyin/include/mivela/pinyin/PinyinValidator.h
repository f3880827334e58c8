#pragma once
// Tells whether a text is a valid pinyin syllable. The set is read once, at
// construction, from the resource "valid_pinyin_syllables.json" of the first
// bundle that has a usable copy, and never changes afterwards, so lookups are
// safe from any thread without a lock. One process-wide instance.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "mivela/platform/Bundle.h"

namespace mivela {

// The decoded resource: a JSON object whose member "syllables" is an array of
// strings (other members ignored), or a bare array of strings.
struct PinyinSyllablesData {
  std::vector<std::string> syllables;

  // Nothing when the bytes are not such a document; an array holding
  // anything but strings rejects the whole document.
  static std::optional<PinyinSyllablesData> decode(std::string_view json);
};

class PinyinValidator {
 public:
  static constexpr std::string_view kResourceName = "valid_pinyin_syllables";
  static constexpr std::string_view kResourceType = "json";

  // Visits the bundles in order and loads the first copy of the resource that
  // reads and decodes. When none does the set stays empty and isLoaded()
  // false; this is not reported.
  explicit PinyinValidator(const std::vector<Bundle>& bundles);

  // A validator over a given list (loaded), for tools and tests.
  static PinyinValidator withSyllables(const std::vector<std::string>& syllables);

  // The process-wide instance: the main bundle, then the bundle holding this
  // code. Built on first use under a once-only initialisation.
  static const std::shared_ptr<const PinyinValidator>& shared();

  // True when the full lower-case form of `text` is a listed syllable.
  bool isValid(std::string_view text) const;

  // The syllables exactly as listed (not case-folded).
  const std::unordered_set<std::string>& validSyllables() const { return validSyllables_; }
  bool isLoaded() const { return isLoaded_; }
  // Bytes of the longest listed syllable: no longer ASCII text is valid.
  std::size_t longestSyllableBytes() const { return longestSyllableBytes_; }

 private:
  PinyinValidator() = default;

  std::unordered_set<std::string> validSyllables_;
  std::size_t longestSyllableBytes_ = 0;
  bool isLoaded_ = false;
};

}  // namespace mivela
