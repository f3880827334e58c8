#pragma once
// The layer of the bilingual candidate preview that space and the digit keys
// choose from: the Chinese candidates or their English translations. A plain
// value; any thread.

namespace mivela {

enum class ActiveLayer { chinese, english };

}  // namespace mivela
