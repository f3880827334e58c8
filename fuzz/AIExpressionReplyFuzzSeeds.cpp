// Writes the starting corpus of the AI expression reply fuzz target into a
// folder: numbered, bulleted and one-line replies, markup, and the local
// model's JSON object with and without a code fence.
//
//   ai_expression_reply_fuzz_seeds FOLDER

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ai_expression_reply_fuzz_seeds FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder(argv[1]);
  std::filesystem::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> seeds = {
      {"numbered.txt", "1. Nice to meet you.\r\n2. Pleased to meet you.\n3. Delighted.\n4. Extra.\n"},
      {"one-line.txt", "1. A 2、B 3 C"},
      {"bullets.txt", "- A\n* B\n<br>\n<b>bold</b> text\n2024 was a good year\n"},
      {"fenced.txt", "```json\n{\"s2\": \"B\", \"s1\": \"A\", \"s3\": \"C\"}\n```"},
      {"object.txt", "{\"s10\": \"J\", \"s+2\": \"B\", \"note\": \"x\", \"s1\": \" \"}"},
      {"chinese.txt", "很高兴认识你。\n见到你很高兴！\n幸会。"},
  };
  for (const auto& [name, text] : seeds) {
    std::ofstream out(folder / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) return 1;
  }
  return 0;
}
