#pragma once
// A program bundle on disk: "<name>.app/Contents/{MacOS,Resources,Info.json}".
// Finds resources and reads the information dictionary. Immutable after
// construction; safe from any thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mivela {

class Bundle {
 public:
  // `bundlePath` is the "<name>.app" folder. A path with no information
  // dictionary gives a bundle whose lookups find nothing.
  explicit Bundle(std::filesystem::path bundlePath);
  ~Bundle();
  Bundle(const Bundle&);
  Bundle& operator=(const Bundle&);

  // The bundle of the running executable ("/proc/self/exe", two folders up
  // from its folder), located once as the program starts: a bundle swapped
  // into the same place later (an update) is found there. The environment
  // variable MIVELA_MAIN_BUNDLE, or setMainBundlePath, names another one
  // (tests and tools).
  static const Bundle& main();
  static void setMainBundlePath(std::optional<std::filesystem::path> path);

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
  std::filesystem::path contentsPath() const { return bundlePath_ / "Contents"; }
  std::filesystem::path resourcePath() const { return contentsPath() / "Resources"; }
  std::filesystem::path executableFolder() const { return contentsPath() / "MacOS"; }
  // "Contents/Library": where embedded bundles such as input methods live.
  std::filesystem::path libraryPath() const { return contentsPath() / "Library"; }

  bool hasInfoDictionary() const;
  // A string value of the information dictionary, or nothing.
  std::optional<std::string> infoString(std::string_view key) const;
  std::string bundleIdentifier() const;

  // "<Resources>/<subdirectory>/<name>.<type>" when that file exists. An empty
  // type means `name` carries its own extension.
  std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view type,
                                                       std::string_view subdirectory = {}) const;

 private:
  struct Info;
  static std::shared_ptr<const Info> readInfo(const std::filesystem::path& bundlePath);

  std::filesystem::path bundlePath_;
  std::shared_ptr<const Info> info_;
};

}  // namespace mivela
