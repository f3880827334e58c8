/*
 * Checks how a cache key is derived from the text and voice settings, and how audio is stored,
 * replaced, removed and pruned on disk. The key tests only compute hashes. The others work in a
 * temporary folder, where an entry is a file named by its key, so counting directory entries shows
 * what the cache left behind.
 */
#include "mivela/speech/TTSAudioCache.h"

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace mivela {
namespace {

namespace fs = std::filesystem;

TEST(TTSAudioCache, KeysCoverTheTextAndTheVoiceSettingsOnly) {
  TTSCustomConfig config;
  EXPECT_EQ(ttsCacheNumber(1.0), "1.0");
  EXPECT_EQ(ttsCacheNumber(0.75), "0.75");
  EXPECT_EQ(ttsCacheNumber(15), "15.0");
  EXPECT_EQ(ttsCacheNumber(-2.5), "-2.5");
  EXPECT_EQ(ttsCacheNumber(0.1), "0.1");
  // Golden: SHA-256 of "hello\x01Google\x01en-US\x01\x01" "1.0\x01" "0.0\x01MP3".
  EXPECT_EQ(ttsCacheKey("hello", config), "1c52f28ffe3d1a4778b8d202fac494a32d852192542ba47ea3ffb7a495147adf");
}

TEST(TTSAudioCache, WhatChangesTheKey) {
  TTSCustomConfig config;
  const std::string key = ttsCacheKey("hello", config);
  EXPECT_NE(ttsCacheKey(" hello", config), key);
  TTSCustomConfig same = config;
  // None of these four may alter the key: an empty voice name hashes as the default does, and the
  // endpoint, API key and model name are not hashed.
  same.voiceName = "";
  same.endpoint = "https://elsewhere";
  same.apiKey = "k";
  same.modelName = "m";
  EXPECT_EQ(ttsCacheKey("hello", same), key);
  TTSCustomConfig faster = config;
  faster.speakingRate = 1.25;
  EXPECT_NE(ttsCacheKey("hello", faster), key);
  EXPECT_EQ(key.size(), 64u);
}

TEST(TTSAudioCache, StoresAtomicallyNeverEmptyAndMissesWithoutAFolder) {
  test::TempDir dir;
  TTSAudioCache cache(dir / "group" / "TTSCache");
  const std::string key(64, 'a');
  EXPECT_FALSE(cache.load(key));
  cache.store("ID3 audio", key);
  EXPECT_EQ(cache.load(key), "ID3 audio");
  cache.store("newer", key);
  EXPECT_EQ(cache.load(key), "newer");
  cache.store("", std::string(64, 'b'));
  EXPECT_FALSE(cache.load(std::string(64, 'b')));
  cache.remove(key);
  EXPECT_FALSE(cache.load(key));
  EXPECT_FALSE(cache.load("../../etc/passwd"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "group" / "TTSCache"), fs::directory_iterator()), 0);

  TTSAudioCache none(std::nullopt);
  none.store("audio", key);
  EXPECT_FALSE(none.load(key));
}

TEST(TTSAudioCache, Prunes501EntriesTo376OldestFirst) {
  test::TempDir dir;
  TTSAudioCache cache(dir.path());
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1000);
  auto keyOf = [](int i) {
    char buffer[65];
    std::snprintf(buffer, sizeof buffer, "%064x", i);
    return std::string(buffer);
  };
  for (int i = 0; i < 500; ++i) {
    cache.store("x", keyOf(i));
    // Entry i is dated i minutes after a point 1000 hours back, so age follows the index and entry
    // 500, stored with the current time, is the newest.
    fs::last_write_time(dir / keyOf(i), start + std::chrono::minutes(i));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 500);
  // The 501st entry sets off the pruning: 501 - 376 = 125 files go, numbers 0 to 124, which leaves
  // 125 as the oldest.
  cache.store("x", keyOf(500));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 376);
  EXPECT_FALSE(cache.load(keyOf(0)));
  EXPECT_FALSE(cache.load(keyOf(124)));
  EXPECT_TRUE(cache.load(keyOf(125)));
  EXPECT_TRUE(cache.load(keyOf(500)));
}

}  // namespace
}  // namespace mivela
