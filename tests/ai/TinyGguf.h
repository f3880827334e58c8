#pragma once
// Writes tiny random llama-architecture GGUF models for tests: 2 blocks of
// width 64, an SPM vocabulary of specials, the 256 byte tokens, printable
// ASCII and a few merges. Nothing is downloaded; the file is about 0.5 MB.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "mivela/ai/ModelProbe.h"
#include "support/BuildLocations.h"

namespace mivela::test {

struct TinyGgufOptions {
  std::uint32_t weightSeed = 42;
  // Without it "你" exists only as three byte tokens.
  bool chineseMerges = true;
  // A ChatML template in the file; without it the runner falls back.
  bool chatTemplate = true;
  // Raises the logit of the '"' token at every position (a constant part in
  // every embedding meets this weight in its output row), so that
  // grammar-held JSON strings close after a few tokens. 0: no bias.
  float quoteBias = 0.0f;
  // Gives the last token the text of another one (a damaged vocabulary).
  bool duplicateToken = false;
};

// Throws std::runtime_error when the file cannot be written.
void writeTinyGguf(const std::filesystem::path& path, const TinyGgufOptions& options = {});

// The model checker the programs use, built beside the tests.
inline std::shared_ptr<const ModelProbe> modelProbe() {
  return std::make_shared<const ModelProbe>(ModelProbeOptions{.program = MIVELA_MODEL_PROBE});
}

}  // namespace mivela::test
