#include "mivela/lexicon/PhonexKey.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(PhonexKey, WorkedExamples) {
  const std::vector<std::pair<const char*, const char*>> examples{
      {"phone", "F5"},       {"knights", "N23"},   {"wright", "R23"},   {"hello", "A4"},
      {"world", "W3"},       {"BOB", "B1"},        {"ecdc", "A2"},      {"strengths", "S36523"},
      {"Ashcraft", "A2613"}, {"Schmidt", "S253"},  {"Robert", "R13"},   {"Rupert", "R13"},
      {"ball", "B4"},        {"bell", "B4"},       {"straße", "S362"},  {"TV", "T1"},
      {"HTML", ""},          {"BBC", ""},          {"queues", ""},      {"aaaaa", ""},
      {"a", "A"},            {"ss", ""},           {"123", ""},         {"", ""},
  };
  for (const auto& [word, key] : examples) EXPECT_EQ(phonexKey(word), key) << word;
}

TEST(PhonexKey, OnlyLettersAToZCount) {
  const std::vector<std::pair<const char*, const char*>> examples{
      // Case, digits, blanks and punctuation do not matter.
      {"h-e-l-l-O 42", "A4"},
      // Letters outside A to Z are dropped whole; Chinese text has no key.
      {"café", "C1"},
      {"中文", ""},
      // A lone H, and H before trailing S only, leave nothing.
      {"h", ""},
      {"hss", ""},
      // The key is neither cut nor padded.
      {"Mississippi", "M21"},
      {"characteristically", "C62362324"},
  };
  for (const auto& [word, key] : examples) EXPECT_EQ(phonexKey(word), key) << word;
}

}  // namespace
}  // namespace mivela
