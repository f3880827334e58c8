/*
 * Builds the grammar as text: one root rule with a quoted key, a colon and a string for each key,
 * then the string and ws rules it refers to.
 */
#include "JsonObjectGrammar.h"

#include <algorithm>

namespace mivela {

std::optional<std::string> jsonObjectGrammar(const std::vector<std::string>& keys) {
  if (keys.empty()) return std::nullopt;
  std::string root = R"("{" ws)";
  bool first = true;
  for (std::string key : keys) {
    key.erase(std::remove(key.begin(), key.end(), '"'), key.end());
    // The comma belongs to each later key, so none can follow the last.
    root += first ? " " : R"( "," ws )";
    first = false;
    root += R"("\")" + key + R"(\"" ws ":" ws string)";
    root += " ws";
  }
  root += R"( "}")";
  return "root ::= " + root + "\n" + R"(string ::= "\"" ( [^"\\\x00-\x1f] | "\\" ["\\/bfnrt] )* "\"")" + "\n" +
         R"(ws ::= [ \t\n]*)";
}

}  // namespace mivela
