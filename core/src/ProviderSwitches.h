#pragma once
// The on/off switch (`isCustomAPIEnabled`) of the cloud translation, speech-
// to-text and speech-synthesis configurations, read and changed in the JSON
// that their stores keep in the defaults suite. Only the switch changes: the
// credential store is neither read nor written, so switching an engine can
// never rewrite or delete a stored key. Main thread, like the stores.
// Internal to mivela_core.

namespace mivela {

class UserDefaults;

// The stored configuration's switch; the default configuration's (off) when
// nothing is stored or it does not decode, as the stores load it.
bool translationCustomAPIEnabled(const UserDefaults& defaults);
bool speechCustomAPIEnabled(const UserDefaults& defaults);
bool ttsCustomAPIEnabled(const UserDefaults& defaults);

// Sets the switch of the stored configuration, every other field as it is;
// without a decodable one, stores the default configuration with the switch
// set. One atomic change of the defaults, then synchronized.
void setTranslationCustomAPIEnabled(UserDefaults& defaults, bool enabled);
void setSpeechCustomAPIEnabled(UserDefaults& defaults, bool enabled);
void setTTSCustomAPIEnabled(UserDefaults& defaults, bool enabled);

}  // namespace mivela
