#include "mivela/core/HttpFailureText.h"

#include "mivela/core/Localization.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"

namespace mivela {

std::string localizedHttpFailure(const HttpError& error) {
  static const Logger log("HttpClient");
  // The detail names no URL or header (HttpError::message).
  log.notice("request failed: " + error.message);
  return localizedString(error.messageKey());
}

}  // namespace mivela
