/*
 * Runs a table of cases through fillFormat(): plain placeholders take the arguments in turn,
 * numbered ones by position, and what cannot be filled stays as written.
 */
#include "mivela/app/HostText.h"

#include <gtest/gtest.h>

namespace mivela {
namespace {

TEST(HostTextTest, FillsPlaceholdersInOrderAndByPosition) {
  struct Case {
    const char* format;
    std::vector<HostTextArgument> arguments;
    const char* expected;
  };
  // In the Chinese case %2$lld comes first yet takes the second argument, 1234.
  const std::vector<Case> cases = {
      {"Version %@ installed", {QStringLiteral("1.2")}, "Version 1.2 installed"},
      {"Imported %d words", {std::int64_t{1234}}, "Imported 1234 words"},
      {"%lld of %ld written, %@", {std::int64_t{500}, std::int64_t{1234}, QStringLiteral("ok")},
       "500 of 1234 written, ok"},
      {"已导入 %2$lld 个中的 %1$lld 个", {std::int64_t{500}, std::int64_t{1234}},
       "已导入 1234 个中的 500 个"},
      {"%1$@ and %1$@", {QStringLiteral("a")}, "a and a"},
      {"100%% of %d", {std::int64_t{-3}}, "100% of -3"},
      {"missing %@ and %d", {QStringLiteral("one")}, "missing one and %d"},
      {"trailing % and %x stay", {}, "trailing % and %x stay"},
  };
  // EXPECT lets the remaining cases run after a failure, and the printed format tells which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(fillFormat(QString::fromUtf8(c.format), c.arguments).toStdString(), c.expected) << c.format;
  }
}

}  // namespace
}  // namespace mivela
