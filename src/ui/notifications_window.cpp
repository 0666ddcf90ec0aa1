/*
 * Rebuilds a fixed-place window from the queue each frame, one coloured line per notification, and
 * keeps the last seen count in frame.shared to decide when to scroll.
 */
#include "ui/notifications_window.h"

#include "base/u32.h"

#include <imgui.h>

namespace morvex::ui {
namespace {

const ImVec4& level_color(const UiPalette& palette, NotificationLevel level) {
  switch (level) {
    case NotificationLevel::Info:
      return palette.info_text;
    case NotificationLevel::Warning:
      return palette.warning_text;
    case NotificationLevel::Error:
      return palette.error_text;
  }
  // Reached only by a value outside the enumerators, which is drawn as Info.
  return palette.info_text;
}

}  // namespace

void notifications_window(const UiFrame& frame, const Notifications& notifications) {
  uint32_t& shown_count = frame.shared.shown_notification_count;
  if (notifications.empty()) {
    shown_count = 0;
    return;
  }

  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.palette.notifications_background);
  // On a 1920 x 1080 display this gives position (1310, 974) and size 600 x 96, which leaves 10
  // pixels free at the right and at the bottom.
  ImGui::SetNextWindowPos(
      ImVec2(((display.x - 20.0f) + 10.0f) - 600.0f, (display.y - 20.0f) * 0.9f + 20.0f),
      ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(600.0f, (display.y - 20.0f) * 0.1f - 10.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("Notifications", nullptr, flags)) {
    for (const Notification& notification : notifications.queue()) {
      ImGui::PushStyleColor(ImGuiCol_Text, level_color(frame.palette, notification.level));
      ImGui::TextUnformatted(notification.text.data(),
                             notification.text.data() + notification.text.size());
      ImGui::PopStyleColor();
    }
    // A new line came in: bring the newest into view once.
    const uint32_t count = to_u32(notifications.queue().size());
    // Expiry changes the count too, so going from 3 to 2 is stored, and the next push back to 3
    // still scrolls.
    if (count != shown_count) {
      shown_count = count;
      ImGui::SetScrollHereY(0.5f);
    }
  }
  // ImGui wants End even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleColor();
}

}  // namespace morvex::ui
