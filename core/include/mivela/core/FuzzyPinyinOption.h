#pragma once
// The fuzzy-pinyin options the user switches on and off, one per rule of the
// correction engine, with the texts the settings page shows for them (as
// they stand, in every interface language) and their grouping into
// sections. Constant tables and plain values; any thread.

#include <string>
#include <utility>
#include <vector>

namespace mivela {

struct FuzzyPinyinOption {
  std::string key;          // the shared-defaults key, equal to the rule's key
  std::string displayName;  // the two sounds, "zh-z"
  std::string description;  // two example characters, "知-资"
  std::string category;     // the section title

  // Options are identified by their key.
  const std::string& id() const { return key; }

  friend bool operator==(const FuzzyPinyinOption&, const FuzzyPinyinOption&) = default;
};

// The 25 options in display order.
const std::vector<FuzzyPinyinOption>& fuzzyOptionTable();

// The section titles in display order: "声母", "韵母", "音节", "其他".
const std::vector<std::string>& fuzzyCategoryOrder();

// The sections of the settings page: for each title of fuzzyCategoryOrder()
// that has options, the title and its options in the given order. Options
// of any other category are left out.
std::vector<std::pair<std::string, std::vector<FuzzyPinyinOption>>> groupFuzzyOptionsByCategory(
    const std::vector<FuzzyPinyinOption>& options);

}  // namespace mivela
