#pragma once
// The notification list: short messages every part of the shell pushes with the frame time,
// shown by the "Notifications" window until they expire. Main thread only.
//
//   notifications.push(frame_time, "Viewport camera reset to fit all visible geometry.",
//                      NotificationLevel::Info);
//   notifications.expire(frame_time);  // once per frame

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

namespace morvex::ui {

enum class NotificationLevel : uint8_t { Info = 0, Warning = 1, Error = 2 };

struct Notification {
  std::chrono::steady_clock::time_point expires_at;  // removed by the first expire at or past it
  std::string text;
  NotificationLevel level = NotificationLevel::Info;
};

class Notifications {
 public:
  static constexpr std::chrono::steady_clock::duration default_lifetime = std::chrono::seconds(5);

  explicit Notifications(std::chrono::steady_clock::duration lifetime = default_lifetime)
      : lifetime_(lifetime) {}

  // Appends a notification that expires `lifetime` after `now` (the frame time).
  void push(std::chrono::steady_clock::time_point now, std::string text, NotificationLevel level);
  // Removes expired notifications from the front, stopping at the first one that has not
  // expired; the middle of the list is never touched.
  void expire(std::chrono::steady_clock::time_point now);

  std::chrono::steady_clock::duration lifetime() const { return lifetime_; }
  // Oldest first.
  const std::deque<Notification>& queue() const { return queue_; }
  bool empty() const { return queue_.empty(); }

 private:
  std::chrono::steady_clock::duration lifetime_;
  std::deque<Notification> queue_;
};

}  // namespace morvex::ui
