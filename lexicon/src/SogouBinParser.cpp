/*
 * Extracts words and frequencies from two binary dictionary layouts and passes them on as a text
 * word list. readPairs chooses by the first four bytes: the compact layout is scanned for records
 * by pattern, while the sectioned one has its index checked by readLayout before readSectioned
 * walks slots, key entries and chained value records. Structural damage in a sectioned file is
 * thrown as a Failure, which readPairs catches and stores while dropping the pairs; a single
 * unusable word record is only counted as skipped. read() then renders the pairs as lines and
 * leaves the choice of words to TxtLexiconParser.
 */
#include "mivela/lexicon/SogouBinParser.h"

#include <algorithm>
#include <limits>

#include "TxtLexiconParserText.h"
#include "mivela/lexicon/TxtLexiconParser.h"

namespace mivela {
namespace {

using Failure = SogouBinParser::Failure;
using Header = SogouBinParser::Header;
using Pair = SogouBinParser::Pair;

// Bounds-checked little-endian reads. Offsets are 64-bit and every read is
// checked against the size, so no field of a hostile file reaches outside.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint64_t size() const { return data_.size(); }
  // Subtracts instead of adding offset and length, so huge values cannot wrap around. With 10
  // bytes, offset 8 takes length 2 but not 3.
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size() && length <= size() - offset;
  }
  // Does no check of its own: the caller must already have established with fits() that the bytes
  // exist. The overloads taking `what` check first and throw.
  std::uint16_t u16(std::uint64_t offset) const {
    return static_cast<std::uint16_t>(data_[offset] | (data_[offset + 1] << 8));
  }
  std::uint32_t u32(std::uint64_t offset) const {
    return static_cast<std::uint32_t>(data_[offset]) | (static_cast<std::uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(data_[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(data_[offset + 3]) << 24);
  }
  // Reads that fail the whole file when they lie outside it.
  std::uint16_t u16(std::uint64_t offset, const char* what) const {
    require(offset, 2, what);
    return u16(offset);
  }
  std::uint32_t u32(std::uint64_t offset, const char* what) const {
    require(offset, 4, what);
    return u32(offset);
  }
  void require(std::uint64_t offset, std::uint64_t length, const char* what) const {
    if (!fits(offset, length)) throw Failure{std::string(what) + " lies outside the data", offset};
  }

 private:
  std::span<const std::uint8_t> data_;
};

[[noreturn]] void fail(std::string reason, std::uint64_t offset = 0) { throw Failure{std::move(reason), offset}; }

// A decoded word that may enter the word list: one holding a line break or a
// tab would be cut there by the word-list reader into made-up entries.
bool isListableWord(const std::string& word) {
  // Compared as scalars because U+0085, U+2028 and U+2029 take several bytes in UTF-8. An empty
  // word passes.
  const text32::Text scalars = text32::fromUtf8(word);
  return std::none_of(scalars.begin(), scalars.end(), [](char32_t c) {
    return c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  });
}

// UTF-16 units to UTF-8; unpaired surrogates become U+FFFD.
std::string wordText(const std::u16string& units) { return text32::utf8(text32::fromUtf16(units)); }

// Compact layout: records are found by their pattern around an anchor p.
void readCompact(const ByteReader& in, SogouBinParser::Pairs& out) {
  if (in.size() < 16) return;
  // The frequency is read 9 bytes before the anchor, so 9 is the first position where that stays
  // inside the data.
  std::uint64_t p = 9;
  while (p + 6 < in.size()) {
    const std::uint16_t d = in.fits(p, 2) ? in.u16(p) : 0;
    // A record repeats its text length d, in bytes, at three places, and has the value 1 three
    // bytes before the anchor. With d = 8 the lengths stand at p, p + 12 and p + 22, and the text
    // fills p + 14 to p + 22. The size test must come before the later reads, which are unchecked.
    const bool match = (d & 1) == 0 && d >= SogouBinParser::kCompactShortestWord &&
                       d <= SogouBinParser::kCompactLongestWord && p + 6 + 3ull * d <= in.size() &&
                       in.u16(p - 3) == 1 && in.u16(p + 4 + d) == d && in.u16(p + 6 + 2ull * d) == d;
    if (!match) {
      // Nothing announces where a record starts, so every byte offset is tried.
      ++p;
      continue;
    }
    std::u16string units;
    for (std::uint64_t at = p + 6 + d; at < p + 6 + 2ull * d; at += 2) units.push_back(static_cast<char16_t>(in.u16(at)));
    std::string word = wordText(units);
    if (isListableWord(word)) {
      out.pairs.push_back(Pair{.word = std::move(word), .frequency = in.u16(p - 9)});
    } else {
      ++out.skippedRecords;
    }
    // Steps over the whole record, listed or skipped, so that its inner bytes are not tried as
    // anchors: 30 bytes for d = 8.
    p += 6 + 3ull * d;
  }
}

// What readSectioned needs once the index has been checked. The area positions and `slots` are
// absolute file offsets, and both record sizes include the 4-byte link that ends the record.
struct Layout {
  std::uint16_t flags = 0;
  std::vector<std::uint16_t> codes;  // of the first field descriptor
  std::uint32_t section = 0;         // o
  std::uint64_t keySize = 0;         // g
  std::uint64_t valueSize = 0;       // s
  std::uint64_t slots = 0;           // A1 - 4000
  std::uint64_t keyArea = 0;         // A1
  std::uint64_t valueArea = 0;       // A2
  std::uint64_t textArea = 0;        // A3
  // The most records followed in one chain; 0 means that no chain is followed.
  std::uint64_t chainLimit = 0;
  std::uint32_t k1 = 0;
  std::uint32_t k2 = 0;
};

// Walks the index front to back with one running position, then checks that it ends where the
// header says before reading the area headers behind it. Any disagreement throws a Failure, so a
// returned layout has passed all these checks. The value and text positions are not among them,
// and reads through those are checked later.
Layout readLayout(const ByteReader& in) {
  Layout layout;
  const std::uint32_t h4 = in.u32(4, "the file header");
  const std::uint32_t h8 = in.u32(8, "the file header");
  const std::uint32_t h12 = in.u32(12, "the file header");
  const std::uint32_t h16 = in.u32(16, "the file header");
  if (in.size() < h4) fail("the index ends past the end of the data", h4);
  // These caps bound the loops and vectors below before any count from the file is used.
  if (h8 < 1 || h8 > 63) fail("field descriptor count " + std::to_string(h8) + " is not 1 to 63", 8);
  if (h12 > 63) fail("section count " + std::to_string(h12) + " is above 63", 12);
  if (h16 > 4095) fail("index word count " + std::to_string(h16) + " is above 4095", 16);

  std::uint64_t position = 20;
  // Only the first descriptor is kept. The others are read just to learn their length, 20 bytes
  // plus 2 per code, so one with 3 codes takes 26.
  for (std::uint32_t d = 0; d < h8; ++d) {
    const std::uint16_t flags = in.u16(position, "a field descriptor");
    const std::uint16_t count = in.u16(position + 2, "a field descriptor");
    if (count > 0) in.require(position + 4, 2ull * count, "a field type code");
    if (d == 0) {
      layout.flags = flags;
      for (std::uint16_t k = 0; k < count; ++k) layout.codes.push_back(in.u16(position + 4 + 2ull * k));
      layout.section = in.u32(position + 4 + 2ull * count, "the section number");
    }
    position += 4 + 2ull * count + 16;
  }

  std::vector<std::uint32_t> valueCodes(h12);
  std::vector<std::uint32_t> textLists(h12);
  for (std::uint32_t i = 0; i < h12; ++i) {
    valueCodes[i] = in.u32(position, "a section entry");
    textLists[i] = in.u32(position + 8, "a section entry");
    position += 16;
  }
  // The index words are stepped over unread. With one descriptor of 3 codes, one section and no
  // index words the position is 20 + 26 + 16 = 62, so h4 must be 54.
  position += 4ull * h16;
  if (position != h4 + 8ull) fail("the index ends at " + std::to_string(position) + ", not where the header says", 4);
  if (layout.section >= h12) fail("section number " + std::to_string(layout.section) + " has no section entry", 20);

  const std::uint64_t p0 = h4 + 8ull;
  const std::uint32_t dataSize = in.u32(p0 + 8, "the data header");
  const std::uint32_t n1 = in.u32(p0 + 12, "the data header");
  const std::uint32_t n2 = in.u32(p0 + 16, "the data header");
  const std::uint32_t n3 = in.u32(p0 + 20, "the data header");
  const std::uint64_t listed = std::uint64_t{h8} + h12 + h16;
  if (dataSize < 1) fail("the data part is empty", p0 + 8);
  // The 112 is made up of 32 bytes between h4 and the area headers and 80 bytes after the data
  // part, where the key values lie. The sum is 64-bit, so large header fields cannot wrap it into
  // a match.
  if (in.size() != h4 + std::uint64_t{dataSize} + 12 * listed + 112) {
    fail("the file is " + std::to_string(in.size()) + " bytes, not the " +
             std::to_string(h4 + std::uint64_t{dataSize} + 12 * listed + 112) + " its headers describe",
         p0 + 8);
  }
  // Also limits the header vectors below: with the caps above, `listed` is at most 63 + 63 + 4095
  // = 4221.
  if (std::uint64_t{n1} + n2 + n3 != listed) fail("the area header counts do not match the index", p0 + 12);

  auto readHeaders = [&](std::uint64_t& at, std::uint32_t count) {
    std::vector<Header> headers(count);
    for (Header& header : headers) {
      header = Header{.offset = in.u32(at, "an area header"),
                      .size = in.u32(at + 4, "an area header"),
                      .used = in.u32(at + 8, "an area header")};
      at += 12;
    }
    return headers;
  };
  std::uint64_t at = p0 + 24;
  // Each call moves `at` past the headers it read, so the three calls must stay in this order.
  // What remains in `at` is the start of the data part, from which the area offsets count.
  const std::vector<Header> keys = readHeaders(at, n1);
  const std::vector<Header> values = readHeaders(at, n2);
  const std::vector<Header> texts = readHeaders(at, n3);
  const std::uint64_t base = at;  // B
  const std::uint32_t textList = textLists[layout.section];
  if (keys.empty()) fail("there is no key area", p0 + 12);
  if (layout.section >= n2) fail("section " + std::to_string(layout.section) + " has no value area", p0 + 16);
  if (textList >= n3) fail("section " + std::to_string(layout.section) + " has no text area", p0 + 20);
  layout.k1 = in.u32(in.size() - 20, "the key values");
  layout.k2 = in.u32(in.size() - 16, "the key values");

  // Record sizes: the first descriptor's trailing V codes describe a value
  // record, the codes before them a key entry.
  for (const std::uint16_t code : layout.codes) {
    // Checked for all codes here because the sums below index kFieldWidths without a test.
    if (code >= SogouBinParser::kFieldWidths.size()) fail("field type code " + std::to_string(code) + " is unknown", 20);
  }
  const std::size_t total = layout.codes.size();
  const std::uint32_t trailing = valueCodes[layout.section];
  // With 5 codes of which 2 trail, the first 3 belong to the key entry. If the section claims more
  // trailing codes than exist, all go to the value record.
  const std::size_t keyCodes = total > trailing ? total - trailing : 0;
  const std::uint16_t flags = layout.flags;
  // For example, flags 0x50 and one key code of width 2 give 4 + 2 + 4 + 4 = 14 bytes; the last 4
  // are the link.
  std::uint64_t g = (flags & 0x10) ? 4 : 0;
  for (std::size_t k = 0; k < keyCodes; ++k) {
    if (k == 0 && (flags & 0x8F) == 4) continue;
    g += SogouBinParser::kFieldWidths[layout.codes[k]];
  }
  g += ((flags & 0x60) ? 4 : 0) + 4;
  std::uint64_t s = (flags & 0x40) ? 0 : 4;
  for (std::size_t k = keyCodes; k < total; ++k) s += SogouBinParser::kFieldWidths[layout.codes[k]];
  // With flag 0x40 set and no trailing code, s would be 0, and reading the link at valueSize - 4
  // would wrap around.
  if (g < 4 || s < 4) fail("a record is shorter than its 4-byte link", 20);
  layout.keySize = g;
  layout.valueSize = s;

  layout.keyArea = base + keys[0].offset;
  // The slot table lies directly before the first key area, so a smaller offset would place it
  // over the headers.
  if (keys[0].offset < SogouBinParser::kSlotTableBytes) {
    fail("the first key area starts " + std::to_string(keys[0].offset) + " bytes into the data, before the end of the slots",
         p0 + 24);
  }
  layout.slots = layout.keyArea - SogouBinParser::kSlotTableBytes;
  layout.valueArea = base + values[layout.section].offset;
  layout.textArea = base + texts[textList].offset;
  const Header& limits = texts[textList];
  // The limit comes from the text area's header, with `size` standing in when `used` is 0.
  layout.chainLimit = limits.used != 0 ? limits.used : limits.size;
  return layout;
}

// Follows the chains of value records from every key entry of every slot.
//
// A hostile file could point chains back into themselves or let the key
// entries of many slots overlap, and both counts are 32-bit. So every value
// record is read at most once (in a sound file each belongs to one chain,
// and a repeat could only yield a pair already read), and the key entries
// may not outnumber what the data can hold.
void readSectioned(const ByteReader& in, SogouBinParser::Pairs& out) {
  const Layout layout = readLayout(in);
  const std::uint64_t size = in.size();
  const unsigned rotation = layout.k1 % 8;
  // One flag for each byte of the file, indexed by where a record starts.
  std::vector<bool> visited(size, false);
  const std::uint64_t keyBudget = size / layout.keySize;
  std::uint64_t keysRead = 0;

  // Needs 14 readable bytes at p, which followChain checks: the text offset at p, the frequency at
  // p + 4 and the scramble value at p + 12.
  auto readWord = [&](std::uint64_t p) {
    const std::uint64_t q = layout.textArea + in.u32(p);
    if (!in.fits(q, 2)) {
      ++out.skippedRecords;
      return;
    }
    const std::uint16_t scramble = in.u16(p + 12);
    // The sum is kept to 16 bits. A scramble of 3 with k1 = 5 and k2 = 7 gives 24 + 20 + 28 = 72,
    // or 0x48.
    const auto key = static_cast<std::uint16_t>(
        (8ull * scramble + 4ull * layout.k1 + 4ull * layout.k2) & 0xFFFF);
    // The stored length is in bytes, and an odd last byte is ignored: 5 gives 2 units.
    const std::uint32_t units = in.u16(q) / 2u;
    if (!in.fits(q + 2, 2ull * units) || units > SogouBinParser::kLongestWordUnits) {
      ++out.skippedRecords;
      return;
    }
    std::u16string text;
    for (std::uint32_t i = 0; i < units; ++i) {
      const std::uint16_t stored = in.u16(q + 2 + 2ull * i);
      // Rotates right, then applies the key: with k1 = 5 and key 0x48, a stored 0x0520 turns into
      // 0x29 and then 0x61, the letter a. The % 16 keeps the left shift at 0 when the rotation is
      // 0, which leaves the unit unchanged.
      const auto rotated =
          static_cast<std::uint16_t>((stored >> rotation) | (stored << ((16 - rotation) % 16)));
      text.push_back(static_cast<char16_t>(rotated ^ key));
    }
    std::string word = wordText(text);
    if (!isListableWord(word)) {
      ++out.skippedRecords;
      return;
    }
    out.pairs.push_back(Pair{.word = std::move(word), .frequency = in.u16(p + 4)});
  };

  // Follows links counted from the start of the value area. The first link is taken as unsigned,
  // later ones as signed, so a later record may lie before that area as long as it is inside the
  // file.
  auto followChain = [&](std::uint32_t first) {
    std::int64_t p = static_cast<std::int64_t>(layout.valueArea + first);
    for (std::uint64_t records = 0;;) {
      // A record cannot start before the data; a repeat ends the chain.
      if (p < 0 || static_cast<std::uint64_t>(p) >= size) return;
      const auto at = static_cast<std::uint64_t>(p);
      if (visited[at]) return;
      visited[at] = true;
      // A record with fewer than 14 bytes left yields no word and is not counted as skipped, but
      // its link is still followed if it fits.
      if (in.fits(at, 14)) readWord(at);
      ++records;
      if (!in.fits(at, layout.valueSize)) return;
      const auto next = static_cast<std::int32_t>(in.u32(at + layout.valueSize - 4));
      if (next == -1 || records >= layout.chainLimit) return;
      p = static_cast<std::int64_t>(layout.valueArea) + next;
    }
  };

  for (std::uint64_t slot = 0; slot < SogouBinParser::kSlotCount; ++slot) {
    const std::uint64_t slotAt = layout.slots + 8 * slot;
    const std::uint32_t start = in.u32(slotAt, "an index slot");
    const std::uint32_t count = in.u32(slotAt + 4, "an index slot");
    // Comes after the slot reads, so a slot outside the data fails the file even when no chain
    // will be followed.
    if (layout.chainLimit == 0) continue;
    for (std::uint64_t m = 0; m < count; ++m) {
      // The link to the first value record is the last 4 bytes of the key entry: with a key size
      // of 14, start 100 and m = 2 it lies at keyArea + 138.
      const std::uint64_t entry = layout.keyArea + start + layout.keySize * m + layout.keySize - 4;
      // Later entries lie even further out, so this ends the slot at once, however large its count
      // is. It does not fail the file.
      if (!in.fits(entry, 4)) break;
      // The budget is shared by all slots: a file of 1000 bytes with 14-byte entries allows 71.
      if (++keysRead > keyBudget) fail("the key entries of the slots overlap", slotAt);
      followChain(in.u32(entry));
    }
  }
}

}  // namespace

SogouBinParser::Pairs SogouBinParser::readPairs(std::span<const std::uint8_t> data) {
  const ByteReader in(data);
  Pairs result;
  // Data shorter than 4 bytes counts as sectioned and then fails at the first header read.
  const bool compact = data.size() >= 4 && data[0] == 'S' && data[1] == 'G' && data[2] == 'P' && data[3] == 'U';
  result.layout = compact ? SogouBinLayout::compact : SogouBinLayout::sectioned;
  if (compact) {
    readCompact(in, result);
    return result;
  }
  try {
    readSectioned(in, result);
  } catch (const Failure& failure) {
    // Pairs read before the damage are dropped, so a failure never comes with a partial list. The
    // layout and the skipped count stay for the report.
    result.pairs.clear();
    result.failure = failure;
  }
  return result;
}

// Writes word, tab and frequency on each line, with no line break after the last. Words must be
// free of tabs and line breaks, which isListableWord ensures for those from readPairs.
std::string SogouBinParser::wordList(const std::vector<Pair>& pairs) {
  std::string text;
  for (const Pair& pair : pairs) {
    if (!text.empty()) text.push_back('\n');
    text += pair.word;
    text.push_back('\t');
    text += std::to_string(pair.frequency);
  }
  return text;
}

std::optional<ScelDict> SogouBinParser::parse(std::span<const std::uint8_t> data, std::string_view fileName,
                                              const std::unordered_set<std::string>& validSyllables) {
  return read(data, fileName, validSyllables).dictionary;
}

SogouBinParser::Result SogouBinParser::read(std::span<const std::uint8_t> data, std::string_view fileName,
                                            const std::unordered_set<std::string>& validSyllables) {
  Pairs pairs = readPairs(data);
  Result result{.dictionary = std::nullopt,
                .layout = pairs.layout,
                .failure = std::move(pairs.failure),
                .pairCount = pairs.pairs.size(),
                .skippedRecords = pairs.skippedRecords};
  // Covers damaged files as well as files without words; `failure` tells the two apart.
  if (pairs.pairs.empty()) return result;
  const std::string text = wordList(pairs.pairs);
  result.dictionary = TxtLexiconParser::parse(
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), fileName, validSyllables);
  return result;
}

std::string SogouBinParser::Result::describe() const {
  const std::string kind = layout == SogouBinLayout::compact ? "compact" : "sectioned";
  // Tested before the count, because a damaged file also has a pair count of 0.
  if (failure) {
    return "damaged " + kind + " binary dictionary: " + failure->reason + " (byte " + std::to_string(failure->offset) +
           "); nothing imported";
  }
  if (pairCount == 0) return kind + " binary dictionary without any word";
  return kind + " binary dictionary of " + std::to_string(pairCount) + " words (" + std::to_string(skippedRecords) +
         " records skipped), " + std::to_string(dictionary ? dictionary->words.size() : 0) + " kept by the word rules";
}

}  // namespace mivela
