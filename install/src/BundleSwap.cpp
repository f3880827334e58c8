/*
 * Checks that a bundle is usable and swaps a staged copy with an installed one. The replacement
 * takes one of three routes: a plain rename when there is no target, an exchange of the two paths,
 * or a chain of renames where the exchange is not supported. Each route asks the reads callback
 * about the bundle at its final path and undoes its own step when the answer is no.
 */
#include "BundleSwap.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <nlohmann/json.hpp>

namespace mivela {
namespace fs = std::filesystem;
namespace {

// Links are not followed, so a dangling link also counts as present.
bool pathExists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// Swaps two paths in one step; the error when the file system cannot.
std::error_code exchange(const fs::path& first, const fs::path& second) {
#ifdef SYS_renameat2
  constexpr unsigned kRenameExchange = 1U << 1;
  if (::syscall(SYS_renameat2, AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), kRenameExchange) == 0) return {};
  return {errno, std::generic_category()};
#else
  (void)first;
  (void)second;
  return std::make_error_code(std::errc::function_not_supported);
#endif
}

// Only these errors lead to the fallback by renames; any other one is a real failure and goes back
// to the caller.
bool exchangeUnsupported(const std::error_code& error) {
  return error == std::errc::invalid_argument || error == std::errc::function_not_supported ||
         error == std::errc::operation_not_supported;
}

std::error_code unreadable() { return std::make_error_code(std::errc::executable_format_error); }

// Without an exchange: the old target moves aside, the new one into place.
std::error_code replaceByRenames(const fs::path& staged, const fs::path& target, const fs::path& aside,
                                 const std::function<bool(const fs::path&)>& reads) {
  std::error_code error;
  std::error_code ignored;
  // From here until the second rename succeeds, nothing stands at the target path.
  fs::rename(target, aside, error);
  if (error) return error;
  fs::rename(staged, target, error);
  if (!error && !reads(target)) {
    // Undone in reverse order: the new bundle returns to staged first, which frees the target's
    // name for the old one.
    fs::rename(target, staged, ignored);
    error = unreadable();
  }
  if (error) {
    fs::rename(aside, target, ignored);
    return error;
  }
  fs::remove_all(aside, ignored);
  return {};
}

}  // namespace

bool BundleSwap::bundleReads(const fs::path& bundle, const std::string& defaultExecutable) {
  std::ifstream in(bundle / "Contents/Info.json", std::ios::binary);
  if (!in) return false;
  const auto info = nlohmann::json::parse(in, nullptr, false);
  if (!info.is_object()) return false;
  std::string executable = defaultExecutable;
  // A missing or non-text value keeps the default name; an empty text makes the check below fail.
  if (const auto found = info.find("CFBundleExecutable"); found != info.end() && found->is_string()) {
    executable = found->get<std::string>();
  }
  std::error_code error;
  return !executable.empty() && fs::is_regular_file(bundle / "Contents/MacOS" / executable, error);
}

std::error_code BundleSwap::replace(const fs::path& staged, const fs::path& target, const fs::path& aside,
                                    const std::function<bool(const fs::path&)>& reads,
                                    const std::function<std::error_code()>& failSwap) {
  std::error_code ignored;
  if (failSwap) {
    if (const auto injected = failSwap()) return injected;
  }
  if (!pathExists(target)) {
    std::error_code error;
    fs::rename(staged, target, error);
    if (error) return error;
    if (reads(target)) return {};
    fs::rename(target, staged, ignored);
    return unreadable();
  }
  // A non-empty folder left at aside would make the later rename onto it fail.
  fs::remove_all(aside, ignored);
  if (const auto error = exchange(staged, target)) {
    if (!exchangeUnsupported(error)) return error;
    return replaceByRenames(staged, target, aside, reads);
  }
  if (!reads(target)) {
    // After the exchange staged holds the old bundle, so the same call again puts both back.
    if (const auto back = exchange(staged, target)) return back;
    return unreadable();
  }
  fs::rename(staged, aside, ignored);  // the old copy now
  // If the rename failed, the old copy still lies at staged and is removed there.
  fs::remove_all(ignored ? staged : aside, ignored);
  return {};
}

}  // namespace mivela
