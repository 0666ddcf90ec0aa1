#pragma once
// Small records of the application state that several windows and the frame share.

#include "interpreter/project.h"
#include "renderer/imgui_renderer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace morvex {

enum class ViewportMode : uint8_t { Wireframes = 0, Shaded = 1, ShadedWithEdges = 2, XRay = 3 };

// What waits for the "Unsaved changes" modal.
enum class PendingAction : uint8_t { Exit, NewProject, OpenProject };

// The project bookkeeping of the frame.
struct ProjectState {
  std::optional<std::string> path;                     // last opened from or saved to
  std::optional<interpreter::ProjectError> error;      // shown by the "Error" modal
  bool new_requested = false;                          // the Menu carries out New next frame
  bool open_requested = false;                         // the Menu carries out Open next frame
  bool unsaved_changes = false;                        // edited since the last New, Open, Save
  std::optional<PendingAction> pending_action;         // asked by the "Unsaved changes" modal
};

// A picture the user interface shows.
struct UiPicture {
  renderer::TextureId texture_id{};
  uint32_t width = 0;
  uint32_t height = 0;
};

// The next screenshot.
struct ScreenshotSettings {
  uint32_t width = 0;
  uint32_t height = 0;
  bool transparent = true;  // background (0, 0, 0, 0) instead of the clear colour
};

}  // namespace morvex
