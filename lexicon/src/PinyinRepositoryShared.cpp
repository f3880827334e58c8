#include "mivela/lexicon/PinyinRepository.h"

namespace mivela {

PinyinRepository& PinyinRepository::shared() {
  // Never destroyed: work on other threads may use it until the process ends.
  static auto* instance = new PinyinRepository(PinyinRepositoryOptions{});
  return *instance;
}

}  // namespace mivela
