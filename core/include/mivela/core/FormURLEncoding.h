#pragma once
// Form and query encoding shared by the cloud clients: the value's UTF-8
// bytes outside the RFC 3986 unreserved characters become "%XX" (upper-case
// hexadecimal). Pure functions; any thread.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

// Every byte except A-Z a-z 0-9 - _ . ~ as "%XX".
std::string percentEncodeUnreserved(std::string_view text);

// "key=value" with the key as it is and the value percent-encoded.
std::string formURLEncodedPair(std::string_view key, std::string_view value);

// One pair per entry, in the map's order.
std::vector<std::string> formURLEncodedPairs(const std::map<std::string, std::string>& fields);

}  // namespace mivela
