// Writes the starting corpus of the word-list fuzz target into a folder:
// every line shape the reader knows, a header block, a byte-order mark and a
// GB18030 file.
//
//   txt_lexicon_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: txt_lexicon_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"shapes.txt",
       "你好\tni hao\t100\n中国,zhongguo,20\n世界，shi'jie\n西安=xi-an=3\n我们 wo men 7\n绿色\n好\n你a好\n"},
      {"header.txt", "---\nname: 种子\nversion: 2\n...\n# 注释\n// 注释\n人民\tren min\t-1\n"},
      {"bom.txt", "\xEF\xBB\xBF你好\tnihao\r\n行长\txing zhang\r\n行长\thang zhang\r\n"},
      {"gb18030.txt", "\xC4\xE3\xBA\xC3\tni hao\t5\n\xD6\xD0\xB9\xFA\n"},
      {"glued.txt", "中华人民共和国人民共和国\tzhonghuarenmingongheguorenmingongheguo\t9223372036854775807\n"},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return 1;
  }
  return 0;
}
