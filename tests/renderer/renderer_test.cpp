/*
 * Whole frames are run through the renderer, and log lines, pixels, ids and stop messages are
 * compared with what is expected. Most tests pass no window and get offscreen images; a few open
 * one on the test display. A frame goes from `begin_frame` through its drawing calls to `submit`,
 * and pixels are read back from an offscreen target afterwards; the window image has to be copied
 * into such a target within the frame. A frame that goes out of scope unsubmitted stops, so tests
 * that provoke a stop in mid-frame still submit it.
 */
#include "renderer/renderer.h"

#include "base/logging.h"
#include "renderer/gpu_test.h"
#include "support/log_capture.h"
#include "support/stop.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <mutex>
#include <string>
#include <vector>

namespace morvex::renderer {
namespace {

using testing::create_test_window;
using testing::GpuTest;
using testing::imgui_frame;
using testing::ImguiContext;
using testing::Rgba;
using testing::texel;

using testing_support::LogCapture;

class RendererTest : public GpuTest {
 protected:
  // A renderer onto offscreen window images.
  std::unique_ptr<Renderer> offscreen_renderer(uint32_t width, uint32_t height,
                                               RendererOptions options = {}) {
    // The null window is what selects offscreen images in place of a window's own.
    return std::make_unique<Renderer>(nullptr, width, height, ui_.get(), options);
  }

  // Draws the scene (nothing but its clear) into `target`, submits and reads it back.
  std::vector<uint8_t> clear_target(Renderer& renderer, OffscreenRenderTargetId target,
                                    std::array<double, 4> clear_color) {
    // The empty mesh list still opens the scene pass, and its clear is all that reaches the
    // target. The read comes after `submit`, because until then the commands are only recorded.
    RendererCommandBuffer frame = renderer.begin_frame(clear_color);
    frame.draw_shaded_to_target(target, {}, true);
    frame.submit();
    return read(renderer, target);
  }

  std::vector<uint8_t> read(Renderer& renderer, OffscreenRenderTargetId target) {
    std::vector<uint8_t> bytes;
    // The callback receives a view of the pixels, so they are copied out for use after the call.
    // The bytes keep the order they have in the target: a copied window image comes back as BGRA.
    renderer.read_offscreen_render_target(target,
                                          [&](std::span<const uint8_t> rgba, uint32_t, uint32_t) {
                                            bytes.assign(rgba.begin(), rgba.end());
                                          });
    return bytes;
  }

  // Lives as long as the fixture, and so outlives the renderers, which are locals of the test
  // bodies and hold on to its pointer.
  ImguiContext ui_;
};

constexpr std::array<double, 4> teal = {0.2, 0.4, 0.6, 1.0};
// 0.2, 0.4 and 0.6 times 255 are 51, 102 and 153. The three values differ, so swapped red and blue
// channels show up, which a grey would hide.
constexpr Rgba teal_rgba = {51, 102, 153, 255};
constexpr Rgba teal_bgra = {153, 102, 51, 255};

// --- Start-up ---

TEST_F(RendererTest, LogsItsChoicesInOrderUnderTheRendererTarget) {
  struct Case {
    const char* name;
    RendererOptions options;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"defaults",
       {},
       {"info No GPU backend selected, will run on default backend",
        "info No GPU power preference selected, will select a default GPU",
        "info Selected multisampling level: Disabled"}},
      {"chosen",
       {.msaa = Msaa::X4,
        .gpu_backend = GpuBackend::Vulkan,
        .gpu_power_preference = GpuPowerPreference::HighPerformance},
       {"info Selected Vulkan GPU backend", "info Selected High Performance GPU power preference",
        "info Selected multisampling level: 4x"}},
      {"low power",
       {.gpu_power_preference = GpuPowerPreference::LowPower},
       {"info No GPU backend selected, will run on default backend",
        "info Selected Low Power GPU power preference",
        "info Selected multisampling level: Disabled"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture starts before the renderer is built, because the lines are logged during
    // construction. Each case has a capture of its own, and comparing whole vectors checks the
    // order and that there are no extra lines.
    const LogCapture capture("morvex::renderer");
    const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8, c.options);
    EXPECT_EQ(capture.lines(), c.lines);
  }
}

TEST_F(RendererTest, BackendsWithoutAnAdapterStop) {
  // A backend that was asked for by name must not be replaced by another one: without an adapter
  // for it, construction stops.
  for (GpuBackend backend : {GpuBackend::D3d12, GpuBackend::Metal}) {
    SCOPED_TRACE(to_string(backend));
    MV_EXPECT_STOP(offscreen_renderer(8, 8, {.gpu_backend = backend}),
                   "Failed to acquire GPU adapter");
  }
}

TEST_F(RendererTest, UnsupportedMsaaFallsBackToTheLargestSupportedCount) {
  // lavapipe offers 1 and 4 samples.
  ASSERT_TRUE(offscreen_renderer(4, 4)->device().supports_sample_count(4));
  struct Case {
    Msaa msaa;
    uint32_t samples;
    std::vector<std::string> warnings;
  };
  // The fallback goes down, never up: with 1 and 4 samples on offer, 2x becomes 1 although 4 is
  // available, and 8x and 16x both become 4. Levels that are supported give no warning.
  const Case cases[] = {
      {Msaa::Disabled, 1, {}},
      {Msaa::X2,
       1,
       {"warning Multisampling level 2x is not supported by the GPU, using Disabled instead"}},
      {Msaa::X4, 4, {}},
      {Msaa::X8,
       4,
       {"warning Multisampling level 8x is not supported by the GPU, using 4x instead"}},
      {Msaa::X16,
       4,
       {"warning Multisampling level 16x is not supported by the GPU, using 4x instead"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(to_string(c.msaa));
    const LogCapture capture("morvex::renderer");
    const std::unique_ptr<Renderer> renderer = offscreen_renderer(6, 4, {.msaa = c.msaa});
    EXPECT_EQ(renderer->sample_count(), c.samples);
    std::vector<std::string> warnings;
    // The capture also holds the info lines about the start-up choices, so only those that begin
    // with the warning level are compared.
    for (const std::string& line : capture.lines()) {
      if (line.starts_with("warning"))
        warnings.push_back(line);
    }
    EXPECT_EQ(warnings, c.warnings);
    // The scene still clears and resolves into its single-sampled colour texture.
    const OffscreenRenderTargetId target = renderer->add_offscreen_render_target(6, 4);
    const std::vector<uint8_t> bytes = clear_target(*renderer, target, teal);
    // (5, 3) is the last texel of the 6 × 4 target.
    EXPECT_EQ(texel(bytes, 6, 5, 3), teal_rgba);
  }
}

// --- Offscreen targets ---

TEST_F(RendererTest, OnePixelTargetReadsBackExactlyFourBytes) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(16, 16);
  const OffscreenRenderTargetId target = renderer->add_offscreen_render_target(1, 1);
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  frame.draw_shaded_to_target(target, {}, true);
  frame.submit();
  // The expectations sit inside the callback, and a callback that never ran would fail none of
  // them; the count rules that out. It is checked straight after the call, so the callback has to
  // run before the read returns.
  int calls = 0;
  renderer->read_offscreen_render_target(
      target, [&](std::span<const uint8_t> rgba, uint32_t width, uint32_t height) {
        ++calls;
        // One texel is 4 bytes: the callback must see tightly packed rows without any padding from
        // the copy.
        EXPECT_EQ(rgba.size(), 4u);
        EXPECT_EQ(width, 1u);
        EXPECT_EQ(height, 1u);
        EXPECT_EQ(texel(rgba, 1, 0, 0), teal_rgba);
      });
  EXPECT_EQ(calls, 1);
}

TEST_F(RendererTest, ClearedTargetReadsBackTheClearColour) {
  for (Msaa msaa : {Msaa::Disabled, Msaa::X4}) {
    SCOPED_TRACE(to_string(msaa));
    const std::unique_ptr<Renderer> renderer = offscreen_renderer(16, 16, {.msaa = msaa});
    // A row is 7 × 4 = 28 bytes. With five such rows, padding left between them would shift every
    // row after the first and change the total from 140 bytes.
    const OffscreenRenderTargetId target = renderer->add_offscreen_render_target(7, 5);
    const std::vector<uint8_t> bytes = clear_target(*renderer, target, teal);
    ASSERT_EQ(bytes.size(), 7u * 5 * 4);
    for (uint32_t i = 0; i < 35; ++i)
      EXPECT_EQ(texel(bytes, 7, i % 7, i / 7), teal_rgba);
    // Every frame clears again on its first draw into the target, and later draws of the
    // same frame keep what the first made.
    RendererCommandBuffer frame = renderer->begin_frame({1.0, 0.0, 0.0, 1.0});
    frame.draw_shaded_to_target(target, {}, true);
    frame.draw_xray_edges_to_target(target, {});
    frame.submit();
    // The target held teal from the helper's frame, so red shows that the new frame cleared it
    // again, and that the x-ray pass, which has no meshes, loaded this colour and left it alone.
    EXPECT_EQ(texel(read(*renderer, target), 7, 3, 2), (Rgba{255, 0, 0, 255}));
  }
}

TEST_F(RendererTest, TargetIdsAreNeverReusedAndUnknownIdsStop) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  const OffscreenRenderTargetId first = renderer->add_offscreen_render_target(2, 2);
  const OffscreenRenderTargetId second = renderer->add_offscreen_render_target(2, 2);
  EXPECT_EQ(first.value, 0u);
  EXPECT_EQ(second.value, 1u);
  renderer->remove_offscreen_render_target(first);
  renderer->remove_offscreen_render_target(first);  // twice: nothing
  // Ids count upwards and removal does not give them back: after 0 and 1 the next is 2, even
  // though 0 is free. An old id can therefore never come to mean a newer target.
  EXPECT_EQ(renderer->add_offscreen_render_target(2, 2).value, 2u);

  // The lookup stops before the callback is reached, so its empty body does not matter.
  MV_EXPECT_STOP(renderer->read_offscreen_render_target(first, [](auto, auto, auto) {}),
                 "Offscreen render target does not exist");
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  MV_EXPECT_STOP(frame.draw_shaded_to_target(first, {}, true),
                 "Offscreen render target does not exist");
  // The failed draw leaves the frame open, and dropping it unsubmitted would be a second stop.
  frame.submit();
}

// --- Window targets and the blit ---

TEST_F(RendererTest, BlitShowsTheSceneColourOnTheWindowImage) {
  const testing::WindowPtr window = create_test_window(48, 32);
  ASSERT_TRUE(window);
  Renderer renderer(window.get(), 48, 32, ui_.get(), {});
  const OffscreenRenderTargetId copy = renderer.add_offscreen_render_target(48, 32);
  // The second frame goes through taking and presenting a window image once more, and overwrites
  // the copy of the first.
  for (int frame_index = 0; frame_index < 2; ++frame_index) {
    RendererCommandBuffer frame = renderer.begin_frame(teal);
    frame.draw_shaded({}, true);
    // With no value there is no plane to see, and the scene stays plain teal.
    frame.draw_ground_plane(std::nullopt);
    frame.blit();
    // Recorded after the blit, so that it copies the finished image, and before `submit`, after
    // which the image belongs to the presentation.
    frame.copy_window_image_to_target(copy);
    frame.submit();
  }
  const std::vector<uint8_t> bytes = read(renderer, copy);
  // The window image is BGRA; the blit clears it to magenta first and covers all of it.
  for (uint32_t y = 0; y < 32; y += 31) {
    // Steps of 31 and 47 visit only the first and last row and column, which makes four corner
    // texels. A blit that fell short of an edge would leave magenta there.
    for (uint32_t x = 0; x < 48; x += 47)
      EXPECT_EQ(texel(bytes, 48, x, y), teal_bgra);
  }
}

TEST_F(RendererTest, FirstPassOntoTheWindowImageClearsIt) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(20, 10);
  const OffscreenRenderTargetId copy = renderer->add_offscreen_render_target(20, 10);
  // Used by two frames below; that works because no other ImGui frame is made in between, which
  // would invalidate it.
  const ImDrawData& empty_ui = imgui_frame(20, 10, [] {});

  // The user interface without a blit clears to the frame's clear colour.
  {
    RendererCommandBuffer frame = renderer->begin_frame(teal);
    // With no blit before it, this is the first pass onto the image and has to do the clear; the
    // draw data is empty, so the colour read back can only be that clear.
    frame.draw_ui(empty_ui);
    frame.copy_window_image_to_target(copy);
    frame.submit();
  }
  EXPECT_EQ(texel(read(*renderer, copy), 20, 10, 5), teal_bgra);

  // With a blit first, the blit covers its own magenta clear and the user interface pass
  // draws over it without clearing.
  {
    RendererCommandBuffer frame = renderer->begin_frame({0.0, 1.0, 0.0, 1.0});
    frame.draw_shaded({}, true);
    frame.blit();
    frame.draw_ui(empty_ui);
    frame.copy_window_image_to_target(copy);
    frame.submit();
  }
  // Green is the second byte in both orders, so the RGBA and BGRA forms are the same here.
  EXPECT_EQ(texel(read(*renderer, copy), 20, 19, 9), (Rgba{0, 255, 0, 255}));

  // Neither blit nor user interface: the image is presented as acquired.
  for (int i = 0; i < 3; ++i)
    renderer->begin_frame(teal).submit();
}

TEST_F(RendererTest, SetWindowSizeRebuildsOnlyForANewSize) {
  const testing::WindowPtr window = create_test_window(40, 30);
  ASSERT_TRUE(window);
  Renderer renderer(window.get(), 40, 30, ui_.get(), {.msaa = Msaa::X4});
  // The revision starts at 1 with the targets built by the constructor and goes up only when they
  // are rebuilt, so an unchanged value shows that the call below did nothing.
  EXPECT_EQ(renderer.window_targets_revision(), 1u);
  renderer.set_window_size(40, 30);
  EXPECT_EQ(renderer.window_targets_revision(), 1u);

  // The X window is resized and waited for first, so that it already has the new size when the
  // renderer rebuilds its targets for 64 × 40.
  testing::resize_test_window(window.get(), 64, 40);
  renderer.set_window_size(64, 40);
  EXPECT_EQ(renderer.window_targets_revision(), 2u);
  EXPECT_EQ(renderer.width(), 64u);
  EXPECT_EQ(renderer.height(), 40u);

  // The next frame blits the new scene colour texture over the new window image.
  const OffscreenRenderTargetId copy = renderer.add_offscreen_render_target(64, 40);
  RendererCommandBuffer frame = renderer.begin_frame(teal);
  frame.draw_shaded_with_edges({}, true);
  frame.blit();
  frame.copy_window_image_to_target(copy);
  frame.submit();
  const std::vector<uint8_t> bytes = read(renderer, copy);
  EXPECT_EQ(texel(bytes, 64, 0, 0), teal_bgra);
  // (63, 39) lies outside the old 40 × 30 area, so teal here needs both the new scene texture and
  // the new window image.
  EXPECT_EQ(texel(bytes, 64, 63, 39), teal_bgra);
}

// --- Frame stops ---

TEST_F(RendererTest, SubmittingTwiceStops) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  // A frame without any drawing may be submitted; only the second call stops.
  frame.submit();
  MV_EXPECT_STOP(frame.submit(), "Can't finish rendering twice");
}

TEST_F(RendererTest, DroppingAFrameBeforeSubmitStops) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  // The frame is a local of this block, so its destructor, run at the closing brace, is what
  // stops. The recorded draw is abandoned with it.
  MV_EXPECT_STOP(
      {
        RendererCommandBuffer frame = renderer->begin_frame(teal);
        frame.draw_shaded({}, true);
      },
      "Rendering must be finished by the time the command buffer goes out of scope");
  // The renderer goes on with the next frame.
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  // Blits without a scene draw in this frame, so the frame works even when nothing was drawn
  // before it.
  frame.blit();
  frame.submit();
}

TEST_F(RendererTest, DroppingAWindowFrameBeforeSubmitStopsAndLaterFramesWork) {
  const testing::WindowPtr window = create_test_window(16, 16);
  ASSERT_TRUE(window);
  Renderer renderer(window.get(), 16, 16, ui_.get(), {});
  MV_EXPECT_STOP({ RendererCommandBuffer frame = renderer.begin_frame(teal); },
                 "Rendering must be finished by the time the command buffer goes out of scope");
  // Three frames instead of one: a window image that the dropped frame failed to give back might
  // be missed only later.
  for (int i = 0; i < 3; ++i) {
    RendererCommandBuffer frame = renderer.begin_frame(teal);
    frame.blit();
    frame.submit();
  }
}

TEST_F(RendererTest, RecordingAfterSubmitStops) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  // The target exists and the draw data is current, so the submitted state of the frame is the
  // only thing left that can stop the calls below.
  const OffscreenRenderTargetId target = renderer->add_offscreen_render_target(2, 2);
  const ImDrawData& ui = imgui_frame(8, 8, [] {});
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  frame.submit();
  // The calls are wrapped so that each runs only inside its own `MV_EXPECT_STOP`. They share one
  // submitted frame by reference, which works because a refused call leaves it submitted. The
  // messages tell data uploads, drawing and a repeated submit apart.
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* message;
  };
  const Case cases[] = {
      {"set_light", [&] { frame.set_light({}); }, "Need encoder to update data"},
      {"set_camera_matrices", [&] { frame.set_camera_matrices(glm::mat4(1), glm::mat4(1)); },
       "Need encoder to upload data"},
      {"draw_wireframe", [&] { frame.draw_wireframe({}, true); }, "Need encoder to record drawing"},
      {"draw_shaded", [&] { frame.draw_shaded({}, true); }, "Need encoder to record drawing"},
      {"draw_shaded_with_edges", [&] { frame.draw_shaded_with_edges({}, true); },
       "Need encoder to record drawing"},
      {"draw_xray_edges", [&] { frame.draw_xray_edges({}); }, "Need encoder to record drawing"},
      {"draw_ground_plane", [&] { frame.draw_ground_plane(std::nullopt); },
       "Need encoder to record drawing"},
      {"draw_shaded_to_target", [&] { frame.draw_shaded_to_target(target, {}, true); },
       "Need encoder to record drawing"},
      {"draw_xray_edges_to_target", [&] { frame.draw_xray_edges_to_target(target, {}); },
       "Need encoder to record drawing"},
      {"blit", [&] { frame.blit(); }, "Need encoder to record drawing"},
      {"draw_ui", [&] { frame.draw_ui(ui); }, "Need encoder to record drawing"},
      {"submit", [&] { frame.submit(); }, "Can't finish rendering twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MV_EXPECT_STOP(c.call(), c.message);
  }
}

TEST_F(RendererTest, UnregisteredUiTextureStopsTheFrame) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(32, 32);
  const ImDrawData& ui = imgui_frame(32, 32, [] {
    // Only the font atlas is registered, under id 0, so 42 is unknown. `ImguiRenderer` reports a
    // bad texture as an error value; here the frame turns it into a stop.
    ImGui::GetForegroundDrawList()->AddImage(reinterpret_cast<ImTextureID>(uintptr_t{42}),
                                             ImVec2(0, 0), ImVec2(8, 8));
  });
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  MV_EXPECT_STOP(frame.draw_ui(ui), "Imgui drawing failed");
  // The frame remains open after the failed user interface draw and has to be submitted before it
  // goes out of scope.
  frame.submit();
}

// --- Meshes and pictures ---

TEST_F(RendererTest, SceneMeshesGetIdsThatAreNeverReused) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  // The corners are (0, 0), (1, 0) and (0, 1) in the plane z = 0, so their mean is (1/3, 1/3, 0),
  // the centroid given below.
  GpuMeshData triangle{.indices = {0, 1, 2},
                       .vertices = {{{0, 0, 0, 1}, {0, 0, 1, 0}, 1},
                                    {{1, 0, 0, 1}, {0, 0, 1, 0}, 2},
                                    {{0, 1, 0, 1}, {0, 0, 1, 0}, 4}},
                       .centroid = {1.0f / 3, 1.0f / 3, 0}};
  // Adds a copy, because the same triangle is moved into the second call further down.
  const Result<GpuMeshId, AddMeshError> first = renderer->add_scene_mesh(GpuMeshData(triangle));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->value, 0u);
  renderer->remove_scene_mesh(*first);
  renderer->remove_scene_mesh(*first);  // twice: nothing
  const Result<GpuMeshId, AddMeshError> second = renderer->add_scene_mesh(std::move(triangle));
  ASSERT_TRUE(second);
  // Id 0 is free again but is not handed out, so a stale id cannot reach another mesh.
  EXPECT_EQ(second->value, 1u);
  // Drawn meshes are looked up; an empty mesh uploads too.
  RendererCommandBuffer frame = renderer->begin_frame(teal);
  const SceneGpuMesh meshes[] = {{false, *second}};
  frame.draw_shaded(meshes, true);
  frame.submit();
  // No indices and no vertices is valid input and succeeds like any other mesh.
  EXPECT_TRUE(renderer->add_scene_mesh({}));
  EXPECT_EQ(to_string(AddMeshError{AddMeshError::Kind::TooManyIndices, 5}), "TooManyIndices(5)");
}

TEST_F(RendererTest, PicturesAfterTheFontAtlasGetTheNextIds) {
  const std::unique_ptr<Renderer> renderer = offscreen_renderer(8, 8);
  // Building the renderer has already registered the font atlas as picture 0, so the caller's
  // pictures start at 1.
  EXPECT_EQ(from_imgui(ImGui::GetIO().Fonts->TexID).value, 0u);
  // 3 × 2 pixels of 4 bytes make 24 bytes, the length that the size passed below calls for.
  const std::vector<uint8_t> pixels(4 * 3 * 2, 200);
  EXPECT_EQ(renderer->add_imgui_texture(3, 2, pixels).value, 1u);
  // Adding the same pixels again gives a new id; equal pictures are not merged.
  EXPECT_EQ(renderer->add_imgui_texture(3, 2, pixels).value, 2u);
}

}  // namespace
}  // namespace morvex::renderer
