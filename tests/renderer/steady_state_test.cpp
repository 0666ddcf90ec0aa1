// Long runs of whole frames, as the shell draws them: after a warm-up, a frame makes no new
// Vulkan object, takes no new device memory and leaves the process no larger.
#include "renderer/renderer.h"

#include "mesh/primitive.h"
#include "plane/plane.h"
#include "renderer/gpu_test.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace morvex::renderer {
namespace {

using testing::create_test_window;
using testing::GpuTest;
using testing::ImguiContext;

constexpr uint32_t width = 320;
constexpr uint32_t height = 240;
// Has to cover frame 50, which takes the first screenshot, and several rounds of the four viewport
// modes, so that whatever they create on first use is already in the baseline.
constexpr int warm_up_frames = 100;
constexpr int frame_count = 2000;
constexpr int screenshot_every = 250;
// Fixed rounding of the process size; the leaks this guards against grew by hundreds of
// kilobytes a frame.
constexpr int64_t allowed_growth_bytes = int64_t{32} << 20;

// The second number in statm is the resident set in pages; the product gives bytes for pages of
// 4096 bytes, so 25600 pages are 100 MiB. The first number is read only to get past it.
int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  int64_t resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// The shell's windows in small: text, buttons, a registered picture, and from the second frame
// a modal over them, whose dimming command ImGui moves to the front of its list.
void build_ui(int frame, TextureId picture) {
  ImGuiIO& io = ImGui::GetIO();
  // NewFrame reads both values, so they have to be set before it. The fixed step advances the
  // interface equally however fast the frames are drawn.
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(4, 4));
  ImGui::SetNextWindowSize(ImVec2(150, 200));
  ImGui::Begin("Operation pipeline");
  // Frame 1999 prints 0999: the number keeps four digits, so the text changes while its glyph
  // count stays the same.
  for (int line = 0; line < 8; ++line)
    ImGui::Text("Statement %d: frame %04d", line, frame % 1000);
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(160, 4));
  ImGui::SetNextWindowSize(ImVec2(150, 120));
  ImGui::Begin("Operations");
  ImGui::Button("Create Box");
  ImGui::Button("Create UV Sphere");
  ImGui::Image(to_imgui(picture), ImVec2(60, 40));
  ImGui::End();
  ImGui::SetNextWindowPos(ImVec2(160, 130));
  ImGui::Begin("Notifications", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::TextUnformatted("Execution of the Operation pipeline finished successfully.");
  ImGui::End();
  // Opened once and never closed, so the modal is part of the baseline. OpenPopup and
  // BeginPopupModal have to run at the same ID stack level, here outside the other windows, or the
  // name would not match.
  if (frame == 1)
    ImGui::OpenPopup("About");
  if (ImGui::BeginPopupModal("About", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted("Morvex");
    ImGui::Image(to_imgui(picture), ImVec2(40, 30));
    ImGui::EndPopup();
  }
  // Completes the draw data that the frame passes to draw_ui, so build_ui has to run before that
  // call.
  ImGui::Render();
}

struct SteadyStateCase {
  const char* name;
  bool window;  // through a real swap chain on the test display, else offscreen images
  friend void PrintTo(const SteadyStateCase& c, std::ostream* out) { *out << c.name; }
};

class RendererSteadyState : public GpuTest,
                            public ::testing::WithParamInterface<SteadyStateCase> {};

TEST_P(RendererSteadyState, FramesAfterTheWarmUpMakeNothingNew) {
  // Declared before the renderer, which gets its raw pointer, so that it is destroyed later. In
  // the offscreen case it stays empty and the renderer receives null.
  testing::WindowPtr window;
  if (GetParam().window) {
    window = create_test_window(width, height);
    ASSERT_TRUE(window);
  }
  ImguiContext ui;
  Renderer renderer(window.get(), width, height, ui.get(), {.msaa = Msaa::X4, .vsync = false});
  const std::vector<uint8_t> rgba(8 * 8 * 4, 200);
  const TextureId picture = renderer.add_imgui_texture(8, 8, rgba);

  // A box, a sphere used by a later statement and a ground plane.
  const GpuMeshId box = *renderer.add_scene_mesh(GpuMeshData::from_mesh(
      mesh::create_mesh_box(glm::vec3(0, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f))));
  const GpuMeshId sphere = *renderer.add_scene_mesh(GpuMeshData::from_mesh(
      mesh::create_uv_sphere(glm::vec3(1.5f, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f), 16, 24,
                             mesh::NormalStrategy::Smooth)));
  const GpuMeshId ground = *renderer.add_scene_mesh(GpuMeshData::from_mesh(mesh::create_mesh_plane(
      mesh::Plane::from_origin_and_vectors(glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)),
      glm::vec2(100.0f))));
  const SceneGpuMesh meshes[] = {{false, box}, {true, sphere}};
  const glm::mat4 projection =
      glm::perspective(glm::radians(45.0f), float(width) / float(height), 0.1f, 100.0f);
  const glm::mat4 view =
      glm::lookAt(glm::vec3(4, -6, 4), glm::vec3(0.5f, 0, 0.5f), glm::vec3(0, 0, 1));
  // The direction leads from the position to the origin: (-5, -5, 10) + 5 * (1, 1, -2) = (0, 0,
  // 0), about 12.2 units away and so between near and far.
  const DirectionalLight light{.position = glm::vec3(-5, -5, 10),
                               .direction = glm::vec3(1, 1, -2),
                               .near = 0.1f,
                               .far = 30.0f,
                               .width = 10.0f};

  // The viewport modes in turn; now and then a screenshot as the shell takes one.
  const auto frame = [&](int index) {
    build_ui(index, picture);
    RendererCommandBuffer commands = renderer.begin_frame({0.1, 0.1, 0.12, 1.0});
    commands.set_light(light);
    commands.set_camera_matrices(projection, view);
    switch (index % 4) {
      case 0:
        commands.draw_wireframe(meshes, true);
        break;
      case 1:
        commands.draw_shaded(meshes, true);
        break;
      case 2:
        commands.draw_shaded_with_edges(meshes, false);
        break;
      case 3:
        commands.draw_shaded(meshes, true);
        commands.draw_xray_edges(meshes);
        break;
    }
    commands.draw_ground_plane(ground);
    commands.blit();
    commands.draw_ui(*ImGui::GetDrawData());
    commands.submit();
    // True at 50, 300 and so on up to 1800: once in the warm-up, seven times after it. The target
    // is made, drawn, read and removed within one frame, so one left behind would show in the
    // stats read after that frame.
    if (index % screenshot_every == 50) {
      const OffscreenRenderTargetId target = renderer.add_offscreen_render_target(64, 48);
      RendererCommandBuffer shot = renderer.begin_frame({0, 0, 0, 0});
      shot.set_camera_matrices(projection, view);
      shot.draw_shaded_with_edges_to_target(target, meshes, false);
      shot.submit();
      renderer.read_offscreen_render_target(target, [](auto, uint32_t, uint32_t) {});
      renderer.remove_offscreen_render_target(target);
    }
    renderer.device().poll(gpu::PollMode::Poll);
  };

  for (int i = 0; i < warm_up_frames; ++i)
    frame(i);
  // Later frames are compared with this baseline, not with the frame before, so that a slow rise
  // adds up and is caught. Counts may fall below it.
  const gpu::DeviceStats warm = renderer.device().stats();
  const int64_t warm_resident = resident_bytes();
  for (int i = warm_up_frames; i < frame_count; ++i) {
    frame(i);
    const gpu::DeviceStats now = renderer.device().stats();
    ASSERT_LE(now.live_vulkan_objects, warm.live_vulkan_objects) << "frame " << i;
    ASSERT_LE(now.device_memory_allocations, warm.device_memory_allocations) << "frame " << i;
    ASSERT_LE(now.device_memory_bytes, warm.device_memory_bytes) << "frame " << i;
    ASSERT_LE(now.live_objects, warm.live_objects) << "frame " << i;
    // A leak of 200 KiB a frame passes the 32 MiB limit after about 164 frames, so the check at
    // frame 200 still lets it through and the one at 300 stops the test.
    if (i % 100 == 0) {
      ASSERT_LT(resident_bytes() - warm_resident, allowed_growth_bytes) << "frame " << i;
    }
  }
  // Covers the frames after the last check, at 1900. The difference is signed, so a process that
  // shrank passes.
  EXPECT_LT(resident_bytes() - warm_resident, allowed_growth_bytes);
}

// GoogleTest accepts only unique names of letters, digits and underscores from the generator, so
// the name of a new case must hold no spaces.
INSTANTIATE_TEST_SUITE_P(, RendererSteadyState,
                         ::testing::Values(SteadyStateCase{"Window", true},
                                           SteadyStateCase{"Offscreen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvex::renderer
