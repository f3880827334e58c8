/*
 * Checks a value holder that announces each assignment to its subscribers before storing it. The
 * cases cover the first call on subscribing, the end of a subscription, assignment from within a
 * subscriber, and a subscription that outlives its value.
 */
#include "mivela/platform/Published.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivela {
namespace {

TEST(Published, SubscriberSeesCurrentValueThenNewValuesBeforeTheyAreStored) {
  Published<int> fontSize(16);
  std::vector<std::pair<int, int>> seen;  // (announced, held at that moment)
  // Subscribing calls back at once with the current value, which gives {16, 16}. Assigning 18 then
  // calls back while get() still returns 16, so a subscriber must use its argument to see the new
  // value.
  auto subscription = fontSize.subscribe([&](const int& value) { seen.emplace_back(value, fontSize.get()); });
  fontSize = 18;
  fontSize = 20;
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{16, 16}, {18, 16}, {20, 18}}));
  EXPECT_EQ(*fontSize, 20);
}

TEST(Published, CancelledSubscriptionHearsNothing) {
  Published<std::string> mode("simplified");
  int calls = 0;
  {
    auto subscription = mode.subscribe([&](const std::string&) { ++calls; });
  }
  mode = "traditional";
  // The one call is the initial one made by subscribing; leaving the scope ended the subscription
  // before the assignment.
  EXPECT_EQ(calls, 1);
}

TEST(Published, NestedAssignmentFromASubscriberWinsEverywhere) {
  Published<int> pageSize(5);
  std::vector<int> first;
  std::vector<int> second;
  // The first subscriber clamps values above 9.
  auto clamp = pageSize.subscribe([&](const int& value) {
    first.push_back(value);
    if (value > 9) pageSize = 9;
  });
  auto watch = pageSize.subscribe([&](const int& value) { second.push_back(value); });
  // The first subscriber hears 12 and assigns 9, which is announced to both and stored before the
  // outer assignment goes on. That one must then notice it was overruled, and neither announce 12
  // to the second subscriber nor store it.
  pageSize = 12;
  EXPECT_EQ(*pageSize, 9);
  EXPECT_EQ(first, (std::vector<int>{5, 12, 9}));
  // The second subscriber never hears the overruled 12 after the 9.
  EXPECT_EQ(second, (std::vector<int>{5, 9}));
}

TEST(Published, SubscriptionMayOutliveTheProperty) {
  Cancellable subscription;
  {
    Published<int> value(1);
    subscription = value.subscribe([](const int&) {});
  }
  // The property is already gone, so cancelling must do nothing and not reach into it.
  subscription.cancel();
}

}  // namespace
}  // namespace mivela
