#pragma once
// The toned readings of single characters (from Unihan): for a character
// and a toneless syllable, the tones it is read with and how often each was
// counted. Single-threaded while filled; read-only afterwards.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela::data {

class CharacterReadings {
 public:
  // `tone` 1 to 5 (5 for the neutral tone); `count` 0 when none is known.
  // A repeated reading keeps its largest count.
  void add(std::string_view character, std::string_view syllable, int tone, std::int64_t count);

  // (tone, count) pairs by tone; empty when the reading is unknown.
  std::vector<std::pair<int, std::int64_t>> tones(std::string_view character, std::string_view syllable) const;
  // The toneless syllables of a character, in alphabetical order.
  std::vector<std::string> syllables(std::string_view character) const;
  // Every character with a reading, in code order.
  std::vector<std::string> characters() const;

 private:
  std::map<std::string, std::map<std::string, std::map<int, std::int64_t>>> readings_;
};

// The Sucheng code of a Cangjie code: its first and last letters, or the code
// itself when it has fewer than two letters.
std::string suchengOf(std::string_view cangjie);

}  // namespace mivela::data
