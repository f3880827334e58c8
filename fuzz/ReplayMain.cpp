// Stand-in for libFuzzer's driver where clang is not available: replays every
// file of the given corpus folders through the fuzz target, then mutates them
// (byte flips, cuts, inserted runs) with a fixed seed for a bounded time.
//
//   scel_parser_fuzzer [-max_total_time=SECONDS] FOLDER...

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void run(const Bytes& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

Bytes mutate(Bytes input, std::mt19937& random) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  switch (pick(4)) {
    case 0:  // flip bytes
      for (std::size_t i = 0, n = 1 + pick(8); i < n && !input.empty(); ++i) input[pick(input.size())] ^= 1u << pick(8);
      break;
    case 1:  // cut
      input.resize(pick(input.size() + 1));
      break;
    case 2: {  // overwrite a 16-bit field with an extreme value
      if (input.size() >= 2) {
        const std::size_t at = pick(input.size() - 1);
        const std::uint16_t values[] = {0, 1, 0x7FFF, 0xFFFF, 0x8000};
        const std::uint16_t value = values[pick(5)];
        input[at] = static_cast<std::uint8_t>(value);
        input[at + 1] = static_cast<std::uint8_t>(value >> 8);
      }
      break;
    }
    default: {  // insert a run of one byte
      const Bytes run(1 + pick(64), static_cast<std::uint8_t>(pick(256)));
      input.insert(input.begin() + static_cast<std::ptrdiff_t>(pick(input.size() + 1)), run.begin(), run.end());
      break;
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  std::vector<Bytes> corpus;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-max_total_time=", 16) == 0) {
      seconds = std::atof(argv[i] + 16);
      continue;
    }
    if (argv[i][0] == '-') continue;  // other libFuzzer flags do not apply
    const std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file()) corpus.push_back(readFile(entry.path()));
      }
    } else if (std::filesystem::is_regular_file(path)) {
      corpus.push_back(readFile(path));
    }
  }
  for (const auto& input : corpus) run(input);
  if (corpus.empty()) corpus.push_back({});

  std::mt19937 random(1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    Bytes input = corpus[random() % corpus.size()];
    for (int depth = 0, n = 1 + static_cast<int>(random() % 4); depth < n; ++depth) input = mutate(std::move(input), random);
    run(input);
    ++runs;
  }
  std::printf("replayed %zu inputs and %zu mutations\n", corpus.size(), runs);
  return 0;
}
