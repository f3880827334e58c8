/*
 * Turns a PropertyValue into tagged bytes and back. encode() appends a tag and payload to one
 * growing string and recurses into containers; decode() mirrors it, pulling the same pieces from a
 * Reader that checks the remaining length before it advances. The two switches must stay in step,
 * since a tag written by one has to be understood by the other. Failure at any depth travels up as
 * false or nothing, and the public functions then discard the partial result.
 */
#include "PropertyValueCodec.h"

#include <bit>
#include <cstring>

namespace mivela {
namespace {

// Shifting rather than copying memory fixes the byte order whatever the host uses: 0x0102 becomes
// 02 01 followed by six zero bytes.
void putU64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The length goes first, so the content may hold any byte, zero included, without escaping.
void putBytes(std::string& out, const void* bytes, std::size_t size) {
  putU64(out, size);
  out.append(static_cast<const char*>(bytes), size);
}

bool encode(const PropertyValue& value, std::string& out, int depth) {
  // The outermost value has depth 0, so a value at depth 64 still passes and one at 65 fails.
  // `out` may already hold a partial encoding by then.
  if (depth > kMaxPropertyDepth) return false;
  switch (value.type()) {
    case PropertyValue::Type::boolean:
      out.push_back('b');
      out.push_back(*value.asBool() ? 1 : 0);
      return true;
    case PropertyValue::Type::integer:
      out.push_back('i');
      // The unsigned cast keeps the two's complement bits: -1 is written as eight 0xff bytes, and
      // decode() casts them back to -1.
      putU64(out, static_cast<std::uint64_t>(*value.asInteger()));
      return true;
    case PropertyValue::Type::real:
      out.push_back('r');
      // Copying the bits instead of converting the number preserves negative zero and NaN
      // payloads.
      putU64(out, std::bit_cast<std::uint64_t>(*value.asReal()));
      return true;
    case PropertyValue::Type::string:
      out.push_back('s');
      putBytes(out, value.asString()->data(), value.asString()->size());
      return true;
    case PropertyValue::Type::data:
      out.push_back('d');
      putBytes(out, value.asData()->data(), value.asData()->size());
      return true;
    case PropertyValue::Type::date:
      out.push_back('t');
      putU64(out, static_cast<std::uint64_t>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(value.asDate()->time_since_epoch()).count()));
      return true;
    case PropertyValue::Type::array:
      out.push_back('a');
      putU64(out, value.asArray()->size());
      for (const auto& element : *value.asArray()) {
        if (!encode(element, out, depth + 1)) return false;
      }
      return true;
    case PropertyValue::Type::dictionary:
      out.push_back('m');
      putU64(out, value.asDictionary()->size());
      for (const auto& [key, element] : *value.asDictionary()) {
        putBytes(out, key.data(), key.size());
        if (!encode(element, out, depth + 1)) return false;
      }
      return true;
  }
  return false;
}

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  bool atEnd() const { return position_ == bytes_.size(); }

  std::optional<std::uint8_t> byte() {
    if (position_ >= bytes_.size()) return std::nullopt;
    return static_cast<std::uint8_t>(bytes_[position_++]);
  }

  std::optional<std::uint64_t> u64() {
    // Comparing against what is left, rather than adding to the position, keeps a huge length in
    // sized() from overflowing.
    if (bytes_.size() - position_ < 8) return std::nullopt;
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= std::uint64_t{static_cast<std::uint8_t>(bytes_[position_ + i])} << (8 * i);
    position_ += 8;
    return value;
  }

  // The view points into the input and copies nothing, so decode() makes its own string or data
  // from it. With 5 bytes left, a claimed length of 6 is refused.
  std::optional<std::string_view> sized() {
    const auto size = u64();
    if (!size || *size > bytes_.size() - position_) return std::nullopt;
    const auto view = bytes_.substr(position_, *size);
    position_ += *size;
    return view;
  }

  // A count of elements, each taking at least one byte: a bigger claim is
  // refused before anything is reserved.
  std::optional<std::uint64_t> count() {
    const auto value = u64();
    if (!value || *value > bytes_.size() - position_) return std::nullopt;
    return value;
  }

 private:
  std::string_view bytes_;
  // Never exceeds bytes_.size(), since each read checks before advancing; the subtractions above
  // rely on this to not wrap.
  std::size_t position_ = 0;
};

std::optional<PropertyValue> decode(Reader& in, int depth) {
  if (depth > kMaxPropertyDepth) return std::nullopt;
  const auto tag = in.byte();
  if (!tag) return std::nullopt;
  switch (*tag) {
    case 'b': {
      const auto flag = in.byte();
      // Flags other than 0 and 1 are refused, so a boolean has a single encoding.
      if (!flag || *flag > 1) return std::nullopt;
      return PropertyValue(*flag == 1);
    }
    case 'i': {
      const auto raw = in.u64();
      if (!raw) return std::nullopt;
      return PropertyValue(static_cast<std::int64_t>(*raw));
    }
    case 'r': {
      const auto raw = in.u64();
      if (!raw) return std::nullopt;
      return PropertyValue(std::bit_cast<double>(*raw));
    }
    case 's': {
      const auto text = in.sized();
      if (!text) return std::nullopt;
      return PropertyValue(std::string(*text));
    }
    case 'd': {
      const auto bytes = in.sized();
      if (!bytes) return std::nullopt;
      return PropertyValue(PropertyValue::Data(bytes->begin(), bytes->end()));
    }
    case 't': {
      const auto raw = in.u64();
      if (!raw) return std::nullopt;
      const std::chrono::nanoseconds sinceEpoch(static_cast<std::int64_t>(*raw));
      // If Date's clock ticks are coarser than a nanosecond, the remainder is cut off toward zero.
      return PropertyValue(PropertyValue::Date(std::chrono::duration_cast<PropertyValue::Date::duration>(sinceEpoch)));
    }
    case 'a': {
      const auto count = in.count();
      if (!count) return std::nullopt;
      PropertyValue::Array array;
      array.reserve(*count);
      for (std::uint64_t i = 0; i < *count; ++i) {
        auto element = decode(in, depth + 1);
        if (!element) return std::nullopt;
        array.push_back(std::move(*element));
      }
      return PropertyValue(std::move(array));
    }
    case 'm': {
      const auto count = in.count();
      if (!count) return std::nullopt;
      PropertyValue::Dictionary dictionary;
      for (std::uint64_t i = 0; i < *count; ++i) {
        const auto key = in.sized();
        if (!key) return std::nullopt;
        auto element = decode(in, depth + 1);
        if (!element) return std::nullopt;
        // When a key occurs twice in the bytes, the later value wins.
        dictionary.insert_or_assign(std::string(*key), std::move(*element));
      }
      return PropertyValue(std::move(dictionary));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> encodePropertyValue(const PropertyValue& value) {
  std::string out;
  if (!encode(value, out, 0)) return std::nullopt;
  return out;
}

std::optional<PropertyValue> decodePropertyValue(std::string_view bytes) {
  Reader in(bytes);
  auto value = decode(in, 0);
  // Leftover bytes make the whole input invalid: 'b' followed by 1 decodes to true, but one more
  // byte after it yields nothing.
  if (!value || !in.atEnd()) return std::nullopt;
  return value;
}

}  // namespace mivela
