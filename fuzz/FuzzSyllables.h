#pragma once
// A fixed syllable set for the word-list and binary-dictionary fuzz targets,
// which build the readers without the pinyin library and its resource.

#include <string>
#include <unordered_set>

namespace mivela::fuzz {

inline const std::unordered_set<std::string>& syllables() {
  static const std::unordered_set<std::string> set = {
      "a",    "ai",   "an",    "ba",   "bei",  "bu",   "ce",   "chang", "cheng", "da",   "de",   "di",    "dong",
      "er",   "fa",   "ge",    "gong", "guo",  "hang", "hao",  "he",    "hua",   "hui",  "jia",  "jie",   "jing",
      "lai",  "le",   "li",    "lv",   "lve",  "ma",   "men",  "min",   "n",     "na",   "ni",   "nv",    "o",
      "ping", "qi",   "ren",   "ri",   "se",   "shang", "shi", "shuo",  "ta",    "tang", "wo",   "xi",    "xia",
      "xian", "xing", "xue",   "yi",   "you",  "yu",   "zai",  "zhang", "zhong", "zi",   "zuo"};
  return set;
}

}  // namespace mivela::fuzz
