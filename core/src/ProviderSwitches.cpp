/*
 * Reads or flips one Boolean inside three stored JSON configurations. Two templates do the work
 * for all three, and the public functions only pair a configuration type with its storage key.
 * Reads and writes share decodeStored, so both treat an undecodable entry as the default
 * configuration.
 */
#include "ProviderSwitches.h"

#include <optional>
#include <string_view>

#include "StoredJSON.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

// Gives nullopt for an absent entry, one that is not data, and one that does not decode.
template <typename Config>
std::optional<Config> decodeStored(const std::optional<PropertyValue>& stored) {
  if (!stored || !stored->asData()) return std::nullopt;
  auto decoded = Config::decode(asText(*stored->asData()));
  if (!decoded) return std::nullopt;
  return std::move(*decoded.value);
}

template <typename Config>
bool customAPIEnabled(const UserDefaults& defaults, std::string_view key) {
  const auto config = decodeStored<Config>(defaults.objectForKey(key));
  return config ? config->isCustomAPIEnabled : Config::defaultConfig().isCustomAPIEnabled;
}

// The decoding happens inside the update callback, so the new JSON is built from the value current
// at that moment and not from an earlier read.
template <typename Config>
void setCustomAPIEnabled(UserDefaults& defaults, std::string_view key, bool enabled) {
  defaults.update(key, [enabled](std::optional<PropertyValue> stored) -> std::optional<PropertyValue> {
    // Whatever credentials the JSON holds (an earlier version's key in the
    // clear, which its store moves at its next load) are carried over as
    // they are.
    Config config = decodeStored<Config>(stored).value_or(Config::defaultConfig());
    config.isCustomAPIEnabled = enabled;
    auto encoded = config.encode();
    // Handing back the stored value leaves the entry as it was when the configuration cannot be
    // encoded.
    if (!encoded) return stored;
    return asData(*encoded.value);
  });
  defaults.synchronize();
}

}  // namespace

// The type and the key must belong together: with a mismatched pair, the JSON would be decoded as
// the wrong configuration.
bool translationCustomAPIEnabled(const UserDefaults& defaults) {
  return customAPIEnabled<TranslationCustomConfig>(defaults, TranslationConfigStorage::kConfigKey);
}
bool speechCustomAPIEnabled(const UserDefaults& defaults) {
  return customAPIEnabled<SpeechCustomConfig>(defaults, SpeechConfigStorage::kConfigKey);
}
bool ttsCustomAPIEnabled(const UserDefaults& defaults) {
  return customAPIEnabled<TTSCustomConfig>(defaults, TTSConfigStorage::kConfigKey);
}

void setTranslationCustomAPIEnabled(UserDefaults& defaults, bool enabled) {
  setCustomAPIEnabled<TranslationCustomConfig>(defaults, TranslationConfigStorage::kConfigKey, enabled);
}
void setSpeechCustomAPIEnabled(UserDefaults& defaults, bool enabled) {
  setCustomAPIEnabled<SpeechCustomConfig>(defaults, SpeechConfigStorage::kConfigKey, enabled);
}
void setTTSCustomAPIEnabled(UserDefaults& defaults, bool enabled) {
  setCustomAPIEnabled<TTSCustomConfig>(defaults, TTSConfigStorage::kConfigKey, enabled);
}

}  // namespace mivela
