// Frame recording and submission at 1920 × 1080, offscreen: a bare Vulkan clear-and-submit
// loop, the same loop through the GPU layer, and whole renderer frames (an empty scene, then a
// small shaded scene, with the blit and a user interface of four windows). The CPU column is
// the recording thread's time; on lavapipe the drawing itself runs on the driver's own threads,
// so the scene frame is measured in real time, waiting for earlier frames as a window does.
#ifdef MV_BENCH_HAS_GPU

#include "mesh/primitive.h"
#include "plane/plane.h"
#include "renderer/gpu/bare_clear_loop.h"
#include "renderer/gpu/device.h"
#include "renderer/renderer.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>

namespace {

using namespace morvex::renderer;

constexpr uint32_t frame_width = 1920;
constexpr uint32_t frame_height = 1080;
constexpr int64_t frame_count = 1000;

void BM_BareVulkanClearSubmit(benchmark::State& state) {
  gpu::BareClearLoop loop(frame_width, frame_height);
  for (int i = 0; i < 10; ++i)
    loop.run_frame();
  for (auto _ : state)
    loop.run_frame();
  loop.finish();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareVulkanClearSubmit)
    ->Iterations(frame_count)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// The bare loop's work through the layer: acquire, one clearing pass, submit, present.
void BM_GpuLayerClearSubmit(benchmark::State& state) {
  std::optional<gpu::Device> device = gpu::Device::create({.label = "bench"});
  if (!device) {
    state.SkipWithError("no GPU adapter");
    return;
  }
  gpu::SwapChain swap_chain = device->create_swap_chain(
      {.width = frame_width, .height = frame_height, .format = gpu::TextureFormat::Rgba8Unorm});
  const auto frame = [&] {
    gpu::SurfaceTexture image = swap_chain.acquire();
    gpu::CommandEncoder encoder = device->create_command_encoder();
    const gpu::RenderPassColorAttachment attachments[] = {
        {.view = &image.view(), .clear_value = {0.1, 0.2, 0.3, 1.0}}};
    encoder.begin_render_pass({.color_attachments = attachments}).end();
    device->queue().submit(encoder.finish());
    swap_chain.present(std::move(image));
  };
  for (int i = 0; i < 10; ++i)
    frame();
  for (auto _ : state)
    frame();
  device->poll(gpu::PollMode::Wait);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GpuLayerClearSubmit)
    ->Iterations(frame_count)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Four windows of text and widgets, as the shell's are.
void build_ui() {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(frame_width, frame_height);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  static float value = 0.5f;
  static bool flag = true;
  for (int window = 0; window < 4; ++window) {
    char title[32];
    std::snprintf(title, sizeof title, "Window %d", window);
    ImGui::SetNextWindowPos(ImVec2(20.0f + 470.0f * window, 40.0f));
    ImGui::SetNextWindowSize(ImVec2(450.0f, 600.0f));
    ImGui::Begin(title);
    for (int line = 0; line < 20; ++line) {
      ImGui::Text("Statement %d: Create Box, 12 faces, 8 vertices", line);
    }
    ImGui::Button("Run (Enter)");
    ImGui::SameLine();
    ImGui::Checkbox("Run automatically", &flag);
    ImGui::SliderFloat("Scale", &value, 0.0f, 1.0f);
    ImGui::Separator();
    ImGui::ProgressBar(value);
    ImGui::End();
  }
  ImGui::Render();
}

// Ten frames to warm up, then the measured ones, then the wait for the GPU to finish them.
template <typename Frame>
void measure_frames(benchmark::State& state, Renderer& renderer, const Frame& frame) {
  for (int i = 0; i < 10; ++i)
    frame();
  for (auto _ : state)
    frame();
  renderer.device().poll(gpu::PollMode::Wait);
}

void BM_RendererFrame(benchmark::State& state) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  {
    Renderer renderer(nullptr, frame_width, frame_height, *context,
                      {.msaa = static_cast<Msaa>(state.range(0)), .vsync = false});
    // The draw data is built once (after the frame in which new windows stay hidden): what is
    // measured is the renderer, not ImGui's layout.
    build_ui();
    build_ui();
    const ImDrawData& draw_data = *ImGui::GetDrawData();
    const glm::mat4 identity(1.0f);
    const auto frame = [&] {
      RendererCommandBuffer commands = renderer.begin_frame({0.1, 0.2, 0.3, 1.0});
      commands.set_light({});
      commands.set_camera_matrices(identity, identity);
      commands.draw_shaded({}, true);
      commands.draw_ground_plane(std::nullopt);
      commands.blit();
      commands.draw_ui(draw_data);
      commands.submit();
    };
    measure_frames(state, renderer, frame);
    state.counters["draw_lists"] = draw_data.CmdListsCount;
    state.counters["vertices"] = draw_data.TotalVtxCount;
  }
  ImGui::DestroyContext(context);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RendererFrame)
    ->ArgName("msaa")
    ->Arg(static_cast<int64_t>(Msaa::Disabled))
    ->Arg(static_cast<int64_t>(Msaa::X4))
    ->Iterations(frame_count)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// A whole frame of the shaded-with-edges mode over a small scene (a box, a sphere and the
// ground plane, shadows on) with the same user interface; the counters are the GPU layer's
// objects and device-memory allocations after the run, which a steady frame does not raise.
void BM_RendererSceneFrame(benchmark::State& state) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  {
    Renderer renderer(nullptr, frame_width, frame_height, *context,
                      {.msaa = Msaa::X4, .vsync = false});
    build_ui();
    build_ui();
    const ImDrawData& draw_data = *ImGui::GetDrawData();
    const GpuMeshId box = *renderer.add_scene_mesh(GpuMeshData::from_mesh(
        morvex::mesh::create_mesh_box(glm::vec3(0, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f))));
    const GpuMeshId sphere = *renderer.add_scene_mesh(GpuMeshData::from_mesh(
        morvex::mesh::create_uv_sphere(glm::vec3(1.5f, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f),
                                       32, 48, morvex::mesh::NormalStrategy::Smooth)));
    const GpuMeshId ground = *renderer.add_scene_mesh(GpuMeshData::from_mesh(
        morvex::mesh::create_mesh_plane(morvex::mesh::Plane::from_origin_and_vectors(
                                            glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)),
                                        glm::vec2(100.0f))));
    const SceneGpuMesh meshes[] = {{false, box}, {false, sphere}};
    const glm::mat4 projection = glm::perspective(
        glm::radians(45.0f), float(frame_width) / float(frame_height), 0.1f, 100.0f);
    const glm::mat4 view =
        glm::lookAt(glm::vec3(4, -6, 4), glm::vec3(0.5f, 0, 0.5f), glm::vec3(0, 0, 1));
    const DirectionalLight light{.position = glm::vec3(-5, -5, 10),
                                 .direction = glm::vec3(1, 1, -2),
                                 .near = 0.1f,
                                 .far = 30.0f,
                                 .width = 10.0f};
    const auto frame = [&] {
      RendererCommandBuffer commands = renderer.begin_frame({0.1, 0.2, 0.3, 1.0});
      commands.set_light(light);
      commands.set_camera_matrices(projection, view);
      commands.draw_shaded_with_edges(meshes, true);
      commands.draw_ground_plane(ground);
      commands.blit();
      commands.draw_ui(draw_data);
      commands.submit();
    };
    measure_frames(state, renderer, frame);
    const gpu::DeviceStats stats = renderer.device().stats();
    state.counters["vulkan_objects"] = static_cast<double>(stats.live_vulkan_objects);
    state.counters["allocations"] = static_cast<double>(stats.device_memory_allocations);
  }
  ImGui::DestroyContext(context);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RendererSceneFrame)
    ->Iterations(200)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

#endif  // MV_BENCH_HAS_GPU
