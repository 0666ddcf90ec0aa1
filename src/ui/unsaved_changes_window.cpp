/*
 * Draws a modal with three buttons and returns the clicked choice in that same frame. It opens its
 * own popup, so the caller just keeps calling it while the question stands.
 */
#include "ui/unsaved_changes_window.h"

#include <imgui.h>

namespace morvex::ui {

std::optional<UnsavedChangesChoice> unsaved_changes_window(const UiFrame& frame) {
  std::optional<UnsavedChangesChoice> choice;
  ImGui::PushStyleColor(ImGuiCol_PopupBg, frame.palette.popup_background);
  ImGui::OpenPopup("Unsaved changes");  // every call; no effect while it is open
  if (ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_NoResize)) {
    keep_window_inside_display();
    ImGui::TextUnformatted("To preserve unsaved changes in the pipeline please save the project.");
    // Three buttons of three units on a line of eleven.
    const float u = ImGui::GetWindowWidth() / 11.0f;
    // In a window 440 wide, u is 40: buttons are 120 wide, and the second and third start at 160
    // and 320.
    const ImVec2 size(3.0f * u, 0.0f);
    if (ImGui::Button("Save", size))
      choice = UnsavedChangesChoice::Save;
    ImGui::SameLine(4.0f * u);
    if (ImGui::Button("Discard changes", size))
      choice = UnsavedChangesChoice::DiscardChanges;
    ImGui::SameLine(8.0f * u);
    if (ImGui::Button("Cancel", size))
      choice = UnsavedChangesChoice::Cancel;
    if (choice)
      ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  // Outside the if, because the colour was pushed whether or not the popup is drawn.
  ImGui::PopStyleColor();
  return choice;
}

}  // namespace morvex::ui
