// Pictures of the whole program with a modal open: the modal and its pictures drawn as they
// are, the rest of the interface dimmed behind it.
#include "lib/app.h"
#include "lib/decode_image.h"
#include "lib/stored_pictures.h"

#include "app_support.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace morvex {
namespace {

using testing_support::AppDriver;

// One more frame that draws the newest interface frame over the scene the program drew last;
// its window image as BGRA rows, top first.
std::vector<uint8_t> capture(App& app) {
  renderer::Renderer& renderer = *app.renderer;
  const renderer::OffscreenRenderTargetId target =
      renderer.add_offscreen_render_target(renderer.width(), renderer.height());
  {
    renderer::RendererCommandBuffer frame = renderer.begin_frame(app.clear_color);
    frame.blit();
    frame.draw_ui(*ImGui::GetDrawData());
    frame.copy_window_image_to_target(target);
    frame.submit();
  }
  std::vector<uint8_t> bytes;
  renderer.read_offscreen_render_target(target,
                                        [&](std::span<const uint8_t> bgra, uint32_t, uint32_t) {
                                          bytes.assign(bgra.begin(), bgra.end());
                                        });
  renderer.remove_offscreen_render_target(target);
  return bytes;
}

using Rgb = std::array<float, 3>;

Rgb pixel(const std::vector<uint8_t>& bgra, uint32_t width, ImVec2 p) {
  const size_t at = (size_t(p.y) * width + size_t(p.x)) * 4;
  return {float(bgra[at + 2]), float(bgra[at + 1]), float(bgra[at])};
}

// `top` with alpha `a` over `below`, as the interface pipeline blends.
Rgb over(ImVec4 top, float a, Rgb below) {
  return {top.x * 255.0f * a + below[0] * (1 - a), top.y * 255.0f * a + below[1] * (1 - a),
          top.z * 255.0f * a + below[2] * (1 - a)};
}

bool near(Rgb a, Rgb b, float tolerance) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(a[i] - b[i]) > tolerance)
      return false;
  }
  return true;
}

std::string to_text(Rgb c) {
  return fmt::format("({}, {}, {})", int(c[0]), int(c[1]), int(c[2]));
}

// Checks the pixels of every command that draws `texture` against `picture`: at the centre of
// each pixel of a grid over the visible part of the quad, the colour lies within the range of
// the texels around the spot it maps to. Only spots in calm, opaque parts of the picture count
// (the picture is drawn a few times smaller, and its thin lines fall between samples). Returns
// how many spots were compared.
int compare_picture(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height,
                    renderer::TextureId texture, const DecodedImage& picture) {
  int compared = 0;
  const ImDrawData& data = *ImGui::GetDrawData();
  for (int l = 0; l < data.CmdListsCount; ++l) {
    const ImDrawList& list = *data.CmdLists[l];
    for (const ImDrawCmd& command : list.CmdBuffer) {
      if (command.UserCallback != nullptr || renderer::from_imgui(command.TextureId) != texture)
        continue;
      // ImGui::Image is one quad: the first and third corners span it.
      const ImDrawVert& a = list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset]];
      const ImDrawVert& c =
          list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + 2]];
      const float x0 = std::max({a.pos.x, command.ClipRect.x, 0.0f});
      const float y0 = std::max({a.pos.y, command.ClipRect.y, 0.0f});
      const float x1 = std::min({c.pos.x, command.ClipRect.z, float(width)});
      const float y1 = std::min({c.pos.y, command.ClipRect.w, float(height)});
      for (float grid_y = y0 + 2; grid_y < y1 - 2; grid_y += (y1 - y0) / 9) {
        for (float grid_x = x0 + 2; grid_x < x1 - 2; grid_x += (x1 - x0) / 9) {
          const float x = std::floor(grid_x);
          const float y = std::floor(grid_y);
          const float u = a.uv.x + (x + 0.5f - a.pos.x) / (c.pos.x - a.pos.x) * (c.uv.x - a.uv.x);
          const float v = a.uv.y + (y + 0.5f - a.pos.y) / (c.pos.y - a.pos.y) * (c.uv.y - a.uv.y);
          const int tx =
              std::clamp(int(std::floor(u * picture.width - 0.5f)) - 1, 0, int(picture.width) - 4);
          const int ty = std::clamp(int(std::floor(v * picture.height - 0.5f)) - 1, 0,
                                    int(picture.height) - 4);
          Rgb low{255, 255, 255};
          Rgb high{0, 0, 0};
          bool opaque = true;
          for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
              const size_t at = (size_t(ty + dy) * picture.width + size_t(tx + dx)) * 4;
              opaque &= picture.rgba[at + 3] == 255;
              for (int i = 0; i < 3; ++i) {
                low[i] = std::min(low[i], float(picture.rgba[at + i]));
                high[i] = std::max(high[i], float(picture.rgba[at + i]));
              }
            }
          }
          if (!opaque || high[0] - low[0] > 24 || high[1] - low[1] > 24 || high[2] - low[2] > 24)
            continue;
          const Rgb seen = pixel(bgra, width, ImVec2(x, y));
          for (int i = 0; i < 3; ++i) {
            EXPECT_GE(seen[i], low[i] - 3) << "at " << x << ", " << y << ": " << to_text(seen);
            EXPECT_LE(seen[i], high[i] + 3) << "at " << x << ", " << y << ": " << to_text(seen);
          }
          ++compared;
        }
      }
    }
  }
  return compared;
}

struct ModalCase {
  const char* name;
  const char* window;  // the modal's ImGui name
  bool App::*open;
  friend void PrintTo(const ModalCase& c, std::ostream* out) { *out << c.name; }
};

class ModalPixels : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalPixels, ModalDrawsOverTheDimmedInterface) {
  AppDriver d;
  App& app = d.app();
  d.frames(5);
  const uint32_t width = app.renderer->width();
  const uint32_t height = app.renderer->height();
  const std::vector<uint8_t> before = capture(app);

  app.*GetParam().open = true;
  // Frames until the modal shows and its dimming has faded in fully.
  ASSERT_TRUE(d.frames_until([] { return ImGui::GetCurrentContext()->DimBgRatio >= 1.0f; }));
  d.frame();
  const std::vector<uint8_t> after = capture(app);

  const ImGuiWindow* modal = ImGui::FindWindowByName(GetParam().window);
  ASSERT_NE(modal, nullptr);
  ASSERT_TRUE(modal->Active);
  const ImGuiWindow* pipeline = ImGui::FindWindowByName("Operation pipeline");
  ASSERT_NE(pipeline, nullptr);
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec4 dim = style.Colors[ImGuiCol_ModalWindowDimBg];

  // A point of the pipeline window away from the modal: darkened by the dimming colour.
  const ImVec2 behind(pipeline->Pos.x + 2, pipeline->Pos.y + pipeline->Size.y - 3);
  ASSERT_FALSE(modal->Rect().Contains(behind));
  const Rgb undimmed = pixel(before, width, behind);
  const Rgb dimmed = pixel(after, width, behind);
  EXPECT_TRUE(near(dimmed, over(dim, dim.w, undimmed), 3))
      << to_text(dimmed) << " from " << to_text(undimmed);
  EXPECT_LT(dimmed[0] + dimmed[1] + dimmed[2], undimmed[0] + undimmed[1] + undimmed[2]);

  // The modal's own background, inside its left padding: the popup colour over the dimmed
  // interface, with nothing laid over it.
  const ImVec2 inside(modal->Pos.x + 2, modal->Pos.y + modal->Size.y * 0.5f);
  const ImVec4 popup = app.ui->palette.popup_background;
  const Rgb expected = over(popup, popup.w, over(dim, dim.w, pixel(before, width, inside)));
  EXPECT_TRUE(near(pixel(after, width, inside), expected, 3))
      << to_text(pixel(after, width, inside)) << " instead of " << to_text(expected);

  if (GetParam().open == &App::about_window_open) {
    const DecodedImage illustration = decode_image(stored_about_illustration_png());
    EXPECT_GE(
        compare_picture(after, width, height, app.about_illustration.texture_id, illustration), 20);
  }
}

INSTANTIATE_TEST_SUITE_P(, ModalPixels,
                         ::testing::Values(ModalCase{"About", "About", &App::about_window_open},
                                           ModalCase{"Screenshot", "Screenshot",
                                                     &App::screenshot_window_open}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex
