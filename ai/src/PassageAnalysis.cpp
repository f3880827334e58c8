/*
 * Translates grammatical roles to their raw and Chinese names through one table indexed by the
 * role's numeric value. The way back from a raw name compares against the same table, so both
 * directions share one spelling.
 */
#include "mivela/ai/PassageAnalysis.h"

namespace mivela {
namespace {

struct RoleNames {
  std::string_view raw;
  std::string_view chinese;
};

// In the order of PassageAnalysis::Role.
constexpr RoleNames kRoleNames[] = {
    {"subject", "主语"},       {"predicate", "谓语"},   {"object", "宾语"},
    {"complement", "表语"},    {"adverbial", "状语"},   {"attributive", "定语"},
    {"appositive", "同位语"},  {"parenthetical", "插入语"}, {"connector", "连接词"},
    {"other", "其他"},
};

}  // namespace

std::string_view PassageAnalysis::rawValue(Role role) { return kRoleNames[static_cast<std::size_t>(role)].raw; }

std::string_view PassageAnalysis::chineseName(Role role) {
  return kRoleNames[static_cast<std::size_t>(role)].chinese;
}

// The match is exact: "subject" is found, "Subject" gives nothing.
std::optional<PassageAnalysis::Role> PassageAnalysis::role(std::string_view rawValue) {
  for (const Role candidate : allRoles) {
    if (PassageAnalysis::rawValue(candidate) == rawValue) return candidate;
  }
  return std::nullopt;
}

}  // namespace mivela
