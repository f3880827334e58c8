// Fuzz target of the readers of a model's reply to the AI expression prompt:
// any bytes must be read without touching memory outside them and without
// hanging, into at most three non-empty AI sentences of valid UTF-8. Built
// for libFuzzer (clang) or for the replay driver.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mivela/ai/AIExpressionReply.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

void checkRecords(const std::vector<mivela::LearningRecord>& records) {
  check(records.size() <= mivela::ai_expression_reply::kMaxSentences);
  for (const auto& record : records) {
    check(!record.englishWord.empty());
    check(record.categoryType == "AI");
    check(record.id == 0 && record.enId == 0 && record.cnId == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace reply = mivela::ai_expression_reply;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkRecords(reply::parseLines(text));
  checkRecords(reply::parseLocalReply(text));
  for (const auto& sentence : reply::parseReply(text)) check(!sentence.empty());
  const std::string line = reply::cleanLine(text);
  check(line.empty() || line.front() != ' ');
  // Valid UTF-8 in, valid UTF-8 out.
  if (isValidUtf8(text)) {
    for (const auto& record : reply::parseLines(text)) check(isValidUtf8(record.englishWord));
  }
  return 0;
}
