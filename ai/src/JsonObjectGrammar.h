#pragma once
// The GBNF grammar that holds a local model's reply to one flat JSON object
// with the given text keys in the given order. Pure; any thread.

#include <optional>
#include <string>
#include <vector>

namespace mivela {

// Nothing for an empty key list: the caller then generates unconstrained.
// Double quotes are removed from the keys; nothing else is escaped.
std::optional<std::string> jsonObjectGrammar(const std::vector<std::string>& keys);

}  // namespace mivela
