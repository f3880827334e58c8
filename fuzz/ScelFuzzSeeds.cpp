// Writes the starting corpus of the cell-dictionary fuzz target into a folder:
// whole dictionaries of both format bytes, short and long extension blocks, an
// empty one and a cut one.
//
//   scel_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mivela/lexicon/ScelWriter.h"

int main(int argc, char** argv) {
  using namespace mivela;
  if (argc != 2) {
    std::fprintf(stderr, "usage: scel_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const ScelDict dict{.name = "种子",
                      .category = "测试",
                      .description = "fuzz seed",
                      .example = "你好",
                      .words = {{"你好", "ni hao", 5}, {"拟好", "ni hao", 4}, {"中国", "zhong guo", 65535},
                                {"绿", "lv", 1}, {"𠀀", "kao", 2}}};
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds = {
      {"whole-44.scel", *ScelWriter::write(dict, {.formatByte = 0x44, .extensionLength = 10})},
      {"whole-45.scel", *ScelWriter::write(dict, {.formatByte = 0x45, .extensionLength = 2})},
      {"no-extension.scel", *ScelWriter::write(dict, {.formatByte = 0x44, .extensionLength = 0})},
      {"empty.scel", *ScelWriter::write(ScelDict{.name = "空"})},
  };
  auto cut = seeds.front().second;
  cut.resize(cut.size() - 7);
  seeds.emplace_back("cut.scel", std::move(cut));
  for (const auto& [name, bytes] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return 1;
  }
  return 0;
}
