#pragma once
// Checks a speech provider's failed result: no value, and the error's
// domain, code and description.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace mivela::test {

// `Result` is CustomSpeechResult or CustomTTSResult.
template <typename Result>
void expectError(const Result& result, const std::string& domain, std::int64_t code, const std::string& description) {
  ASSERT_FALSE(result.ok());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->domain, domain);
  EXPECT_EQ(result.error->code, code);
  EXPECT_EQ(result.error->description, description);
}

}  // namespace mivela::test
