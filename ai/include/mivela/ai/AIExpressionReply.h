#pragma once
// Readers of a model's reply to the AI expression prompt: the line reader for
// cloud replies (list numbers, bullets and markup removed) and the JSON
// reader for the local model's {"s1": ..., "s2": ..., "s3": ...} object.
// Pure; any thread.

#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/LearningRecord.h"

namespace mivela::ai_expression_reply {

// At most this many sentences are kept from one reply.
inline constexpr std::size_t kMaxSentences = 3;

// The record of one AI sentence: the sentence as `englishWord` (whatever its
// language), category "AI", everything else empty or zero.
LearningRecord record(std::string sentence);

// The values of a flat JSON object of texts (code fences around it allowed)
// whose keys are "s" and a decimal number, ordered by that number, trimmed,
// empty ones left out; empty when the reply holds no such object.
std::vector<std::string> parseReply(std::string_view reply);
// parseReply's first three sentences, or, when it gives none, parseLines.
std::vector<LearningRecord> parseLocalReply(std::string_view reply);
// One sentence a line (a single line holding "1. A 2. B" is cut at its list
// numbers), each through cleanLine; the first three.
std::vector<LearningRecord> parseLines(std::string_view reply);
// The line without its list number, bullet and markup tags; empty when
// nothing is left or the line is a lone tag.
std::string cleanLine(std::string_view line);

}  // namespace mivela::ai_expression_reply
