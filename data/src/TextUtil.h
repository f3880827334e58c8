#pragma once
// Small UTF-8 and text helpers shared by the lexicon data generator. Pure;
// any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mivela::data {

// The code points of UTF-8 text, each as its own UTF-8 text. Malformed bytes
// count as one character each.
std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);

// True when the text is not empty and every character is a Han ideograph
// (the unified ideograph blocks, their extensions and compatibility
// ideographs) or the ideographic zero "〇".
bool isHanText(std::string_view text);

// The text split at every occurrence of `separator`; empty pieces are kept.
std::vector<std::string_view> split(std::string_view text, char separator);

// The text without leading and trailing blanks and tabs.
std::string_view trim(std::string_view text);

// ASCII lower-casing; other bytes are kept.
std::string asciiLower(std::string_view text);

}  // namespace mivela::data
