#pragma once
// Protected storage of secrets (provider API keys), one item per service and
// account, shared by both programs. Implementations are safe from any thread;
// the services that keep credentials take one through their constructor.

#include <string>
#include <string_view>

namespace mivela {

class CredentialStore {
 public:
  enum class Status {
    success,
    itemNotFound,  // only from read(): no item for that service and account
    failed,        // the store did not answer or refused; see `error`
  };

  // The outcome of read(). `secret` is set only on success. `error` describes
  // a failure in words fit for a log line and never contains a secret.
  struct ReadResult {
    Status status = Status::failed;
    std::string secret;
    std::string error;

    bool found() const { return status == Status::success; }
  };

  // The outcome of save() and remove(); `error` as above.
  struct WriteResult {
    Status status = Status::failed;
    std::string error;

    bool ok() const { return status == Status::success; }
  };

  virtual ~CredentialStore() = default;

  virtual ReadResult read(std::string_view service, std::string_view account) const = 0;
  // Adds the item, or replaces the secret of the existing one.
  [[nodiscard]] virtual WriteResult save(std::string_view service, std::string_view account,
                                         std::string_view secret) = 0;
  // Deletes the item; succeeds also when there was none.
  [[nodiscard]] virtual WriteResult remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace mivela
