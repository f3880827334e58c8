/*
 * Sets malloc's trim threshold so up to 32 MiB of freed heap stays available.
 */
#include "mivela/platform/HeapTuning.h"

#include <malloc.h>

namespace mivela {

void keepFreedHeapForReuse() {
  constexpr int kKeptFreedBytes = 32 << 20;
  mallopt(M_TRIM_THRESHOLD, kKeptFreedBytes);
}

}  // namespace mivela
