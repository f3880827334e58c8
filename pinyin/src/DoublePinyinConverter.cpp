/*
 * Turns double-pinyin key strokes into full pinyin by table lookup. The lower-cased keys are
 * walked in pairs, and each pair is tried as a whole syllable first, then as an initial plus a
 * final. A pair with no final yields nothing; the walk then writes the first key alone and resumes
 * at the second.
 */
#include "mivela/pinyin/DoublePinyinConverter.h"

#include <algorithm>

#include "UnicodeText.h"

namespace mivela {

std::optional<std::string> DoublePinyinTableConverter::decode(std::string_view first,
                                                              std::optional<std::string_view> second) const {
  if (!second) {
    // No table has one-key syllables: a lone key is its initial, or itself.
    const auto initial = tables_.initialMapping.find(first);
    return initial != tables_.initialMapping.end() ? initial->second : std::string(first);
  }

  std::string pair;
  pair.append(first).append(*second);
  // Comes before the split into initial and final because a listed pair must win: with the Flypy
  // tables "ah" gives "ang" here, where the steps below would give "aang".
  if (const auto zero = tables_.zeroInitialMapping.find(pair); zero != tables_.zeroInitialMapping.end()) {
    return zero->second;
  }

  const auto mapped = tables_.initialMapping.find(first);
  const std::string initial = mapped != tables_.initialMapping.end() ? mapped->second : std::string(first);

  const std::string* final = nullptr;
  if (const auto overrides = tables_.finalMapping.find(initial); overrides != tables_.finalMapping.end()) {
    if (const auto it = overrides->second.find(*second); it != overrides->second.end()) final = &it->second;
  }
  // An initial's own table is partial, so a key missing from it still gets its shared final.
  if (!final) {
    const auto defaults = tables_.finalMapping.find("*");
    if (defaults != tables_.finalMapping.end()) {
      if (const auto it = defaults->second.find(*second); it != defaults->second.end()) final = &it->second;
    }
  }
  if (!final) return std::nullopt;

  const bool isUInitial =
      std::find(tables_.uInitials.begin(), tables_.uInitials.end(), initial) != tables_.uInitials.end();
  if (isUInitial && *final == "v") return initial + "u";
  // Handles the longer finals: "j" with "ve" gives "jue", while "n", not a u-initial in these
  // schemes, keeps "nve".
  if (isUInitial && final->starts_with('v')) {
    std::string spelled = *final;
    std::replace(spelled.begin(), spelled.end(), 'v', 'u');
    return initial + spelled;
  }
  return initial + *final;
}

std::string DoublePinyinTableConverter::convert(std::string_view keys) const {
  if (keys.empty()) return {};
  const std::vector<std::string> characters = pinyin_text::characters(pinyin_text::lowercased(keys));
  std::string result;
  std::size_t i = 0;
  while (i < characters.size()) {
    if (i + 1 < characters.size()) {
      if (auto syllable = decode(characters[i], characters[i + 1])) {
        result += *syllable;
        i += 2;
        continue;
      }
    }
    // One key left, or the pair did not decode: its second key starts the next step.
    result += decode(characters[i], std::nullopt).value_or(characters[i]);
    i += 1;
  }
  return result;
}

}  // namespace mivela
