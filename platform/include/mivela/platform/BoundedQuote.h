#pragma once
// Quoting another party's text (a provider's error page) in a message or a
// label without carrying all of it. Pure function; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace mivela::unicode_text {

// At most about `maxBytes` of the text: cut at a character boundary and
// marked with "…" and the whole length in bytes when cut.
std::string boundedQuote(std::string_view text, std::size_t maxBytes = 1024);

}  // namespace mivela::unicode_text
