/*
 * Logs an unusable reply in two steps, with the length in UTF-16 units in the first and the full
 * text in the second.
 */
#include "StudyReplyLog.h"

#include <string>

#include "mivela/platform/Log.h"
#include "mivela/platform/Utf16.h"

namespace mivela {

void logUnusableReply(std::string_view category, std::string_view line, std::string_view reply) {
  logLine(std::string(line) + "（" + std::to_string(utf16Length(reply)) + "字）");
  Logger(std::string(category)).debug(std::string(line) + std::string(reply));
}

}  // namespace mivela
