// Writes the starting corpus of the binary-dictionary fuzz target into a
// folder: compact files and sectioned files of several record shapes.
//
//   sogou_bin_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mivela/lexicon/SogouBinWriter.h"

// Encodes one small set of word and frequency pairs through both layouts of SogouBinWriter, holds
// the resulting files in memory, then writes each under its fixed name. Exit code 2 means wrong
// usage, 1 a file that could not be written.
int main(int argc, char** argv) {
  using namespace mivela;
  if (argc != 2) {
    std::fprintf(stderr, "usage: sogou_bin_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  // Creates missing parents and accepts an existing folder, so a second run overwrites the same
  // names.
  std::filesystem::create_directories(folder);
  // Frequencies include both ends of the 16-bit range, 0 and 65535; "𠀀" takes two UTF-16 units for
  // one character.
  const std::vector<SogouBinParser::Pair> pairs = {
      {"你好", 120}, {"中国", 5}, {"世界", 65535}, {"绿色", 0}, {"好", 3}, {"𠀀", 2}, {"躺平", 300}};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
      {"compact.bin", *SogouBinWriter::writeCompact(pairs)},
      {"sectioned.bin", SogouBinWriter::writeSectioned(pairs)->bytes},
      {"sectioned-flags.bin",
       SogouBinWriter::writeSectioned(pairs, {.flags = 0x34, .keyCodes = {9, 3, 1}, .k1 = 13, .chainLength = 2})->bytes},
      {"sectioned-short-link.bin",
       SogouBinWriter::writeSectioned(pairs, {.flags = 0x40, .valueCodes = {0, 3, 3, 8, 3, 3, 7}, .chainLength = 7})
           ->bytes},
      {"sectioned-empty.bin", SogouBinWriter::writeSectioned({})->bytes},
  };
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream false too, so this also catches it; seeds written earlier
    // stay in the folder.
    if (!out) return 1;
  }
  return 0;
}
