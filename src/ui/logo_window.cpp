/*
 * Draws the logo in a fixed, transparent window near the lower right corner, placed anew in each
 * frame from the display size and the picture's aspect ratio, so the picture's width must not be
 * zero.
 */
#include "ui/logo_window.h"

#include <imgui.h>

namespace morvex::ui {

void logo_window(const UiFrame& frame, const UiPicture& logo) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The logo's height at a width of 100.
  const float e = (static_cast<float>(logo.height) / static_cast<float>(logo.width)) * 100.0f;

  ImGui::PushStyleColor(ImGuiCol_WindowBg, frame.palette.transparent);
  ImGui::PushStyleColor(ImGuiCol_Border, frame.palette.transparent);
  // A 300 x 59 logo gives e of about 19.7; on a 1280 x 720 display the window starts near (1160,
  // 684).
  ImGui::SetNextWindowPos(ImVec2((display.x - 20.0f) - 100.0f, (display.y - 20.0f) + e * -0.8f),
                          ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(110.0f, e), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  if (ImGui::Begin("Logo", nullptr, flags))
    ImGui::Image(renderer::to_imgui(logo.texture_id), ImVec2(100.0f, e), ImVec2(0, 0), ImVec2(1, 1),
                 ImVec4(1, 1, 1, 1), ImVec4(0, 0, 0, 0));
  // Required even when Begin returned false.
  ImGui::End();
  ImGui::PopStyleColor(2);
}

}  // namespace morvex::ui
