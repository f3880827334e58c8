/*
 * Checks the reading of SCEL cell dictionaries against bytes that ScelWriter builds in memory. A
 * test either writes a whole ScelDict at once, or adds syllables and groups step by step and then
 * damages or cuts the bytes at computed offsets. SCELParser::read returns an optional dictionary
 * with a status, a stop offset and a count of skipped entries, and the tests compare these with
 * what was written. Since the writer groups words by reading, tests that start from sampleDict
 * pass its words through inGroupOrder before comparing them.
 */
#include "mivela/lexicon/SCELParser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "mivela/lexicon/ScelWriter.h"
#include "lexicon/ScelWordPrint.h"

namespace mivela {

namespace {

using Bytes = std::vector<std::uint8_t>;
using Record = ScelWriter::Record;

// The words are picked for their edges: frequencies 1 and 65535 are the lowest nonzero and the
// highest value of 16 bits, and 打卡 and 大咖 share a reading without being neighbours, so writing has
// to move one of them.
ScelDict sampleDict() {
  return ScelDict{
      .name = "网络流行新词",
      .category = "网络",
      .description = "近年常见的网络用语",
      .example = "躺平 内卷",
      .words = {{"躺平", "tang ping", 3000},
                {"内卷", "nei juan", 2500},
                {"打卡", "da ka", 65535},
                {"躺赢", "tang ying", 7},
                {"大咖", "da ka", 1200},  // shares its reading with 打卡
                {"绝绝子", "jue jue zi", 1}},
  };
}

// The words of a dictionary in the order the writer lays them out: grouped
// by reading in order of the reading's first appearance.
std::vector<ScelWord> inGroupOrder(const std::vector<ScelWord>& words) {
  // For sampleDict the result is 躺平, 内卷, 打卡, 大咖, 躺赢, 绝绝子: 大咖 moves up to join 打卡, and words inside
  // a group keep their input order.
  std::vector<ScelWord> ordered;
  std::vector<std::string> readings;
  for (const auto& word : words) {
    if (std::find(readings.begin(), readings.end(), word.pinyin) == readings.end()) readings.push_back(word.pinyin);
  }
  for (const auto& reading : readings) {
    for (const auto& word : words) {
      if (word.pinyin == reading) ordered.push_back(word);
    }
  }
  return ordered;
}

TEST(SCELParserTest, ReadsBackWhatTheWriterWrote) {
  // Both accepted format bytes are paired with both extension lengths, so the reader has to step
  // over a record's extension by its stored length and not by a fixed 10 bytes.
  for (std::uint8_t formatByte : {0x44, 0x45}) {
    for (std::uint16_t extensionLength : {2, 10}) {
      SCOPED_TRACE(testing::Message() << "format " << int(formatByte) << ", extension " << extensionLength);
      const auto dict = sampleDict();
      const auto bytes = ScelWriter::write(dict, {.formatByte = formatByte, .extensionLength = extensionLength});
      ASSERT_TRUE(bytes);
      const auto result = SCELParser::read(*bytes);
      ASSERT_TRUE(result.dictionary);
      EXPECT_EQ(result.status, ScelReadStatus::complete);
      // A complete read must end on the last byte; a smaller offset would mean that data was left
      // unread although the status says complete.
      EXPECT_EQ(result.stopOffset, bytes->size());
      EXPECT_EQ(result.dictionary->name, dict.name);
      EXPECT_EQ(result.dictionary->category, dict.category);
      EXPECT_EQ(result.dictionary->description, dict.description);
      EXPECT_EQ(result.dictionary->example, dict.example);
      EXPECT_EQ(result.dictionary->words, inGroupOrder(dict.words));
    }
  }
}

TEST(SCELParserTest, RejectsDataThatIsNotACellDictionary) {
  const Bytes valid = *ScelWriter::write(sampleDict());
  struct Case {
    const char* name;
    Bytes data;
    ScelReadStatus status;
  };
  // Changes one byte in a copy, so valid stays intact for the other cases.
  auto withByte = [&](std::size_t offset, std::uint8_t value) {
    Bytes copy = valid;
    copy[offset] = value;
    return copy;
  };
  // The signature takes 12 bytes, which sets the border between the first two kinds of refusal: 11
  // right bytes are tooShort, while 12 right bytes pass the signature check and fail as
  // headerTooShort.
  const std::vector<Case> cases = {
      {"empty", {}, ScelReadStatus::tooShort},
      {"11 bytes of a right signature", Bytes(valid.begin(), valid.begin() + 11), ScelReadStatus::tooShort},
      {"format byte 0x46", withByte(4, 0x46), ScelReadStatus::badSignature},
      {"first byte", withByte(0, 0x41), ScelReadStatus::badSignature},
      {"last signature byte", withByte(11, 0x01), ScelReadStatus::badSignature},
      {"header cut before the syllable table", Bytes(valid.begin(), valid.begin() + 0x1543),
       ScelReadStatus::headerTooShort},
      {"signature only", Bytes(valid.begin(), valid.begin() + 12), ScelReadStatus::headerTooShort},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = SCELParser::read(c.data);
    EXPECT_FALSE(result.dictionary);
    EXPECT_EQ(result.status, c.status);
    EXPECT_FALSE(result.describe().empty());
    // parse must refuse the same data as read, though it gives the caller no status.
    EXPECT_FALSE(SCELParser::parse(c.data));
  }
}

TEST(SCELParserTest, AnEmptyDictionaryKeepsItsCleanedTexts) {
  // The category is built with an explicit length of 7 (3 bytes, the U+0000, 3 bytes), because a
  // string made from the bare literal would end at the U+0000 and leave nothing to drop.
  ScelWriter writer(0x45);
  // Blanks, line breaks and U+0000 padding come off the header texts; a
  // U+0000 inside a text is dropped.
  ASSERT_TRUE(writer.setTexts(" \t流行\n", std::string("网\0络", 7), "\u3000说明 ", ""));
  const Bytes bytes = writer.bytes();
  // With no syllables and no groups the file ends where the syllable table would begin, and the
  // reader must take that as a complete dictionary without words.
  ASSERT_EQ(bytes.size(), SCELParser::kSyllableTableOffset);

  const auto result = SCELParser::read(bytes);
  ASSERT_TRUE(result.dictionary);
  EXPECT_EQ(result.status, ScelReadStatus::complete);
  EXPECT_EQ(result.dictionary->name, "流行");
  EXPECT_EQ(result.dictionary->category, "网络");
  EXPECT_EQ(result.dictionary->description, "说明");
  EXPECT_EQ(result.dictionary->example, "");
  EXPECT_TRUE(result.dictionary->words.empty());
}

TEST(SCELParserTest, ReadingsComeFromTheSyllableTable) {
  ScelWriter writer;
  ASSERT_TRUE(writer.addSyllable(0, "ni"));
  ASSERT_TRUE(writer.addSyllable(1, "hao"));
  ASSERT_TRUE(writer.addSyllable(2, "wrong"));
  ASSERT_TRUE(writer.addSyllable(2, "ma"));  // a later entry replaces an earlier one
  ASSERT_TRUE(writer.addSyllable(2, "q"));   // made undecodable below: stores nothing
  // Syllable indices need not be consecutive: 0x7FFF follows 2 here and must still be found by the
  // last but one group.
  ASSERT_TRUE(writer.addSyllable(0x7FFF, "shi"));
  ASSERT_TRUE(writer.addGroup({0, 1}, {ScelWriter::record("你好", 5)}));
  ASSERT_TRUE(writer.addGroup({0, 40, 2}, {ScelWriter::record("你吗", 6)}));  // 40 is not in the table
  // No index of this group has a syllable, so its words have no reading at all and are skipped;
  // the group before it keeps its word because two of its three indices resolve.
  ASSERT_TRUE(writer.addGroup({40, 41}, {ScelWriter::record("无音", 7), ScelWriter::record("无读", 8)}));
  ASSERT_TRUE(writer.addGroup({0x7FFF}, {ScelWriter::record("是", 9)}));
  ASSERT_TRUE(writer.addGroup({0}, {ScelWriter::record("", 9)}));  // an empty word is skipped
  Bytes bytes = writer.bytes();
  // The text of "q": after the entries ni, hao, wrong and ma, and its own head.
  const std::size_t q = SCELParser::kSyllableTableOffset + (4 + 4) + (4 + 6) + (4 + 10) + (4 + 4) + 4;
  // A table entry is a 4-byte head and 2 bytes per letter, so q lies 8 + 10 + 14 + 8 + 4 = 44
  // bytes into the table. Units are little-endian: 00 D8 is 0xD800. Index 2 must stay "ma", which
  // 你吗 shows by reading "ni ma".
  bytes[q] = 0x00;
  bytes[q + 1] = 0xD8;  // a lone high surrogate

  const auto result = SCELParser::read(bytes);
  ASSERT_TRUE(result.dictionary);
  EXPECT_EQ(result.status, ScelReadStatus::complete);
  EXPECT_EQ(result.dictionary->words,
            (std::vector<ScelWord>{{"你好", "ni hao", 5}, {"你吗", "ni ma", 6}, {"是", "shi", 9}}));
  // The three are 无音, 无读 and the empty word; the undecodable syllable is not counted.
  EXPECT_EQ(result.skippedEntries, 3u);
}

TEST(SCELParserTest, AnUndecodableWordIsSkippedWithoutStoppingTheRead) {
  ScelWriter writer;
  ASSERT_TRUE(writer.addSyllable(0, "ta"));
  ASSERT_TRUE(writer.addSyllable(1, "men"));
  ASSERT_TRUE(writer.addGroup({0, 1}, {ScelWriter::record("他们", 10), ScelWriter::record("她们", 11)}));
  Bytes bytes = writer.bytes();
  // Turn the first character of 他们 (first record, after the group head and
  // the index list) into a lone high surrogate.
  const std::size_t syllableBytes = (2 + 2 + 4) + (2 + 2 + 6);
  // The added terms are the group head (4), two 2-byte syllable indices (4) and the length field
  // in front of the word (2). With the 18 syllable bytes the word starts 28 bytes after the table
  // offset.
  const std::size_t word = SCELParser::kSyllableTableOffset + syllableBytes + 4 + 4 + 2;
  bytes[word] = 0x00;
  bytes[word + 1] = 0xD8;

  // The surrogate is now followed by 们, which is no low surrogate, so 他们 cannot be decoded. The
  // reader must still step over the whole record, or 她们 in the same group would be lost as well.
  const auto result = SCELParser::read(bytes);
  ASSERT_TRUE(result.dictionary);
  EXPECT_EQ(result.status, ScelReadStatus::complete);
  EXPECT_EQ(result.dictionary->words, (std::vector<ScelWord>{{"她们", "ta men", 11}}));
  EXPECT_EQ(result.skippedEntries, 1u);
}

TEST(SCELParserTest, FrequencyIsTheFirstValueOfTheExtension) {
  ScelWriter writer;
  ASSERT_TRUE(writer.addSyllable(0, "a"));
  // An extension of fewer than 2 bytes holds no full value and gives frequency 1. Otherwise the
  // first two bytes count, low byte first: 10 27 is 0x2710, or 10000, and the FF FF behind it is
  // ignored.
  ASSERT_TRUE(writer.addGroup({0}, {Record{"啊", {}}, Record{"阿", {0x10}}, Record{"吖", {0x10, 0x27, 0xFF, 0xFF}},
                                    Record{"呵", {0xFF, 0xFF}}}));
  const auto dict = SCELParser::parse(writer.bytes());
  ASSERT_TRUE(dict);
  std::vector<std::int64_t> frequencies;
  for (const auto& w : dict->words) frequencies.push_back(w.frequency);
  EXPECT_EQ(frequencies, (std::vector<std::int64_t>{1, 1, 10000, 65535}));
}

TEST(SCELParserTest, ACutFileKeepsExactlyTheWholeWordsBeforeTheCut) {
  const auto dict = sampleDict();
  const Bytes full = *ScelWriter::write(dict);
  const auto expected = inGroupOrder(dict.words);

  std::size_t previousCount = 0;
  // Starts at the syllable table because a shorter file is refused for its header, as tested
  // above, and stops one byte short of the full file.
  for (std::size_t cut = SCELParser::kSyllableTableOffset; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const auto result = SCELParser::read(std::span(full.data(), cut));
    ASSERT_TRUE(result.dictionary);
    // A cut exactly between two groups leaves a well-formed shorter file.
    if (result.status == ScelReadStatus::complete) {
      EXPECT_EQ(result.stopOffset, cut);
    } else {
      EXPECT_EQ(result.status, ScelReadStatus::truncated);
      EXPECT_LE(result.stopOffset, cut);
    }
    const auto& words = result.dictionary->words;
    // This has to be an ASSERT: std::equal below takes no end for expected and would run past it
    // if there were too many words.
    ASSERT_LE(words.size(), expected.size());
    // Only whole words, in order, never anything made of the cut record.
    EXPECT_TRUE(std::equal(words.begin(), words.end(), expected.begin()));
    // One more byte of data can never take a word away.
    EXPECT_GE(words.size(), previousCount);
    previousCount = words.size();
    EXPECT_EQ(result.dictionary->name, dict.name);
  }
  // The longest cut lacks just the last byte, which belongs to the last record, so 5 of the 6
  // words are left.
  EXPECT_EQ(previousCount, expected.size() - 1);
}

TEST(SCELParserTest, HostileCountsEndWithTheData) {
  ScelWriter writer;
  Bytes bytes = writer.bytes();
  // A syllable count of four billion with no table behind it.
  for (std::size_t i = 0; i < 4; ++i) bytes[SCELParser::kSyllableCountOffset + i] = 0xFF;
  auto result = SCELParser::read(bytes);
  ASSERT_TRUE(result.dictionary);
  EXPECT_EQ(result.status, ScelReadStatus::truncated);
  EXPECT_EQ(result.stopOffset, SCELParser::kSyllableTableOffset);

  // A group that promises 65535 words of 65535 bytes each.
  ScelWriter groups;
  ASSERT_TRUE(groups.addSyllable(0, "a"));
  bytes = groups.bytes();
  // Low byte first, these are the word count 0xFFFF, an index list of 2 bytes, index 0, the word
  // length 0xFFFF, and a single byte of the promised word.
  for (std::uint8_t b : {0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x41}) bytes.push_back(b);
  result = SCELParser::read(bytes);
  ASSERT_TRUE(result.dictionary);
  EXPECT_EQ(result.status, ScelReadStatus::truncated);
  EXPECT_TRUE(result.dictionary->words.empty());
  EXPECT_NE(result.describe().find("cut short"), std::string::npos);
}

}  // namespace
}  // namespace mivela
