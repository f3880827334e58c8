#pragma once
// The migration steps that bring shipped data into the user's file: the
// word-bigram and English-association models, new English words, word-book
// memberships, the shipped cell dictionary, Wubi and tone tables, the
// clean-up of bad translation pairs and the move of learned frequencies into
// the user unigrams. Each runs on the migrator's connection on the migrating
// thread, inside one transaction that also writes the step's version (set by
// the caller on the connection), and logs to the migrator's logger.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "DatabaseMigratorConnection.h"
#include "mivela/platform/Log.h"

namespace mivela::migration {

using DictionaryLocator = std::function<std::optional<std::filesystem::path>()>;

StepResult createWordBigramTables(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult syncNewWords(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult importEnglishAssociations(MigrationConnection& connection, const std::string& patchPath,
                                     const Logger& logger);
StepResult syncWordbooks(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult importNewWordsLexicon(MigrationConnection& connection, const DictionaryLocator& locate,
                                 const Logger& logger);
StepResult importWubiTable(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult importToneTables(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult rebuildWordBigramTables(MigrationConnection& connection, const std::string& patchPath,
                                   const Logger& logger);
StepResult cleanBadMappings(MigrationConnection& connection, const std::string& patchPath, const Logger& logger);
StepResult moveSelectionFrequencyToUnigrams(MigrationConnection& connection, const std::string& patchPath,
                                            const Logger& logger);

}  // namespace mivela::migration
