#pragma once
// The global speech-rate multiplier of the settings and the speaking rate a
// cloud speech-synthesis request uses with it. No state of their own; any
// thread (the defaults suite may be read from any thread).

#include <string_view>

namespace mivela {

struct TTSCustomConfig;
class UserDefaults;

inline constexpr std::string_view kSpeechRateMultiplierKey = "speechRateMultiplier";

// The multiplier stored under "speechRateMultiplier" as a 32-bit float, 1.0
// when nothing is stored, clamped to 0.5...2.0. Read afresh on every call.
float speechRateMultiplier(const UserDefaults& defaults);

// The configuration's speaking rate times `multiplier`: for Baidu rounded
// (halves away from zero) into the integral 0...15, for every other provider
// clamped to 0.25...4.0.
double effectiveSpeakingRate(const TTSCustomConfig& config, float multiplier);

}  // namespace mivela
