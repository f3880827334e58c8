// Role templates and the built-in presets of AIConfigStorage: the host
// application's list of named AI roles in the shared defaults.

#include <algorithm>
#include <fstream>
#include <iterator>

#include "StoredJSON.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/core/Localization.h"
#include "PresetDefinition.h"
#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"

namespace mivela {
namespace {

constexpr std::int64_t kPresetOutputCount = 3;

// Binary mode keeps the bytes unchanged. An empty file gives an empty text, while one that cannot
// be opened gives nothing.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

}  // namespace

// The injected lookup takes precedence over the bundle and the defaults; role names and prompts
// both come through here.
std::string AIConfigStorage::localizedText(std::string_view key) const {
  if (options_.localize) return options_.localize(key);
  return localizedString(key, LocalizationSources{.defaults = defaults_.get(), .mainBundle = options_.mainBundle});
}

// Builds the roles afresh on each call and stores nothing itself. A bundle without the resource
// gives an empty list silently, while an unreadable or malformed one is also logged.
std::vector<RoleTemplate> AIConfigStorage::loadPresets() {
  const Bundle& bundle = options_.mainBundle ? *options_.mainBundle : Bundle::main();
  const auto path = bundle.pathForResource(kPresetsResourceName, kPresetsResourceType);
  if (!path) return {};
  const auto text = readFile(*path);
  if (!text) {
    logLine("[AIConfigStorage] Could not read the role presets " + path->string());
    return {};
  }
  const auto definitions = PresetDefinition::decodeList(*text);
  if (!definitions) {
    logLine("[AIConfigStorage] Ignoring the malformed role presets " + path->string() + ": " + definitions.error);
    return {};
  }

  // Loaded once for the whole list: each preset shares the current endpoint, key and model and
  // differs in its id, name and prompt.
  const AICustomConfig current = loadConfig();
  std::vector<RoleTemplate> presets;
  for (const PresetDefinition& definition : *definitions.value) {
    const auto id = UUID::fromString(definition.id);
    // One bad id drops that preset alone, not the list.
    if (!id) continue;
    presets.push_back(RoleTemplate{.id = *id,
                                   .name = localizedText(definition.nameKey),
                                   .config = AICustomConfig{.endpoint = current.endpoint,
                                                            .apiKey = current.apiKey,
                                                            .model = current.model,
                                                            .systemPrompt = localizedText(definition.promptKey),
                                                            .outputCount = kPresetOutputCount}});
  }
  return presets;
}

// Tolerant reading: elements that are not texts or not identifiers are skipped. Since UUID reads
// either case, two spellings of one id become a single entry.
std::set<UUID> AIConfigStorage::storedPresetIds(std::string_view key) const {
  std::set<UUID> ids;
  const auto array = defaults_->arrayForKey(key);
  if (!array) return ids;
  for (const PropertyValue& element : *array) {
    const std::string* text = element.asString();
    if (!text) continue;
    if (auto id = UUID::fromString(*text)) ids.insert(*id);
  }
  return ids;
}

std::set<UUID> AIConfigStorage::seenPresetIds() const { return storedPresetIds(kSeenPresetsKey); }

std::set<UUID> AIConfigStorage::deletedPresetIds() const { return storedPresetIds(kDeletedPresetsKey); }

bool AIConfigStorage::saveTemplates(const std::vector<RoleTemplate>& templates) {
  // The keys are blanked in a copy, so the caller's roles keep theirs; loadTemplates() fills them
  // in again through resolveConfig().
  std::vector<RoleTemplate> stored = templates;
  for (RoleTemplate& role : stored) role.config.apiKey.clear();
  const auto encoded = RoleTemplate::encodeList(stored);
  if (!encoded) {
    logLine("[AIConfigStorage] Failed to encode the role templates: " + encoded.error);
    return false;
  }
  const bool written = defaults_->set(kTemplatesKey, asData(*encoded.value));
  if (!written) logLine("[AIConfigStorage] Failed to store the role templates");
  defaults_->synchronize();
  return written;
}

// Decodes the stored roles, adds presets not offered before, saves if there were any, and only
// then fills in the provider values. With A seen, B deleted and presets A, B and C, A is skipped,
// B is only marked seen, C is appended, and the seen set becomes A, B and C.
std::vector<RoleTemplate> AIConfigStorage::loadTemplates() {
  std::vector<RoleTemplate> templates;
  if (const auto data = defaults_->dataForKey(kTemplatesKey)) {
    auto decoded = RoleTemplate::decodeList(asText(*data));
    if (decoded) {
      templates = std::move(*decoded.value);
    } else {
      logLine("[AIConfigStorage] Ignoring undecodable role templates: " + decoded.error);
    }
  }

  std::set<UUID> seen = seenPresetIds();
  const std::set<UUID> deleted = deletedPresetIds();
  bool changed = false;
  for (RoleTemplate& preset : loadPresets()) {
    if (seen.contains(preset.id)) continue;
    // Marking at once also skips a second preset with the same id in this list. It has to come
    // before the move below, which empties the preset.
    seen.insert(preset.id);
    changed = true;
    if (!deleted.contains(preset.id)) templates.push_back(std::move(preset));
  }
  // The seen set is stored only with the list: a preset marked seen but never
  // stored would be lost for good.
  if (changed && saveTemplates(templates)) {
    std::vector<std::string> ids;
    for (const UUID& id : seen) ids.push_back(id.uuidString());
    if (!defaults_->set(kSeenPresetsKey, PropertyValue::stringArray(ids))) {
      logLine("[AIConfigStorage] Failed to store the offered role presets");
    }
    defaults_->synchronize();
  }

  // No provider is passed, so each role's own endpoint selects it, and the role picks up the key
  // and model now stored for that provider. This also runs when saving failed, so the returned
  // list is still usable.
  for (RoleTemplate& role : templates) role.config = resolveConfig(std::move(role.config));
  return templates;
}

// Replaces the role with the same id and keeps its place in the list; an unknown id adds nothing
// and returns false.
bool AIConfigStorage::upsertTemplate(const RoleTemplate& role) {
  std::vector<RoleTemplate> templates = loadTemplates();
  const auto found =
      std::find_if(templates.begin(), templates.end(), [&](const RoleTemplate& t) { return t.id == role.id; });
  if (found == templates.end()) return false;
  *found = role;
  return saveTemplates(templates);
}

// An unknown id leaves the list as it was and still saves it. A removed preset stays away once its
// id is in the seen set, because loadTemplates() skips it there.
bool AIConfigStorage::deleteTemplate(const UUID& id) {
  std::vector<RoleTemplate> templates = loadTemplates();
  std::erase_if(templates, [&](const RoleTemplate& t) { return t.id == id; });
  return saveTemplates(templates);
}

}  // namespace mivela
