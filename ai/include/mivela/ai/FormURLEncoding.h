#pragma once
// Percent-encoding of form fields and URL query values: every byte outside
// the unreserved set "A-Z a-z 0-9 - _ . ~" becomes "%XX". Pure; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mivela {

std::string percentEncoded(std::string_view value);
// The name, "=" and the encoded value; the name is not encoded.
std::string formURLEncodedPair(std::string_view name, std::string_view value);
// One encoded pair per field, in the given order.
std::vector<std::string> formURLEncodedPairs(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace mivela
