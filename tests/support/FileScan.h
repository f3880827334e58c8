#pragma once
// Finds the files below a folder whose bytes contain a given text; tests use
// it to prove that a secret was written nowhere in the clear.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace mivela::test {

inline std::vector<std::filesystem::path> filesContaining(const std::filesystem::path& root,
                                                          std::string_view needle) {
  std::vector<std::filesystem::path> hits;
  std::error_code error;
  if (!std::filesystem::exists(root, error)) return hits;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.find(needle) != std::string::npos) hits.push_back(it->path());
  }
  return hits;
}

}  // namespace mivela::test
