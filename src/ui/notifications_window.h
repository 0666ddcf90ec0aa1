#pragma once
// The "Notifications" window: the live notifications, oldest first, at the bottom right. It
// exists only while there are notifications; when the list is empty the shown count resets,
// so the next notification scrolls the window again.

#include "ui/notifications.h"
#include "ui/ui.h"

namespace morvex::ui {

void notifications_window(const UiFrame& frame, const Notifications& notifications);

}  // namespace morvex::ui
