#pragma once
// The JSON object that voice-text optimisation asks the model to answer with:
// one required text "optimized_text". A plain value; any thread.

#include <string>
#include <string_view>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct VoiceOptimizationResult {
  std::string optimized_text = {};

  static JSONResult<VoiceOptimizationResult> decode(std::string_view json);
  JSONResult<std::string> encode() const;

  friend bool operator==(const VoiceOptimizationResult&, const VoiceOptimizationResult&) = default;
};

}  // namespace mivela
