/*
 * Percent-encodes the bytes outside RFC 3986's unreserved set and forms name=value pairs in the
 * order given. Names are not encoded, and joining the pairs with & is left to the caller.
 */
#include "mivela/ai/FormURLEncoding.h"

namespace mivela {

std::string percentEncoded(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(value.size());
  for (const char c : value) {
    // The unsigned cast keeps byte >> 4 within 0 to 15; where char is signed, byte E4 would give a
    // negative index.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~';
    if (unreserved) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string formURLEncodedPair(std::string_view name, std::string_view value) {
  return std::string(name) + "=" + percentEncoded(value);
}

std::vector<std::string> formURLEncodedPairs(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::vector<std::string> pairs;
  pairs.reserve(fields.size());
  for (const auto& [name, value] : fields) pairs.push_back(formURLEncodedPair(name, value));
  return pairs;
}

}  // namespace mivela
