#pragma once
// The "Menu" window: viewport settings and the project's file actions, at the top right.
//
//   MenuActions actions = menu_window(frame, app.frame_time, app.viewport_mode,
//                                     app.draw_used_geometry, app.project, app.session,
//                                     app.notifications, app.screenshot_window_open,
//                                     app.about_window_open);
//
// The viewport mode, the draw-used flag, the project state (its requests and pending action),
// the notifications and the two open flags change in place; everything else the user asked
// for is in the returned MenuActions, for the frame to carry out.

#include "lib/app_types.h"
#include "lib/file_dialogs.h"
#include "session/session.h"
#include "ui/notifications.h"
#include "ui/ui.h"

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvex::ui {

// What the Menu reports for one frame; everything starts empty or false.
struct MenuActions {
  std::optional<std::string> save_path;  // save the project here ("Save", "Save as...")
  std::optional<std::string> open_path;  // open the project here
  bool draw_used_toggled = false;        // "Draw used geometry" toggled (flag already changed)
  bool reset_viewport = false;           // "Reset viewport" clicked
  bool export_obj = false;               // "Export OBJ..." clicked while allowed
  bool new_project = false;              // start a new project now
  // "New" or "Open" asked for with unsaved changes: only NewProject or OpenProject. The frame
  // stores it as the project's pending action, which brings up "Unsaved changes".
  std::optional<PendingAction> pending_action;
};

// A file dialog: title, default path, filter patterns, filter description; none = cancelled.
using FileDialog = std::function<std::optional<std::string>(
    std::string_view, std::string_view, std::span<const std::string_view>, std::string_view)>;

// The dialogs the Menu opens; the defaults are the system's (tests put their own).
struct MenuDialogs {
  FileDialog open_file = &open_file_dialog;
  FileDialog save_file = &save_file_dialog;
};

MenuActions menu_window(const UiFrame& frame, std::chrono::steady_clock::time_point frame_time,
                        ViewportMode& viewport_mode, bool& draw_used_geometry,
                        ProjectState& project, const session::Session& session,
                        Notifications& notifications, bool& screenshot_window_open,
                        bool& about_window_open, const MenuDialogs& dialogs = {});

}  // namespace morvex::ui
