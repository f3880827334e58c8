#pragma once
// The credential items of one configuration store, with the two rules every
// store follows: a key that an earlier version left in the clear is moved into
// the credential store once it answers, and a save never deletes a key that
// could not be read when the configuration was loaded (the user cannot have
// cleared a key that was never shown). Used on the stores' thread (the main
// thread); owned by one store. Internal to mivela_core.

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "mivela/platform/CredentialStore.h"

namespace mivela {

class ConfigCredentials {
 public:
  // `logTag` starts every log line, such as "[TranslationConfigStorage]";
  // lines go to standard output and the system log.
  ConfigCredentials(CredentialStore& store, std::string logTag);

  struct Key {
    std::string value;         // the key to use; empty when there is none
    bool dropLegacy = false;   // the clear copy may now be removed
  };

  // The key kept in the item (`service`, `account`) when it holds one; else
  // `legacy`, the key an earlier version left in the shared defaults. A legacy
  // key is moved into the item when the store answers; `dropLegacy` then
  // tells the caller to remove the clear copy (also when the item already
  // held a key). A failed read is remembered for write().
  Key read(std::string_view service, std::string_view account, const std::string& legacy = {});

  // Stores a non-empty `secret` in the item. An empty one deletes the item,
  // except when the item could not be read since it was last stored here:
  // then it is kept. False, logged, when the credential store failed.
  bool write(std::string_view service, std::string_view account, const std::string& secret);

 private:
  // To standard output and the system log. Never pass a secret.
  void log(const std::string& message, bool isError) const;

  using Slot = std::pair<std::string, std::string>;

  CredentialStore& store_;
  const std::string tag_;

  // Guarded by mutex_: items whose last read failed.
  std::mutex mutex_;
  std::set<Slot> unread_;
};

}  // namespace mivela
