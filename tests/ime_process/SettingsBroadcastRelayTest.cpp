// The settings relay of the input-method process: one registration however
// often it is started, and per broadcast a reload of the settings model, the
// in-process notice and, when the chosen local model changed, one unload.

#include "mivela/ime/SettingsBroadcastRelay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "core/KeyboardSettingsTestSupport.h"
#include "mivela/core/KeyboardSettingsKeys.h"

namespace mivela {
namespace {

// The relay is handed plain pointers to members of this fixture and a callback that captures it,
// so a test keeps its relay in a local variable, which goes before the fixture does.
class SettingsBroadcastRelayTest : public test::KeyboardSettingsFixture {
 protected:
  std::shared_ptr<SettingsBroadcastRelay> makeRelay() {
    return SettingsBroadcastRelay::create({.darwin = &darwin_,
                                           .center = &center_,
                                           .sharedDefaults = defaults_,
                                           .settings = store_.get(),
                                           .unloadLocalModel = [this] { ++unloads_; },
                                           .mainQueue = &main_});
  }
  // Sends the broadcast as the other program does and waits until the
  // relay, whose notice comes last, has handled it.
  void broadcast() {
    // The count is taken before the post, so the wait is for a rise and works whatever earlier
    // broadcasts have added. A failed wait leaves only this helper; the calling test runs on.
    const int before = settingsChanges();
    darwin_.post(DarwinNotificationHelper::kSettingsChanged);
    ASSERT_TRUE(main_.pumpUntil([&] { return settingsChanges() > before; }));
    // Work queued behind the notice gets its turn here, so a surplus notice or unload shows in the
    // counts.
    main_.pump();
  }
  // Writes only the defaults; the relay hears of the choice with the next broadcast. No value
  // removes the key.
  void chooseModel(const std::optional<std::string>& file) {
    if (file) {
      ASSERT_TRUE(defaults_->set(SettingsBroadcastRelay::kLocalLLMModelKey, PropertyValue(*file)));
    } else {
      // Expected to succeed for an absent key too: the unload test removes the choice twice.
      ASSERT_TRUE(defaults_->removeObject(SettingsBroadcastRelay::kLocalLLMModelKey));
    }
  }

  std::unique_ptr<KeyboardSettingsStore> store_ = makeStore();
  int unloads_ = 0;
};

TEST_F(SettingsBroadcastRelayTest, ARelayWithoutItsMainQueueIsRefused) {
  EXPECT_THROW(SettingsBroadcastRelay::create(
                   {.darwin = &darwin_, .center = &center_, .sharedDefaults = defaults_, .settings = store_.get()}),
               std::invalid_argument);
}

TEST_F(SettingsBroadcastRelayTest, StartedTwiceItHandlesEachBroadcastOnceAndReloadsTheModel) {
  auto relay = makeRelay();
  relay->start();
  relay->start();
  EXPECT_TRUE(relay->isStarted());
  // Drains and forgets what starting may have caused, so the exact counts below belong to the one
  // broadcast.
  main_.pump();
  posted_.clear();

  // What the other program wrote, unseen by this model until the broadcast.
  ASSERT_TRUE(defaults_->set(KeyboardSettingsKeys::isDoublePinyinEnabled, PropertyValue(true)));
  ASSERT_TRUE(defaults_->set(KeyboardSettingsKeys::doublePinyinScheme, PropertyValue(std::string("abc"))));
  ASSERT_FALSE(*store_->isDoublePinyinEnabled);

  broadcast();
  EXPECT_TRUE(*store_->isDoublePinyinEnabled);
  EXPECT_EQ(*store_->doublePinyinScheme, DoublePinyinScheme::abc);
  EXPECT_EQ(settingsChanges(), 1) << "one notice for one broadcast, none from the reload itself";
  EXPECT_EQ(count("translationSettingsDidChange"), 1) << "the translation languages are read again";
  EXPECT_EQ(unloads_, 0) << "the local model stays loaded";
}

TEST_F(SettingsBroadcastRelayTest, ABurstOfBroadcastsMakesOneOrAFewReloads) {
  auto relay = makeRelay();
  relay->start();
  main_.pump();
  posted_.clear();
  int arrived = 0;
  // This observer counts arrivals apart from the relay. Reaching 5000 shows that no broadcast was
  // lost on the way, so a low reload count comes from merging.
  auto counter = center_.addObserver(std::string(DarwinNotificationHelper::kSettingsChanged),
                                     [&](const Notification&) { ++arrived; }, NotificationCenter::Delivery::main);
  constexpr int kBurst = 5000;
  for (int i = 0; i < kBurst; ++i) darwin_.post(DarwinNotificationHelper::kSettingsChanged);
  ASSERT_TRUE(main_.pumpUntil([&] { return arrived == kBurst; }, std::chrono::seconds(30))) << arrived;
  // A reload may still be queued when the last arrival is counted.
  main_.pump();
  std::printf("[settings burst] %d broadcasts, %d reloads\n", kBurst, settingsChanges());
  EXPECT_GE(settingsChanges(), 1);
  // The number of turns depends on timing, hence a bound: 50 for 5000 broadcasts is one reload per
  // hundred.
  EXPECT_LE(settingsChanges(), 50) << "one reload per turn of the main queue, not one per broadcast";
  // The observer refers to the local counter and must go before it.
  center_.removeObserver(counter);
}

TEST_F(SettingsBroadcastRelayTest, UnloadsTheLocalModelOncePerChangeOfTheChoice) {
  auto relay = makeRelay();
  relay->start();
  EXPECT_EQ(relay->lastKnownLocalLLMModel(), std::nullopt);
  struct Step {
    std::optional<std::string> chosen;
    // Running total since the start, not the unloads of this step: 1, 1, 2, 3, 3.
    int unloads;
  };
  // First set after the start (absent before) counts; so do another file
  // and the removal; the same value again does not.
  for (const Step& step : {Step{"qwen.gguf", 1}, Step{"qwen.gguf", 1}, Step{"phi.gguf", 2}, Step{std::nullopt, 3},
                           Step{std::nullopt, 3}}) {
    chooseModel(step.chosen);
    // Sent for unchanged choices too, which shows that a broadcast alone does not unload.
    broadcast();
    EXPECT_EQ(unloads_, step.unloads) << step.chosen.value_or("<none>");
    EXPECT_EQ(relay->lastKnownLocalLLMModel(), step.chosen);
  }
}

TEST_F(SettingsBroadcastRelayTest, ReadsTheChoiceAtCreationAndDoesNothingOnceGone) {
  chooseModel("qwen.gguf");
  auto relay = makeRelay();
  EXPECT_EQ(relay->lastKnownLocalLLMModel(), "qwen.gguf");
  relay->start();
  // The stored choice equals the one read at creation, so this broadcast must not count as a
  // change.
  broadcast();
  EXPECT_EQ(unloads_, 0);

  // Drops the test's reference. A relay kept alive by its registration would see the changed
  // choice below and unload.
  relay.reset();
  chooseModel("phi.gguf");
  posted_.clear();
  darwin_.post(DarwinNotificationHelper::kSettingsChanged);
  // The condition is never true, so the queue runs for the full 300 ms. broadcast() cannot serve
  // here, as it waits for a notice that must not come.
  main_.pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(settingsChanges(), 0);
  EXPECT_EQ(unloads_, 0);
}

}  // namespace
}  // namespace mivela
