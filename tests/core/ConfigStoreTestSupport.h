#pragma once
// Shared set-up of the provider configuration store tests: a defaults suite
// in a temporary container, the real Secret Service (the tests run through
// tests/support/with-secret-service and fail without it) under an access group
// of each test's own, so that no test sees the items another one left in the
// keyring of the same run, a credential store that can be made to fail on
// purpose, and checks that a secret reached no file and no log line.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/platform/Keychain.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/UserDefaults.h"
#include "support/FileScan.h"
#include "support/TempDir.h"

namespace mivela::test {

// Forwards to another credential store until told to fail, as a Secret
// Service that stops answering would.
class SwitchableCredentialStore final : public CredentialStore {
 public:
  explicit SwitchableCredentialStore(CredentialStore& real) : real_(real) {}

  void setFailing(bool failing) { failing_ = failing; }

  ReadResult read(std::string_view service, std::string_view account) const override {
    if (failing_) return {Status::failed, {}, kOutage};
    return real_.read(service, account);
  }
  WriteResult save(std::string_view service, std::string_view account, std::string_view secret) override {
    if (failing_) return {Status::failed, kOutage};
    return real_.save(service, account, secret);
  }
  WriteResult remove(std::string_view service, std::string_view account) override {
    if (failing_) return {Status::failed, kOutage};
    return real_.remove(service, account);
  }

  static constexpr const char* kOutage = "Secret Service: simulated outage";

 private:
  CredentialStore& real_;
  bool failing_ = false;
};

class ConfigStoreTest : public ::testing::Test {
 protected:
  // Unique within the keyring: the stores' service and account names are
  // fixed, so the access group is what keeps the tests apart.
  static std::string testAccessGroup() {
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return "group.com.mivela.keyboard.test." + std::string(info->test_suite_name()) + "." + info->name() + "." +
           std::to_string(::getpid()) + "." + std::to_string(++serial);
  }

  void SetUp() override {
    ASSERT_TRUE(defaults_) << "the defaults suite did not open";
    auto probe = keychain_.save("com.mivela.test.probe", "probe", "probe");
    ASSERT_TRUE(probe.ok()) << "No Secret Service answered (" << probe.error
                            << "); run through tests/support/with-secret-service";
    ASSERT_TRUE(keychain_.remove("com.mivela.test.probe", "probe").ok());
  }

  std::string secretIn(std::string_view service, std::string_view account) const {
    auto read = keychain_.read(service, account);
    return read.found() ? read.secret : "<none>";
  }

  // The data stored under `key` as text; empty when there is none.
  std::string storedText(std::string_view key) const {
    auto data = defaults_->dataForKey(key);
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
  void storeText(std::string_view key, std::string_view json) {
    ASSERT_TRUE(defaults_->set(key, PropertyValue(PropertyValue::Data(json.begin(), json.end()))));
  }

  // No file of the container or of the keyring's home, and no log line, holds
  // `secret` in the clear.
  void expectNowhereInTheClear(std::string_view secret) const {
    EXPECT_EQ(filesContaining(dir_.path(), secret), std::vector<std::filesystem::path>{}) << "in the container";
    if (const char* home = std::getenv("HOME")) {
      EXPECT_EQ(filesContaining(home, secret), std::vector<std::filesystem::path>{}) << "in HOME";
    }
    expectInNoLogLine(secret);
  }

  // Log lines only, for a value that is still meant to be in the defaults.
  void expectInNoLogLine(std::string_view secret) const {
    for (const auto& record : logs_.records()) {
      EXPECT_EQ(record.message.find(secret), std::string::npos) << "logged: " << record.message;
    }
  }

  TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ =
      UserDefaults::open(dir_ / "Library" / "Preferences" / "group.com.mivela.keyboard.sqlite");
  Keychain keychain_{KeychainOptions{.accessGroup = testAccessGroup()}};
  SwitchableCredentialStore credentials_{keychain_};
  LogCapture logs_;
};

}  // namespace mivela::test
