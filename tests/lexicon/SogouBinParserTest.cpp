/*
 * Checks the reading of Sogou .bin backups in their two layouts, compact and sectioned, against
 * files that SogouBinWriter builds in memory. For the sectioned layout the writer also returns the
 * offsets of its parts, and the tests use them to patch single fields and see how the reader
 * reacts. SogouBinParser::readPairs yields the raw words and frequencies with any failure and a
 * count of skipped records. SogouBinParser::parse and read go on to a dictionary, where pinyin is
 * added from a syllable set and frequencies are ranked.
 */
#include "mivela/lexicon/SogouBinParser.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "mivela/lexicon/SogouBinWriter.h"
#include "lexicon/ScelWordPrint.h"

namespace mivela {

// Stands outside the unnamed namespace because GoogleTest finds PrintTo by argument-dependent
// lookup, which searches mivela, the namespace of SogouBinParser, and not an unnamed namespace
// within it.
inline void PrintTo(const SogouBinParser::Pair& p, std::ostream* out) {
  *out << "{\"" << p.word << "\", " << p.frequency << "}";
}
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pair = SogouBinParser::Pair;
using Options = SogouBinWriter::SectionedOptions;

// Just the syllables of 你好, 中国 and 世界, the words whose pinyin is compared below.
const std::unordered_set<std::string> kSyllables = {"ni", "hao", "zhong", "guo", "shi", "jie"};

// Holds both ends of the 16-bit frequency range, 0 and 65535, and a word from outside the Basic
// Multilingual Plane: 𠀀𠀁 is two characters but four UTF-16 units.
std::vector<Pair> samplePairs() {
  return {{"你好", 120}, {"中国", 5}, {"世界", 65535}, {"绿色", 0}, {"𠀀𠀁", 7}, {"躺平", 300}};
}

// Many distinct pairs, for layouts that spread over all slots.
std::vector<Pair> manyPairs(std::size_t count) {
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < count; ++i) {
    // Quotient and remainder by 100 make each word unique: i = 699 gives U+4E06 U+5063.
    const std::u32string word = {static_cast<char32_t>(0x4E00 + i / 100), static_cast<char32_t>(0x5000 + i % 100)};
    std::string utf8;
    for (char32_t c : word) {
      // Three bytes are right for U+0800 to U+FFFF, where these characters lie for the counts used
      // here: U+4E00 becomes E4 B8 80.
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    // Keeps the frequency within 16 bits, so it can be compared unchanged after the round trip.
    pairs.push_back({utf8, static_cast<std::int64_t>(i % 65536)});
  }
  return pairs;
}

// Writes low byte first, as the file format stores its numbers. The caller must make sure that at
// + 3 is inside the vector, since nothing is checked here.
void putU32(Bytes& bytes, std::uint64_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
void putU16(Bytes& bytes, std::uint64_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

TEST(SogouBinParserTest, CompactLayoutReadsBackExactly) {
  const auto bytes = SogouBinWriter::writeCompact(samplePairs());
  ASSERT_TRUE(bytes);
  const auto read = SogouBinParser::readPairs(*bytes);
  EXPECT_EQ(read.layout, SogouBinLayout::compact);
  EXPECT_FALSE(read.failure);
  EXPECT_EQ(read.pairs, samplePairs());

  const auto many = manyPairs(700);
  const auto manyRead = SogouBinParser::readPairs(*SogouBinWriter::writeCompact(many));
  EXPECT_EQ(manyRead.pairs, many);
}

TEST(SogouBinParserTest, CompactLayoutSkipsWhatMatchesNoRecord) {
  // "SGPU" and fewer than 12 further bytes: nothing.
  EXPECT_TRUE(SogouBinParser::readPairs(Bytes{'S', 'G', 'P', 'U', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).pairs.empty());
  // Without any pairs there is no dictionary either, rather than an empty one.
  EXPECT_FALSE(SogouBinParser::parse(Bytes{'S', 'G', 'P', 'U', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "a.bin", kSyllables));

  // A record of 25 units (D = 50) between two good ones is not recognised;
  // the scan goes on byte by byte and finds the next one.
  Bytes bytes = *SogouBinWriter::writeCompact({{"你好", 1}});
  // The record has 15 + 3 * 50 = 165 bytes. The length 50 is repeated at bytes 9, 63 and 115, and
  // the 25 units of text start at byte 65.
  const Bytes tooLong = [] {
    Bytes record(15 + 3 * 50, 0);
    putU16(record, 0, 9);
    putU16(record, 6, 1);
    putU16(record, 9, 50);
    putU16(record, 9 + 4 + 50, 50);
    for (int i = 0; i < 25; ++i) putU16(record, 9 + 6 + 50 + 2 * i, 0x4E00);
    putU16(record, 9 + 6 + 100, 50);
    return record;
  }();
  bytes.insert(bytes.end(), tooLong.begin(), tooLong.end());
  bytes.insert(bytes.end(), {0xFF, 0x01, 0x00, 0x07});  // junk
  const Bytes last = *SogouBinWriter::writeCompact({{"世界", 3}});
  // Leaves out the first 12 bytes of the second file, so that its record follows the junk
  // directly, without another file start in between.
  bytes.insert(bytes.end(), last.begin() + 12, last.end());
  EXPECT_EQ(SogouBinParser::readPairs(bytes).pairs, (std::vector<Pair>{{"你好", 1}, {"世界", 3}}));
}

// Whatever the flags, type codes, chain lengths and slots, the same pairs must come back in their
// input order. The rotation is K1 modulo 8, which is why 8 gives 0 and 0xFFFFFFFF gives 7.
// Zero-width codes must not shift the fields after them.
TEST(SogouBinParserTest, SectionedLayoutReadsBackExactlyInEveryRecordShape) {
  const struct {
    const char* name;
    Options options;
    std::vector<Pair> pairs;
  } cases[] = {
      {"defaults", {}, samplePairs()},
      {"rotation 0: K1 = 8", {.k1 = 8}, samplePairs()},
      {"rotation 7", {.k1 = 0xFFFFFFFF, .k2 = 0xFFFFFFFF}, samplePairs()},
      {"one record per chain", {.chainLength = 1}, samplePairs()},
      {"two chains per slot", {.chainLength = 2, .chainsPerSlot = 2}, samplePairs()},
      {"key entry with flag bits 0x10 and 0x20", {.flags = 0x30, .keyCodes = {3, 9}}, samplePairs()},
      {"first key code not counted (flags & 0x8F == 4)", {.flags = 0x04, .keyCodes = {9, 1}}, samplePairs()},
      {"value record without its own link field (flag 0x40)",
       {.flags = 0x40, .valueCodes = {0, 3, 3, 8, 3, 3, 7}},
       samplePairs()},
      {"zero-width codes", {.keyCodes = {13, 0, 14}, .valueCodes = {0, 3, 15, 3, 8, 3, 3}}, samplePairs()},
      {"no pairs", {}, {}},
      {"1600 pairs over all 500 slots", {.chainLength = 1}, manyPairs(1600)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = SogouBinWriter::writeSectioned(c.pairs, c.options);
    ASSERT_TRUE(file);
    const auto read = SogouBinParser::readPairs(file->bytes);
    EXPECT_EQ(read.layout, SogouBinLayout::sectioned);
    // The reason is read only when the assertion fails, and then failure holds a value.
    ASSERT_FALSE(read.failure) << read.failure->reason;
    EXPECT_EQ(read.pairs, c.pairs);
    EXPECT_EQ(read.skippedRecords, 0u);
  }
}

TEST(SogouBinParserTest, StoredUnitsAreRotatedLeftAfterTheExclusiveOr) {
  // K1 = 8 rotates by 0 bits, so only the exclusive or scrambles; K1 = 13
  // stores the unit rotated left by 5 bits, which the reader rotates back.
  for (const std::uint32_t k1 : {8u, 13u}) {
    SCOPED_TRACE(k1);
    const auto file = SogouBinWriter::writeSectioned({{"你好", 1}}, {.k1 = k1, .k2 = 3});
    ASSERT_TRUE(file);
    // A 16-bit number stored 12 bytes into the value record goes into the key of its word, so the
    // key can only be rebuilt after finding the record.
    const std::uint32_t scramble = file->bytes[file->records[0] + 12] | (file->bytes[file->records[0] + 13] << 8);
    // For K1 = 13 and K2 = 3 this is 8 * scramble + 52 + 12, cut to 16 bits.
    const auto key = static_cast<std::uint16_t>((8 * scramble + 4 * k1 + 4 * 3) & 0xFFFF);
    // The first text unit comes after the 2 bytes that open the text entry.
    const std::uint16_t stored = file->bytes[file->textArea + 2] | (file->bytes[file->textArea + 3] << 8);
    const unsigned r = k1 % 8;
    // Undoes the rotation before the exclusive or, the reverse of how the unit was stored. For r =
    // 5 it shifts right by 5 and left by 11; for r = 0 both shifts are 0 and the unit stays as it
    // is.
    const auto unrotated = static_cast<std::uint16_t>((stored >> r) | (stored << ((16 - r) % 16)));
    EXPECT_EQ(unrotated ^ key, 0x4F60);  // 你
    if (r == 0) {
      EXPECT_EQ(stored ^ key, 0x4F60);
    }
  }
}

TEST(SogouBinParserTest, RefusesSectionedFilesWithBrokenHeaders) {
  const auto sound = *SogouBinWriter::writeSectioned(samplePairs());
  const Bytes& good = sound.bytes;
  const std::uint64_t p0 = sound.dataHeader;
  const std::uint64_t lists = sound.areaHeaders;
  // One key code and six value codes, as the default options write them. They move all that
  // follows: the section number is at 24 + 14 = 38, and the next section starts at 20 + 34 + 22 +
  // 16 = 92.
  const std::uint64_t codeCount = 1 + 6;
  const std::uint64_t sectionNumber = 24 + 2 * codeCount;
  const std::uint64_t section1 = 20 + (20 + 2 * codeCount) + 22 + 16;
  // Patches a copy of the sound file, so a case carries only its own damage.
  auto with = [&](std::initializer_list<std::pair<std::uint64_t, std::uint32_t>> fields) {
    Bytes bytes = good;
    for (const auto& [at, value] : fields) putU32(bytes, at, value);
    return bytes;
  };
  auto cut = [&](std::size_t size) { return Bytes(good.begin(), good.begin() + size); };
  Bytes longer = good;
  longer.push_back(0);
  Bytes badCode = good;
  // The type codes start at byte 24, behind the flags at byte 20, so this replaces the first one.
  putU16(badCode, 24, 16);
  // Flag 0x40 and no value codes: a value record of 0 bytes.
  Bytes noValueRecord = with({{section1, 0}});
  putU16(noValueRecord, 20, 0x40);

  // The cases named after H4, H8, H12 and H16 patch the header field at that byte. Setting H4 to
  // p0 - 12 makes H4 + 8 come to p0 - 4, so the index no longer ends where the data header begins.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"H8 of 0", with({{8, 0}})},
      {"H8 of 64", with({{8, 64}})},
      {"H12 of 64", with({{12, 64}})},
      {"H16 of 4096", with({{16, 4096}})},
      {"H4 past the end", with({{4, static_cast<std::uint32_t>(good.size() + 1)}})},
      {"index not ending at H4 + 8", with({{4, static_cast<std::uint32_t>(p0 - 12)}})},
      {"section number without an entry", with({{sectionNumber, 2}})},
      {"empty data part", with({{p0 + 8, 0}})},
      {"one byte too many", longer},
      {"one byte too few", cut(good.size() - 1)},
      {"header counts not matching the index", with({{p0 + 20, 4}})},
      {"no key area", with({{p0 + 12, 0}, {p0 + 16, 4}})},
      {"no value area for the section", with({{p0 + 12, 3}, {p0 + 16, 1}})},
      {"no text area for the section", with({{section1 + 8, 3}})},
      {"type code 16", badCode},
      {"value record shorter than its link", noValueRecord},
      {"key area 3999 bytes into the data part", with({{lists, 3999}})},
      {"cut inside the header", cut(19)},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = SogouBinParser::readPairs(c.bytes);
    ASSERT_TRUE(read.failure);
    EXPECT_FALSE(read.failure->reason.empty());
    EXPECT_TRUE(read.pairs.empty());
    // The same bytes must also fail on the way to a dictionary, with a description that calls the
    // file damaged.
    const auto result = SogouBinParser::read(c.bytes, "broken.bin", kSyllables);
    EXPECT_FALSE(result.dictionary);
    EXPECT_NE(result.describe().find("damaged"), std::string::npos) << result.describe();
  }
}

TEST(SogouBinParserTest, ChainsEndAtTheirLinkTheirLimitOrARepeat) {
  // Six pairs in chains of 3 make two chains, records 0 to 2 and 3 to 5, so a test can break one
  // and watch the other survive.
  const auto sound = *SogouBinWriter::writeSectioned(samplePairs(), {.chainLength = 3});
  const auto pairs = samplePairs();
  // The text area's header comes after six other area headers of 12 bytes each. Its size is at + 4
  // and its record count at + 8.
  const std::uint64_t textHeader = sound.areaHeaders + 6 * 12;
  // The link to the next record is the last 4 bytes of a value record.
  auto linkOf = [&](std::size_t record) { return sound.records[record] + sound.valueSize - 4; };
  auto pairsOf = [&](const Bytes& bytes) { return SogouBinParser::readPairs(bytes); };

  {
    SCOPED_TRACE("a first record whose link has all bits set ends its chain");
    Bytes bytes = sound.bytes;
    putU32(bytes, linkOf(0), 0xFFFFFFFF);
    EXPECT_EQ(pairsOf(bytes).pairs, (std::vector<Pair>{pairs[0], pairs[3], pairs[4], pairs[5]}));
  }
  {
    SCOPED_TRACE("a chain that links back to its start reads each record once, even without a limit");
    Bytes bytes = sound.bytes;
    // Link 0 points to the start of the value area, which is record 0. With the limit lifted as
    // well, only noticing the repeat can end this chain.
    putU32(bytes, linkOf(2), 0);
    putU32(bytes, textHeader + 8, 0xFFFFFFFF);
    EXPECT_EQ(pairsOf(bytes).pairs, pairs);
  }
  {
    SCOPED_TRACE("the text area's record count limits every chain");
    Bytes bytes = sound.bytes;
    // The limit holds per chain and not for the whole file: each chain gives its first two
    // records.
    putU32(bytes, textHeader + 8, 2);
    EXPECT_EQ(pairsOf(bytes).pairs, (std::vector<Pair>{pairs[0], pairs[1], pairs[3], pairs[4]}));
    putU32(bytes, textHeader + 8, 0);  // no count: its size is the limit
    putU32(bytes, textHeader + 4, 1);
    EXPECT_EQ(pairsOf(bytes).pairs, (std::vector<Pair>{pairs[0], pairs[3]}));
    putU32(bytes, textHeader + 4, 0);  // a limit of 0 reads nothing
    EXPECT_TRUE(pairsOf(bytes).pairs.empty());
    EXPECT_FALSE(pairsOf(bytes).failure);
  }
  {
    SCOPED_TRACE("a link before the data ends the chain");
    Bytes bytes = sound.bytes;
    // Read as a signed number, this link added to the value area's offset gives -8, a place before
    // the first byte. Record 3 itself is still read, but 4 and 5 can no longer be reached.
    putU32(bytes, linkOf(3), static_cast<std::uint32_t>(-static_cast<std::int64_t>(sound.valueArea) - 8));
    EXPECT_EQ(pairsOf(bytes).pairs, (std::vector<Pair>{pairs[0], pairs[1], pairs[2], pairs[3]}));
  }
}

TEST(SogouBinParserTest, ADamagedRecordLosesOnlyItsOwnWord) {
  auto pairs = samplePairs();
  const auto sound = *SogouBinWriter::writeSectioned(pairs);
  Bytes bytes = sound.bytes;
  // Only the text position at the front of the record is overwritten. The link at its end stays
  // whole, so the chain goes on to the next record.
  putU32(bytes, sound.records[1], 0xFFFFFF00);  // its text lies outside the data
  const auto read = SogouBinParser::readPairs(bytes);
  pairs.erase(pairs.begin() + 1);
  EXPECT_EQ(read.pairs, pairs);
  EXPECT_EQ(read.skippedRecords, 1u);
}

TEST(SogouBinParserTest, RefusesSlotsWhoseKeyEntriesOverlap) {
  const auto sound = *SogouBinWriter::writeSectioned(manyPairs(30), {.chainLength = 1, .chainsPerSlot = 30});
  Bytes bytes = sound.bytes;
  // Every slot claims all 30 key entries: more than the data can hold.
  for (std::uint64_t slot = 0; slot < SogouBinParser::kSlotCount; ++slot) {
    putU32(bytes, sound.slots + 8 * slot, 0);
    putU32(bytes, sound.slots + 8 * slot + 4, 30);
  }
  const auto read = SogouBinParser::readPairs(bytes);
  ASSERT_TRUE(read.failure);
  EXPECT_TRUE(read.pairs.empty());

  // One slot whose count runs past the data ends at the data's end.
  Bytes runaway = sound.bytes;
  putU32(runaway, sound.slots + 4, 0xFFFFFFFF);
  EXPECT_FALSE(SogouBinParser::readPairs(runaway).failure);
}

TEST(SogouBinParserTest, WordsReachTheWordListReaderOneLineEach) {
  // Tab and line break are separators here, with no break after the last line.
  EXPECT_EQ(SogouBinParser::wordList({{"你好", 120}}), "你好\t120");
  EXPECT_EQ(SogouBinParser::wordList({{"你好", 120}, {"中国", 5}}), "你好\t120\n中国\t5");

  // Pinyin is generated, frequencies are ranked, and words the word-list
  // rules refuse (one character, Latin letters) are dropped there.
  const std::vector<Pair> pairs = {{"你好", 120}, {"中国", 5}, {"好", 9}, {"ok", 9}, {"世界", 30}, {"你好", 1}};
  // Words keep their input order, and the first 你好 wins over the later one. Frequencies depend on
  // rank alone: 120, 30 and 5 become 5000, 2750 and 500 in equal steps, whereas scaling by value
  // would put 30 near 1478.
  const std::vector<ScelWord> expected = {{"你好", "ni hao", 5000}, {"中国", "zhong guo", 500}, {"世界", "shi jie", 2750}};
  for (const bool compact : {true, false}) {
    SCOPED_TRACE(compact ? "compact" : "sectioned");
    const Bytes bytes = compact ? *SogouBinWriter::writeCompact(pairs) : SogouBinWriter::writeSectioned(pairs)->bytes;
    const auto dict = SogouBinParser::parse(bytes, "备份.bin", kSyllables);
    ASSERT_TRUE(dict);
    // The name is the file name without its extension.
    EXPECT_EQ(dict->name, "备份");
    EXPECT_EQ(dict->category, "TXT");
    EXPECT_EQ(dict->words, expected);
  }

  // A word holding a line break or a tab would be cut into made-up lines.
  const std::vector<Pair> split = {{"你好\n中国", 5}, {"你好\t世界", 6}, {"世界", 7}};
  for (const bool compact : {true, false}) {
    const Bytes bytes = compact ? *SogouBinWriter::writeCompact(split) : SogouBinWriter::writeSectioned(split)->bytes;
    const auto read = SogouBinParser::readPairs(bytes);
    EXPECT_EQ(read.pairs, (std::vector<Pair>{{"世界", 7}}));
    EXPECT_EQ(read.skippedRecords, 2u);
  }

  // Only words the rules refuse: no dictionary.
  EXPECT_FALSE(SogouBinParser::parse(*SogouBinWriter::writeCompact({{"好", 1}}), "a.bin", kSyllables));
}

}  // namespace
}  // namespace mivela
