// Fuzz target of the readers of sentence-study replies (model output from a
// provider or the local model): any bytes, read as an analysis reply against
// a passage and as a practice reply, must give chunks whose spans lie in
// order inside their text and whose texts are the text at their spans,
// capped lists, at most three practice sentences, and runs that cover the
// text once. Built for libFuzzer (clang) or for the replay driver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/ai/PassageExplainer.h"
#include "mivela/ai/SentenceRuns.h"
#include "mivela/platform/Utf16.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void checkChunks(const std::vector<mivela::PassageAnalysis::Chunk>& chunks, std::string_view text) {
  check(chunks.size() <= 16);
  std::int64_t end = 0;
  for (const auto& chunk : chunks) {
    check(chunk.span.has_value());
    check(chunk.span->start >= end && chunk.span->length > 0);
    end = chunk.span->start + chunk.span->length;
    check(end <= mivela::utf16Length(text));
    check(chunk.text == mivela::utf16Substring(text, chunk.span->start, chunk.span->length));
  }
}

void checkRuns(std::string_view text, const std::vector<mivela::PassageAnalysis::Chunk>& chunks) {
  const mivela::SentenceRuns runs(text, chunks);
  std::int64_t next = 0;
  for (const auto& run : runs.runs) {
    check(run.range.start == next && run.range.length > 0);
    next += run.range.length;
    check(!run.chunk || *run.chunk < runs.chunks.size());
  }
  check(next == mivela::utf16Length(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using mivela::PassageExplainer;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first line is the passage, the rest the reply.
  const auto split = input.find('\n');
  const std::string_view passage = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view reply = split == std::string_view::npos ? input : input.substr(split + 1);

  if (const auto analysis = PassageExplainer::mapReply(reply, passage)) {
    checkChunks(analysis->chunks, passage);
    check(analysis->readingPath.size() <= 5 && analysis->pitfalls.size() <= 3);
    check(analysis->structure.size() <= 10 && analysis->terms.size() <= 10);
    check(analysis->memoryTips.size() <= 4 && analysis->examPoints.size() <= 4);
    for (const auto& layer : analysis->structure) check(layer.level >= 0 && layer.level <= 2);
    checkRuns(passage, analysis->chunks);
    const auto request = PassageExplainer::practiceRequest(passage, *analysis, {std::string(reply)});
    check(request.user.starts_with("原句："));
  }
  const auto sentences = PassageExplainer::parsePractice(reply);
  check(sentences.size() <= 3);
  for (const auto& sentence : sentences) {
    check(!sentence.english.empty());
    checkChunks(sentence.chunks, sentence.english);
    checkRuns(sentence.english, sentence.chunks);
  }
  checkRuns(input, {});
  return 0;
}
