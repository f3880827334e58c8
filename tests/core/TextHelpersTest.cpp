// The small text helpers: bounded edit distance, SHA-256 text and the CJK test.
#include <gtest/gtest.h>

#include <fstream>

#include "mivela/core/CJKText.h"
#include "mivela/core/EditDistance.h"
#include "mivela/core/Sha256.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

TEST(EditDistance, TableOfCases) {
  struct Case {
    const char* first;
    int bound;
    const char* second;
    int expected;
  };
  const Case cases[] = {
      {"Hello", 2, "hello", 0},
      {"form", 2, "from", 1},           // one swap of neighbours
      {"abc", 2, "abcdef", 3},          // lengths differ by more than the bound
      {"", 2, "ab", 2},
      {"ab", 2, "", 2},
      {"", 0, "", 0},
      {"kitten", 3, "sitting", 3},
      {"kitten", 1, "sitting", 2},      // every row exceeds the bound: bound + 1
      {"ca", 3, "abc", 3},              // optimal string alignment; full Damerau would give 2
      {"café", 1, "cafe\u0301", 0},     // composed and decomposed é are one character
      {"e\u0301", 0, "e", 1},           // a grapheme with its accent is one character
      {"ÉCOLE", 1, "école", 0},
      {"中文输入", 2, "中文輸入", 1},
      {"👍🏽x", 1, "x👍🏽", 1},           // a skin-toned emoji swaps as one character
      {"abc", -1, "abd", 1},            // a negative bound counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second + " bound " + std::to_string(c.bound));
    EXPECT_EQ(boundedEditDistance(c.first, c.bound, c.second), c.expected);
  }
}

TEST(EditDistance, ResultsWithinTheBoundDoNotDependOnTheOrder) {
  const char* words[] = {"receive", "recieve", "reciever", "believe", "beleive", "teh", "the"};
  for (const char* a : words) {
    for (const char* b : words) {
      const int forward = boundedEditDistance(a, 2, b);
      const int backward = boundedEditDistance(b, 2, a);
      if (forward <= 2 || backward <= 2) {
        EXPECT_EQ(forward, backward) << a << " " << b;
      }
      EXPECT_EQ(forward > 2, backward > 2) << a << " " << b;
    }
  }
}

TEST(Sha256, HexTextOfKnownDigests) {
  EXPECT_EQ(sha256HexText(sha256Digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const auto abc = sha256Hex(sha256Digest("abc"));
  ASSERT_EQ(abc.size(), 32u);
  for (const auto& pair : abc) EXPECT_EQ(pair.size(), 2u);
  EXPECT_EQ(abc[0] + abc[1] + abc[2] + abc[3], "ba7816bf");

  Sha256Digest digest{};
  digest[0] = 10;
  digest[31] = 0xff;
  const auto text = sha256Hex(digest);
  EXPECT_EQ(text.front(), "0a");
  EXPECT_EQ(text[1], "00");
  EXPECT_EQ(text.back(), "ff");
}

TEST(Sha256, FileDigestMatchesTheInMemoryOneAcrossChunks) {
  test::TempDir dir;
  std::string contents(200'000, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
  std::ofstream(dir / "model.bin", std::ios::binary) << contents;
  EXPECT_EQ(sha256DigestOfFile(dir / "model.bin"), sha256Digest(contents));
  EXPECT_EQ(sha256DigestOfFile(dir / "missing.bin"), std::nullopt);
}

TEST(CJKText, OnlyTheUnifiedIdeographsBlockCounts) {
  EXPECT_TRUE(containsCJKIdeograph("hello 中"));
  EXPECT_TRUE(containsCJKIdeograph("\u4E00"));
  EXPECT_TRUE(containsCJKIdeograph("\u9FFF"));
  EXPECT_FALSE(containsCJKIdeograph("plain Latin"));
  EXPECT_FALSE(containsCJKIdeograph(""));
  EXPECT_FALSE(containsCJKIdeograph("\uF900"));        // compatibility ideograph
  EXPECT_FALSE(containsCJKIdeograph("\u3400"));        // Extension A
  EXPECT_FALSE(containsCJKIdeograph("\U00020000"));    // Extension B
  EXPECT_FALSE(containsCJKIdeograph("\u3002\uFF0C"));  // Chinese punctuation
  EXPECT_TRUE(containsCJKIdeograph("\xff\xfe\xe4\xb8\xad"));  // malformed bytes, then 中
}

}  // namespace
}  // namespace mivela
