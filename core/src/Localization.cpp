/*
 * Turns a string's name into its text in the user's language. A language is picked from the
 * override, the stored choice or the system's preferred languages, then matched to a
 * "<language>.lproj" folder whose JSON table is searched, and a name that is not found is returned
 * as its own text. Parsed tables sit in one process-wide cache and the override in one
 * process-wide slot, each guarded by its own mutex.
 */
#include "mivela/core/Localization.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <fstream>

#include "mivela/core/LocalizationOverride.h"
#include "mivela/core/SharedUserDefaults.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/PreferredLanguages.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

using StringTable = std::map<std::string, std::string, std::less<>>;

// The language text becomes a folder name, so only plain names count.
bool isLanguageName(std::string_view text) {
  // An empty name would otherwise lead to a folder called just ".lproj".
  if (text.empty()) return false;
  for (const char c : text) {
    // Dots and slashes are left out on purpose: text such as "../x" would lead out of the resource
    // folder once it is joined to the path.
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Parsed tables by file, reread when the file changes. A broken table is
// logged once per change and reads as empty, so every key falls back.
class StringTableCache {
 public:
  // Returns null when the file's time cannot be read, for example because it does not exist. The
  // shared pointer lets a caller go on using its table after another thread has replaced the
  // entry.
  std::shared_ptr<const StringTable> table(const fs::path& file) {
    std::error_code error;
    const auto modified = fs::last_write_time(file, error);
    if (error) return nullptr;
    std::lock_guard lock(mutex_);
    auto& entry = entries_[file];
    // Any difference in time triggers a reread, so putting back an older file is noticed too.
    // Loading under the lock keeps two threads from parsing, and logging, the same change twice.
    if (!entry.table || entry.modified != modified) {
      entry.table = load(file);
      entry.modified = modified;
    }
    return entry.table;
  }

 private:
  static std::shared_ptr<const StringTable> load(const fs::path& file) {
    auto table = std::make_shared<StringTable>();
    std::ifstream in(file);
    // A file that cannot be opened yields no input, which parses as discarded and so takes the
    // same path as broken JSON.
    const auto json = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object()) {
      Logger("Localization").error("unreadable string table " + file.string());
      return table;
    }
    for (const auto& [key, value] : json.items()) {
      // Numbers, nested objects and other non-text values are skipped, so their names fall back
      // like missing ones.
      if (value.is_string()) table->emplace(key, value.get<std::string>());
    }
    return table;
  }

  struct Entry {
    fs::file_time_type modified;
    std::shared_ptr<const StringTable> table;
  };
  std::mutex mutex_;
  std::map<fs::path, Entry> entries_;
};

StringTableCache& tableCache() {
  static StringTableCache cache;
  return cache;
}

std::optional<fs::path> languageFolder(const Bundle& bundle, const std::string& language) {
  const fs::path folder = bundle.resourcePath() / (language + ".lproj");
  std::error_code error;
  // The overload with an error code makes an unreadable folder count as missing instead of
  // throwing.
  if (!fs::is_directory(folder, error)) return std::nullopt;
  return folder;
}

std::string lookUp(const fs::path& folder, std::string_view name) {
  if (const auto table = tableCache().table(folder / kStringTableFile)) {
    if (const auto it = table->find(name); it != table->end()) return it->second;
  }
  return std::string(name);
}

}  // namespace

// A stored choice that is not a plain name is ignored, and only the first preferred language
// counts. "zh-Hant-HK" gives "zh-Hant", while "en-US" followed by "zh-TW" gives "zh-Hans".
std::string localizationLanguage(const UserDefaults& defaults, const std::vector<std::string>& preferredLanguages) {
  if (auto chosen = defaults.stringForKey(kAppLanguageKey); chosen && isLanguageName(*chosen)) return *chosen;
  const std::string first = preferredLanguages.empty() ? std::string() : preferredLanguages.front();
  if (first.starts_with("zh-Hant") || first.starts_with("zh-HK") || first.starts_with("zh-TW")) return "zh-Hant";
  return "zh-Hans";
}

namespace {

struct LanguageOverride {
  std::mutex mutex;
  std::optional<std::string> language;
};

LanguageOverride& languageOverride() {
  static LanguageOverride instance;
  return instance;
}

// Returns a copy, so the lock is released before any table is read.
std::optional<std::string> overriddenLanguage() {
  auto& state = languageOverride();
  std::lock_guard lock(state.mutex);
  return state.language;
}

}  // namespace

// Passing nullopt removes the override and brings back the choice from the defaults.
void setLocalizationLanguageOverride(std::optional<std::string> language) {
  auto& state = languageOverride();
  std::lock_guard lock(state.mutex);
  state.language = std::move(language);
}

std::string localizedString(std::string_view name) {
  if (auto language = overriddenLanguage()) return localizedStringIn(*language, name);
  return localizedString(name, LocalizationSources{.defaults = &SharedUserDefaults::shared().userDefaults()});
}

// Searches the main bundle's folder for this one language. Without that folder the name itself
// comes back; no other bundle or language is tried.
std::string localizedStringIn(std::string_view language, std::string_view name) {
  if (!isLanguageName(language)) return std::string(name);
  if (const auto folder = languageFolder(Bundle::main(), std::string(language))) return lookUp(*folder, name);
  return std::string(name);
}

std::string localizedString(std::string_view name, const LocalizationSources& sources) {
  if (!sources.defaults) throw std::invalid_argument("the lookup needs the defaults that hold \"appLanguage\"");
  const UserDefaults& defaults = *sources.defaults;
  const std::string language =
      localizationLanguage(defaults, sources.preferredLanguages ? *sources.preferredLanguages : preferredLanguages());
  const Bundle& mainBundle = sources.mainBundle ? *sources.mainBundle : Bundle::main();
  // The programs are single executables: the code lives in the main bundle.
  const Bundle& codeBundle = sources.codeBundle ? *sources.codeBundle : mainBundle;

  // The first folder that exists settles the search: a name missing from its table comes back as
  // is, even if the code bundle's table has it.
  if (const auto folder = languageFolder(mainBundle, language)) return lookUp(*folder, name);
  if (const auto folder = languageFolder(codeBundle, language)) return lookUp(*folder, name);
  // Neither has the language: the main bundle's own table, if any.
  return lookUp(mainBundle.resourcePath(), name);
}

}  // namespace mivela
