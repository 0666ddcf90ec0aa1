#pragma once
// More ways to look at a headless frame, beside UiHarness: items found by their Dear ImGui id
// (for widgets without a unique visible label, such as drag components), the texts a frame
// renders (Dear ImGui's log capture, tooltips included), vertex colours, and a session poll
// with a deadline.

#include "session/session.h"
#include "ui/ui_harness.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace morvex::ui::testing_support {

// The id of the item `label` drawn directly in the window `window_name` (no id pushed around
// it), as Dear ImGui computes it.
inline ImGuiID item_id(const char* window_name, const char* label) {
  ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr) {
    ADD_FAILURE() << "no window " << window_name;
    return 0;
  }
  return window->GetIDNoKeepAlive(label);
}

// Component `component` of a DragFloat2/3 `label`: the label and then the component number
// are pushed, and each component is drawn with an empty label.
inline ImGuiID component_id(const char* window_name, const char* label, int component) {
  return ImHashData(&component, sizeof(component), item_id(window_name, label));
}

// The window of the open combo list.
inline constexpr const char* combo_list_window = "##Combo_00";

// A point inside the item `id` of the window `window_name`, found by moving the mouse over
// the window until Dear ImGui reports the item hovered; none when it never is.
inline std::optional<ImVec2> find_item(UiHarness& h, const char* window_name, ImGuiID id,
                                       const DrawFn& draw) {
  h.run(draw);
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr)
    return std::nullopt;
  const ImRect rect = window->Rect();
  for (float y = rect.Min.y + 1; y < rect.Max.y; y += 3) {
    for (float x = rect.Min.x + 2; x < rect.Max.x; x += 10) {
      h.move_to(ImVec2(x, y));
      h.run(draw);
      if (GImGui->HoveredId == id)
        return ImVec2(x + 2, y + 1);  // a little further in, away from the border
    }
  }
  return std::nullopt;
}

inline void click_item(UiHarness& h, const char* window_name, ImGuiID id, const DrawFn& draw) {
  const std::optional<ImVec2> p = find_item(h, window_name, id, draw);
  ASSERT_TRUE(p.has_value()) << "no item found in " << window_name;
  h.click_at(*p, draw);
}

// Ctrl + click on the item, which turns a drag widget into a text field with its text
// selected, then types `text` one character per frame; the field stays in text entry.
inline void start_typing_into_drag(UiHarness& h, const char* window_name, ImGuiID id,
                                   std::string_view text, const DrawFn& draw) {
  const std::optional<ImVec2> p = find_item(h, window_name, id, draw);
  ASSERT_TRUE(p.has_value()) << "no drag found in " << window_name;
  h.send(ModifiersChangedEvent{.modifiers = {.control = true}});
  h.click_at(*p, draw);
  h.send(ModifiersChangedEvent{.modifiers = {}});
  h.run(draw);
  h.type(text, draw);
}

// The same, then Enter, which applies the typed text.
inline void type_into_drag(UiHarness& h, const char* window_name, ImGuiID id, std::string_view text,
                           const DrawFn& draw) {
  start_typing_into_drag(h, window_name, id, text, draw);
  h.press_key(GLFW_KEY_ENTER, draw);
}

// One frame; returns every text it rendered, window titles included. The capture goes
// through the clipboard hook (LogToBuffer captured nothing with the system's library build)
// and opens tree nodes while it runs.
inline std::string frame_text(UiHarness& h, const DrawFn& draw) {
  static std::string captured;
  captured.clear();
  h.run([&](const UiFrame& frame) {
    ImGuiIO& io = ImGui::GetIO();
    const auto previous_fn = io.SetClipboardTextFn;
    io.SetClipboardTextFn = [](void*, const char* text) { captured = text; };
    ImGui::LogToClipboard();
    draw(frame);
    ImGui::LogFinish();
    io.SetClipboardTextFn = previous_fn;
  });
  return captured;
}

// How often `needle` occurs in `text`.
inline int count_of(std::string_view text, std::string_view needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

// Whether the newest draw data of the window `window_name` has a vertex of `colour`.
inline bool window_has_colour(const char* window_name, const ImVec4& colour) {
  const ImGuiWindow* window = ImGui::FindWindowByName(window_name);
  if (window == nullptr || window->DrawList == nullptr)
    return false;
  const ImU32 packed = ImGui::ColorConvertFloat4ToU32(colour);
  for (const ImDrawVert& v : window->DrawList->VtxBuffer) {
    if (v.col == packed)
      return true;
  }
  return false;
}

// The largest alpha (0..255) of the vertices within `radius` of `p` in the newest draw data:
// the glyph corners of a text whose centre is `p`.
inline int max_alpha_near(ImVec2 p, ImVec2 radius = ImVec2(12, 6)) {
  const ImDrawData* data = ImGui::GetDrawData();
  int alpha = -1;
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (std::abs(v.pos.x - p.x) <= radius.x && std::abs(v.pos.y - p.y) <= radius.y)
        alpha = std::max(alpha, static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xFF));
    }
  }
  return alpha;
}

// The alpha of the text `label` as the newest frame shows it; -1 when it does not show.
inline int text_alpha(std::string_view label) {
  const std::optional<ImVec2> p = UiHarness::find_text(label);
  return p ? max_alpha_near(*p) : -1;
}

// Polls until no interpretation is in flight, with a deadline.
inline void poll_until_idle(session::Session& session) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (session.is_interpreting()) {
    session.poll(session::Clock::now(), [](session::SessionEvent) {});
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the interpretation did not end before the deadline";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Starts an interpretation and waits for its result.
inline void run_and_wait(session::Session& session) {
  session.interpret();
  poll_until_idle(session);
}

}  // namespace morvex::ui::testing_support
