/*
 * Hands out one process-wide flags object, created on first use and never destroyed.
 */
#include "mivela/engine/EnglishSegmenterFlags.h"

namespace mivela {

const std::shared_ptr<EnglishSegmenterFlags>& EnglishSegmenterFlags::shared() {
  static const auto* instance = new std::shared_ptr<EnglishSegmenterFlags>(std::make_shared<EnglishSegmenterFlags>());
  return *instance;
}

}  // namespace mivela
