/*
 * Runs the credential store against a real Secret Service through save, read and remove, then once
 * more with no message bus to reach. The fixture first saves and removes a probe item, so a
 * missing service stops a test before its own checks. Stored items live in the service and not in
 * the test object, so the tests use different service names to keep out of each other's way. The
 * case without a bus runs in a child process, which reports its verdict through its exit code and
 * standard error.
 */
#include "mivela/platform/Keychain.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "support/FileScan.h"

namespace mivela {
namespace {

using Status = CredentialStore::Status;

// These tests talk to a real Secret Service. ctest runs them through
// tests/support/with-secret-service; without one they fail on purpose.
class KeychainTest : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp makes GoogleTest skip the test body, so a missing service shows up as
  // this one message and not as a row of confusing mismatches.
  void SetUp() override {
    auto probe = keychain_.save("com.mivela.test.probe", "probe", "probe");
    ASSERT_TRUE(probe.ok()) << "No Secret Service answered (" << probe.error
                            << "); run through tests/support/with-secret-service";
    ASSERT_TRUE(keychain_.remove("com.mivela.test.probe", "probe").ok());
  }

  Keychain keychain_;
};

TEST_F(KeychainTest, AddsReadsUpdatesAndDeletesAnItem) {
  const std::string service = "com.mivela.keyboard.translation_custom_config";
  // Needs a store that holds no such item yet; one left by an earlier run against the same keyring
  // would fail here. It also pins down that absence is reported as itemNotFound, apart from
  // failed.
  EXPECT_EQ(keychain_.read(service, "apiKey").status, Status::itemNotFound);

  ASSERT_TRUE(keychain_.save(service, "apiKey", "first-key").ok());
  auto read = keychain_.read(service, "apiKey");
  ASSERT_TRUE(read.found());
  EXPECT_EQ(read.secret, "first-key");

  // Saving under a service and account that already exist replaces the secret and does not fail as
  // a duplicate.
  ASSERT_TRUE(keychain_.save(service, "apiKey", "second-key").ok());
  EXPECT_EQ(keychain_.read(service, "apiKey").secret, "second-key");

  ASSERT_TRUE(keychain_.remove(service, "apiKey").ok());
  EXPECT_EQ(keychain_.read(service, "apiKey").status, Status::itemNotFound);
  EXPECT_TRUE(keychain_.remove(service, "apiKey").ok()) << "deleting a missing item is not an error";
}

// Two items share a service and two share the account "OpenAI", so a lookup that ignored either
// part of the key would return the wrong secret.
TEST_F(KeychainTest, ItemsAreKeyedByServiceAccountAndAccessGroup) {
  ASSERT_TRUE(keychain_.save("com.mivela.keyboard.provider_keys", "OpenAI", "openai-key").ok());
  ASSERT_TRUE(keychain_.save("com.mivela.keyboard.provider_keys", "DeepSeek", "deepseek-key").ok());
  ASSERT_TRUE(keychain_.save("com.mivela.keyboard.tts_custom_config", "OpenAI", "tts-key").ok());
  Keychain otherGroup(KeychainOptions{.accessGroup = "group.com.example.other"});

  EXPECT_EQ(keychain_.read("com.mivela.keyboard.provider_keys", "OpenAI").secret, "openai-key");
  EXPECT_EQ(keychain_.read("com.mivela.keyboard.provider_keys", "DeepSeek").secret, "deepseek-key");
  EXPECT_EQ(keychain_.read("com.mivela.keyboard.tts_custom_config", "OpenAI").secret, "tts-key");
  // Service and account match a stored item and only the access group differs, so itemNotFound
  // here proves that the group is part of the key.
  EXPECT_EQ(otherGroup.read("com.mivela.keyboard.provider_keys", "OpenAI").status, Status::itemNotFound);

  // Removal must match the account too; deleting by service alone would take the DeepSeek item
  // along.
  ASSERT_TRUE(keychain_.remove("com.mivela.keyboard.provider_keys", "OpenAI").ok());
  EXPECT_EQ(keychain_.read("com.mivela.keyboard.provider_keys", "DeepSeek").secret, "deepseek-key");
}

TEST_F(KeychainTest, KeepsUnicodeSecretsIntactAndNeverInTheClearOnDisk) {
  // The four escaped bytes are one character in UTF-8, so the secret mixes ASCII with three-byte
  // and four-byte sequences. The ASCII tail is what the disk scan below looks for.
  const std::string secret = "sk-密钥-\xF0\x9F\x94\x91-9f8e7d6c5b4a";
  ASSERT_TRUE(keychain_.save("com.mivela.keyboard.speech_custom_config", "apiKey", secret).ok());
  EXPECT_EQ(keychain_.read("com.mivela.keyboard.speech_custom_config", "apiKey").secret, secret);

  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  // Guards the scan below against passing only because the keyring is kept somewhere it does not
  // look.
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(home) / ".local/share/keyrings") ||
              std::getenv("XDG_DATA_HOME"));
  for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    if (const char* folder = std::getenv(variable)) {
      EXPECT_TRUE(test::filesContaining(folder, "9f8e7d6c5b4a").empty()) << variable;
    }
  }
}

// With no session bus at all every call fails with a description and nothing
// reaches the disk. Runs in a fresh child process so that no earlier
// connection to the bus can be reused.
void useKeychainWithoutSecretService() {
  // The environment has to change before the Keychain is made and used, because the bus address is
  // taken from it on connecting. The socket path does not exist, and without DISPLAY there is no X
  // session through which D-Bus could find another bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mivela-no-bus", 1);
  unsetenv("DISPLAY");
  Keychain keychain;
  auto saved = keychain.save("com.mivela.keyboard.translation_custom_config", "apiKey", "nowhere-4b3c2d1e");
  auto read = keychain.read("com.mivela.keyboard.translation_custom_config", "apiKey");
  auto removed = keychain.remove("com.mivela.keyboard.translation_custom_config", "apiKey");
  bool clean = true;
  // Unset variables are skipped, and one folder holding the secret is enough to turn the result
  // false for good.
  for (const char* variable : {"HOME", "TMPDIR", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
    if (const char* folder = std::getenv(variable)) clean = clean && test::filesContaining(folder, "nowhere-4b3c2d1e").empty();
  }
  // The read must say failed and not itemNotFound, so that a caller can tell an unreachable store
  // from an empty one.
  const bool failedClearly = saved.status == Status::failed && !saved.error.empty() &&
                             read.status == Status::failed && !read.error.empty() &&
                             removed.status == Status::failed && !removed.error.empty();
  // EXPECT_EXIT matches its pattern against this output; the ".+" there demands some text after
  // the prefix.
  std::cerr << "save error: " << saved.error << "\n";
  // Exit code 0 needs all three conditions, the last being that the error text does not repeat the
  // secret. The function must end the process itself, since returning would fail the death test.
  std::exit(failedClearly && clean && saved.error.find("nowhere-4b3c2d1e") == std::string::npos ? 0 : 1);
}

TEST(KeychainWithoutSecretService, EveryCallFailsWithADescription) {
  // The "threadsafe" style starts the test binary anew for the child, whereas the "fast" style
  // merely forks and would inherit any bus connection already open.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(useKeychainWithoutSecretService(), ::testing::ExitedWithCode(0), "save error: .+");
}

}  // namespace
}  // namespace mivela
