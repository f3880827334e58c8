#pragma once
// A sentence cut into the runs the study pages draw: every word with the
// punctuation around it, every stretch of spaces and every line break is one
// run, and runs inside a drawable chunk of the analysis belong to it. All
// positions count UTF-16 code units of the text. A pure value; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/PassageAnalysis.h"

namespace mivela {

struct SentenceRuns {
  struct Run {
    enum class Kind { word, space, lineBreak };

    // The run's position in `runs`.
    std::int64_t id = 0;
    Kind kind = Kind::word;
    TextSpan range = {};
    // The part of `range` that is the run's lookup word, and its text.
    std::optional<TextSpan> wordRange = {};
    std::optional<std::string> word = {};
    // Index into `chunks` (the drawable ones), not into the chunks given.
    std::optional<std::size_t> chunk = {};
    // True for the first word run of its chunk only.
    bool startsChunk = false;

    bool operator==(const Run&) const = default;
  };

  // Keeps the chunks that can be drawn (a span of at least one unit inside
  // the text, not overlapping an earlier one), in text order, and cuts the
  // text into runs in one pass.
  SentenceRuns(std::string_view text, const std::vector<PassageAnalysis::Chunk>& chunks);

  std::vector<PassageAnalysis::Chunk> chunks;
  // In text order; together they cover every code unit once.
  std::vector<Run> runs;
};

}  // namespace mivela
