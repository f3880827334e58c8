/*
 * Brings an existing lexicon database up to the latest schema version by running a table of
 * numbered steps over one SQLite connection. The run reads the file's user_version, stops early
 * when the file is current, cannot be opened or lacks its main table, and otherwise walks the
 * steps in ascending order. A step's version is normally parked on the connection first, so that
 * the transaction doing the work also records it. A failing step is logged and the loop moves on
 * to the next one; the caller gets no error back.
 */
#include "mivela/lexicon/DatabaseMigrator.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "DatabaseMigratorBundleSearch.h"
#include "DatabaseMigratorConnection.h"
#include "DatabaseMigratorSteps.h"
#include "mivela/core/EmbeddedResources.h"
#include "mivela/lexicon/LexiconSchema.h"
#include "mivela/platform/Bundle.h"

namespace mivela {
namespace {

using migration::MigrationConnection;
using migration::StepResult;

// One row of the migration table. The loop in migrate decides from these fields whether the step
// runs and whether it may record its version.
struct Step {
  int version;
  std::string_view title;
  // True when the step reads the patch database. Without a patch path such a step is skipped and
  // the version stays where it was, so a later run can still pick it up.
  bool needsPatch;
  // Steps that only add a table or index write their version only when the
  // step right before them is done, naming the object in the log line.
  std::string_view guardedObject;
  // Returns nullopt on success. It must report failure through the result, because that is what
  // keeps the version from advancing.
  std::function<StepResult(MigrationConnection&)> run;
};

// Runs statements in order inside one transaction; the first failure ends
// the step with SQLite's message.
StepResult runStatements(MigrationConnection& connection, std::initializer_list<std::string_view> statements,
                         std::initializer_list<std::string_view> ignored = {}) {
  // The connection's transaction also writes the version parked by migrate, so the statements and
  // the version number land together or not at all.
  return connection.transaction([&]() -> StepResult {
    for (std::string_view sql : statements) {
      if (auto error = connection.exec(sql)) return migration::executionFailed(*error);
    }
    // Errors of these statements are dropped on purpose: they are clean-up whose failure must not
    // undo the required statements above.
    for (std::string_view sql : ignored) connection.exec(sql);
    return std::nullopt;
  });
}


}  // namespace

// SQLite failures are passed on bare, while the other two kinds get a prefix, since their message
// alone would not tell which stage failed.
std::string DatabaseMigrator::MigrationError::describe() const {
  switch (kind) {
    case Kind::executionFailed: return message;
    case Kind::attachPatchFailed: return "attachPatchFailed: " + message;
    case Kind::pathInvalid: return "pathInvalid: " + message;
  }
  return message;
}

DatabaseMigrator::DatabaseMigrator(DatabaseMigratorOptions options)
    : options_(std::move(options)), logger_("migrator") {}

std::string DatabaseMigrator::pinyinAbbreviation(std::string_view pinyin) {
  return LexiconSchema::pinyinAbbreviation(pinyin);
}

// Searches from the nearest place outwards: embedded resources, then the main bundle, then each
// plug-in in name order. The first hit wins; a plug-ins folder that cannot be listed counts as not
// found, and the error text is not passed on.
std::optional<std::filesystem::path> DatabaseMigrator::findNewWordsDictionary(const Bundle& mainBundle) {
  const std::string file = std::string(kNewWordsDictionaryName) + "." + std::string(kNewWordsDictionaryType);
  if (auto path = embeddedResourcePath(file, mainBundle)) return std::filesystem::path(*path);
  if (auto path = mainBundle.pathForResource(kNewWordsDictionaryName, kNewWordsDictionaryType)) return path;
  std::string error;
  const auto plugins = migration::pluginBundles(mainBundle, error);
  if (!plugins) return std::nullopt;
  for (const auto& plugin : *plugins) {
    if (auto path = migration::fileInPluginBundle(plugin, kNewWordsDictionaryName, kNewWordsDictionaryType)) return path;
  }
  return std::nullopt;
}

void DatabaseMigrator::migrate(const std::string& dbPath, const std::optional<std::string>& patchPath,
                               const Progress& progress) const {
  auto connection = MigrationConnection::open(dbPath, options_.busyTimeoutMilliseconds);
  if (!connection) {
    logLine("[DatabaseMigrator] Failed to open database at " + dbPath);
    return;
  }
  // A failed read also gives 0, which makes every step look pending; the table check further down
  // still stops a file that cannot be queried.
  const int startVersion = connection->readUserVersion();
  logLine("[DatabaseMigrator] Current database version: " + std::to_string(startVersion));
  if (startVersion >= kLatestVersion) {
    logLine("[DatabaseMigrator] Already at latest version " + std::to_string(startVersion) +
            ", skipping migration checks.");
    // Reports completion at once, so a caller waiting on progress is not left hanging when there
    // is nothing to do.
    if (progress) progress(1.0);
    return;
  }

  // A file without the lexicon's tables (an empty or foreign file) is not
  // migrated: its steps would fail or build a half schema, and the versions
  // they write would mark it current for good. The bootstrap replaces it.
  if (connection->queryInt("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'chinese_table'") <= 0) {
    logLine("[DatabaseMigrator] Database at " + dbPath + " lacks its tables; not migrating.");
    return;
  }
  // A failed check is only logged; the steps still run.
  if (auto failure = connection->integrityCheck("main")) {
    logLine("[DatabaseMigrator] Main database integrity check failed: " + *failure);
  }
  // These checks serve the log only and change nothing in the run. A missing patch file is refused
  // again when a step tries to attach it.
  if (patchPath) {
    logLine("[DatabaseMigrator] Patch path provided: " + *patchPath);
    std::error_code error;
    if (!std::filesystem::exists(*patchPath, error)) {
      logLine("[DatabaseMigrator] Error: Patch file does not exist at " + *patchPath);
    } else {
      const auto size = std::filesystem::file_size(*patchPath, error);
      if (error) {
        logLine("[DatabaseMigrator] Failed to get patch file attributes: " + error.message());
      } else {
        logLine("[DatabaseMigrator] Patch file size: " + std::to_string(size) + " bytes");
        if (size == 0) logLine("[DatabaseMigrator] Error: Patch file is empty.");
      }
    }
  } else {
    logLine("[DatabaseMigrator] Warning: No patch provided for migration.");
  }

  // Empty only when no patch was given, and then the steps that use it are skipped. The step
  // lambdas capture this string, the logger and the locator by reference, so all of them must
  // outlive the table below.
  const std::string patch = patchPath.value_or(std::string());
  const Logger& log = logger_;
  migration::DictionaryLocator locateDictionary = options_.newWordsDictionaryPath;
  if (!locateDictionary) locateDictionary = [] { return findNewWordsDictionary(Bundle::main()); };
  using S = LexiconSchema;
  // Rows must stay in ascending order: the loop skips a row whose version is not above the current
  // one, so a lower number placed after a higher one would be passed over once the higher one
  // succeeds. Gaps are fine, as between 20 and 22, except right before a guarded row, which needs
  // its direct predecessor.
  const std::vector<Step> steps = {
      {19, "Word Bigram Tables", true, {},
       [&](MigrationConnection& c) { return migration::createWordBigramTables(c, patch, log); }},
      {20, "rebuild chinese_table indexes", false, {},
       [](MigrationConnection& c) {
         return runStatements(c,
                              {S::kChineseSyncAnchorIndex, S::kChineseWordIndex, S::kChineseWordTradIndex,
                               S::kRetiredAbbrUpdateFreqIndex, S::kChineseUpdatedAtIndex, S::kStrokePartialIndex,
                               S::kPinyinUpdateFreqIndex},
                              {"DROP INDEX IF EXISTS idx_chinese_pinyin;"});
       }},
      {22, "Syncing new words from bundle", true, {},
       [&](MigrationConnection& c) { return migration::syncNewWords(c, patch, log); }},
      {23, "covering abbr index with pinyin", false, {},
       [](MigrationConnection& c) {
         // The old index is dropped in the same transaction that builds its replacement, so a
         // failed build brings the old one back.
         return runStatements(c, {"DROP INDEX IF EXISTS idx_abbr_update_freq;", S::kAbbrCoveringIndex});
       }},
      {24, "English association tables", true, {},
       [&](MigrationConnection& c) { return migration::importEnglishAssociations(c, patch, log); }},
      {25, "Syncing open-source wordbooks: cet4, cet6, kaoyan, ielts, toefl, tem4, tem8, gre, sat", true, {},
       [&](MigrationConnection& c) { return migration::syncWordbooks(c, patch, log); }},
      {26, "daily_progress table", false, "daily_progress",
       [](MigrationConnection& c) { return runStatements(c, {S::kDailyProgressTable}); }},
      {27, "latest-learning index", false, "idx_learning_latest",
       [](MigrationConnection& c) { return runStatements(c, {S::kLearningLatestIndex}); }},
      {28, "rebuild chinese_table indexes", false, {},
       [](MigrationConnection& c) {
         // The V20 list again, with the retired abbreviation index swapped for the covering one
         // that V23 introduced. Putting the retired one back here would undo V23.
         return runStatements(c, {S::kChineseSyncAnchorIndex, S::kChineseWordIndex, S::kChineseWordTradIndex,
                                  S::kChineseUpdatedAtIndex, S::kStrokePartialIndex, S::kPinyinUpdateFreqIndex,
                                  S::kAbbrCoveringIndex});
       }},
      {29, "Importing 网络流行新词.scel", false, {},
       [&](MigrationConnection& c) { return migration::importNewWordsLexicon(c, locateDictionary, log); }},
      {30, "Importing wubi_table from bundle", true, {},
       [&](MigrationConnection& c) { return migration::importWubiTable(c, patch, log); }},
      {31, "Importing tone tables from bundle", true, {},
       [&](MigrationConnection& c) { return migration::importToneTables(c, patch, log); }},
      {32, "Rebuilding word bigram tables as char n-gram", true, {},
       [&](MigrationConnection& c) { return migration::rebuildWordBigramTables(c, patch, log); }},
      {33, "Cleaning bad cn-en mappings", true, {},
       [&](MigrationConnection& c) { return migration::cleanBadMappings(c, patch, log); }},
      {34, "user_bigram table", false, "user_bigram",
       [](MigrationConnection& c) { return runStatements(c, {S::kUserBigramTable}); }},
      {35, "selection frequency -> user_unigram", true, {},
       [&](MigrationConnection& c) { return migration::moveSelectionFrequencyToUnigrams(c, patch, log); }},
      {36, "covering indexes of the candidate lookups", false, "idx_cn_en_mapping_live",
       [](MigrationConnection& c) {
         // The drop has to come first, because CREATE INDEX does not replace an existing index of
         // the same name.
         return runStatements(c, {"DROP INDEX IF EXISTS idx_pinyin_update_freq;", S::kPinyinUpdateFreqIndex,
                                  S::kCnEnMappingLiveIndex});
       }},
  };

  // In-memory copy of the file's version. It moves only after a step has succeeded and its version
  // has been written.
  int versionMirror = startVersion;
  const int span = kLatestVersion - startVersion;
  for (const auto& step : steps) {
    if (versionMirror >= step.version) continue;
    const std::string number = std::to_string(step.version);
    if (step.needsPatch && !patchPath) {
      logger_.error(step.version == 19 ? "[DatabaseMigrator] No bundle provided, skipping V19 migration."
                                       : "[DatabaseMigrator] No bundle/patch provided, skipping V" + number +
                                             " migration.");
      continue;
    }
    logger_.info("[DatabaseMigrator] Upgrading to V" + number + " (" + std::string(step.title) + ")...");

    // Example: at version 24 with V25 failing, the mirror stays 24, so V26 creates daily_progress
    // but records nothing, as 24 is not 25. Writing 26 would hide the pending V25 from the next
    // run. Steps without a guarded object record their version whatever the mirror holds.
    const bool writesVersion = step.guardedObject.empty() || versionMirror == step.version - 1;
    // Set anew for each step, even to nullopt, so that a version left over from a step that opened
    // no transaction cannot leak into the next one.
    connection->setVersionOnCommit(writesVersion ? std::optional<int>(step.version) : std::nullopt);
    StepResult result = step.run(*connection);
    // A step that succeeded without a transaction of its own (nothing to
    // copy) still has its version to write.
    if (!result && writesVersion && !connection->versionCommitted()) {
      // Also reached when a step ran further transactions after the one that took the version,
      // since each resets the flag; the same number is then simply written again.
      if (auto error = connection->setUserVersion(step.version)) result = migration::executionFailed(*error);
    }
    if (result) {
      logger_.error("❌ [DatabaseMigrator] V" + number + " Migration failed: " + result->describe());
      continue;
    }
    if (!writesVersion) {
      logger_.error("[DatabaseMigrator] " + std::string(step.guardedObject) +
                    " created, but earlier migrations are still pending (version " + std::to_string(versionMirror) +
                    "); not bumping to " + number + ".");
      continue;
    }
    versionMirror = step.version;
    logger_.info("✅ [DatabaseMigrator] V" + number + " Migration successful");
    // Progress is the share of version numbers covered, not of steps. Starting at 30 with a latest
    // version of 36, finishing V33 reports 3/6 = 0.5. Failed and skipped steps report nothing, so
    // the value can jump and need not reach 1.0.
    if (span >= 1 && progress) progress(std::min(1.0, static_cast<double>(versionMirror - startVersion) / span));
  }
}

}  // namespace mivela
