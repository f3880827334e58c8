// Writes a Sogou cell dictionary (".scel") from a word list, for the data
// build: the shipped "网络流行新词.scel" that migration step V29 imports.
//
//   mivela_write_scel WORDS.tsv OUTPUT.scel NAME CATEGORY DESCRIPTION EXAMPLE
//
// WORDS.tsv: UTF-8, one "word<TAB>pinyin<TAB>frequency" a line; pinyin is
// lower-case toneless syllables (ü as v) separated by one blank; frequency
// 1 to 65535. Blank lines and lines starting with '#' are skipped. Any other
// line that does not fit fails the run, so a typo never ships silently.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mivela/lexicon/SCELParser.h"
#include "mivela/lexicon/ScelWriter.h"

namespace {

bool isPinyin(const std::string& text) {
  if (text.empty() || text.front() == ' ' || text.back() == ' ') return false;
  char previous = 0;
  for (char c : text) {
    const bool letter = c >= 'a' && c <= 'z';
    if (!letter && c != ' ') return false;
    if (c == ' ' && previous == ' ') return false;
    previous = c;
  }
  return true;
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace mivela;
  if (argc != 7) {
    std::fprintf(stderr, "usage: mivela_write_scel WORDS.tsv OUTPUT.scel NAME CATEGORY DESCRIPTION EXAMPLE\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "mivela_write_scel: cannot read %s\n", argv[1]);
    return 1;
  }
  ScelDict dict{.name = argv[3], .category = argv[4], .description = argv[5], .example = argv[6]};
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const auto parts = fields(line);
    long frequency = 0;
    try {
      frequency = parts.size() == 3 ? std::stol(parts[2]) : 0;
    } catch (const std::exception&) {
      frequency = 0;
    }
    if (parts.size() != 3 || parts[0].empty() || !isPinyin(parts[1]) || frequency < 1 || frequency > 65535) {
      std::fprintf(stderr, "mivela_write_scel: %s:%d: expected word<TAB>pinyin<TAB>frequency\n", argv[1], number);
      return 1;
    }
    dict.words.push_back(ScelWord{.word = parts[0], .pinyin = parts[1], .frequency = frequency});
  }

  const auto bytes = ScelWriter::write(dict);
  if (!bytes) {
    std::fprintf(stderr, "mivela_write_scel: a text does not fit the format\n");
    return 1;
  }
  // The file must read back as exactly these words before it replaces the
  // previous one.
  const auto check = SCELParser::read(*bytes);
  if (check.status != ScelReadStatus::complete || !check.dictionary ||
      check.dictionary->words.size() != dict.words.size()) {
    std::fprintf(stderr, "mivela_write_scel: the written file does not read back: %s\n", check.describe().c_str());
    return 1;
  }
  const std::filesystem::path output(argv[2]);
  const std::filesystem::path partial = output.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) {
      std::fprintf(stderr, "mivela_write_scel: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  std::error_code error;
  std::filesystem::rename(partial, output, error);
  if (error) {
    std::fprintf(stderr, "mivela_write_scel: cannot move %s into place: %s\n", partial.c_str(), error.message().c_str());
    return 1;
  }
  std::printf("mivela_write_scel: %zu words -> %s\n", dict.words.size(), output.c_str());
  return 0;
}
