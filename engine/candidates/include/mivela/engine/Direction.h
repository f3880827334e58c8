#pragma once
// The arrow keys, as the input-method controller decodes them from key
// events and hands them to the candidate paging. A plain value; any thread.

namespace mivela {

enum class Direction { up, down, left, right };

}  // namespace mivela
