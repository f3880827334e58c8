#pragma once
// Brings a user's "keyboard.db" from an older schema version up to the latest
// one, step by step (V19 to V36, no V21), copying shipped data from the patch
// database (the seed "keyboard.db" of the bundle) where a step needs it.
// `migrate` runs synchronously on the caller's thread (the bootstrap queue)
// on a SQLite connection of its own, opened for the one run. The
// input-method process makes its own with the lexicon (ProcessLexicon.h);
// tests build theirs.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mivela/platform/Log.h"

namespace mivela {

class Bundle;

struct DatabaseMigratorOptions {
  // Finds the shipped cell dictionary of step V29; null: findNewWordsDictionary
  // over the main bundle.
  std::function<std::optional<std::filesystem::path>()> newWordsDictionaryPath = nullptr;
  // How long a statement waits for another connection's lock.
  int busyTimeoutMilliseconds = 5000;
};

class DatabaseMigrator {
 public:
  // Why a step failed.
  struct MigrationError {
    enum class Kind {
      executionFailed,    // a statement failed; `message` says which and why
      attachPatchFailed,  // the patch database could not be attached
      pathInvalid,        // the cell dictionary of V29 was not found
    };
    Kind kind = Kind::executionFailed;
    std::string message;

    // The text of a step's failure line.
    std::string describe() const;
  };

  using Progress = std::function<void(double)>;

  static constexpr int kLatestVersion = 36;
  // Resource name and type of the shipped cell dictionary of step V29.
  static constexpr std::string_view kNewWordsDictionaryName = "网络流行新词";
  static constexpr std::string_view kNewWordsDictionaryType = "scel";

  explicit DatabaseMigrator(DatabaseMigratorOptions options = {});

  // Runs every step above the file's `user_version`, in order. Each step and
  // the version it writes commit together in one transaction, so a step that
  // fails leaves nothing of itself behind and the version where it was. A
  // step that needs the patch is skipped without `patchPath`. `progress`
  // (optional) hears fractions from 0 to 1 on the calling thread. Reports
  // nothing to the caller: the file's `user_version` tells how far it got.
  // A missing file is not created.
  void migrate(const std::string& dbPath, const std::optional<std::string>& patchPath,
               const Progress& progress = nullptr) const;

  // The abbreviation of a pinyin text (see LexiconSchema::pinyinAbbreviation).
  static std::string pinyinAbbreviation(std::string_view pinyin);

  // Where the cell dictionary of V29 ships: the resources of `mainBundle`
  // and of the input-method bundle it carries, then, in every plug-in bundle
  // ("Contents/PlugIns/*.appex", by name), the file directly inside it, in
  // its "Resources" folder, or as its bundle resource.
  static std::optional<std::filesystem::path> findNewWordsDictionary(const Bundle& mainBundle);

  const Logger& logger() const { return logger_; }

 private:
  const DatabaseMigratorOptions options_;
  const Logger logger_;
};

}  // namespace mivela
