#include "mivela/lexicon/SCELParser.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace mivela {
namespace {

constexpr std::uint8_t kSignatureHead[] = {0x40, 0x15, 0x00, 0x00};
constexpr std::uint8_t kSignatureTail[] = {0x43, 0x53, 0x01, 0x01, 0x00, 0x00, 0x00};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Decodes UTF-16LE byte ranges. Any malformed sequence (an odd length, an
// unpaired surrogate) fails the whole range rather than being replaced.
class Utf16Decoder {
 public:
  Utf16Decoder() {
    UErrorCode status = U_ZERO_ERROR;
    converter_.reset(ucnv_open("UTF-16LE", &status));
    if (U_FAILURE(status)) {
      converter_.reset();
      return;
    }
    ucnv_setToUCallBack(converter_.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status)) converter_.reset();
  }

  // The code units of the range with every U+0000 removed; none when the
  // range does not decode.
  std::optional<std::u16string> decode(const std::uint8_t* bytes, std::size_t length) {
    if (!converter_) return std::nullopt;
    if (length == 0) return std::u16string();
    ucnv_resetToUnicode(converter_.get());
    std::u16string units(length / 2 + 2, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t written =
        ucnv_toUChars(converter_.get(), units.data(), static_cast<std::int32_t>(units.size()),
                      reinterpret_cast<const char*>(bytes), static_cast<std::int32_t>(length), &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
    units.resize(static_cast<std::size_t>(written));
    std::erase(units, u'\0');
    return units;
  }

 private:
  std::unique_ptr<UConverter, ConverterCloser> converter_;
};

bool isBlank(UChar32 c) { return u_isUWhiteSpace(c) != 0; }

std::u16string trimmed(const std::u16string& units) {
  std::size_t start = 0;
  std::size_t end = units.size();
  while (start < end) {
    UChar32 c = 0;
    std::size_t next = start;
    U16_NEXT(units.data(), next, end, c);
    if (!isBlank(c)) break;
    start = next;
  }
  while (end > start) {
    UChar32 c = 0;
    std::size_t previous = end;
    U16_PREV(units.data(), start, previous, c);
    if (!isBlank(c)) break;
    end = previous;
  }
  return units.substr(start, end - start);
}

// UTF-8 of decoded units; empty when they hold an unpaired surrogate.
std::string toUtf8(const std::u16string& units) {
  if (units.empty()) return {};
  std::string out(units.size() * 3, '\0');
  std::int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<std::int32_t>(out.size()), &written, units.data(),
              static_cast<std::int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Bounds-checked view of the file. Every offset is 64-bit and every read
// checks it against the size, so no field of a hostile file reaches outside.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint64_t size() const { return data_.size(); }
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size() && length <= size() - offset;
  }
  // A value whose bytes do not all lie inside the data reads as 0.
  std::uint16_t u16(std::uint64_t offset) const {
    if (!fits(offset, 2)) return 0;
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t u32(std::uint64_t offset) const {
    if (!fits(offset, 4)) return 0;
    return static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
  }
  const std::uint8_t* at(std::uint64_t offset) const { return data_.data() + offset; }

 private:
  std::span<const std::uint8_t> data_;
};

std::string headerText(const ByteReader& reader, Utf16Decoder& decoder, std::uint64_t start, std::uint64_t end) {
  end = std::min(end, reader.size());
  if (start >= end) return {};
  auto units = decoder.decode(reader.at(start), end - start);
  if (!units) return {};
  return toUtf8(trimmed(*units));
}

std::string plainText(const ByteReader& reader, Utf16Decoder& decoder, std::uint64_t start, std::uint64_t length) {
  auto units = decoder.decode(reader.at(start), length);
  return units ? toUtf8(*units) : std::string();
}

}  // namespace

std::string ScelReadResult::describe() const {
  const std::string at = std::to_string(stopOffset);
  switch (status) {
    case ScelReadStatus::complete:
      return "complete cell dictionary of " + std::to_string(dictionary ? dictionary->words.size() : 0) + " words";
    case ScelReadStatus::truncated:
      return "cell dictionary cut short at byte " + at + "; kept the " +
             std::to_string(dictionary ? dictionary->words.size() : 0) + " words before it";
    case ScelReadStatus::tooShort:
      return "not a cell dictionary: only " + at + " bytes";
    case ScelReadStatus::badSignature:
      return "not a cell dictionary: wrong signature";
    case ScelReadStatus::headerTooShort:
      return "damaged cell dictionary: header ends at byte " + at + " before the syllable table";
  }
  return {};
}

std::optional<ScelDict> SCELParser::parse(std::span<const std::uint8_t> data) { return read(data).dictionary; }

ScelReadResult SCELParser::read(std::span<const std::uint8_t> data) {
  const ByteReader reader(data);
  const std::uint64_t size = reader.size();
  ScelReadResult result;

  if (size < kSignatureLength) {
    result.status = ScelReadStatus::tooShort;
    result.stopOffset = size;
    return result;
  }
  const bool signatureMatches = std::equal(std::begin(kSignatureHead), std::end(kSignatureHead), data.begin()) &&
                                (data[4] == 0x44 || data[4] == 0x45) &&
                                std::equal(std::begin(kSignatureTail), std::end(kSignatureTail), data.begin() + 5);
  if (!signatureMatches) {
    result.status = ScelReadStatus::badSignature;
    return result;
  }

  Utf16Decoder decoder;
  ScelDict dict;
  dict.name = headerText(reader, decoder, kNameOffset, kCategoryOffset);
  dict.category = headerText(reader, decoder, kCategoryOffset, kDescriptionOffset);
  dict.description = headerText(reader, decoder, kDescriptionOffset, kExampleOffset);
  dict.example = headerText(reader, decoder, kExampleOffset, kSyllableCountOffset);
  if (size < kSyllableTableOffset) {
    result.status = ScelReadStatus::headerTooShort;
    result.stopOffset = size;
    return result;
  }

  // Ends the read at a field that runs past the data. Everything after it
  // is the remainder of a cut record, so nothing further is read: reading on
  // would only turn the tail of that record into made-up entries.
  auto cutAt = [&](std::uint64_t offset) {
    result.status = ScelReadStatus::truncated;
    result.stopOffset = offset;
    result.dictionary = std::move(dict);
    return result;
  };

  // Syllable table. Each entry consumes at least 4 bytes, so a huge count
  // ends with the data.
  std::unordered_map<std::uint16_t, std::string> syllables;
  const std::uint32_t syllableCount = reader.u32(kSyllableCountOffset);
  std::uint64_t position = kSyllableTableOffset;
  for (std::uint32_t i = 0; i < syllableCount; ++i) {
    if (!reader.fits(position, 4)) return cutAt(position);
    const std::uint16_t index = reader.u16(position);
    const std::uint16_t length = reader.u16(position + 2);
    position += 4;
    if (!reader.fits(position, length)) return cutAt(position);
    if (auto units = decoder.decode(reader.at(position), length)) syllables[index] = toUtf8(*units);
    position += length;
  }

  // Word groups: a shared reading, then its words.
  while (reader.fits(position, 4)) {
    const std::uint16_t wordCount = reader.u16(position);
    const std::uint16_t listLength = reader.u16(position + 2);
    position += 4;
    if (!reader.fits(position, listLength)) return cutAt(position);

    std::string pinyin;
    // An odd length reads one byte beyond the list, as the format's own
    // reader does; a byte beyond the data reads as 0.
    for (std::uint64_t offset = position; offset < position + listLength; offset += 2) {
      const auto found = syllables.find(reader.u16(offset));
      if (found == syllables.end()) continue;
      if (!pinyin.empty()) pinyin.push_back(' ');
      pinyin += found->second;
    }
    position += listLength;

    for (std::uint16_t w = 0; w < wordCount; ++w) {
      if (!reader.fits(position, 2)) return cutAt(position);
      const std::uint16_t wordLength = reader.u16(position);
      position += 2;
      if (!reader.fits(position, wordLength)) return cutAt(position);
      std::string word = plainText(reader, decoder, position, wordLength);
      position += wordLength;
      if (!reader.fits(position, 2)) return cutAt(position);
      const std::uint16_t extensionLength = reader.u16(position);
      position += 2;
      if (!reader.fits(position, extensionLength)) return cutAt(position);
      const std::int64_t frequency = extensionLength >= 2 ? reader.u16(position) : 1;
      position += extensionLength;

      if (word.empty() || pinyin.empty()) {
        ++result.skippedEntries;
        continue;
      }
      dict.words.push_back(ScelWord{.word = std::move(word), .pinyin = pinyin, .frequency = frequency});
    }
  }
  // One to three bytes left over: a group head cut short.
  if (position < size) return cutAt(position);

  result.status = ScelReadStatus::complete;
  result.stopOffset = position;
  result.dictionary = std::move(dict);
  return result;
}

}  // namespace mivela
