/*
 * Builds key=value pairs for a form body, in the key order of the map, with the values
 * percent-encoded.
 */
#include "mivela/core/FormURLEncoding.h"

namespace mivela {

// Works on bytes, so "é" in UTF-8 (C3 A9) becomes "%C3%A9"; a space becomes "%20", not "+".
std::string percentEncodeUnreserved(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Without the cast a byte above 0x7F could be negative, and so would the index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '.' || byte == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::string formURLEncodedPair(std::string_view key, std::string_view value) {
  return std::string(key) + "=" + percentEncodeUnreserved(value);
}

std::vector<std::string> formURLEncodedPairs(const std::map<std::string, std::string>& fields) {
  std::vector<std::string> pairs;
  pairs.reserve(fields.size());
  for (const auto& [key, value] : fields) pairs.push_back(formURLEncodedPair(key, value));
  return pairs;
}

}  // namespace mivela
