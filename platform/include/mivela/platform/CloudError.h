#pragma once
// The error of a cloud record store operation: a domain, a numeric code and a
// readable description, plus the stored copy when a save lost to a newer one.
// A plain value; any thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace mivela {

class CloudRecord;

struct CloudError {
  static constexpr std::string_view kDomain = "com.mivela.cloudstore";

  // The codes the store reports. They follow the numbering the sync engine
  // already knows from the platform's cloud databases, so 11 is "unknown
  // item" there as here.
  enum Code : std::int64_t {
    internalError = 1,
    partialFailure = 2,
    networkUnavailable = 3,
    serviceUnavailable = 6,
    notAuthenticated = 9,
    permissionFailure = 10,
    unknownItem = 11,
    invalidArguments = 12,
    serverRecordChanged = 14,
  };

  std::string domain = std::string(kDomain);
  std::int64_t code = internalError;
  std::string description = {};
  // For serverRecordChanged: the copy the store kept.
  std::shared_ptr<const CloudRecord> serverRecord = nullptr;

  static CloudError make(Code code, std::string description) {
    return CloudError{.domain = std::string(kDomain), .code = code, .description = std::move(description)};
  }
};

}  // namespace mivela
