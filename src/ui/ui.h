#pragma once
// The user interface context and what every window receives per frame.
//
// Windows are immediate-mode functions: each takes the UiFrame and the state it shows, draws
// itself with Dear ImGui, changes simple state in place and returns what the user asked for in
// this frame.

#include "interpreter/ast.h"
#include "lib/options.h"

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GLFWwindow;

namespace morvex::ui {

class ImguiPlatform;

// The sixteen colours of the theme (RGBA, 0..1).
struct UiPalette {
  ImVec4 button_text;               // text of the "Run (Enter)" button
  ImVec4 button;                    // that button, idle
  ImVec4 button_hovered;            // hovered
  ImVec4 button_active;             // pressed
  ImVec4 combo_header;              // items of the variable combo
  ImVec4 combo_header_hovered;      // hovered combo item
  ImVec4 combo_header_active;       // pressed combo item
  ImVec4 info_text;                 // info log lines and notifications
  ImVec4 warning_text;              // warning log lines and notifications, tooltip warnings
  ImVec4 error_text;                // error log lines and notifications
  ImVec4 error_header;              // header of the failed statement
  ImVec4 error_header_hovered;      // that header hovered; background of the error tooltip
  ImVec4 tooltip_text;              // every tooltip; the failed statement's header text
  ImVec4 notifications_background;  // the "Notifications" window
  ImVec4 popup_background;          // modals and the combo's list
  ImVec4 transparent;               // the "Logo" window
};

// The palette of a theme. `style` is the style after init_ui's colour step (the Dark theme
// reads its defaults from it).
UiPalette make_palette(Theme theme, const ImGuiStyle& style);

// An argument typed into a field of the "Operation pipeline" window that is still being
// edited; applied once the field is left.
struct PendingTextEntry {
  size_t stmt_index;
  size_t arg_index;
  interpreter::Expr arg;
  ImGuiID item_id;  // the field (Dear ImGui's active item while it is edited)
};

// The shared cells windows borrow for one use within a frame.
struct UiShared {
  bool scroll_pipeline_to_bottom = false;     // set by the Operations window, used by the pipeline
  uint32_t shown_notification_count = 0;      // notifications shown at the last scroll
  std::vector<uint32_t> console_line_counts;  // per statement: lines at the last scroll
  std::vector<float> stmt_heights;            // per statement: its height when last drawn, 0 before
  std::string text_buffer;  // edits text parameters, holds a tooltip text; capacity 1024
  // Kept by the "Operation pipeline" window from frame to frame while a field is typed into.
  std::optional<PendingTextEntry> pending_text_entry;
};

// Capacity of the text buffer (bytes, including the terminating zero Dear ImGui needs).
inline constexpr std::size_t text_buffer_capacity = 1024;

// The user interface context, owned by the application for the whole run.
class Ui {
 public:
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  ImGuiContext& context() { return *context_; }
  ImguiPlatform& platform() { return *platform_; }

  ImFont* regular_font = nullptr;
  ImFont* bold_font = nullptr;
  ImFont* heading_font = nullptr;
  UiPalette palette{};
  UiShared shared;

 private:
  friend std::unique_ptr<Ui> init_ui(GLFWwindow* window, Theme theme,
                                     std::optional<double> scale_factor);
  Ui() = default;

  ImGuiContext* context_ = nullptr;
  std::unique_ptr<ImguiPlatform> platform_;
};

// Creates the context (no ini file) and makes it current, sets the style and palette of
// `theme`, attaches the platform glue to `window` (null: no window, for tests) and adds the
// three fonts at 15 f, 15 f and 22.5 f pixels drawn at 1 / f, f being the window's DPI scale
// factor (1 without a window). `scale_factor`, when given, replaces f (tests).
// The font atlas is not built here: the renderer builds it (tests call
// io.Fonts->Build()).
std::unique_ptr<Ui> init_ui(GLFWwindow* window, Theme theme,
                            std::optional<double> scale_factor = std::nullopt);

// What every window function receives for one frame.
struct UiFrame {
  ImFont* regular_font;
  ImFont* bold_font;
  ImFont* heading_font;
  const UiPalette& palette;
  UiShared& shared;
};

inline UiFrame make_frame(Ui& ui) {
  return UiFrame{ui.regular_font, ui.bold_font, ui.heading_font, ui.palette, ui.shared};
}

// The greyed look of a widget that ignores clicks; undone when the token goes. It does not
// block input: each window decides whether a click counts.
class DisabledStyle {
 public:
  explicit DisabledStyle(bool active = true);
  ~DisabledStyle();
  DisabledStyle(const DisabledStyle&) = delete;
  DisabledStyle& operator=(const DisabledStyle&) = delete;

 private:
  bool active_;
};

// Call right after a modal's Begin: moves the current window back inside the display where it
// reaches past an edge (Dear ImGui centres a modal only when it appears, so a window that
// shrinks would leave it partly outside). Along an axis where the window is larger than the
// display it starts at the display's edge.
void keep_window_inside_display();

// The tooltip of the last item: wrapped at 400 pixels, `text` in `tooltip_text`, then
// `warning` (if any) in `warning_text`. Call it only when the last item is hovered.
void show_tooltip(const UiFrame& frame, std::string_view text, std::string_view warning = {});

}  // namespace morvex::ui
