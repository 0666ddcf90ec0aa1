#pragma once
// The "Screenshot" modal: size and transparency of the next screenshot, and the button that
// takes it.
//
//   if (screenshot_window(frame, app.screenshot_window_open, app.screenshot, w, h))
//     ... take the screenshot in this frame ...

#include "lib/app_types.h"
#include "ui/ui.h"

#include <cstdint>

namespace morvex::ui {

// Open while `open` is set (its close button clears it). `window_width` and `window_height`
// are the window's client size in physical pixels; the shown scale is the screenshot size
// over it. Returns true in the frame "Take Screenshot" was clicked, and then clears `open`
// (the modal closes in the next frame).
bool screenshot_window(const UiFrame& frame, bool& open, ScreenshotSettings& settings,
                       uint32_t window_width, uint32_t window_height);

// A screenshot dimension for `scale` times the window dimension: rounded half away from zero;
// 0 when negative or beyond the signed 32-bit range.
uint32_t scaled_screenshot_dimension(uint32_t window_dimension, float scale);

}  // namespace morvex::ui
