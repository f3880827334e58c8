#pragma once
// The credential store of both programs: generic password items in the
// Secret Service of the user's session (gnome-keyring, KWallet), reached
// through libsecret. Safe from any thread; each call blocks until the service
// answers. When no Secret Service answers, every call fails; nothing is ever
// kept anywhere else.

#include <memory>
#include <string>

#include "mivela/platform/CredentialStore.h"

namespace mivela {

// Items are found by the three attributes "accessGroup", "service" and
// "account"; the access group keeps the two programs' items apart from those
// of other applications that use the same service names.
struct KeychainOptions {
  std::string accessGroup = "group.com.mivela.keyboard";
  // Shown in keyring managers before " (<service>, <account>)".
  std::string labelPrefix = "Mivela Keyboard";
};

class Keychain final : public CredentialStore {
 public:
  explicit Keychain(KeychainOptions options = {});

  // The store of the programs, with the default options.
  static Keychain& shared();

  ReadResult read(std::string_view service, std::string_view account) const override;
  [[nodiscard]] WriteResult save(std::string_view service, std::string_view account,
                                 std::string_view secret) override;
  [[nodiscard]] WriteResult remove(std::string_view service, std::string_view account) override;

  const KeychainOptions& options() const { return options_; }

 private:
  KeychainOptions options_;
};

}  // namespace mivela
