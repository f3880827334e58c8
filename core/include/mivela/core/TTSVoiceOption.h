#pragma once
// One voice a speech-synthesis provider offers: the name shown to the user
// and the value stored in the configuration and sent to the provider. A plain
// value; any thread.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct TTSVoiceOption {
  std::string name = {};   // "name"
  std::string value = {};  // "value"

  const std::string& id() const { return value; }

  static JSONResult<TTSVoiceOption> decode(std::string_view json);
  JSONResult<std::string> encode() const;

  friend bool operator==(const TTSVoiceOption&, const TTSVoiceOption&) = default;
};

}  // namespace mivela

// Hashed by both members, as compared.
template <>
struct std::hash<mivela::TTSVoiceOption> {
  std::size_t operator()(const mivela::TTSVoiceOption& option) const noexcept {
    const std::size_t first = std::hash<std::string>{}(option.name);
    return first ^ (std::hash<std::string>{}(option.value) + 0x9e3779b97f4a7c15ULL + (first << 6) + (first >> 2));
  }
};
