/*
 * Checks how emoji and symbols are slotted into a candidate list and how the JSON maps behind them
 * are loaded. The first tests use hand-made maps and lists, and one reads the maps of the built
 * bundle. The fixture tests write small JSON files into a temporary directory and count path
 * lookups, which tells a real load attempt from a skipped one. The last test goes through the
 * query service, where the symbols are added after the emoji and can therefore attach to an emoji
 * just inserted.
 */
#include "EmojiSymbolMaps.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include "QueryServiceTestSupport.h"
#include "LexiconEmojiSymbolStage.h"
#include "mivela/platform/Bundle.h"
#include "support/BuildLocations.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

using query_test::exactPath;
using query_test::reading;
using query_test::textsOf;
using query_test::word;
using Texts = std::vector<std::string>;

// Gives each word its own translation, "tr:" plus the text, so that a check after an insertion can
// see whether translations moved along with their candidates.
CandidateList listOf(const Texts& words) {
  CandidateList list;
  for (const auto& text : words) list.append(word(text), {"tr:" + text});
  return list;
}

TEST(EmojiSymbolMapsTest, InsertsTheFirstMappedTextDirectlyAfterItsCandidate) {
  const SymbolMap map = {{"c", {"😀", "😃"}}, {"a", {"🅰"}}, {"b", {"🅰"}}, {"empty", {}},
                         {"dup", {"x"}},      {"k", {"🔑"}}};
  // The window covers ten places: "k" in place 10 gains its emoji and the list grows to eleven,
  // while "k" in place 11 gains nothing. The duplicate rule looks at the candidates that were
  // there before: "dup" gets no "x" because "x" is already listed, yet "b" still gets the emoji
  // that was inserted for "a" in the same call.
  const struct {
    const char* name;
    Texts before;
    Texts after;
  } cases[] = {
      {"third candidate", {"x", "y", "c", "z"}, {"x", "y", "c", "😀", "z"}},
      {"eleventh candidate is past the window",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "k"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "k"}},
      {"tenth candidate is inside it",
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "k"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "k", "🔑"}},
      {"already a candidate", {"dup", "x"}, {"dup", "x"}},
      {"two candidates with the same first emoji both get it", {"a", "b"}, {"a", "🅰", "b", "🅰"}},
      {"an empty entry adds nothing", {"empty"}, {"empty"}},
      {"text compared exactly", {"C", "c "}, {"C", "c "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = listOf(c.before);
    EmojiSymbolMaps::insertMappedSymbols(map, "emoji", list);
    EXPECT_EQ(textsOf(list), c.after);
    // Stops here if the two lists have drifted apart, since the loop below uses one index for
    // both.
    ASSERT_EQ(list.translations().size(), list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      // The label passed to insertMappedSymbols becomes the pinyin of what it inserts, which is
      // how the loop tells insertions from the original words.
      if (list[i].pinyin != "emoji") {
        EXPECT_EQ(list.translationsAt(i), Texts{"tr:" + list[i].text});
        continue;
      }
      EXPECT_TRUE(list.translationsAt(i).empty());
      EXPECT_EQ(list[i], EmojiSymbolMaps::mappedCandidate(list[i].text, "emoji"));
      EXPECT_FALSE(list[i].id.has_value());
    }
  }
  auto untouched = listOf({"c"});
  EmojiSymbolMaps::insertMappedSymbols({}, "emoji", untouched);
  EXPECT_EQ(textsOf(untouched), Texts{"c"});
}

TEST(EmojiSymbolMapsTest, ParseAcceptsOnlyAnObjectOfStringArrays) {
  EXPECT_EQ(EmojiSymbolMaps::parse(R"({"笑":["😄","😆"],"空":[]})"),
            (SymbolMap{{"笑", {"😄", "😆"}}, {"空", {}}}));
  EXPECT_EQ(EmojiSymbolMaps::parse("{}"), SymbolMap{});
  // In turn: an array at the top, a bare string as value, a number among the strings, a nested
  // array, JSON that breaks off, and empty text. A single bad element makes parse refuse the whole
  // map, not just that entry.
  for (const char* bad : {R"(["😄"])", R"({"笑":"😄"})", R"({"笑":["😄",1]})", R"({"笑":[["😄"]]})", "{", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(EmojiSymbolMaps::parse(bad).has_value());
  }
}

TEST(EmojiSymbolMapsTest, ShippedMapsLoadThroughTheInputMethodBundle) {
  const auto bundle = std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" / "Input Methods" /
                      "MivelaKeyboardMacOs.app";
  ASSERT_TRUE(std::filesystem::exists(bundle / "Contents" / "Resources" / "emoji_map.json"))
      << "the build has not generated the maps";
  EmojiSymbolMaps maps(EmojiSymbolMapsOptions{.locateResource = [bundle](std::string_view name) {
    return Bundle(bundle).pathForResource(name, "json");
  }});
  maps.loadEmojiMap();
  maps.loadSymbolsMap();
  ASSERT_TRUE(maps.isEmojiLoaded());
  ASSERT_TRUE(maps.isSymbolsLoaded());
  EXPECT_GT(maps.emojiMap()->size(), 1000u);
  EXPECT_FALSE(maps.symbolsMap()->empty());
  auto list = listOf({"笑", "你好"});
  EmojiSymbolMaps::insertMappedSymbols(*maps.emojiMap(), "emoji", list);
  EXPECT_EQ(list.size(), 4u) << "both everyday words have an emoji";

  // The first emoji of a word fits it: one that CLDR names by the word (or
  // gives it as its first keyword), then one that lists it as a keyword,
  // before rime's looser associations (谢谢 came with 😎 first). A skin tone
  // may follow.
  const auto& emoji = *maps.emojiMap();
  for (const auto& [word, first] : std::vector<std::pair<std::string, std::string>>{
           {"谢谢", "🙏"}, {"哭", "😭"}, {"墨镜笑脸", "😎"}}) {
    ASSERT_TRUE(emoji.contains(word)) << word;
    EXPECT_TRUE(emoji.at(word).front().starts_with(first)) << word << ": " << emoji.at(word).front();
  }
}

class EmojiSymbolMapsLoadTest : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& json) {
    std::ofstream(dir.path() / (name + ".json")) << json;
  }
  EmojiSymbolMapsOptions options() {
    return EmojiSymbolMapsOptions{
        .locateResource = [this](std::string_view name) -> std::optional<std::filesystem::path> {
          // Counted before the file is looked for, so an attempt that finds nothing counts as
          // well.
          ++lookups;
          const auto path = dir.path() / (std::string(name) + ".json");
          if (!std::filesystem::exists(path)) return std::nullopt;
          return path;
        }};
  }

  test::TempDir dir;
  // Atomic because a load may run on another thread, as in the test that starts one while the main
  // thread goes on.
  std::atomic<int> lookups = 0;
};

TEST_F(EmojiSymbolMapsLoadTest, LoadsOnceAndRetriesOnlyAfterAFailure) {
  EmojiSymbolMaps maps(options());
  maps.loadEmojiMap();  // missing
  EXPECT_FALSE(maps.isEmojiLoaded());
  EXPECT_TRUE(maps.emojiMap()->empty());

  write("emoji_map", R"(["😄"])");  // wrong shape
  maps.loadEmojiMap();
  EXPECT_FALSE(maps.isEmojiLoaded());
  EXPECT_TRUE(maps.emojiMap()->empty());

  write("emoji_map", R"({"笑":["😄"]})");
  maps.loadEmojiMap();
  EXPECT_TRUE(maps.isEmojiLoaded());
  EXPECT_EQ(*maps.emojiMap(), (SymbolMap{{"笑", {"😄"}}}));
  // One lookup each for the missing file, the wrong shape and the good file: a failed load leaves
  // the flag down, so the next call tries again.
  EXPECT_EQ(lookups, 3);

  // Loaded for good: a changed file is not read again.
  write("emoji_map", R"({"哭":["😢"]})");
  maps.loadEmojiMap();
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(maps.emojiMap()->count("笑"), 1u);

  // The symbol map is separate.
  EXPECT_FALSE(maps.isSymbolsLoaded());
  write("symbols_map", R"({"三角":["△"]})");
  maps.loadSymbolsMap();
  EXPECT_EQ(*maps.symbolsMap(), (SymbolMap{{"三角", {"△"}}}));
}

TEST_F(EmojiSymbolMapsLoadTest, ACallerDuringALoadReturnsAtOnceWithTheEmptyMap) {
  write("emoji_map", R"({"笑":["😄"]})");
  // The load signals entered once it is inside the path lookup and then waits for proceed. The
  // second call thus surely falls in the middle of the first, without any sleeping.
  std::promise<void> entered;
  std::promise<void> proceed;
  // The callback captures this by copy, which a shared future allows and a plain std::future does
  // not.
  auto proceedSignal = proceed.get_future().share();
  auto base = options();
  EmojiSymbolMaps maps(EmojiSymbolMapsOptions{.locateResource = [&, proceedSignal](std::string_view name) {
    // A second set_value on the same promise throws, so another caller reaching the lookup would
    // not pass unnoticed.
    entered.set_value();
    proceedSignal.wait();
    return base.locateResource(name);
  }});
  std::thread warmUp([&] { maps.loadEmojiMap(); });
  entered.get_future().wait();

  maps.loadEmojiMap();  // does not block and does not read
  // The flag is already up while the load is still running, so it does not promise that entries
  // are there; until the load ends the map reads as empty.
  EXPECT_TRUE(maps.isEmojiLoaded());
  EXPECT_TRUE(maps.emojiMap()->empty());

  proceed.set_value();
  // The join comes before the last checks, so that the load has ended and its map is in place when
  // they read it.
  warmUp.join();
  EXPECT_EQ(lookups, 1);
  EXPECT_EQ(maps.emojiMap()->size(), 1u);
}

TEST_F(EmojiSymbolMapsLoadTest, QueryStageAddsEmojiThenSymbolsAsSwitchedAndRetriesAFailedLoad) {
  auto maps = std::make_shared<EmojiSymbolMaps>(options());
  auto stage = std::make_shared<LexiconEmojiSymbolStage>(maps);
  query_test::QueryServiceHarness harness(QueryStages{.emojiAndSymbols = stage});
  harness.addWord("你好", "ni hao", 1000);
  harness.addWord("拟好", "ni hao", 10);
  auto& service = harness.service();  // the warm-up finds no files
  // One failed lookup for each of the two maps. The files are written only after this point, so
  // the later queries have to cause the retry themselves.
  EXPECT_EQ(lookups, 2);
  EXPECT_FALSE(maps->isEmojiLoaded());

  write("emoji_map", R"({"你好":["👋","🙂"],"拟好":["📝"]})");
  write("symbols_map", R"({"👋":["✋"]})");
  const auto query = [&] {
    return service.queryCandidates("nihao", {reading({exactPath("ni hao", 5)})}, InputMode::chinese, std::nullopt,
                                   std::nullopt);
  };
  EXPECT_EQ(textsOf(query().candidates), (Texts{"你好", "拟好"})) << "both switches off: no load";
  EXPECT_EQ(lookups, 2);

  service.switches.isEmojiEnabled = true;
  EXPECT_EQ(textsOf(query().candidates), (Texts{"你好", "👋", "拟好", "📝"}));
  service.switches.isSymbolsEnabled = true;
  const auto both = query();
  // The symbol map has the waving hand as its key, not a typed word. Its symbol can appear only
  // because the symbol step sees the emoji that was inserted before it; in the reverse order it
  // would be missing.
  EXPECT_EQ(textsOf(both.candidates), (Texts{"你好", "👋", "✋", "拟好", "📝"}));
  EXPECT_EQ(both.candidates[2].pinyin, "symbols");
  ASSERT_TRUE(both.translations.has_value());
  EXPECT_EQ(both.translations->size(), both.candidates.size());
  // Index 1 is the inserted emoji. It has an empty translation row instead of none, which keeps
  // both lists the same length.
  EXPECT_TRUE((*both.translations)[1].empty());
  EXPECT_EQ(lookups, 4) << "each map read once after its failed warm-up";
}

}  // namespace
}  // namespace mivela
