#pragma once
// A range of the marked text in UTF-16 code units, as the client's text-input
// interface counts them: the selection and the highlighted mismatches that
// the composition model reports with each marked text. A plain value.

#include <cstdint>

namespace mivela {

struct MarkedTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;

  friend bool operator==(const MarkedTextRange&, const MarkedTextRange&) = default;
};

}  // namespace mivela
