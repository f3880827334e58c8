#pragma once
// The reply of a cloud translation provider in any of the three shapes the
// client understands: a plain "translations" list, Google's "data" object or
// Baidu's "trans_result" list. Other keys are ignored. Plain values; any
// thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mivela/core/JSONResult.h"

namespace mivela {

struct GenericTranslationResponse {
  struct TranslationItem {
    std::string translatedText = {};  // "translatedText", required
    friend bool operator==(const TranslationItem&, const TranslationItem&) = default;
  };
  // The Google Cloud Translation reply.
  struct TranslationData {
    std::vector<TranslationItem> translations = {};  // "translations", required
    friend bool operator==(const TranslationData&, const TranslationData&) = default;
  };
  // One element of the Baidu reply.
  struct BaiduTranslationItem {
    std::string src = {};  // "src", required: the source text
    std::string dst = {};  // "dst", required: its translation
    friend bool operator==(const BaiduTranslationItem&, const BaiduTranslationItem&) = default;
  };

  std::optional<std::vector<std::string>> translations = std::nullopt;       // "translations"
  std::optional<TranslationData> data = std::nullopt;                        // "data"
  std::optional<std::vector<BaiduTranslationItem>> trans_result = std::nullopt;  // "trans_result"

  // A present member whose inner shape is wrong (a "data" object without
  // "translations", a "trans_result" element without "dst") fails the whole
  // reply; absent or null members stay absent.
  static JSONResult<GenericTranslationResponse> decode(std::string_view json);
  // The same keys; absent members are omitted.
  JSONResult<std::string> encode() const;

  friend bool operator==(const GenericTranslationResponse&, const GenericTranslationResponse&) = default;
};

}  // namespace mivela
