#include "mivela/platform/Bundle.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace mivela {
namespace fs = std::filesystem;

struct Bundle::Info {
  nlohmann::json dictionary;
};

std::shared_ptr<const Bundle::Info> Bundle::readInfo(const fs::path& bundlePath) {
  std::ifstream in(bundlePath / "Contents" / "Info.json");
  if (!in) return nullptr;
  auto dictionary = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (dictionary.is_discarded() || !dictionary.is_object()) return nullptr;
  return std::make_shared<const Info>(Info{std::move(dictionary)});
}

namespace {

fs::path readExecutableBundlePath() {
  std::error_code error;
  const auto executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return fs::current_path(error);
  // <name>.app/Contents/MacOS/<executable>
  return executable.parent_path().parent_path().parent_path();
}

// Where the program was started from, read once. Read later, the link names
// wherever the executable's file went since: after an update has swapped a
// new bundle into this place, the old bundle's removed folder.
const fs::path& executableBundlePath() {
  static const fs::path path = readExecutableBundlePath();
  return path;
}

// Fixed as the program starts, before anything can move its bundle.
[[maybe_unused]] const fs::path& gLaunchBundlePath = executableBundlePath();

std::mutex gMainMutex;
std::optional<fs::path> gMainOverride;

}  // namespace

Bundle::Bundle(fs::path bundlePath) : bundlePath_(std::move(bundlePath)), info_(readInfo(bundlePath_)) {}
Bundle::~Bundle() = default;
Bundle::Bundle(const Bundle&) = default;
Bundle& Bundle::operator=(const Bundle&) = default;

void Bundle::setMainBundlePath(std::optional<fs::path> path) {
  std::lock_guard lock(gMainMutex);
  gMainOverride = std::move(path);
}

const Bundle& Bundle::main() {
  std::lock_guard lock(gMainMutex);
  fs::path path;
  if (gMainOverride) {
    path = *gMainOverride;
  } else if (const char* env = std::getenv("MIVELA_MAIN_BUNDLE"); env && *env) {
    path = env;
  } else {
    path = executableBundlePath();
  }
  // Bundles are small and immutable; keep one per path ever asked for, so the
  // returned reference stays valid.
  static std::map<fs::path, Bundle> bundles;
  auto it = bundles.find(path);
  if (it == bundles.end()) it = bundles.emplace(path, Bundle(path)).first;
  return it->second;
}

bool Bundle::hasInfoDictionary() const { return info_ != nullptr; }

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  if (!info_) return std::nullopt;
  const auto it = info_->dictionary.find(std::string(key));
  if (it == info_->dictionary.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string Bundle::bundleIdentifier() const { return infoString("CFBundleIdentifier").value_or(""); }

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                std::string_view subdirectory) const {
  if (name.empty()) return std::nullopt;
  std::string file(name);
  if (!type.empty()) {
    file += '.';
    file += type;
  }
  fs::path path = resourcePath();
  if (!subdirectory.empty()) path /= fs::path(subdirectory);
  path /= file;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path;
}

}  // namespace mivela
