/*
 * Stores credentials in the desktop's Secret Service through libsecret. Reading, saving and
 * removing address an item by the same three attributes: access group, service and account. The
 * access group comes from the options, so instances with different groups do not see each other's
 * items. The calls are synchronous and block the calling thread until the service answers.
 */
#include "mivela/platform/Keychain.h"

// libsecret and glib stay in this file: their headers clash with Qt's keyword
// macros, and no other part of the program needs them.
#include <libsecret/secret.h>

#include <string>

namespace mivela {
namespace {

// Built once and kept for the life of the program. Zero initialization leaves the next attribute
// name null, which ends the list. With SECRET_SCHEMA_NONE the schema name takes part in matching,
// so changing it would hide the items already stored.
const SecretSchema* credentialSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.mivela.keyboard.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes ownership of a GError and renders it for a log line.
std::string describe(GError* error, std::string_view fallback) {
  // Without an error the fallback is returned as it is, with no prefix.
  if (!error) return std::string(fallback);
  std::string text = error->message ? error->message : std::string(fallback);
  g_error_free(error);
  return "Secret Service: " + text;
}

}  // namespace

Keychain::Keychain(KeychainOptions options) : options_(std::move(options)) {}

Keychain& Keychain::shared() {
  static Keychain keychain;
  return keychain;
}

CredentialStore::ReadResult Keychain::read(std::string_view service, std::string_view account) const {
  // A string_view need not end in a null character, but libsecret takes C strings, so copies are
  // made.
  const std::string serviceText(service), accountText(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(credentialSchema(), nullptr, &error,
                                              "accessGroup", options_.accessGroup.c_str(),
                                              "service", serviceText.c_str(),
                                              "account", accountText.c_str(), nullptr);
  if (error) {
    if (secret) secret_password_free(secret);
    return {Status::failed, {}, describe(error, "lookup failed")};
  }
  // Null without an error means that no item matches, which is kept apart from a failed lookup.
  if (!secret) return {Status::itemNotFound, {}, {}};
  // The result is built from libsecret's buffer and so has to come before the free.
  ReadResult result{Status::success, secret, {}};
  secret_password_free(secret);  // wipes libsecret's copy
  return result;
}

CredentialStore::WriteResult Keychain::save(std::string_view service, std::string_view account,
                                            std::string_view secret) {
  const std::string serviceText(service), accountText(account), secretText(secret);
  // Only a display text, not used for lookup: prefix "P", service "s" and account "a" give "P (s,
  // a)".
  const std::string label = options_.labelPrefix + " (" + serviceText + ", " + accountText + ")";
  GError* error = nullptr;
  // An item with the same attributes is updated, so saving again replaces the secret.
  const gboolean stored = secret_password_store_sync(
      credentialSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secretText.c_str(), nullptr, &error,
      "accessGroup", options_.accessGroup.c_str(), "service", serviceText.c_str(), "account",
      accountText.c_str(), nullptr);
  if (!stored || error) return {Status::failed, describe(error, "Secret Service: the item was not stored")};
  return {Status::success, {}};
}

CredentialStore::WriteResult Keychain::remove(std::string_view service, std::string_view account) {
  const std::string serviceText(service), accountText(account);
  GError* error = nullptr;
  // FALSE without an error means there was nothing to delete.
  secret_password_clear_sync(credentialSchema(), nullptr, &error, "accessGroup", options_.accessGroup.c_str(),
                             "service", serviceText.c_str(), "account", accountText.c_str(), nullptr);
  // Removing an absent item therefore succeeds, and callers need not check for it first.
  if (error) return {Status::failed, describe(error, "delete failed")};
  return {Status::success, {}};
}

}  // namespace mivela
