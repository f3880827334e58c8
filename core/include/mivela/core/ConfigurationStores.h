#pragma once
// The stores that one program keeps beside its settings model: the four
// provider configurations, whose keys live in the credential store, and the
// options of the pinyin analysers. Each program's root makes one over the
// shared defaults suite and the keychain; main thread, as the stores.

#include <memory>

#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/DefaultsPinyinSettingsStorage.h"
#include "mivela/core/SpeechConfigStorage.h"
#include "mivela/core/TTSConfigStorage.h"
#include "mivela/core/TranslationConfigStorage.h"

namespace mivela {

struct ConfigurationStores {
  // `defaults` must not be null; `credentials` must outlive the stores.
  ConfigurationStores(const std::shared_ptr<UserDefaults>& defaults, CredentialStore& credentials)
      : ai(defaults, credentials),
        translation(defaults, credentials),
        tts(defaults, credentials),
        speech(defaults, credentials),
        pinyin(std::make_shared<DefaultsPinyinSettingsStorage>(defaults)) {}

  AIConfigStorage ai;
  TranslationConfigStorage translation;
  TTSConfigStorage tts;
  SpeechConfigStorage speech;
  const std::shared_ptr<DefaultsPinyinSettingsStorage> pinyin;
};

}  // namespace mivela
