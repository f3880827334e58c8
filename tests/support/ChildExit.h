#pragma once
// How the child process of a death test ends. The thread-safe death test
// style runs the whole test again in the child, so a temporary profile made
// there belongs to the child and nothing else would remove it: exitChild
// removes the one named by childProfile() on the way out.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace mivela::test {

// The child's temporary profile; empty: none to remove.
inline std::filesystem::path& childProfile() {
  static std::filesystem::path profile;
  return profile;
}

// Ends the child with `code`, `why` (when given) on standard error for the
// parent's death test to read.
[[noreturn]] inline void exitChild(int code, const std::string& why = {}) {
  if (!why.empty()) {
    std::cerr << why << '\n';
    std::cerr.flush();
  }
  if (!childProfile().empty()) {
    std::error_code error;
    std::filesystem::remove_all(childProfile(), error);
  }
  std::_Exit(code);
}

}  // namespace mivela::test
