#pragma once
// One model request of sentence study: the instructions, the material, and
// what holds the local model (a token budget and a GBNF grammar whose start
// rule is "root"). A plain value; any thread.

#include <string>

namespace mivela {

struct ExplainRequest {
  std::string system = {};
  std::string user = {};
  int maxTokens = 0;
  std::string grammar = {};

  bool operator==(const ExplainRequest&) const = default;
};

}  // namespace mivela
