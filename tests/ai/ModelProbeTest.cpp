/*
 * Checks that ModelProbe refuses damaged GGUF files with a reason, accepts a good one, and keeps a
 * verdict for as long as the file stays the same. The damaged files are made from a valid tiny
 * model by cutting it or overwriting numbers in its header. A verdict from probe or check is
 * recorded and read back with recorded, until the file changes or forget drops it.
 */
#include "mivela/ai/ModelProbe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ai/TinyGguf.h"
#include "LlamaRunner.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using namespace std::chrono_literals;

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Replaces the little-endian 64-bit value at `offset` of the GGUF header
// (8: tensor count, 16: key-value count, 24: length of the first key).
std::string patched(std::string bytes, std::size_t offset, std::uint64_t value) {
  // Lowest byte first: the value 0x0102 is stored as 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) bytes[offset + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

ModelProbe makeProbe() { return ModelProbe({.program = MIVELA_MODEL_PROBE, .timeLimit = 60s}); }

TEST(ModelProbeTest, DamagedFilesAreRefusedWithAReasonWhileThisProcessLivesOn) {
  test::TempDir dir;
  const auto good = dir / "good.gguf";
  test::writeTinyGguf(good);
  const std::string bytes = readAll(good);
  ASSERT_EQ(bytes.substr(0, 4), "GGUF");
  std::uint64_t tensors = 0;
  // Reads the count from its highest byte down. The cast to unsigned char matters because a
  // negative char would fill the upper bits with ones.
  for (int i = 7; i >= 0; --i) tensors = (tensors << 8) | static_cast<unsigned char>(bytes[8 + static_cast<std::size_t>(i)]);

  const auto duplicate = dir / "duplicate-token.gguf";
  test::writeTinyGguf(duplicate, {.duplicateToken = true});
  // The two count changes promise three tensors too many and one too few. The two huge values,
  // 2^40 entries and a key of 2^62 bytes, lie far beyond the end of the file.
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"truncated-tensor-data.gguf", bytes.substr(0, bytes.size() * 4 / 5)},
      {"wrong-tensor-count.gguf", patched(bytes, 8, tensors + 3)},
      {"fewer-tensors.gguf", patched(bytes, 8, tensors - 1)},
      {"huge-key-value-count.gguf", patched(bytes, 16, std::uint64_t{1} << 40)},
      {"huge-key-length.gguf", patched(bytes, 24, std::uint64_t{1} << 62)},
  };
  std::vector<std::filesystem::path> files = {duplicate};
  for (const auto& [name, content] : damaged) {
    writeAll(dir / name, content);
    files.push_back(dir / name);
  }

  const ModelProbe probe = makeProbe();
  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const auto verdict = probe.probe(file);
    EXPECT_FALSE(verdict.ok);
    EXPECT_FALSE(verdict.reason.empty());
    EXPECT_EQ(verdict.reason.find("ok"), std::string::npos) << verdict.reason;
    EXPECT_EQ(probe.recorded(file), verdict);
  }

  const auto verdict = probe.check(good);
  ASSERT_TRUE(verdict.ok) << verdict.reason;
  EXPECT_TRUE(verdict.reason.empty());
  // Loading the accepted file here and getting a reply shows that this process still works after
  // the refusals.
  LlamaRunner runner(good.string(), 256, false);
  EXPECT_FALSE(runner.generate({{"user", "hello"}}, 4, std::nullopt, [] { return false; }, nullptr, 7u).empty());
}

TEST(ModelProbeTest, AVerdictHoldsOnlyWhileTheFileIsUnchanged) {
  test::TempDir dir;
  const auto file = dir / "model.gguf";
  test::writeTinyGguf(file);
  const ModelProbe probe = makeProbe();
  EXPECT_FALSE(probe.recorded(file));
  ASSERT_TRUE(probe.check(file).ok);
  ASSERT_EQ(probe.recorded(file), (ModelProbe::Verdict{true, ""}));

  // Replaced by a damaged copy: the old verdict no longer holds.
  test::writeTinyGguf(file, {.duplicateToken = true});
  const std::string bytes = readAll(file);
  writeAll(file, bytes.substr(0, bytes.size() - 1000));
  // A stale verdict reads as no verdict, not as a refusal, so the check that follows has to
  // examine the file anew.
  EXPECT_FALSE(probe.recorded(file));
  EXPECT_FALSE(probe.check(file).ok);

  ModelProbe::forget(file);
  EXPECT_FALSE(probe.recorded(file));

  // A missing probe program is nobody's verdict on the file.
  const ModelProbe missing({.program = dir / "no-such-probe"});
  // The file is good again, so the refusal can come only from the missing program. It is returned
  // but not recorded, and a working probe can still accept the file later.
  test::writeTinyGguf(file);
  const auto verdict = missing.probe(file);
  EXPECT_FALSE(verdict.ok);
  EXPECT_EQ(verdict.reason, "模型检查程序无法运行");
  EXPECT_FALSE(missing.recorded(file));
}

}  // namespace
}  // namespace mivela
