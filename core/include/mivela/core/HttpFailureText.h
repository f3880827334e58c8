#pragma once
// What the user reads for a request that failed on its way (no connection,
// a refused redirect, a time-out...): the text of HttpError::messageKey in
// the interface language. The client's own detail is English developer text;
// it goes to the log instead. Any thread.

#include <string>

namespace mivela {

struct HttpError;

std::string localizedHttpFailure(const HttpError& error);

}  // namespace mivela
