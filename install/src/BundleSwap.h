#pragma once
// Puts a complete bundle copy in place of an installed bundle in one step
// where the file system can (renameat2 with RENAME_EXCHANGE), keeping the
// old bundle until the new one reads, and swapping back when it does not.
// Shared by the input-method installation and the host's self-update. Any
// thread; the caller keeps others from swapping the same bundle meanwhile.

#include <filesystem>
#include <functional>
#include <system_error>

namespace mivela {

struct BundleSwap {
  // Whether the bundle at the path reads: its "Contents/Info.json" parses as
  // a JSON object and its executable ("CFBundleExecutable" under
  // "Contents/MacOS", or `defaultExecutable`) exists.
  static bool bundleReads(const std::filesystem::path& bundle, const std::string& defaultExecutable);

  // Puts `staged` in place of `target`; the old target passes through
  // `aside` on its way out (where a process still running it can be found)
  // and is removed once `reads` accepts the new target. On any failure the
  // old target is back in place and `staged` holds what it held. `failSwap`
  // (tests) stands for the file system refusing the swap.
  [[nodiscard]] static std::error_code replace(const std::filesystem::path& staged,
                                               const std::filesystem::path& target,
                                               const std::filesystem::path& aside,
                                               const std::function<bool(const std::filesystem::path&)>& reads,
                                               const std::function<std::error_code()>& failSwap = nullptr);
};

}  // namespace mivela
