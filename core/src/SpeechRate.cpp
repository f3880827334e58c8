/*
 * Reads the user's speech rate multiplier from the defaults and combines it with a configuration's
 * own rate, keeping each result within limits.
 */
#include "mivela/core/SpeechRate.h"

#include <algorithm>
#include <cmath>

#include "mivela/core/TTSCustomConfig.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

float speechRateMultiplier(const UserDefaults& defaults) {
  float value = 1.0f;
  // doubleForKey alone could not tell a missing value from a stored one; without an entry the
  // multiplier stays 1.
  if (defaults.objectForKey(kSpeechRateMultiplierKey)) {
    value = static_cast<float>(defaults.doubleForKey(kSpeechRateMultiplierKey));
  }
  // A comparison with NaN fails, so NaN would slip through both bounds.
  if (std::isnan(value) || value <= 0.5f) value = 0.5f;
  if (value > 2.0f) value = 2.0f;
  return value;
}

double effectiveSpeakingRate(const TTSCustomConfig& config, float multiplier) {
  const double rate = config.speakingRate * static_cast<double>(multiplier);
  // Whole steps from 0 to 15 here: 5 times 1.5 is 7.5 and rounds to 8.
  if (config.provider == TTSProvider::baidu) return std::clamp(std::round(rate), 0.0, 15.0);
  return std::min(std::max(rate, 0.25), 4.0);
}

}  // namespace mivela
