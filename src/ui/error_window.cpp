#include "ui/error_window.h"

#include <imgui.h>

#include <string>

namespace morvex::ui {

bool error_window(const UiFrame&, const interpreter::ProjectError& error) {
  bool dismissed = false;
  // Opened and begun here, so both see the same popup id; no effect while it is open.
  ImGui::OpenPopup("Error");
  if (ImGui::BeginPopupModal("Error", nullptr, ImGuiWindowFlags_NoResize)) {
    keep_window_inside_display();
    const std::string text = interpreter::to_string(error);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    if (ImGui::Button("OK")) {
      dismissed = true;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  return dismissed;
}

}  // namespace morvex::ui
