#pragma once
// Which shape-code input method the shared settings turn on, read afresh at
// every use. Pure reads of the defaults suite; any thread.

#include <cstdint>

namespace mivela {

class UserDefaults;

// "isWubiEnabled" (absent: false).
bool isWubiEnabled(const UserDefaults& defaults);

inline constexpr std::int64_t kShapeMethodNone = 0;
inline constexpr std::int64_t kShapeMethodCangjie = 1;
inline constexpr std::int64_t kShapeMethodSucheng = 2;

// Cangjie when "isCangjieEnabled" is on, else Sucheng when
// "isSuchengEnabled" is on, else none.
std::int64_t activeShapeMethod(const UserDefaults& defaults);

}  // namespace mivela
