/*
 * Converts phones to IPA in two passes. The first looks each phone up in the vowel or consonant
 * table, chosen by whether it ends in a stress digit, and gives up with an empty string when the
 * phone is not there. The second finds where the syllable of each vowel begins and files a stress
 * mark under that segment. It runs second because one-vowel words get no mark, so the vowel count
 * must be complete.
 */
#include "Arpabet.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "TextUtil.h"

namespace mivela::data {
namespace {

struct Phone {
  std::string_view arpabet;
  std::string_view ipa;
};

constexpr std::array<Phone, 24> kConsonants = {{
    {"B", "b"},  {"CH", "tʃ"}, {"D", "d"},  {"DH", "ð"}, {"F", "f"},  {"G", "ɡ"},  {"HH", "h"}, {"JH", "dʒ"},
    {"K", "k"},  {"L", "l"},   {"M", "m"},  {"N", "n"},  {"NG", "ŋ"}, {"P", "p"},  {"R", "ɹ"},  {"S", "s"},
    {"SH", "ʃ"}, {"T", "t"},   {"TH", "θ"}, {"V", "v"},  {"W", "w"},  {"Y", "j"},  {"Z", "z"},  {"ZH", "ʒ"},
}};

constexpr std::array<Phone, 15> kVowels = {{
    {"AA", "ɑ"}, {"AE", "æ"}, {"AH", "ʌ"}, {"AO", "ɔ"}, {"AW", "aʊ"}, {"AY", "aɪ"}, {"EH", "ɛ"}, {"ER", "ɝ"},
    {"EY", "eɪ"}, {"IH", "ɪ"}, {"IY", "i"}, {"OW", "oʊ"}, {"OY", "ɔɪ"}, {"UH", "ʊ"}, {"UW", "u"},
}};

// Consonant clusters that can begin an English syllable (single consonants
// other than NG always can).
const std::set<std::string, std::less<>>& clusterOnsets() {
  // Keys are phones joined by one blank, exactly as isOnset builds them; a cluster spelled
  // otherwise would never match.
  static const std::set<std::string, std::less<>> onsets = {
      "P R", "P L", "B R", "B L", "T R", "D R", "K R", "K L", "G R", "G L", "F R", "F L", "TH R", "SH R",
      "K W", "T W", "D W", "G W", "S W", "TH W", "S P", "S T", "S K", "S M", "S N", "S L", "S F", "P Y",
      "B Y", "K Y", "F Y", "V Y", "M Y", "HH Y", "S P R", "S P L", "S T R", "S K R", "S K W", "S P Y", "S K Y"};
  return onsets;
}

std::optional<std::string_view> lookup(const auto& table, std::string_view arpabet) {
  for (const Phone& p : table) {
    if (p.arpabet == arpabet) return p.ipa;
  }
  return std::nullopt;
}

struct Segment {
  std::string arpabet;
  std::string ipa;
  int stress = -1;  // -1 for consonants
};

bool isOnset(const std::vector<Segment>& segments, std::size_t from, std::size_t to) {
  if (to - from == 1) return segments[from].arpabet != "NG";
  std::string cluster;
  for (std::size_t i = from; i < to; ++i) cluster += (cluster.empty() ? "" : " ") + segments[i].arpabet;
  return clusterOnsets().count(cluster) != 0;
}

}  // namespace

std::string arpabetToIpa(std::string_view phones) {
  std::vector<Segment> segments;
  int vowels = 0;
  for (const std::string_view phone : split(trim(phones), ' ')) {
    if (phone.empty()) continue;
    const char last = phone.back();
    if (last >= '0' && last <= '2') {
      const std::string_view name = phone.substr(0, phone.size() - 1);
      auto ipa = lookup(kVowels, name);
      if (!ipa) return {};
      const int stress = last - '0';
      // The table holds the stressed sounds; only AH and ER change when unstressed, so AH0 gives ə
      // while AH1 and AH2 give ʌ.
      if (stress == 0 && name == "AH") ipa = "ə";
      if (stress == 0 && name == "ER") ipa = "ɚ";
      segments.push_back(Segment{std::string(name), std::string(*ipa), stress});
      ++vowels;
    } else {
      const auto ipa = lookup(kConsonants, phone);
      if (!ipa) return {};
      segments.push_back(Segment{std::string(phone), std::string(*ipa), -1});
    }
  }
  if (vowels == 0) return {};

  std::vector<std::string> marks(segments.size());
  std::size_t previousVowelEnd = 0;
  bool firstVowel = true;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (segments[i].stress < 0) continue;
    std::size_t onset = i;
    if (firstVowel) {
      // A word cannot begin mid-syllable, so its leading consonants all belong to the first vowel,
      // listed as a cluster or not.
      onset = 0;
    } else {
      // Starts at the earliest consonant, so the first match is the longest onset. In "AH0 B S T R
      // AE1 K T", "B S T R" fails and "S T R" fits, giving /əbˈstɹækt/. With no match, as for a
      // lone NG, the mark stands directly before the vowel.
      for (std::size_t start = previousVowelEnd; start < i; ++start) {
        if (isOnset(segments, start, i)) {
          onset = start;
          break;
        }
      }
    }
    if (vowels > 1 && segments[i].stress > 0) marks[onset] = segments[i].stress == 1 ? "ˈ" : "ˌ";
    previousVowelEnd = i + 1;
    firstVowel = false;
  }
  std::string out = "/";
  for (std::size_t i = 0; i < segments.size(); ++i) out += marks[i] + segments[i].ipa;
  return out + "/";
}

}  // namespace mivela::data
