/*
 * Keeps readings in nested ordered maps, character to syllable to tone to count, so the lists
 * handed out are already sorted. Lookups use find and leave the maps unchanged; unknown keys give
 * empty lists.
 */
#include "CharacterReadings.h"

#include <algorithm>

namespace mivela::data {

void CharacterReadings::add(std::string_view character, std::string_view syllable, int tone, std::int64_t count) {
  // Checked before the maps are touched, because operator[] below would create an empty entry for
  // a rejected reading.
  if (tone < 1 || tone > 5) return;
  auto& stored = readings_[std::string(character)][std::string(syllable)][tone];
  stored = std::max(stored, count);
}

std::vector<std::pair<int, std::int64_t>> CharacterReadings::tones(std::string_view character,
                                                                   std::string_view syllable) const {
  std::vector<std::pair<int, std::int64_t>> out;
  const auto c = readings_.find(std::string(character));
  if (c == readings_.end()) return out;
  const auto s = c->second.find(std::string(syllable));
  if (s == c->second.end()) return out;
  out.assign(s->second.begin(), s->second.end());
  return out;
}

std::vector<std::string> CharacterReadings::syllables(std::string_view character) const {
  std::vector<std::string> out;
  const auto c = readings_.find(std::string(character));
  if (c == readings_.end()) return out;
  for (const auto& [syllable, unused] : c->second) out.push_back(syllable);
  return out;
}

std::vector<std::string> CharacterReadings::characters() const {
  std::vector<std::string> out;
  for (const auto& [character, unused] : readings_) out.push_back(character);
  return out;
}

std::string suchengOf(std::string_view cangjie) {
  if (cangjie.size() < 2) return std::string(cangjie);
  // Braces make a string of these two characters, "abc" giving "ac"; parentheses would pick the
  // constructor taking a length and a fill character.
  return std::string{cangjie.front(), cangjie.back()};
}

}  // namespace mivela::data
