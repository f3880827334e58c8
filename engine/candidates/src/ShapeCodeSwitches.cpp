/*
 * Reads the shape-code switches from the given defaults on every call and keeps nothing, so a
 * changed setting shows at the next call; Wubi is answered apart from the Cangjie or Sucheng
 * choice.
 */
#include "ShapeCodeSwitches.h"

#include "mivela/core/KeyboardSettingsKeys.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {

bool isWubiEnabled(const UserDefaults& defaults) { return defaults.boolForKey(KeyboardSettingsKeys::isWubiEnabled); }

std::int64_t activeShapeMethod(const UserDefaults& defaults) {
  if (defaults.boolForKey(KeyboardSettingsKeys::isCangjieEnabled)) return kShapeMethodCangjie;
  if (defaults.boolForKey(KeyboardSettingsKeys::isSuchengEnabled)) return kShapeMethodSucheng;
  return kShapeMethodNone;
}

}  // namespace mivela
