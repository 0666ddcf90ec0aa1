/*
 * Checks a timed message queue without sleeping: each test reads the clock once, pushes entries at
 * offsets from that reading and then passes later time points to expire. An entry's expiry is its
 * push time plus the queue's lifetime, and expire works from the front of the queue, so push order
 * decides what can leave. The tests read the remaining texts back in queue order.
 */
#include "ui/notifications.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::ui {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::vector<std::string> texts(const Notifications& notifications) {
  std::vector<std::string> result;
  for (const Notification& n : notifications.queue())
    result.push_back(n.text);
  return result;
}

TEST(Notifications, LiveFiveSecondsFromTheirPush) {
  const Clock::time_point t = Clock::now();
  Notifications notifications;
  EXPECT_EQ(notifications.lifetime(), 5s);
  notifications.push(t, "Viewport mode changed to Shaded.", NotificationLevel::Info);
  ASSERT_EQ(notifications.queue().size(), 1u);
  EXPECT_EQ(notifications.queue().front().expires_at, t + 5s);
  EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Info);

  // The expiry moment itself counts as expired: one nanosecond earlier the entry must survive, at
  // exactly t + 5s it must go.
  notifications.expire(t + 5s - 1ns);
  EXPECT_EQ(texts(notifications), std::vector<std::string>{"Viewport mode changed to Shaded."});
  notifications.expire(t + 5s);
  EXPECT_TRUE(notifications.empty());
}

TEST(Notifications, KeepPushOrderAndExpireOldestFirst) {
  const Clock::time_point t = Clock::now();
  Notifications notifications;
  notifications.push(t, "first", NotificationLevel::Info);
  notifications.push(t + 1s, "second", NotificationLevel::Warning);
  notifications.push(t + 2s, "third", NotificationLevel::Error);
  EXPECT_EQ(texts(notifications), (std::vector<std::string>{"first", "second", "third"}));

  // The three expire at t + 5s, t + 6s and t + 7s, so this call removes two of them, the second
  // exactly on its boundary.
  notifications.expire(t + 6s);
  EXPECT_EQ(texts(notifications), (std::vector<std::string>{"third"}));
  EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Error);
}

TEST(Notifications, ExpireStopsAtTheFirstLiveNotification) {
  // An expired notification behind a live one stays until the front has gone.
  const Clock::time_point t = Clock::now();
  Notifications notifications;
  notifications.push(t + 3s, "late", NotificationLevel::Info);
  notifications.push(t, "early", NotificationLevel::Info);

  // "late" sits in front and expires at t + 8s, "early" behind it at t + 5s. At t + 6s the live
  // front shields the expired entry; at t + 8s both go in one call.
  notifications.expire(t + 6s);
  EXPECT_EQ(texts(notifications), (std::vector<std::string>{"late", "early"}));
  notifications.expire(t + 8s);
  EXPECT_TRUE(notifications.empty());
}

TEST(Notifications, LifetimeCanBeChosen) {
  const Clock::time_point t = Clock::now();
  Notifications notifications(250ms);
  notifications.push(t, "short", NotificationLevel::Warning);
  notifications.expire(t + 249ms);
  EXPECT_FALSE(notifications.empty());
  notifications.expire(t + 250ms);
  EXPECT_TRUE(notifications.empty());
}

}  // namespace
}  // namespace morvex::ui
