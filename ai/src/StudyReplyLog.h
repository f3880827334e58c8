#pragma once
// The log line of a study reply that could not be used. The line names the
// reply's length; the reply itself (model output about the user's text) goes
// only to a debug entry. Any thread.

#include <string_view>

namespace mivela {

void logUnusableReply(std::string_view category, std::string_view line, std::string_view reply);

}  // namespace mivela
