#pragma once
// Reads the tab-separated files of the data extraction. Any thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mivela::data {

// Calls `row` with the fields of every non-empty line of the file, in file
// order. The views are valid only during the call. Throws std::runtime_error
// when the file cannot be read.
void forEachTsvRow(const std::string& path, const std::function<void(const std::vector<std::string_view>&)>& row);

}  // namespace mivela::data
