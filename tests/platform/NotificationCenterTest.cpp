/*
 * Checks how posted notifications reach observers: at once on the posting thread by default, or
 * through the main queue when main delivery is asked for. It also covers removal, both with a
 * delivery still waiting in the queue and from inside the observer's own callback.
 */
#include "mivela/platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <thread>

#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace {

TEST(NotificationCenter, DeliversNameObjectAndUserInfoOnThePostingThread) {
  MainQueue main;
  NotificationCenter center(&main);
  std::string reason;
  std::thread::id deliveredOn;
  auto token = center.addObserver("TranslationEngineFailed", [&](const Notification& note) {
    if (const auto* value = note.info<std::string>("reason")) reason = *value;
    deliveredOn = std::this_thread::get_id();
  });
  center.post("SomethingElse");
  EXPECT_TRUE(reason.empty());
  // The value is wrapped in std::string because the observer looks it up by that type.
  center.post("TranslationEngineFailed", {}, {{"reason", std::string("timeout")}});
  EXPECT_EQ(reason, "timeout");
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenter, MainDeliveryHopsToTheMainQueue) {
  MainQueue main;
  NotificationCenter center(&main);
  int count = 0;
  auto token = center.addObserver("keyboardSettingsDidChange", [&](const Notification&) { ++count; },
                                  NotificationCenter::Delivery::main);
  std::thread poster([&] { center.post("keyboardSettingsDidChange"); });
  poster.join();
  // The post has returned on the other thread without running the observer. The plain int is
  // enough, since it is only touched on this thread, during the pump.
  EXPECT_EQ(count, 0);
  main.pump();
  EXPECT_EQ(count, 1);
}

TEST(NotificationCenter, RemovedObserverReceivesNothingEvenWhenAlreadyQueued) {
  MainQueue main;
  NotificationCenter center(&main);
  int direct = 0;
  int queued = 0;
  auto directToken = center.addObserver("n", [&](const Notification&) { ++direct; });
  auto queuedToken = center.addObserver("n", [&](const Notification&) { ++queued; }, NotificationCenter::Delivery::main);
  // The direct observer runs within this call, while the queued one only gets an entry in the main
  // queue. Both are removed before the pump, so the queued delivery must check for removal when it
  // runs, not when it is posted.
  center.post("n");
  center.removeObserver(directToken);
  center.removeObserver(queuedToken);
  center.post("n");
  main.pump();
  EXPECT_EQ(direct, 1);
  EXPECT_EQ(queued, 0);
}

TEST(NotificationCenter, ObserverMayRemoveItselfWhileBeingNotified) {
  NotificationCenter center;
  int count = 0;
  // Declared before the observer so that the callback can capture it by reference; it is filled in
  // before the first post can read it.
  NotificationCenter::ObserverToken token;
  token = center.addObserver("n", [&](const Notification&) {
    ++count;
    // Removal in the middle of a delivery must neither deadlock nor upset the round in progress.
    // The second post then finds no observer, so the count stays at 1.
    center.removeObserver(token);
  });
  center.post("n");
  center.post("n");
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace mivela
