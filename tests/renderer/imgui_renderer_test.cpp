/*
 * Small ImGui frames go through the renderer into an offscreen texture, which is read back so that
 * single texels can be compared with the expected colour. The fixture makes a context, a renderer
 * and a target for each test. A test builds draw data with `imgui_frame`, passes it to `render`,
 * which records and submits one command buffer, and then looks at `pixels`. Draw data lives only
 * until the next ImGui frame, so it has to be rendered before another frame is made.
 */
#include "renderer/imgui_renderer.h"

#include "renderer/gpu_test.h"
#include "support/stop.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <vector>

namespace morvex::renderer {
namespace {

using testing::GpuTest;
using testing::imgui_frame;
using testing::ImguiContext;
using testing::read_texture;
using testing::Rgba;
using testing::texel;

constexpr uint32_t width = 160;
constexpr uint32_t height = 120;
constexpr std::array<double, 4> grey = {0.2, 0.2, 0.2, 1.0};
// 0.2 × 255 = 51. The three colour channels are equal, so this value reads the same in either byte
// order.
constexpr Rgba grey_bgra = {51, 51, 51, 255};
// The target is Bgra8Unorm, so the bytes run blue, green, red, alpha: red sits in the third byte
// and blue in the first.
constexpr Rgba red_bgra = {0, 0, 255, 255};
constexpr Rgba green_bgra = {0, 255, 0, 255};
constexpr Rgba blue_bgra = {255, 0, 0, 255};

// An ImguiRenderer drawing into a window-format texture of width × height.
class ImguiRendererTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    // The context comes first because the renderer's constructor takes it. The renderer is given
    // the same format that `target_` gets below; the two have to be changed together.
    ui_ = std::make_unique<ImguiContext>();
    renderer_ = std::make_unique<ImguiRenderer>(ui_->get(), device(), device().queue(),
                                                gpu::TextureFormat::Bgra8Unorm);
    target_ = device().create_texture(
        {.width = width,
         .height = height,
         .format = gpu::TextureFormat::Bgra8Unorm,
         .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
         .label = "ui target"});
    target_view_ = target_.create_view();
  }
  void TearDown() override {
    // Everything made from the device goes before `GpuTest::TearDown` drops the device itself. The
    // renderer goes before the ImGui context it was built with.
    target_view_.reset();
    target_.reset();
    renderer_.reset();
    ui_.reset();
    GpuTest::TearDown();
  }

  // Returns the renderer's result only after the encoder has been finished and submitted, so a
  // frame that ends in an error takes the same path as a good one. With `clear` false the pass
  // keeps what the target holds instead of filling it with grey.
  Result<Ok, ImguiRendererError> render(const ImDrawData& draw_data, bool clear = true) {
    gpu::CommandEncoder encoder = device().create_command_encoder();
    Result<Ok, ImguiRendererError> result =
        renderer_->render(clear, grey, device(), encoder, target_view_, draw_data);
    device().queue().submit(encoder.finish());
    return result;
  }

  // Fills the target with `color` by a plain clear pass.
  void fill_target(gpu::Color color) {
    // This bypasses `ImguiRenderer`: the target gets a known colour first, and a test can then
    // tell whether the renderer touched it. The pass has no draws; beginning and ending it is
    // enough to perform the clear.
    gpu::CommandEncoder encoder = device().create_command_encoder();
    const gpu::RenderPassColorAttachment attachments[] = {
        {.view = &target_view_, .clear_value = color}};
    encoder.begin_render_pass({.color_attachments = attachments}).end();
    device().queue().submit(encoder.finish());
  }

  std::vector<uint8_t> pixels() { return read_texture(device(), target_); }

  std::unique_ptr<ImguiContext> ui_;
  std::unique_ptr<ImguiRenderer> renderer_;
  gpu::Texture target_;
  gpu::TextureView target_view_;
};

// Without decoration or background, only what a test adds itself shows over the grey.
// NoSavedSettings keeps a stored window position from overriding the one the test sets.
constexpr ImGuiWindowFlags fixed_window = ImGuiWindowFlags_NoDecoration |
                                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                                          ImGuiWindowFlags_NoSavedSettings;

TEST_F(ImguiRendererTest, FilledRectangleOfAWindowAppearsWhereImGuiPutIt) {
  // A window at (20, 30) of 100 × 80 with a red rectangle over (40, 50)–(80, 90).
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(20, 30));
    ImGui::SetNextWindowSize(ImVec2(100, 80));
    ImGui::Begin("Rectangle", nullptr, fixed_window);
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(40, 50), ImVec2(80, 90),
                                              IM_COL32(255, 0, 0, 255));
    ImGui::End();
  };
  // Two frames: a new window may stay hidden on its first.
  ASSERT_TRUE(render(imgui_frame(width, height, body)));

  ASSERT_TRUE(render(imgui_frame(width, height, body)));
  const std::vector<uint8_t> bytes = pixels();
  // The inner samples lie close to opposite corners and the outer ones two texels beyond an edge,
  // so a small shift or a wrong scale shows. An image flipped top to bottom would have the
  // rectangle at y 30 to 70, and (78, 88) would then be grey.
  EXPECT_EQ(texel(bytes, width, 60, 70), red_bgra);
  EXPECT_EQ(texel(bytes, width, 41, 51), red_bgra);
  EXPECT_EQ(texel(bytes, width, 78, 88), red_bgra);
  EXPECT_EQ(texel(bytes, width, 38, 70), grey_bgra);
  EXPECT_EQ(texel(bytes, width, 60, 92), grey_bgra);
  EXPECT_EQ(texel(bytes, width, 150, 110), grey_bgra);
}

TEST_F(ImguiRendererTest, TextOfTheFontAtlasReachesTheTarget) {
  const auto body = [] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("Text", nullptr, fixed_window);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 255, 0, 255));
    ImGui::TextUnformatted("MMMMMMMM");
    ImGui::PopStyleColor();
    ImGui::End();
  };
  // Rendered twice because the window is new in the first frame and may still be hidden there.
  ASSERT_TRUE(render(imgui_frame(width, height, body)));
  ASSERT_TRUE(render(imgui_frame(width, height, body)));
  const std::vector<uint8_t> bytes = pixels();
  int green = 0;
  for (uint32_t i = 0; i < width * height; ++i) {
    // Counts exact matches only: texels at a glyph's edge blend green with the grey behind and are
    // left out. The index runs row by row, so i = 165 is texel (5, 1).
    green += texel(bytes, width, i % width, i / width) == green_bgra;
  }
  EXPECT_GT(green, 20);  // the glyphs' solid texels
}

TEST_F(ImguiRendererTest, RegisteredPictureIsSampled) {
  // 2 × 2 texels of 4 bytes each, all opaque green. Equal texels give green under any filtering,
  // and green is the second byte in RGBA as well as in BGRA.
  const std::vector<uint8_t> picture = {0, 255, 0, 255, 0, 255, 0, 255,
                                        0, 255, 0, 255, 0, 255, 0, 255};
  const TextureId id = renderer_->add_texture(device(), device().queue(), 2, 2, picture);
  EXPECT_EQ(id.value, 1u);  // after the font atlas
  EXPECT_EQ(from_imgui(ImGui::GetIO().Fonts->TexID).value, 0u);
  ASSERT_TRUE(render(imgui_frame(width, height, [&] {
    ImGui::GetForegroundDrawList()->AddImage(to_imgui(id), ImVec2(10, 10), ImVec2(50, 40));
  })));
  const std::vector<uint8_t> bytes = pixels();
  // The picture is stretched over (10, 10)–(50, 40): (30, 25) is its centre and (60, 25) lies ten
  // texels to its right.
  EXPECT_EQ(texel(bytes, width, 30, 25), green_bgra);
  EXPECT_EQ(texel(bytes, width, 60, 25), grey_bgra);
}

TEST_F(ImguiRendererTest, UnregisteredTextureGivesBadTexture) {
  // Nothing was registered here beyond the font atlas with id 0, so 99 has no texture. The
  // renderer reports that as an error value naming the id, and does not stop the program.
  const Result<Ok, ImguiRendererError> result = render(imgui_frame(width, height, [] {
    ImGui::GetForegroundDrawList()->AddImage(to_imgui(TextureId{99}), ImVec2(0, 0), ImVec2(10, 10));
  }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            (ImguiRendererError{ImguiRendererError::Kind::BadTexture, TextureId{99}}));
  EXPECT_EQ(to_string(result.error()), "BadTexture(TextureId(99))");
  EXPECT_EQ(to_string(TextureId{7}), "TextureId(7)");
}

TEST_F(ImguiRendererTest, DisplayOfNoAreaRecordsNothing) {
  // Blue differs from both the grey clear and the red rectangle, so one texel tells which of the
  // three cases happened: nothing recorded, cleared only, or drawn.
  fill_target({0, 0, 1, 1});
  const auto body = [] {
    ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(50, 50),
                                                  IM_COL32(255, 0, 0, 255));
  };
  // 0 × 0: not even the clear happens.
  ASSERT_TRUE(render(imgui_frame(0, 0, body)));
  EXPECT_EQ(texel(pixels(), width, 10, 10), blue_bgra);

  // 0 in one axis only: the pass clears, but nothing visible is drawn.
  ASSERT_TRUE(render(imgui_frame(width, 0, body)));
  // Grey replaces the blue, so the pass did run, yet the red rectangle over (0, 0)–(50, 50) left
  // no trace at (10, 10).
  EXPECT_EQ(texel(pixels(), width, 10, 10), grey_bgra);
}

TEST_F(ImguiRendererTest, ClipRectsSkipOrScissorTheirCommands) {
  const auto body = [] {
    // `PushClipRect` does not intersect with the current clip rectangle unless asked to, so the
    // coordinates outside the display reach the renderer as written and it has to deal with them.
    ImDrawList& list = *ImGui::GetForegroundDrawList();
    // Left of and above the framebuffer: skipped; the next command still draws.
    list.PushClipRect(ImVec2(-100, -100), ImVec2(-50, -50));
    list.AddRectFilled(ImVec2(0, 0), ImVec2(60, 60), IM_COL32(255, 0, 0, 255));
    list.PopClipRect();
    // Partly off the left edge: drawn up to the clip's right edge only.
    list.PushClipRect(ImVec2(-20, 70), ImVec2(30, 100));
    list.AddRectFilled(ImVec2(0, 70), ImVec2(60, 100), IM_COL32(0, 255, 0, 255));
    list.PopClipRect();
    // Past the right and bottom edges: clamped to the framebuffer.
    list.PushClipRect(ImVec2(140, 100), ImVec2(400, 400));
    list.AddRectFilled(ImVec2(100, 90), ImVec2(400, 400), IM_COL32(0, 255, 0, 255));
    list.PopClipRect();
  };
  ASSERT_TRUE(render(imgui_frame(width, height, body)));
  const std::vector<uint8_t> bytes = pixels();
  // (20, 20) is inside the first rectangle and grey only because its clip lies wholly off the
  // framebuffer.
  EXPECT_EQ(texel(bytes, width, 20, 20), grey_bgra);
  EXPECT_EQ(texel(bytes, width, 10, 80), green_bgra);
  EXPECT_EQ(texel(bytes, width, 29, 80), green_bgra);
  // The clip runs from x = -20 to 30. Moving its left edge to 0 while keeping its width of 50
  // would let green through up to x = 50; grey at 40 and green at 29 show that the right edge
  // stays at 30.
  EXPECT_EQ(texel(bytes, width, 40, 80), grey_bgra);
  EXPECT_EQ(texel(bytes, width, 159, 119), green_bgra);
  // The rectangle starts at x = 100 but its clip at 140, so 139 is the last column that stays
  // grey, while (159, 119) is the framebuffer's last texel.
  EXPECT_EQ(texel(bytes, width, 139, 119), grey_bgra);
}

TEST_F(ImguiRendererTest, LargeListsDrawPastVertex65535ThroughTheVertexOffset) {
  // This flag tells ImGui that the renderer adds each command's `VtxOffset`. Only then may ImGui
  // start a new command with a fresh offset when 16-bit indices run out; 17,000 × 4 = 68,000
  // vertices are more than they can address.
  EXPECT_TRUE((ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) != 0);
  // 17,000 rectangles of 4 vertices each; the last one, green, ends up in a command whose
  // vertices start past 65,535.
  bool split = false;
  ASSERT_TRUE(render(imgui_frame(width, height, [&] {
    ImDrawList& list = *ImGui::GetForegroundDrawList();
    for (int i = 0; i < 17000; ++i) {
      list.AddRectFilled(ImVec2(0, 0), ImVec2(2, 2), IM_COL32(255, 0, 0, 255));
    }
    list.AddRectFilled(ImVec2(100, 60), ImVec2(120, 80), IM_COL32(0, 255, 0, 255));
    // Confirms that ImGui really split the list; without a split the texel checks below would say
    // nothing about the offset.
    for (const ImDrawCmd& command : list.CmdBuffer)
      split |= command.VtxOffset > 0;
  })));
  EXPECT_TRUE(split);
  const std::vector<uint8_t> bytes = pixels();
  // If the offset were ignored, the green rectangle's small indices would pick vertices of the
  // early red ones around (0, 0), and this texel would stay grey.
  EXPECT_EQ(texel(bytes, width, 110, 70), green_bgra);
  EXPECT_EQ(texel(bytes, width, 1, 1), red_bgra);
  EXPECT_EQ(texel(bytes, width, 130, 70), grey_bgra);
}

TEST_F(ImguiRendererTest, UserCallbacksRunAndResetCommandsDoNothing) {
  // The callback is a plain function pointer and cannot capture, so its results travel through
  // `UserCallbackData`. It runs during `render`, not while the frame is built, so `seen` has to
  // outlive the `render` call.
  struct Seen {
    int calls = 0;
    const ImDrawList* list = nullptr;
  } seen;
  const ImDrawData& data = imgui_frame(width, height, [&] {
    ImDrawList& list = *ImGui::GetForegroundDrawList();
    list.AddCallback(
        [](const ImDrawList* parent, const ImDrawCmd* command) {
          auto& s = *static_cast<Seen*>(command->UserCallbackData);
          ++s.calls;
          s.list = parent;
        },
        &seen);
    // This is a marker value and not a function that can be called, so the renderer has to
    // recognise it before it invokes a command's callback.
    list.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    list.AddRectFilled(ImVec2(0, 0), ImVec2(10, 10), IM_COL32(255, 0, 0, 255));
  });
  ASSERT_TRUE(render(data));
  EXPECT_EQ(seen.calls, 1);
  EXPECT_NE(seen.list, nullptr);
  // The rectangle follows both callbacks in the list, so red here shows that drawing goes on after
  // them.
  EXPECT_EQ(texel(pixels(), width, 5, 5), red_bgra);
}

TEST_F(ImguiRendererTest, LoadKeepsWhatTheTargetHolds) {
  // Green cannot come from the renderer's grey clear, so finding it outside the rectangle proves
  // that the old contents were loaded.
  fill_target({0, 1, 0, 1});
  ASSERT_TRUE(render(imgui_frame(width, height,
                                 [] {
                                   ImGui::GetForegroundDrawList()->AddRectFilled(
                                       ImVec2(0, 0), ImVec2(10, 10), IM_COL32(255, 0, 0, 255));
                                 }),
                     false));
  const std::vector<uint8_t> bytes = pixels();
  EXPECT_EQ(texel(bytes, width, 5, 5), red_bgra);
  EXPECT_EQ(texel(bytes, width, 50, 50), green_bgra);
}

// ImGui moves a modal's dimming command to the front of its list while the command's indices
// stay at the end: drawn at a running index offset, every later command is shifted by one
// quad and the dimming lands on the modal instead of behind it.
TEST_F(ImguiRendererTest, ModalDimsWhatLiesBehindItAndNotItself) {
  // An opaque blue modal and half-transparent black dimming over a red window give each layer a
  // colour of its own: blue is the modal, dark red the dimmed window, full red the window without
  // dimming.
  ImGui::GetStyle().Colors[ImGuiCol_PopupBg] = ImVec4(0, 0, 1, 1);
  ImGui::GetStyle().Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.5f);
  // Returns a closure that holds its own copy of `modal`, so the same windows can be built with
  // the popup open or closing.
  const auto body = [](bool modal) {
    return [modal] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(width, height));
      ImGui::Begin("Behind", nullptr, fixed_window);
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(0, 0), ImVec2(width, height),
                                                IM_COL32(255, 0, 0, 255));
      ImGui::End();
      if (modal && !ImGui::IsPopupOpen("Modal"))
        ImGui::OpenPopup("Modal");
      ImGui::SetNextWindowPos(ImVec2(60, 40));
      ImGui::SetNextWindowSize(ImVec2(60, 50));
      if (ImGui::BeginPopupModal("Modal", nullptr, ImGuiWindowFlags_NoDecoration)) {
        // Closing has to happen between a `BeginPopupModal` that returned true and its `EndPopup`,
        // because it acts on the popup being built.
        if (!modal)
          ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    };
  };
  // Frames enough for the modal to appear and its dimming to fade in fully.
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(render(imgui_frame(width, height, body(true))));
  const std::vector<uint8_t> with_modal = pixels();
  // Lists are ordered back to front, so the last one belongs to the modal. It is inspected before
  // the next frame, which would replace the draw data.
  const ImDrawList& list = *ImGui::GetDrawData()->CmdLists[ImGui::GetDrawData()->CmdListsCount - 1];
  ASSERT_GE(list.CmdBuffer.Size, 2);
  // The first command pointing at later indices than the second is the reordering this test
  // depends on; without it a running index offset would draw correctly too.
  EXPECT_GT(list.CmdBuffer[0].IdxOffset, list.CmdBuffer[1].IdxOffset);  // the reordered dimming

  // Red behind the modal, half covered by black.
  const auto dimmed_red = [](Rgba bgra) {
    // Half black over red leaves 255 × 0.5, about 127; the range 124 to 132 allows for rounding
    // and blending.
    return bgra[0] == 0 && bgra[1] == 0 && bgra[2] >= 124 && bgra[2] <= 132;
  };
  EXPECT_EQ(texel(with_modal, width, 90, 65), blue_bgra);  // the modal, undimmed
  EXPECT_PRED1(dimmed_red, texel(with_modal, width, 10, 10));
  EXPECT_PRED1(dimmed_red, texel(with_modal, width, 150, 110));

  // The popup is still begun in the first of these frames, where it closes itself. Only the last
  // frame is read, when the dimming must be gone.
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(render(imgui_frame(width, height, body(false))));
  EXPECT_EQ(texel(pixels(), width, 10, 10), red_bgra);
}

TEST_F(ImguiRendererTest, PictureBytesMustComeInWholeTexels) {
  // 7 bytes leave a remainder of 3 after one whole texel, which must stop before a texture is made
  // of them.
  const std::vector<uint8_t> picture(7, 0);
  MV_EXPECT_STOP(renderer_->add_texture(device(), device().queue(), 1, 1, picture),
                 "Texture data length must be a multiple of 4");
}

}  // namespace
}  // namespace morvex::renderer
