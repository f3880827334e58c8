#pragma once
// The texts of candidates, in order: of a list of Candidate records or of a
// candidate list with parallel translations.

#include <string>
#include <vector>

namespace mivela::test {

template <typename Candidates>
std::vector<std::string> textsOf(const Candidates& candidates) {
  if constexpr (requires { candidates.candidates(); }) {
    return textsOf(candidates.candidates());
  } else {
    std::vector<std::string> texts;
    for (const auto& candidate : candidates) texts.push_back(candidate.text);
    return texts;
  }
}

}  // namespace mivela::test
