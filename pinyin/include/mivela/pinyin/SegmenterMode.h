#pragma once
// The keyboard layout a composition is typed on. Stored by the composition
// state and the query service; a plain value, any thread.

namespace mivela {

enum class SegmenterMode { standard, nineGrid, stroke };

}  // namespace mivela
