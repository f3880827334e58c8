/*
 * Reads and writes keys in a credential store, with a fallback on reading to a legacy copy that
 * the caller passes in. The two directions are tied together by unread_: read() marks a slot when
 * the store fails, and write() checks the mark before it deletes. A read that gets an answer, or a
 * successful save, clears the mark.
 */
#include "ConfigCredentials.h"

#include "mivela/platform/Log.h"

namespace mivela {
namespace {

// "(service, account)": names an item in a log line; neither is secret.
std::string name(const std::pair<std::string, std::string>& slot) {
  return "(" + slot.first + ", " + slot.second + ")";
}

// "[TranslationConfigStorage]" -> "TranslationConfigStorage".
std::string category(const std::string& tag) {
  // The size test keeps front() and back() off an empty tag.
  if (tag.size() >= 2 && tag.front() == '[' && tag.back() == ']') return tag.substr(1, tag.size() - 2);
  return tag;
}

}  // namespace

ConfigCredentials::ConfigCredentials(CredentialStore& store, std::string logTag)
    : store_(store), tag_(std::move(logTag)) {}

void ConfigCredentials::log(const std::string& message, bool isError) const {
  const std::string line = tag_ + " " + message;
  const Logger logger(category(tag_));
  if (isError) {
    logger.error(line);
  } else {
    logger.notice(line);
  }
  logLine(line);
}

ConfigCredentials::Key ConfigCredentials::read(std::string_view service, std::string_view account,
                                               const std::string& legacy) {
  const Slot slot{std::string(service), std::string(account)};
  auto result = store_.read(service, account);
  {
    // The store was called before taking the lock, which covers only the set.
    std::lock_guard lock(mutex_);
    // A missing item also clears the mark, because the store did answer.
    if (result.status == CredentialStore::Status::failed) {
      unread_.insert(slot);
    } else {
      unread_.erase(slot);
    }
  }
  // An empty stored secret counts as no key, so the legacy one is tried next.
  if (result.found() && !result.secret.empty()) return {std::move(result.secret), !legacy.empty()};
  // After a failed read the item may still hold a key, so the legacy one is returned without being
  // saved over it.
  if (legacy.empty() || result.status == CredentialStore::Status::failed) return {legacy, false};

  // The store answered and holds no key: move the one left in the clear.
  auto saved = store_.save(service, account, legacy);
  if (!saved.ok()) {
    log("Failed to move the key left in the shared defaults into credential storage " + name(slot) + ": " +
            saved.error,
        true);
    // The clear copy has to stay, since the key did not reach the store.
    return {legacy, false};
  }
  log("Moved the key left in the shared defaults into credential storage " + name(slot) + ".", false);
  return {legacy, true};
}

bool ConfigCredentials::write(std::string_view service, std::string_view account, const std::string& secret) {
  const Slot slot{std::string(service), std::string(account)};
  if (secret.empty()) {
    {
      std::lock_guard lock(mutex_);
      if (unread_.count(slot)) {
        log("Kept the key in credential storage " + name(slot) +
                ": it could not be read when the configuration was loaded.",
            false);
        // Keeping the item is not a store failure, so the caller sees success.
        return true;
      }
    }
    auto removed = store_.remove(service, account);
    if (!removed.ok()) {
      log("Failed to delete the key from credential storage " + name(slot) + ": " + removed.error, true);
      return false;
    }
    return true;
  }
  auto saved = store_.save(service, account, secret);
  if (!saved.ok()) {
    log("Failed to save the key to credential storage " + name(slot) + ": " + saved.error, true);
    return false;
  }
  // The slot now holds a key stored here, so a later empty secret may delete it.
  std::lock_guard lock(mutex_);
  unread_.erase(slot);
  return true;
}

}  // namespace mivela
