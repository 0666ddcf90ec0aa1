#pragma once
// Drives the user interface without a window: a Ui from init_ui(nullptr, ...), a fixed display
// size, the font atlas built here (the renderer does that in the program), frames run with a
// draw function, and synthetic input fed through the platform glue.
//
//   UiHarness h;
//   h.run([&](const UiFrame& frame) { actions = menu_window(frame, ...); });
//   h.click("Reset viewport", draw);  // finds the label on screen, hovers, presses, releases
//
// Widgets are found by their label's glyphs in the newest frame's draw data, so tests click
// where the user would, without knowing the layout. A new window draws nothing in its first
// frame; `click` runs frames until the label shows.

#include "lib/window_event.h"
#include "ui/imgui_platform.h"
#include "ui/ui.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace morvex::ui::testing_support {

using DrawFn = std::function<void(const UiFrame&)>;

class UiHarness {
 public:
  explicit UiHarness(Theme theme = Theme::Funky, ImVec2 display_size = ImVec2(1280, 720),
                     double scale_factor = 1.0)
      : ui_(init_ui(nullptr, theme, scale_factor)), scale_factor_(scale_factor) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = display_size;
    io.Fonts->Build();
  }

  Ui& ui() { return *ui_; }

  // One frame: prepare, NewFrame, `draw`, prepare_render, Render.
  void run(const DrawFn& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ASSERT_TRUE(ui_->platform().prepare_frame());
    ImGui::NewFrame();
    draw(make_frame(*ui_));
    ui_->platform().prepare_render();
    ImGui::Render();
  }
  void run_frames(int count, const DrawFn& draw) {
    for (int i = 0; i < count; ++i)
      run(draw);
  }

  void send(const WindowEvent& event) { ui_->platform().handle_event(event); }

  // The cursor at logical position `p` (sent in physical pixels, as the window does).
  void move_to(ImVec2 p) {
    send(CursorMovedEvent{.x = p.x * scale_factor_, .y = p.y * scale_factor_});
  }

  // Hover, press, release at `p`, one frame each.
  void click_at(ImVec2 p, const DrawFn& draw) {
    move_to(p);
    run(draw);
    send(MouseButtonEvent{.button = 0, .pressed = true});
    run(draw);
    send(MouseButtonEvent{.button = 0, .pressed = false});
    run(draw);
  }

  // Clicks the centre of the text `label` as the newest frames show it; fails the test when
  // it does not show within three frames.
  void click(std::string_view label, const DrawFn& draw) {
    std::optional<ImVec2> p = find_text(label);
    for (int i = 0; i < 3 && !p; ++i) {
      run(draw);
      p = find_text(label);
    }
    ASSERT_TRUE(p.has_value()) << "no text \"" << label << "\" on screen";
    click_at(*p, draw);
  }

  // Types `text` (ASCII), one character per frame.
  void type(std::string_view text, const DrawFn& draw) {
    for (char c : text) {
      send(CharEvent{.codepoint = static_cast<uint32_t>(static_cast<unsigned char>(c))});
      run(draw);
    }
  }

  // A key pressed and released within one frame, then that frame.
  void press_key(int key, const DrawFn& draw) {
    send(KeyEvent{.key = key, .pressed = true});
    send(KeyEvent{.key = key, .pressed = false});
    run(draw);
  }

  // How many popups (modals, tooltips aside) are open between frames.
  static int open_popup_count() { return ImGui::GetCurrentContext()->OpenPopupStack.Size; }

  // A run of glyphs on screen: its centre and the colour of its first glyph.
  struct TextHit {
    ImVec2 center;
    ImU32 color;
  };

  // Every run of glyphs spelling `label` (blanks skipped) in the newest draw data, in any font
  // of the atlas, window by window from back to front; a run that continues with further glyphs
  // on the same line, less than two blanks away (part of a longer text), does not count.
  static std::vector<TextHit> find_all_text(std::string_view label) {
    std::vector<TextHit> hits;
    const ImDrawData* data = ImGui::GetDrawData();
    if (data == nullptr || !data->Valid)
      return hits;
    for (int l = 0; l < data->CmdListsCount; ++l) {
      const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
      const size_t size = static_cast<size_t>(v.Size);
      for (ImFont* font : ImGui::GetIO().Fonts->Fonts) {
        std::vector<const ImFontGlyph*> glyphs;
        for (char c : label) {
          const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(c));
          if (g != nullptr && g->Visible)
            glyphs.push_back(g);
        }
        const size_t n = glyphs.size();
        if (n == 0)
          continue;
        for (size_t i = 0; i + 4 * n <= size; ++i) {
          bool match = true;
          for (size_t k = 0; k < n && match; ++k)
            match = is_quad_of(&v[i + 4 * k], glyphs[k]);
          if (!match)
            continue;
          // Neighbours on the same line closer than two blanks continue the text.
          const float scale = draw_scale(&v[i], glyphs[0]);
          const float y = baseline(&v[i], glyphs[0]);
          const float gap = 2.0f * font->FindGlyph(' ')->AdvanceX * scale;
          const ImDrawVert* last = &v[i + 4 * (n - 1)];
          const bool glyph_before =
              i >= 4 && is_glyph_on_line(font, &v[i - 4], y) && v[i].pos.x - v[i - 2].pos.x < gap;
          const bool glyph_after = i + 4 * n + 4 <= size &&
                                   is_glyph_on_line(font, &v[i + 4 * n], y) &&
                                   v[i + 4 * n].pos.x - last[2].pos.x < gap;
          if (glyph_before || glyph_after)
            continue;
          const ImVec2 lo = v[i].pos;
          const ImVec2 hi = v[i + 4 * (n - 1) + 2].pos;
          hits.push_back({ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2), v[i].col});
        }
      }
    }
    return hits;
  }

  // The centre of the topmost run of `label`, as find_all_text finds them.
  static std::optional<ImVec2> find_text(std::string_view label) {
    const std::vector<TextHit> hits = find_all_text(label);
    if (hits.empty())
      return std::nullopt;
    return hits.back().center;
  }

 private:
  static bool is_quad_of(const ImDrawVert* v, const ImFontGlyph* g) {
    return v[0].uv.x == g->U0 && v[0].uv.y == g->V0 && v[2].uv.x == g->U1 && v[2].uv.y == g->V1;
  }
  // The baseline of the glyph quad at `v` (glyph tops differ, baselines of a line do not).
  static float draw_scale(const ImDrawVert* v, const ImFontGlyph* g) {
    return (v[2].pos.y - v[0].pos.y) / (g->Y1 - g->Y0);
  }
  static float baseline(const ImDrawVert* v, const ImFontGlyph* g) {
    return v[0].pos.y - g->Y0 * draw_scale(v, g);
  }
  static bool is_glyph_on_line(const ImFont* font, const ImDrawVert* v, float line_baseline) {
    for (const ImFontGlyph& g : font->Glyphs)
      if (g.Visible && is_quad_of(v, &g))
        return std::fabs(baseline(v, &g) - line_baseline) < 1.0f;
    return false;
  }

  std::unique_ptr<Ui> ui_;
  double scale_factor_;
};

}  // namespace morvex::ui::testing_support
