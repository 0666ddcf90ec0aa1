#pragma once
// The event loop's handler: keeps the loop polling, keeps the frame clock, feeds every window
// event to the user interface's platform glue and to the InputManager, and once all pending
// events of an iteration are handled runs one frame:
//
//   poll the session -> begin the user interface frame -> keyboard commands -> camera input
//   -> Menu and Logo, with New / Save / Open -> Error, Screenshot, About, Notifications,
//   Operation pipeline, Operations, Unsaved changes -> viewport reset -> OBJ export
//   -> screenshot target -> close request -> resize -> camera fit -> expire notifications
//   -> render -> the screenshot's second frame, read back and written as PNG.
//
// Log lines use the target "morvex". Main thread only, never re-entered.

#include "lib/app.h"
#include "lib/window_event.h"

#include <cstdint>
#include <string>

namespace morvex {

// Handles one event of the loop with the application state; sets `control_flow` (Poll,
// or Exit once the program is to end).
void handle_event(App& app, const Event& event, ControlFlow& control_flow);

// --- The frame's flows, also used on their own by tests ---

// New: clears the scene and its GPU copies, refits the scene box and the ground plane, starts
// a new session with the old autorun delay (the old one is dropped after), forgets the path
// and the unsaved changes and updates the title.
void new_project(App& app);
// Save to `path` (from the Menu): "Saving project at <path>"; on success the written path,
// no unsaved changes, the title and the notification "Project saved as <written path>"; on
// failure the error's text logged at error and kept for the "Error" modal.
void save_project_from_menu(App& app, const std::string& path);
// Open `path`: "Opening new project at <path>"; on success the scene cleared, a new session
// holding the project's statements, the path, no unsaved changes, the title and the
// notification "Opened project <path>"; on failure the error kept for the "Error" modal and
// the current project unchanged.
void open_project_from_menu(App& app, const std::string& path);

// The window reported a new client size: at least 16 × 16 becomes the screenshot size, the
// camera's aspect and the renderer's size; anything smaller is logged ("Ignoring new window
// physical size WxH") and changes nothing.
void resize(App& app, uint32_t width, uint32_t height);

}  // namespace morvex
