/*
 * Turns a dictionary into the cell dictionary bytes that SCELParser reads: a fixed header, a
 * 32-bit syllable count, the syllable table and then the word groups. A writer keeps header, table
 * and groups in separate buffers and bytes() joins them, so the setting and adding calls may come
 * in any order. Each of those calls either takes effect whole or returns false and leaves the
 * buffers as they were. The static write() drives one writer: it numbers the distinct syllables,
 * gathers words by reading and emits each reading as one or more groups.
 */
#include "mivela/lexicon/ScelWriter.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "mivela/lexicon/SCELParser.h"

namespace mivela {
namespace {

// Counts and byte lengths are stored in 16 bits, so anything above 65535 has to be refused before
// a cast would wrap it.
constexpr std::size_t kMaxField = std::numeric_limits<std::uint16_t>::max();

// UTF-8 never yields more UTF-16 units than it has bytes, so size + 1 leaves room for the
// terminator too. Malformed UTF-8 gives none instead of replacement characters.
std::optional<std::u16string> utf16(std::string_view text) {
  if (text.empty()) return std::u16string();
  std::u16string units(text.size() + 1, u'\0');
  std::int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(units.data(), static_cast<std::int32_t>(units.size()), &written, text.data(),
                static_cast<std::int32_t>(text.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(written));
  return units;
}

void putU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putUnits(std::vector<std::uint8_t>& out, const std::u16string& units) {
  for (char16_t unit : units) putU16(out, static_cast<std::uint16_t>(unit));
}

// A length-prefixed UTF-16LE text, or none when it does not fit.
std::optional<std::vector<std::uint8_t>> lengthPrefixed(std::string_view text) {
  auto units = utf16(text);
  // The prefix counts bytes, not units: 32767 units take 65534 bytes and fit, while 32768 units
  // would take 65536.
  if (!units || units->size() * 2 > kMaxField) return std::nullopt;
  std::vector<std::uint8_t> out;
  putU16(out, static_cast<std::uint16_t>(units->size() * 2));
  putUnits(out, *units);
  return out;
}

// Writes `text` into the field at `offset`, leaving at least one U+0000
// after it and never splitting a surrogate pair.
bool putHeaderText(std::vector<std::uint8_t>& header, std::size_t offset, std::size_t fieldLength,
                   std::string_view text) {
  auto units = utf16(text);
  if (!units) return false;
  // A text that is too long is cut, not refused: a field of 8 bytes keeps at most 3 units. The
  // subtraction is unsigned, so a field must have at least 2 bytes.
  std::size_t keep = std::min(units->size(), fieldLength / 2 - 1);
  if (keep > 0 && keep < units->size() && U16_IS_LEAD((*units)[keep - 1])) --keep;
  // The whole field is cleared first. SCELParser drops U+0000 and reads on to the field's end, so
  // the tail of a longer earlier text would otherwise show up behind a shorter new one.
  std::fill(header.begin() + static_cast<std::ptrdiff_t>(offset),
            header.begin() + static_cast<std::ptrdiff_t>(offset + fieldLength), 0);
  for (std::size_t i = 0; i < keep; ++i) {
    header[offset + 2 * i] = static_cast<std::uint8_t>((*units)[i] & 0xFF);
    header[offset + 2 * i + 1] = static_cast<std::uint8_t>((*units)[i] >> 8);
  }
  return true;
}

// Splits at U+0020 and drops empty pieces, so leading, trailing and doubled spaces do no harm: "ni
// hao " gives "ni" and "hao".
std::vector<std::string> syllablesOf(const std::string& pinyin) {
  std::vector<std::string> syllables;
  std::size_t start = 0;
  while (start <= pinyin.size()) {
    std::size_t end = pinyin.find(' ', start);
    if (end == std::string::npos) end = pinyin.size();
    if (end > start) syllables.push_back(pinyin.substr(start, end - start));
    start = end + 1;
  }
  return syllables;
}

}  // namespace

// The header ends just before the syllable count, which bytes() adds. The format byte is stored
// unchecked; SCELParser accepts only 0x44 and 0x45 there.
ScelWriter::ScelWriter(std::uint8_t formatByte)
    : formatByte_(formatByte), header_(SCELParser::kSyllableCountOffset, 0) {
  constexpr std::uint8_t kHead[] = {0x40, 0x15, 0x00, 0x00};
  constexpr std::uint8_t kTail[] = {0x43, 0x53, 0x01, 0x01, 0x00, 0x00, 0x00};
  std::copy(std::begin(kHead), std::end(kHead), header_.begin());
  header_[4] = formatByte_;
  std::copy(std::begin(kTail), std::end(kTail), header_.begin() + 5);
}

bool ScelWriter::setTexts(std::string_view name, std::string_view category, std::string_view description,
                          std::string_view example) {
  // Works on a copy, so a malformed text in a later field cannot leave the earlier fields already
  // changed.
  auto copy = header_;
  const bool ok =
      putHeaderText(copy, SCELParser::kNameOffset, SCELParser::kCategoryOffset - SCELParser::kNameOffset, name) &&
      putHeaderText(copy, SCELParser::kCategoryOffset, SCELParser::kDescriptionOffset - SCELParser::kCategoryOffset,
                    category) &&
      putHeaderText(copy, SCELParser::kDescriptionOffset, SCELParser::kExampleOffset - SCELParser::kDescriptionOffset,
                    description) &&
      putHeaderText(copy, SCELParser::kExampleOffset, SCELParser::kSyllableCountOffset - SCELParser::kExampleOffset,
                    example);
  if (ok) header_ = std::move(copy);
  return ok;
}

// An entry is the index, the byte length and the text: index 1 with "ni" becomes 01 00 04 00 6E 00
// 69 00. Repeated indexes are not refused; when read back, the later text replaces the earlier
// one.
bool ScelWriter::addSyllable(std::uint16_t index, std::string_view text) {
  auto entry = lengthPrefixed(text);
  if (!entry) return false;
  putU16(syllableTable_, index);
  syllableTable_.insert(syllableTable_.end(), entry->begin(), entry->end());
  ++syllableCount_;
  return true;
}

bool ScelWriter::addGroup(const std::vector<std::uint16_t>& syllableIndexes, const std::vector<Record>& records) {
  if (records.size() > kMaxField || syllableIndexes.size() * 2 > kMaxField) return false;
  // Built apart from groups_, because a record that does not fit is found only midway, and half a
  // group would put every following read out of step.
  std::vector<std::uint8_t> group;
  putU16(group, static_cast<std::uint16_t>(records.size()));
  putU16(group, static_cast<std::uint16_t>(syllableIndexes.size() * 2));
  for (std::uint16_t index : syllableIndexes) putU16(group, index);
  for (const auto& record : records) {
    auto word = lengthPrefixed(record.word);
    if (!word || record.extension.size() > kMaxField) return false;
    group.insert(group.end(), word->begin(), word->end());
    putU16(group, static_cast<std::uint16_t>(record.extension.size()));
    group.insert(group.end(), record.extension.begin(), record.extension.end());
  }
  groups_.insert(groups_.end(), group.begin(), group.end());
  return true;
}

std::vector<std::uint8_t> ScelWriter::bytes() const {
  std::vector<std::uint8_t> out = header_;
  out.reserve(header_.size() + 4 + syllableTable_.size() + groups_.size());
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(syllableCount_ >> shift));
  out.insert(out.end(), syllableTable_.begin(), syllableTable_.end());
  out.insert(out.end(), groups_.begin(), groups_.end());
  return out;
}

// The frequency takes the first two extension bytes, low byte first, clamped to 0 to 65535: 300
// becomes 2C 01 and 70000 becomes FF FF. With an extension shorter than 2 bytes it is not stored,
// and SCELParser reports 1.
ScelWriter::Record ScelWriter::record(std::string word, std::int64_t frequency, std::uint16_t extensionLength) {
  Record result{.word = std::move(word), .extension = std::vector<std::uint8_t>(extensionLength, 0)};
  if (extensionLength >= 2) {
    const auto clamped = static_cast<std::uint16_t>(std::clamp<std::int64_t>(frequency, 0, 65535));
    result.extension[0] = static_cast<std::uint8_t>(clamped & 0xFF);
    result.extension[1] = static_cast<std::uint8_t>(clamped >> 8);
  }
  return result;
}

std::optional<std::vector<std::uint8_t>> ScelWriter::write(const ScelDict& dict, Options options) {
  ScelWriter writer(options.formatByte);
  if (!writer.setTexts(dict.name, dict.category, dict.description, dict.example)) return std::nullopt;

  // The set removes repeats and sorts, so syllable indexes follow string order, not the order of
  // the words.
  std::set<std::string> distinct;
  for (const auto& word : dict.words) {
    for (auto& syllable : syllablesOf(word.pinyin)) distinct.insert(std::move(syllable));
  }
  // Indexes run from 0 to 65535, so 65536 syllables still fit and the cast below cannot wrap.
  if (distinct.size() > kMaxField + 1) return std::nullopt;
  std::map<std::string, std::uint16_t> indexOf;
  for (const auto& syllable : distinct) {
    const auto index = static_cast<std::uint16_t>(indexOf.size());
    if (!writer.addSyllable(index, syllable)) return std::nullopt;
    indexOf.emplace(syllable, index);
  }

  // Words of one reading form one group, in order of the reading's first
  // appearance; a reading with more words than a group holds spans several.
  std::vector<std::string> readings;
  std::map<std::string, std::vector<Record>> recordsOf;
  for (const auto& word : dict.words) {
    auto [entry, inserted] = recordsOf.try_emplace(word.pinyin);
    if (inserted) readings.push_back(word.pinyin);
    entry->second.push_back(record(word.word, word.frequency, options.extensionLength));
  }
  for (const auto& reading : readings) {
    std::vector<std::uint16_t> indexes;
    // The same split filled indexOf, so at() finds every syllable. An empty reading gives an empty
    // index list, and SCELParser skips the words of such a group.
    for (const auto& syllable : syllablesOf(reading)) indexes.push_back(indexOf.at(syllable));
    const auto& records = recordsOf.at(reading);
    // 65536 words of one reading become a group of 65535 and a group of 1, both with the same
    // index list.
    for (std::size_t start = 0; start < records.size(); start += kMaxField) {
      const auto end = std::min(records.size(), start + kMaxField);
      const std::vector<Record> chunk(records.begin() + static_cast<std::ptrdiff_t>(start),
                                      records.begin() + static_cast<std::ptrdiff_t>(end));
      if (!writer.addGroup(indexes, chunk)) return std::nullopt;
    }
  }
  return writer.bytes();
}

}  // namespace mivela
