/*
 * Checks how role templates and the presets from a bundle's AIPresets.json come together in
 * AIConfigStorage. Loading templates appends presets that have not been offered before and records
 * their ids as seen, and that record keeps a deleted preset from coming back. The fixture saves a
 * current DeepSeek config first, since presets and loaded templates take their endpoint, key and
 * model from it. Each test then rewrites the preset file or the stored lists and loads again
 * through the same storage object. The last test uses the built host bundle and its real texts
 * instead.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

#include "ConfigStoreTestSupport.h"
#include "mivela/core/AIConfigStorage.h"
#include "mivela/platform/Bundle.h"
#include "support/BuildLocations.h"

namespace mivela {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in RoleTemplate's own
// namespace and not in the unnamed one below. Without it a failed comparison would print templates
// as raw bytes.
inline void PrintTo(const RoleTemplate& t, std::ostream* out) {
  *out << "{" << t.id.uuidString() << ", \"" << t.name << "\", {" << t.config.endpoint << ", key \"" << t.config.apiKey
       << "\", " << t.config.model << ", \"" << t.config.systemPrompt << "\", " << t.config.outputCount << "}}";
}

namespace {

namespace fs = std::filesystem;

const std::string kDeepSeekEndpoint = "https://api.deepseek.com/chat/completions";
const std::string kPreset1 = "3A6233C3-85B0-44E1-9AD3-46255BB53EE8";
const std::string kPreset2 = "d756a3dd-e217-4b8f-8afb-d2d2ed3c5189";  // lower case reads too
const std::string kPreset3 = "2686E786-7B35-43FE-BCBF-B3E823BFF4A1";

// The result is dereferenced unchecked, so pass only texts that are valid UUIDs; broken ids go
// into the JSON as plain strings instead.
UUID uuid(const std::string& text) { return *UUID::fromString(text); }

// Builds one element of the preset array. The name "Translator" gives nameKey "Translator_Name"
// and promptKey "Translator_Prompt", which the fixture's localize function then turns into
// "localised Translator_Name" and so on.
std::string preset(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","nameKey":")" + name + R"(_Name","promptKey":")" + name + R"(_Prompt"})";
}

class AIConfigStorageRolesTest : public test::ConfigStoreTest {
 protected:
  // The base class sets up first because the config is saved through its stores. The output count
  // 5 is deliberately unlike the 3 that presets get, so a test can tell whether a preset copied
  // it.
  void SetUp() override {
    test::ConfigStoreTest::SetUp();
    fs::create_directories(bundle_.resourcePath());
    // The presets take the endpoint, key and model of the current config.
    ASSERT_TRUE(storage_.saveConfig(AICustomConfig{.endpoint = kDeepSeekEndpoint,
                                                   .apiKey = "sk-roles-5e6f7a",
                                                   .model = "deepseek-chat",
                                                   .systemPrompt = "general",
                                                   .outputCount = 5}));
  }
  // Empties the key that SetUp stored for DeepSeek, so it is not left in the credential store
  // after the test.
  void TearDown() override { storage_.setAPIKey("", AIProvider::deepseek); }

  // Replaces the whole file. The presets are read again on each load, so a rewrite in the middle
  // of a test acts like an update that ships other presets.
  void writePresets(const std::string& json) {
    std::ofstream(bundle_.resourcePath() / "AIPresets.json", std::ios::trunc) << json;
  }

  // Each call makes a new random id, so two templates with the same name are still different ones.
  // To edit a template, copy it and keep its id.
  RoleTemplate userTemplate(const std::string& name) {
    return RoleTemplate{.id = UUID::random(),
                        .name = name,
                        .config = AICustomConfig{.endpoint = kDeepSeekEndpoint,
                                                 .apiKey = "",
                                                 .model = "deepseek-chat",
                                                 .systemPrompt = name + " prompt",
                                                 .outputCount = 2}};
  }

  static std::vector<std::string> names(const std::vector<RoleTemplate>& templates) {
    std::vector<std::string> result;
    for (const auto& t : templates) result.push_back(t.name);
    return result;
  }

  // Read at each lookup, not copied into the storage, so a test can change it between two loads.
  // The members below build on one another in this order: folder, bundle, storage.
  std::string localeName_ = "localised";
  test::TempDir bundleDir_;
  Bundle bundle_{bundleDir_ / "Host.app"};
  AIConfigStorage storage_{defaults_, credentials_,
                           AIConfigStorageOptions{.localize = [this](std::string_view key) {
                                                    return localeName_ + " " + std::string(key);
                                                  },
                                                  .mainBundle = &bundle_}};
};

TEST_F(AIConfigStorageRolesTest, EachPresetIsOfferedOnceAndADeletedOneStaysGone) {
  const RoleTemplate mine = userTemplate("Mine");
  // The user's template is stored before the first load, so the expected order shows that presets
  // are appended behind existing ones.
  ASSERT_TRUE(storage_.saveTemplates({mine}));
  writePresets("[" + preset(kPreset1, "Translator") + "," + preset(kPreset2, "Polisher") + "]");

  const auto loaded = storage_.loadTemplates();
  EXPECT_EQ(names(loaded), (std::vector<std::string>{"Mine", "localised Translator_Name", "localised Polisher_Name"}));
  ASSERT_EQ(loaded.size(), 3u);
  // Endpoint, key and model come from the config saved in SetUp. The prompt is the preset's own
  // text, not "general", and the count is 3, not 5.
  EXPECT_EQ(loaded[1], (RoleTemplate{.id = uuid(kPreset1),
                                     .name = "localised Translator_Name",
                                     .config = AICustomConfig{.endpoint = kDeepSeekEndpoint,
                                                              .apiKey = "sk-roles-5e6f7a",
                                                              .model = "deepseek-chat",
                                                              .systemPrompt = "localised Translator_Prompt",
                                                              .outputCount = 3}}));
  EXPECT_EQ(storage_.seenPresetIds(), (std::set<UUID>{uuid(kPreset1), uuid(kPreset2)}));
  EXPECT_EQ(defaults_->stringArrayForKey(AIConfigStorage::kSeenPresetsKey)->size(), 2u);
  EXPECT_EQ(names(storage_.loadTemplates()), names(loaded)) << "offered once";

  ASSERT_TRUE(storage_.deleteTemplate(uuid(kPreset1)));
  // Loading twice matters: the first load after the delete could still be right while writing
  // something that brings the preset back in the second.
  EXPECT_EQ(names(storage_.loadTemplates()), (std::vector<std::string>{"Mine", "localised Polisher_Name"}));
  EXPECT_EQ(names(storage_.loadTemplates()), (std::vector<std::string>{"Mine", "localised Polisher_Name"}));
  // The deleted list stays empty, so it is the seen list alone that keeps the first preset away.
  EXPECT_TRUE(storage_.deletedPresetIds().empty()) << "deleting does not write the deleted list";

  // A preset that ships later is appended once.
  writePresets("[" + preset(kPreset1, "Translator") + "," + preset(kPreset2, "Polisher") + "," +
               preset(kPreset3, "Email") + "]");
  // Of the three presets in the file only Email is unseen. Translator is seen and deleted,
  // Polisher is seen and already in the list.
  EXPECT_EQ(names(storage_.loadTemplates()),
            (std::vector<std::string>{"Mine", "localised Polisher_Name", "localised Email_Name"}));
}

TEST_F(AIConfigStorageRolesTest, APresetInTheDeletedListIsNeverAddedButRecordedAsSeen) {
  writePresets("[" + preset(kPreset1, "Translator") + "," + preset(kPreset2, "Polisher") + "]");
  // Only the first entry is a UUID. The other two are skipped without spoiling the list, so
  // exactly one preset counts as deleted.
  ASSERT_TRUE(defaults_->set(AIConfigStorage::kDeletedPresetsKey,
                             PropertyValue::stringArray({kPreset1, "not a uuid", ""})));
  EXPECT_EQ(storage_.deletedPresetIds(), std::set<UUID>{uuid(kPreset1)});
  EXPECT_EQ(names(storage_.loadTemplates()), std::vector<std::string>{"localised Polisher_Name"});
  EXPECT_EQ(storage_.seenPresetIds(), (std::set<UUID>{uuid(kPreset1), uuid(kPreset2)}));

  // The first preset was marked as seen although it was never added. Removing the deleted list
  // therefore does not make it appear now.
  ASSERT_TRUE(defaults_->removeObject(AIConfigStorage::kDeletedPresetsKey));
  EXPECT_EQ(names(storage_.loadTemplates()), std::vector<std::string>{"localised Polisher_Name"});
}

TEST_F(AIConfigStorageRolesTest, UpsertReplacesOnlyAnExistingTemplate) {
  const RoleTemplate first = userTemplate("First");
  const RoleTemplate second = userTemplate("Second");
  ASSERT_TRUE(storage_.saveTemplates({first, second}));
  const std::string before = storedText(AIConfigStorage::kTemplatesKey);

  // userTemplate() gives a fresh id that is not in the list, so this must be refused and not
  // appended.
  EXPECT_FALSE(storage_.upsertTemplate(userTemplate("Stranger")));
  EXPECT_EQ(storedText(AIConfigStorage::kTemplatesKey), before) << "an unknown id stores nothing";

  RoleTemplate edited = first;
  edited.name = "First, edited";
  edited.config.systemPrompt = "new prompt";
  EXPECT_TRUE(storage_.upsertTemplate(edited));
  const auto loaded = storage_.loadTemplates();
  ASSERT_EQ(loaded.size(), 2u);
  // The edited template keeps its place at index 0; it is replaced where it stands, not removed
  // and added at the end.
  EXPECT_EQ(loaded[0].id, first.id);
  EXPECT_EQ(loaded[0].name, "First, edited");
  EXPECT_EQ(loaded[0].config.systemPrompt, "new prompt");
  EXPECT_EQ(loaded[1].name, "Second");
}

TEST_F(AIConfigStorageRolesTest, TemplatesAreStoredWithoutKeysAndLoadedResolved) {
  const std::string secret = "sk-roles-5e6f7a";
  RoleTemplate role = userTemplate("Keyed");
  role.config.apiKey = secret;
  role.config.model = "old-model";
  ASSERT_TRUE(storage_.saveTemplates({role}));
  EXPECT_EQ(storedText(AIConfigStorage::kTemplatesKey).find(secret), std::string::npos);
  // The field stays in the JSON with an empty text; only its value is dropped on saving.
  EXPECT_NE(storedText(AIConfigStorage::kTemplatesKey).find(R"("apiKey":"")"), std::string::npos);

  // Loading resolves endpoint, key and model for the endpoint's provider
  // without storing that; a delete, even of an unknown id, stores it.
  const auto loaded = storage_.loadTemplates();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].config.apiKey, secret);
  EXPECT_EQ(loaded[0].config.model, "deepseek-chat");
  // The loaded template already says "deepseek-chat" while the stored text still says "old-model",
  // so loading alone wrote nothing back.
  EXPECT_NE(storedText(AIConfigStorage::kTemplatesKey).find("old-model"), std::string::npos);
  // Deleting an id that is not there still succeeds and writes the list as loaded, that is, with
  // the resolved model. The key must stay out of the stored text and the log all the same.
  EXPECT_TRUE(storage_.deleteTemplate(UUID::random()));
  EXPECT_EQ(storedText(AIConfigStorage::kTemplatesKey).find("old-model"), std::string::npos);
  EXPECT_EQ(storage_.loadTemplates(), loaded);
  expectInNoLogLine(secret);
}

TEST_F(AIConfigStorageRolesTest, BrokenPresetsOrTemplatesLeaveTheRestAlone) {
  // Two kinds of damage are told apart. A file that does not decode as a whole gives no presets,
  // so one element without promptKey also costs the valid Translator. An id that is only malformed
  // costs just its own element.
  const struct {
    const char* name;
    std::optional<std::string> presets;  // none: no resource
    std::vector<std::string> expected;
  } cases[] = {
      {"no resource", std::nullopt, {}},
      {"not JSON", "[{", {}},
      {"not an array", preset(kPreset1, "Translator"), {}},
      {"one element without promptKey",
       "[" + preset(kPreset1, "Translator") + R"(,{"id":")" + kPreset2 + R"(","nameKey":"X"}])",
       {}},
      {"an id that is not a UUID is skipped alone",
       "[" + preset("3A6233C3-85B0-44E1-9AD3", "Broken") + "," + preset(kPreset2, "Polisher") + "]",
       {"localised Polisher_Name"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no templates, no seen ids and no file, so nothing carries over from
    // the case before. Removing a file that is not there is no error.
    ASSERT_TRUE(defaults_->removeObject(AIConfigStorage::kTemplatesKey));
    ASSERT_TRUE(defaults_->removeObject(AIConfigStorage::kSeenPresetsKey));
    fs::remove(bundle_.resourcePath() / "AIPresets.json");
    if (c.presets) writePresets(*c.presets);
    EXPECT_EQ(names(storage_.loadPresets()), c.expected);
  }

  // An undecodable list reads as empty and is overwritten by the next change.
  storeText(AIConfigStorage::kTemplatesKey, R"([{"id":"nope","name":"x","config":{}}])");
  ASSERT_TRUE(defaults_->removeObject(AIConfigStorage::kSeenPresetsKey));
  // With an empty preset array nothing is appended, so the lists below hold only what was stored
  // as templates.
  writePresets("[]");
  EXPECT_TRUE(storage_.loadTemplates().empty());
  const RoleTemplate kept = userTemplate("Kept");
  ASSERT_TRUE(storage_.saveTemplates({kept}));
  EXPECT_EQ(names(storage_.loadTemplates()), std::vector<std::string>{"Kept"});

  // A list that cannot be encoded leaves the stored one in place.
  EXPECT_FALSE(storage_.saveTemplates({userTemplate("bad \xFF name")}));
  // The byte \xFF is not valid UTF-8 and cannot be written as JSON. The failed save must come
  // before any write, or "Kept" would be lost.
  EXPECT_EQ(names(storage_.loadTemplates()), std::vector<std::string>{"Kept"});
}

TEST_F(AIConfigStorageRolesTest, APresetIsNotMarkedSeenUnlessItsTemplateWasStored) {
  writePresets("[" + preset(kPreset1, "Translator") + "]");
  localeName_ = "\xFF";  // a name that cannot be written as JSON
  // The preset is added in memory, but the list cannot be stored. Marking it as seen anyway would
  // lose it for good, because later loads would skip it.
  storage_.loadTemplates();
  EXPECT_TRUE(storage_.seenPresetIds().empty());

  localeName_ = "localised";
  // With a name that can be stored the same preset is offered again, and only now is its id
  // recorded.
  EXPECT_EQ(names(storage_.loadTemplates()), std::vector<std::string>{"localised Translator_Name"});
  EXPECT_EQ(storage_.seenPresetIds(), std::set<UUID>{uuid(kPreset1)});
}

// The presets that ship with the host application, read from its built
// bundle with the real string tables.
TEST_F(AIConfigStorageRolesTest, ShippedPresetsAreLocalisedInEveryLanguage) {
  const Bundle host(MIVELA_BUILD_BUNDLE);
  ASSERT_TRUE(host.pathForResource("AIPresets", "json")) << "AIPresets.json is not in the host bundle";
  // No localize function is given here, so the names and prompts come from the host bundle's own
  // texts. The language is set in the defaults before each load, and one storage object serves all
  // three.
  AIConfigStorage shipped(defaults_, credentials_, AIConfigStorageOptions{.mainBundle = &host});
  for (const char* language : {"en", "zh-Hans", "zh-Hant"}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(defaults_->set("appLanguage", PropertyValue(std::string(language))));
    const auto presets = shipped.loadPresets();
    EXPECT_GE(presets.size(), 3u);
    std::set<UUID> ids;
    for (const auto& p : presets) {
      ids.insert(p.id);
      // A text that is missing comes back as its key, so a name still starting with "AI_Preset_"
      // means the language lacks that entry.
      EXPECT_FALSE(p.name.starts_with("AI_Preset_")) << p.name << " has no text";
      EXPECT_FALSE(p.config.systemPrompt.starts_with("AI_Preset_")) << p.config.systemPrompt << " has no text";
      EXPECT_EQ(p.config.outputCount, 3);
    }
    // The set drops duplicates, so a repeated id makes it smaller than the list. Seen and deleted
    // presets are tracked by id, so two presets sharing one could not be told apart.
    EXPECT_EQ(ids.size(), presets.size()) << "ids are unique";
  }
}

}  // namespace
}  // namespace mivela
