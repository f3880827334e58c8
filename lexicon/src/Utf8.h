#pragma once
// UTF-8 repair for text read from SQLite: invalid sequences become U+FFFD,
// one replacement per maximal ill-formed subpart. Pure; any thread.

#include <string>
#include <string_view>

namespace mivela::utf8 {

// `bytes` unchanged when it is valid UTF-8, else the repaired text.
std::string repaired(std::string_view bytes);

}  // namespace mivela::utf8
