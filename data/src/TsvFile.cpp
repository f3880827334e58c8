/*
 * Streams a file line by line, handing each line's tab-separated fields to the callback.
 */
#include "TsvFile.h"

#include <fstream>
#include <stdexcept>

#include "TextUtil.h"

namespace mivela::data {

void forEachTsvRow(const std::string& path, const std::function<void(const std::vector<std::string_view>&)>& row) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode can leave the CR of a CRLF ending, which would otherwise stick to the last
    // field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    row(split(line, '\t'));
  }
  if (in.bad()) throw std::runtime_error("error while reading " + path);
}

}  // namespace mivela::data
