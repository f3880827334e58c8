// Writes the starting corpus of the sentence-study reply fuzz target into a
// folder: a passage line followed by an analysis or practice reply, with
// reasoning blocks, code fences, list markers, emoji and wrong types.
//
//   passage_reply_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: passage_reply_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"analysis.txt",
       "😀 In many cases, the results remain uncertain.\n<think>plan</think>```json\n"
       "{\"meaning\":\"在很多情况下\",\"skeleton\":\"results remain uncertain\",\"chunks\":[{\"text\":\"IN  many "
       "Cases,\",\"role\":\"Adverbial clause\",\"note\":\"状语\"},{\"text\":\"the results\",\"role\":\"subject\"}],"
       "\"readingPath\":[\"1. a\",\"① b\",\"- c\"],\"structure\":[{\"label\":\"主句\",\"text\":\"x\",\"level\":7}],"
       "\"terms\":[{\"term\":\"cases\",\"meaning\":\"情况\"}]}\n```"},
      {"practice.txt",
       "Café au lait.\n{\"sentences\":[{\"english\":\"The plan, oddly, worked.\",\"chunks\":[{\"text\":\"the "
       "plan\"},{\"text\":\"oddly,\",\"role\":\"插入语\"}]},{\"english\":\"the PLAN oddly worked\"}]}"},
      {"wrong-type.txt", "It rained.\n{\"structure\":[{\"label\":\"l\",\"text\":\"t\",\"level\":\"1\"}]}"},
      {"crlf.txt", "don't 'tis 3.14 你好world\r\n{\"meaning\":\"m\",\"chunks\":[{\"text\":\"tis\"}]}"},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return 1;
  }
  return 0;
}
