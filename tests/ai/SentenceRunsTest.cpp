// Sentence runs, one table: each text with its chunks and the runs it gives,
// written as kind, [start-end) in UTF-16 units, word, @chunk and * for
// startsChunk.

#include "mivela/ai/SentenceRuns.h"

#include <gtest/gtest.h>

#include "mivela/platform/Utf16.h"

namespace mivela {
namespace {

using Chunk = PassageAnalysis::Chunk;
using Kind = SentenceRuns::Run::Kind;

// A span is start and length, while the expected runs are written start-end: TextSpan{3, 13}
// covers 3-16. The role is the same for all, as these tests never look at it.
Chunk chunk(const char* text, std::optional<TextSpan> span) { return {text, PassageAnalysis::Role::other, "", span}; }

// A run starting at 4 with length 3, the word "the" and chunk 0 comes out as "W4-7 the @0*" when
// it starts that chunk. Parts a run lacks are left out, so an ideograph with no word or chunk is
// just "W0-1".
std::string render(const SentenceRuns::Run& run) {
  std::string out = run.kind == Kind::word ? "W" : run.kind == Kind::space ? "S" : "L";
  out += std::to_string(run.range.start) + "-" + std::to_string(run.range.start + run.range.length);
  if (run.word) out += " " + *run.word;
  if (run.chunk) out += " @" + std::to_string(*run.chunk);
  if (run.startsChunk) out += "*";
  return out;
}

TEST(SentenceRunsTest, RunsWordsAndChunksPerText) {
  const struct {
    const char* name;
    std::string text;
    std::vector<Chunk> chunks;
    // Texts of the chunks kept, in the order kept; @n counts in this list, not in chunks. In the
    // out-of-order case "ab" (0-2) and "d e" (4-7) stay, while "ab cd" (0-5) and "ef" (6-8)
    // overlap them and "f+" (7-12) passes the end at 8, so @1 is "d e" although it was given
    // sixth.
    std::vector<std::string> drawable;
    // The word can be narrower than its run: in "(word), next" the first run is 0-7 and its word
    // is "word", since punctuation belongs to the run beside it.
    std::vector<std::string> runs;
  } cases[] = {
      {"inner apostrophe, hyphen and right quotation mark", "don't well-known it’s", {}, {},
       {"W0-5 don't", "S5-6", "W6-16 well-known", "S16-17", "W17-21 it’s"}},
      {"two hyphens between words", "a--b", {}, {}, {"W0-3 a", "W3-4 b"}},
      {"a leading apostrophe", "'tis", {}, {}, {"W0-4 tis"}},
      {"a word in parentheses before a comma", "(word), next", {}, {}, {"W0-7 word", "S7-8", "W8-12 next"}},
      {"a decimal number", "3.14", {}, {}, {"W0-2 3", "W2-4 14"}},
      {"two words joined by a comma", "one,two", {}, {}, {"W0-4 one", "W4-7 two"}},
      {"ideographs then an English word", "你好world", {}, {}, {"W0-1", "W1-2", "W2-7 world"}},
      {"two spaces", "a  b", {}, {}, {"W0-1 a", "S1-3", "W3-4 b"}},
      {"CRLF", "a\r\nb", {}, {}, {"W0-1 a", "L1-2", "L2-3", "W3-4 b"}},
      {"an emoji is punctuation of its run", "hi😀 you", {}, {}, {"W0-4 hi", "S4-5", "W5-8 you"}},
      {"spaces at a chunk's ends and inside it", "see the big dog now", {chunk(" the big dog ", TextSpan{3, 13})},
       {" the big dog "},
       {"W0-3 see", "S3-4", "W4-7 the @0*", "S7-8 @0", "W8-11 big @0", "S11-12 @0", "W12-15 dog @0", "S15-16",
        "W16-19 now"}},
      {"a chunk boundary inside a word", "unhappy", {chunk("happy", TextSpan{2, 5})}, {"happy"},
       {"W0-2 un", "W2-7 happy @0*"}},
      {"startsChunk on an ideograph and on punctuation, never on a space", "好 — x y",
       {chunk("好", TextSpan{0, 1}), chunk("—", TextSpan{2, 1}), chunk(" ", TextSpan{5, 1})}, {"好", "—", " "},
       {"W0-1 @0*", "S1-2", "W2-3 @1*", "S3-4", "W4-5 x", "S5-6", "W6-7 y"}},
      {"chunks out of order, overlapping, without span, empty, beyond the text", "ab cd ef",
       {chunk("ef", TextSpan{6, 2}), chunk("ab", TextSpan{0, 2}), chunk("ab cd", TextSpan{0, 5}), chunk("none", std::nullopt),
        chunk("", TextSpan{3, 0}), chunk("d e", TextSpan{4, 3}), chunk("f+", TextSpan{7, 5})},
       {"ab", "d e"},
       {"W0-2 ab @0*", "S2-3", "W3-4 c", "W4-5 d @1*", "S5-6 @1", "W6-7 e @1", "W7-8 f"}},
      {"a negative start", "ab", {chunk("?", TextSpan{-1, 2})}, {}, {"W0-2 ab"}},
      {"the empty text", "", {chunk("a", TextSpan{0, 1})}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SentenceRuns runs(c.text, c.chunks);
    std::vector<std::string> drawable;
    for (const auto& kept : runs.chunks) drawable.push_back(kept.text);
    EXPECT_EQ(drawable, c.drawable);
    std::vector<std::string> rendered;
    for (const auto& run : runs.runs) {
      // rendered has not grown yet, so its size is this run's index: ids count up from 0.
      EXPECT_EQ(run.id, static_cast<std::int64_t>(rendered.size()));
      rendered.push_back(render(run));
    }
    EXPECT_EQ(rendered, c.runs);
  }
}

TEST(SentenceRunsTest, WordRangesLieInsideTheirRunsAndRunsCoverTheText) {
  const std::string text = "«Well,» she said—twice… 'Twas 3.5% of 好的 things\r\n";
  // The text before "she said" is 8 UTF-16 units long, so the span 8-16 is exactly those two
  // words.
  const SentenceRuns runs(text, {chunk("she said", TextSpan{8, 8})});
  std::int64_t next = 0;
  for (const auto& run : runs.runs) {
    // Each run must start where the last one ended, which rules out both gaps and overlaps.
    EXPECT_EQ(run.range.start, next);
    next = run.range.start + run.range.length;
    if (run.wordRange) {
      EXPECT_GE(run.wordRange->start, run.range.start);
      EXPECT_LE(run.wordRange->start + run.wordRange->length, next);
    }
  }
  // Without this, runs that stop short of the end would pass the loop.
  EXPECT_EQ(next, utf16Length(text));
}

}  // namespace
}  // namespace mivela
