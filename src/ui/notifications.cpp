/*
 * Stamps each message with an expiry time as it joins the queue; with push times that never go
 * backwards, the front expires first.
 */
#include "ui/notifications.h"

#include <utility>

namespace morvex::ui {

void Notifications::push(std::chrono::steady_clock::time_point now, std::string text,
                         NotificationLevel level) {
  queue_.push_back({.expires_at = now + lifetime_, .text = std::move(text), .level = level});
}

void Notifications::expire(std::chrono::steady_clock::time_point now) {
  while (!queue_.empty() && queue_.front().expires_at <= now)
    queue_.pop_front();
}

}  // namespace morvex::ui
