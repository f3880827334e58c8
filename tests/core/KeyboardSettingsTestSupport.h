/*
 * Lets tests build one or more settings stores over the same storage and notification objects and
 * see what they write, post and request. makeStore() passes the fixture's members through
 * services() to each store, so a change made by one is visible to the next. What the stores post
 * reaches posted_, where count() finds it by name; sync requests and capitalization calls land in
 * their own lists. The lists grow until a test clears them, so a test interested in a single step
 * empties them just before it.
 */
#pragma once
// Shared set-up of the settings model tests: a defaults suite in a temporary
// container, the two notification centers with a pumpable main queue, a
// record of every in-process notification, an in-memory credential store and
// a cloud sync that only records its calls.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mivela/core/DarwinNotificationHelper.h"
#include "mivela/core/KeyboardSettingsStore.h"
#include "mivela/platform/CredentialStore.h"
#include "mivela/platform/DistributedNotificationCenter.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/NotificationCenter.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela::test {

// Keeps secrets in memory and counts the changes made to them.
class MemoryCredentialStore final : public CredentialStore {
 public:
  ReadResult read(std::string_view service, std::string_view account) const override {
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return {Status::itemNotFound, {}, {}};
    return {Status::success, it->second, {}};
  }
  // The counter goes up with each call, even if the secret is the same as before.
  WriteResult save(std::string_view service, std::string_view account, std::string_view secret) override {
    ++changes;
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {Status::success, {}};
  }
  // Removing an unknown item also succeeds and counts as a change; only read() reports
  // itemNotFound.
  WriteResult remove(std::string_view service, std::string_view account) override {
    ++changes;
    items_.erase({std::string(service), std::string(account)});
    return {Status::success, {}};
  }

  int changes = 0;

 private:
  std::map<std::pair<std::string, std::string>, std::string> items_;
};

// Records each sync it is asked for; the test finishes them.
class RecordingCloudSync final : public CloudSyncTrigger {
 public:
  // The completion is kept and not run, so a sync stays unfinished until the test calls it.
  // Entries at the same index in both lists belong to the same request.
  void sync(bool force, std::function<void()> completion) override {
    forced.push_back(force);
    completions.push_back(std::move(completion));
  }
  std::vector<bool> forced;
  std::vector<std::function<void()>> completions;
};

class KeyboardSettingsFixture : public ::testing::Test {
 protected:
  // Recording begins before a test can make a store, so notices posted during construction are
  // included.
  KeyboardSettingsFixture() {
    recorder_ = center_.addObserver("", [this](const Notification& note) { posted_.push_back(note); });
  }
  ~KeyboardSettingsFixture() override { center_.removeObserver(recorder_); }

  // The observer captures the fixture, so a store must not outlive the test that made it.
  // Designated initializers have to follow the order in which the structure declares its members.
  KeyboardSettingsStoreServices services() {
    return {.defaults = defaults_,
            .center = &center_,
            .darwin = &darwin_,
            .mainQueue = &main_,
            .cloudSync = sync_,
            .englishAutoCapitalizationObserver = [this](bool enabled) { capitalization_.push_back(enabled); }};
  }
  std::unique_ptr<KeyboardSettingsStore> makeStore(InputMode defaultMode = InputMode::chinese) {
    return std::make_unique<KeyboardSettingsStore>(defaultMode, services());
  }

  // How many in-process notifications of `name` were posted so far.
  int count(std::string_view name) const {
    return static_cast<int>(std::count_if(posted_.begin(), posted_.end(),
                                          [&](const Notification& note) { return note.name == name; }));
  }
  int settingsChanges() const { return count(KeyboardSettingsStore::kSettingsDidChange); }
  int methodChanges() const { return count(KeyboardSettingsStore::kInputMethodDidChange); }

  // A failed assertion returns from this helper only; the calling test runs on and is reported as
  // failed.
  void storeData(std::string_view key, std::string_view text) {
    ASSERT_TRUE(defaults_->set(key, PropertyValue(PropertyValue::Data(text.begin(), text.end()))));
  }
  // The marker keeps a missing value apart from data that is present but empty.
  std::string storedData(std::string_view key) const {
    auto data = defaults_->dataForKey(key);
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
  }

  // The order of these members matters. The suite and the distributed center take their paths from
  // dir_, center_ takes main_, and darwin_ takes both centers, so each is built after what it uses
  // and destroyed before it.
  TempDir dir_;
  std::shared_ptr<UserDefaults> defaults_ =
      UserDefaults::open(dir_ / "Library" / "Preferences" / "group.com.mivela.keyboard.sqlite");
  MainQueue main_;
  NotificationCenter center_{&main_};
  DistributedNotificationCenter distributed_{dir_ / "mivela-notify"};
  DarwinNotificationHelper darwin_{distributed_, center_};
  std::shared_ptr<RecordingCloudSync> sync_ = std::make_shared<RecordingCloudSync>();
  std::vector<Notification> posted_;
  std::vector<bool> capitalization_;
  NotificationCenter::ObserverToken recorder_;
};

}  // namespace mivela::test
