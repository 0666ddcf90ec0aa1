/*
 * Draws the modal screenshot dialog and edits the caller's settings in place. Pixel dimensions are
 * what is stored; the scale is worked out from them and the window size, and an edited scale is
 * turned back into pixels. The result is true in the frame the button is pressed, and taking the
 * picture is left to the caller.
 */
#include "ui/screenshot_window.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace morvex::ui {
namespace {

constexpr uint32_t int_max = 2147483647;

int shown_dimension(uint32_t value) {
  return static_cast<int>(std::min(value, int_max));
}

uint32_t typed_dimension(int value) {
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

}  // namespace

// 1921 at scale 0.5 is 960.5 and rounds to 961; a negative or too large product gives 0. The
// comparison uses double because float cannot hold 2147483647 exactly.
uint32_t scaled_screenshot_dimension(uint32_t window_dimension, float scale) {
  const float product = static_cast<float>(window_dimension) * scale;
  const double rounded = std::round(static_cast<double>(product));
  // Also catches NaN.
  if (!(rounded >= 0.0 && rounded <= static_cast<double>(int_max)))
    return 0;
  return static_cast<uint32_t>(rounded);
}

bool screenshot_window(const UiFrame& frame, bool& open, ScreenshotSettings& settings,
                       uint32_t window_width, uint32_t window_height) {
  ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.popup_background);
  if (open)
    ImGui::OpenPopup("Screenshot");  // no effect while it is open

  // Derived every frame, never stored.
  const float scale[2] = {static_cast<float>(settings.width) / static_cast<float>(window_width),
                          static_cast<float>(settings.height) / static_cast<float>(window_height)};

  bool take = false;
  ImGui::PushFont(frame.bold_font);  // the title
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
  // EndPopup and the inner PopFont belong inside this branch, while the title font and colour are
  // popped on both paths.
  if (ImGui::BeginPopupModal("Screenshot", &open, flags)) {
    keep_window_inside_display();
    ImGui::PushFont(frame.regular_font);

    int dimensions[2] = {shown_dimension(settings.width), shown_dimension(settings.height)};
    if (ImGui::InputInt2("Dimensions (px)", dimensions)) {
      settings.width = typed_dimension(dimensions[0]);
      settings.height = typed_dimension(dimensions[1]);
    }

    float typed_scale[2] = {scale[0], scale[1]};
    if (ImGui::InputFloat2("Scale", typed_scale, "%.3f")) {
      settings.width = scaled_screenshot_dimension(window_width, typed_scale[0]);
      settings.height = scaled_screenshot_dimension(window_height, typed_scale[1]);
    }

    ImGui::Checkbox("Transparent Background", &settings.transparent);
    take = ImGui::Button("Take Screenshot");

    ImGui::PopFont();
    ImGui::EndPopup();
  }
  ImGui::PopFont();
  ImGui::PopStyleColor();
  // The next call passes the cleared flag to BeginPopupModal, which then closes the popup.
  if (take)
    open = false;
  return take;
}

}  // namespace morvex::ui
