/*
 * Serialises word and frequency pairs into one of two in-memory layouts, compact or sectioned,
 * with limits and field widths taken from SogouBinParser. Each word is first turned into UTF-16,
 * and one pair that does not fit refuses the entire list. The sectioned path fixes the record
 * sizes first, because the area offsets follow from them. It fills the index and the data in two
 * buffers and joins them at the end. The returned positions are therefore file offsets, the data's
 * start plus an offset inside it.
 */
#include "mivela/lexicon/SogouBinWriter.h"

#include "TxtLexiconParserText.h"

namespace mivela {
namespace {

using Bytes = SogouBinWriter::Bytes;

// Little-endian, into bytes that must already exist: 0x1234 is stored as 34 12.
void putU16(Bytes& out, std::uint64_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& out, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Grows the buffer first, since putU16 writes in place and does not extend it.
void appendU16(Bytes& out, std::uint16_t value) {
  out.resize(out.size() + 2);
  putU16(out, out.size() - 2, value);
}

void appendU32(Bytes& out, std::uint32_t value) {
  out.resize(out.size() + 4);
  putU32(out, out.size() - 4, value);
}

// The word's UTF-16 units; none for text that is not valid UTF-8.
std::optional<std::u16string> utf16(const std::string& word) {
  if (!text32::isValidUtf8(word)) return std::nullopt;
  std::u16string units;
  for (const char32_t c : text32::fromUtf8(word)) {
    if (c >= 0x10000) {
      // U+20000 less 0x10000 is 0x10000, whose upper ten bits are 0x40 and lower ten 0, so the
      // pair is D840 DC00.
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return units;
}

// Both layouts keep the frequency in a 16-bit field, so a larger value is refused instead of cut.
bool isFrequency(std::int64_t frequency) { return frequency >= 0 && frequency <= 0xFFFF; }

// Record sizes exactly as the reader derives them from the first descriptor.
std::uint64_t keyEntrySize(std::uint16_t flags, const std::vector<std::uint16_t>& keyCodes) {
  // Each code indexes kFieldWidths unchecked here; writeSectioned checks the codes before it
  // calls. The final 4 bytes hold the offset of the chain's first value record, so flags 0 without
  // key codes gives an entry of 4 bytes.
  std::uint64_t g = (flags & 0x10) ? 4 : 0;
  for (std::size_t k = 0; k < keyCodes.size(); ++k) {
    if (k == 0 && (flags & 0x8F) == 4) continue;
    g += SogouBinParser::kFieldWidths[keyCodes[k]];
  }
  return g + ((flags & 0x60) ? 4 : 0) + 4;
}

std::uint64_t valueRecordSize(std::uint16_t flags, const std::vector<std::uint16_t>& valueCodes) {
  std::uint64_t s = (flags & 0x40) ? 0 : 4;
  for (const std::uint16_t code : valueCodes) s += SogouBinParser::kFieldWidths[code];
  return s;
}

}  // namespace

std::optional<Bytes> SogouBinWriter::writeCompact(const std::vector<Pair>& pairs) {
  Bytes out = {'S', 'G', 'P', 'U', 0, 0, 0, 0, 0, 0, 0, 0};
  for (const Pair& pair : pairs) {
    const auto units = utf16(pair.word);
    if (!units || !isFrequency(pair.frequency)) return std::nullopt;
    const auto d = static_cast<std::uint16_t>(2 * units->size());
    if (d < SogouBinParser::kCompactShortestWord || d > SogouBinParser::kCompactLongestWord) return std::nullopt;
    // frequency, 4 unread bytes, the value 1, 1 unread byte; the anchor p:
    // D, D + 2 unread bytes, D, the word, D, D - 2 unread bytes.
    appendU16(out, static_cast<std::uint16_t>(pair.frequency));
    out.resize(out.size() + 4);
    appendU16(out, 1);
    out.push_back(0);
    appendU16(out, d);
    out.resize(out.size() + d + 2);
    appendU16(out, d);
    for (const char16_t unit : *units) appendU16(out, unit);
    appendU16(out, d);
    // With D = 4, a word of two units, a record takes 9 + 2 + 6 + 2 + 4 + 2 + 2 = 27 bytes.
    out.resize(out.size() + d - 2);
  }
  return out;
}

std::optional<SogouBinWriter::SectionedFile> SogouBinWriter::writeSectioned(const std::vector<Pair>& pairs,
                                                                            SectionedOptions options) {
  for (const std::uint16_t code : options.keyCodes) {
    if (code >= SogouBinParser::kFieldWidths.size()) return std::nullopt;
  }
  for (const std::uint16_t code : options.valueCodes) {
    if (code >= SogouBinParser::kFieldWidths.size()) return std::nullopt;
  }
  const std::size_t codeCount = options.keyCodes.size() + options.valueCodes.size();
  // The count is stored in 16 bits, and chainLength is a divisor below.
  if (codeCount > 0xFFFF || options.chainLength == 0) return std::nullopt;
  const std::uint64_t g = keyEntrySize(options.flags, options.keyCodes);
  const std::uint64_t s = valueRecordSize(options.flags, options.valueCodes);
  // A record holds its text offset at 0, the frequency at 4, the scramble value at 12 and the next
  // link in its last 4 bytes. At 18 bytes the link starts at 14, right behind the scramble value;
  // any shorter and the two would overlap.
  if (s < 18) return std::nullopt;

  std::vector<std::u16string> words;
  for (const Pair& pair : pairs) {
    auto units = utf16(pair.word);
    if (!units || units->size() > SogouBinParser::kLongestWordUnits || !isFrequency(pair.frequency)) {
      return std::nullopt;
    }
    words.push_back(std::move(*units));
  }
  // Rounded up: 10 pairs in chains of 4 need (10 + 3) / 4 = 3 chains, the last one short.
  const std::uint64_t chains = (pairs.size() + options.chainLength - 1) / options.chainLength;
  // A chainsPerSlot of 0 picks the smallest number that fits all chains into the slots; a given
  // number may be too small and is refused below.
  const std::uint64_t perSlot = options.chainsPerSlot != 0
                                    ? options.chainsPerSlot
                                    : std::max<std::uint64_t>(1, (chains + SogouBinParser::kSlotCount - 1) /
                                                                     SogouBinParser::kSlotCount);
  if (chains > perSlot * SogouBinParser::kSlotCount) return std::nullopt;

  // Index part: two field descriptors, two section entries (section 1 is the
  // one used; its words are in text area 2), three index words.
  constexpr std::uint32_t kSection = 1;
  constexpr std::uint32_t kTextList = 2;
  constexpr std::uint32_t kDescriptors = 2, kSections = 2, kIndexWords = 3;
  Bytes out = {0x01, 0x00, 0x00, 0x00};
  out.resize(20);
  putU32(out, 8, kDescriptors);
  putU32(out, 12, kSections);
  putU32(out, 16, kIndexWords);
  appendU16(out, options.flags);
  // The count covers both lists; the entry of section 1 gives the number of value codes alone.
  appendU16(out, static_cast<std::uint16_t>(codeCount));
  for (const std::uint16_t code : options.keyCodes) appendU16(out, code);
  for (const std::uint16_t code : options.valueCodes) appendU16(out, code);
  appendU32(out, kSection);
  out.resize(out.size() + 12);
  // The second descriptor has the shape of the first: flags 0, one code of 0, then 16 zero bytes.
  appendU16(out, 0);
  appendU16(out, 1);
  appendU16(out, 0);
  out.resize(out.size() + 16);
  out.resize(out.size() + 16);  // section 0: unused
  appendU32(out, static_cast<std::uint32_t>(options.valueCodes.size()));
  appendU32(out, 0);
  appendU32(out, kTextList);
  appendU32(out, 0);
  out.resize(out.size() + 4 * kIndexWords);

  SectionedFile file;
  file.dataHeader = out.size();
  // Filled in late, because the length of the index part depends on the number of codes.
  putU32(out, 4, static_cast<std::uint32_t>(file.dataHeader - 8));

  // Data part: the slots, the key entries, the value records, the texts.
  const std::uint64_t keyOffset = SogouBinParser::kSlotTableBytes;
  const std::uint64_t valueOffset = keyOffset + chains * g;
  const std::uint64_t textOffset = valueOffset + pairs.size() * s;
  // Covers everything before the texts, zero-filled, so a slot without chains keeps a count of 0.
  // The texts are appended behind it.
  Bytes data(textOffset, 0);
  for (std::uint64_t chain = 0; chain < chains; ++chain) {
    const std::uint64_t slot = chain / perSlot;
    // The slot's first chain sets the offset, and each chain overwrites the count, so the last one
    // leaves the total. Three chains at two per slot give slot 0 a count of 2, and slot 1 the
    // offset 2 * g with a count of 1.
    if (chain % perSlot == 0) putU32(data, 8 * slot, static_cast<std::uint32_t>(chain * g));
    putU32(data, 8 * slot + 4, static_cast<std::uint32_t>(chain % perSlot + 1));
    putU32(data, keyOffset + chain * g + g - 4, static_cast<std::uint32_t>(chain * options.chainLength * s));
  }
  const unsigned rotation = options.k1 % 8;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::uint64_t record = valueOffset + i * s;
    const bool lastOfChain = (i + 1) % options.chainLength == 0 || i + 1 == pairs.size();
    const auto scramble = static_cast<std::uint16_t>(0x9E37u * (i + 1));
    // Low 16 bits of the sum: for the first record with k1 = 1 and k2 = 2, 8 * 0x9E37 + 12 =
    // 0x4F1C4 gives the key 0xF1C4.
    const auto key = static_cast<std::uint16_t>((8ull * scramble + 4ull * options.k1 + 4ull * options.k2) & 0xFFFF);
    // Must run before this word is appended: the data's end is then where its text will start.
    putU32(data, record, static_cast<std::uint32_t>(data.size() - textOffset));
    putU16(data, record + 4, static_cast<std::uint16_t>(pairs[i].frequency));
    putU16(data, record + 12, scramble);
    // 0xFFFFFFFF ends a chain; otherwise the link is the next record's offset within the value
    // area.
    putU32(data, record + s - 4, lastOfChain ? 0xFFFFFFFFu : static_cast<std::uint32_t>((i + 1) * s));
    appendU16(data, static_cast<std::uint16_t>(2 * words[i].size()));
    for (const char16_t unit : words[i]) {
      const auto mixed = static_cast<std::uint16_t>(unit ^ key);
      // A left rotation of the XORed unit: by 1, 0x8001 becomes 0x0003. Undoing it takes the
      // rotation back first, then the XOR.
      appendU16(data, static_cast<std::uint16_t>((mixed << rotation) | (mixed >> ((16 - rotation) % 16))));
    }
  }

  const auto records = static_cast<std::uint32_t>(pairs.size());
  appendU32(out, 0);
  appendU32(out, 0);
  appendU32(out, static_cast<std::uint32_t>(data.size()));  // DS
  // The three counts must match the 2 + 2 + 3 area headers written below, in that order.
  appendU32(out, 2);                                        // N1
  appendU32(out, 2);                                        // N2
  appendU32(out, 3);                                        // N3
  file.areaHeaders = out.size();
  auto header = [&](std::uint64_t offset, std::uint64_t size, std::uint32_t used) {
    appendU32(out, static_cast<std::uint32_t>(offset));
    appendU32(out, static_cast<std::uint32_t>(size));
    appendU32(out, used);
  };
  header(keyOffset, valueOffset - keyOffset, static_cast<std::uint32_t>(chains));  // list 1
  header(0, 0, 0);
  header(0, 0, 0);  // list 2
  header(valueOffset, textOffset - valueOffset, records);
  header(0, 0, 0);  // list 3
  header(0, 0, 0);
  // Third entry of list 3, the one that kTextList = 2 in the section entry selects.
  header(textOffset, data.size() - textOffset, records);
  file.base = out.size();
  out.insert(out.end(), data.begin(), data.end());
  out.resize(out.size() + 80);
  // The two key numbers sit at offsets 60 and 64 of the 80 closing bytes.
  putU32(out, out.size() - 20, options.k1);
  putU32(out, out.size() - 16, options.k2);

  file.slots = file.base;
  file.keyArea = file.base + keyOffset;
  file.valueArea = file.base + valueOffset;
  file.textArea = file.base + textOffset;
  file.keySize = g;
  file.valueSize = s;
  for (std::size_t i = 0; i < pairs.size(); ++i) file.records.push_back(file.valueArea + i * s);
  file.bytes = std::move(out);
  return file;
}

}  // namespace mivela
