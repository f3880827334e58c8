#pragma once
// The analysis of one English passage for a Chinese learner, as the study
// pages show it: translation, skeleton, located chunks with their roles,
// reading steps, traps, clause layers, terms, tips and exam points. Plain
// values; any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela {

// A place in a text in UTF-16 code units.
struct TextSpan {
  std::int64_t start = 0;
  std::int64_t length = 0;

  bool operator==(const TextSpan&) const = default;
};

struct PassageAnalysis {
  // The order is the one the prompts and the grammar list the roles in.
  enum class Role {
    subject,
    predicate,
    object,
    complement,
    adverbial,
    attributive,
    appositive,
    parenthetical,
    connector,
    other,
  };

  static constexpr std::array<Role, 10> allRoles = {
      Role::subject,     Role::predicate,  Role::object,        Role::complement, Role::adverbial,
      Role::attributive, Role::appositive, Role::parenthetical, Role::connector,  Role::other};
  // "subject", "predicate", ...
  static std::string_view rawValue(Role role);
  // The short Chinese label: "主语", "谓语", ...
  static std::string_view chineseName(Role role);
  // Exactly the ten raw values, case-sensitive; anything else is nothing.
  static std::optional<Role> role(std::string_view rawValue);

  struct Chunk {
    std::string text = {};
    Role role = Role::other;
    std::string note = {};
    // Absent only before the chunk has been located in the passage.
    std::optional<TextSpan> span = {};

    bool operator==(const Chunk&) const = default;
  };

  struct Layer {
    std::string label = {};
    std::string text = {};
    // The nesting depth, 0 to 2.
    std::int64_t level = 0;

    bool operator==(const Layer&) const = default;
  };

  struct Term {
    std::string term = {};
    std::string meaning = {};

    bool operator==(const Term&) const = default;
  };

  std::string meaning = {};
  std::string skeleton = {};
  std::string paraphrase = {};
  std::vector<Chunk> chunks = {};              // at most 16, in passage order
  std::vector<std::string> readingPath = {};   // at most 5
  std::vector<std::string> pitfalls = {};      // at most 3
  std::vector<Layer> structure = {};           // at most 10
  std::vector<Term> terms = {};                // at most 10
  std::vector<std::string> memoryTips = {};    // at most 4
  std::vector<std::string> examPoints = {};    // at most 4

  bool operator==(const PassageAnalysis&) const = default;
};

}  // namespace mivela
