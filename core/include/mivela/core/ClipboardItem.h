#pragma once
// One clipboard-history entry: a copied text and when it was taken. A plain
// value owned by the clipboard history; safe to copy between threads.

#include <string>

#include "mivela/platform/Clock.h"

namespace mivela {

struct ClipboardItem {
  std::string text = {};  // without leading and trailing white space and line breaks
  Clock::WallTime timestamp{};
};

}  // namespace mivela
