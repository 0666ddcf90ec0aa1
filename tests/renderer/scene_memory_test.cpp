// Thousands of scene meshes held at once share a few blocks of device memory.
#include "renderer/renderer.h"

#include "mesh/primitive.h"
#include "renderer/gpu_test.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvex::renderer {
namespace {

using testing::GpuTest;
using testing::ImguiContext;

using RendererMemory = GpuTest;

// Vulkan promises only 4,096 live allocations; a program of thousands of meshes must stay far
// below that, and give everything back when the meshes go.
TEST_F(RendererMemory, TenThousandMeshesFitInAFewDozenAllocations) {
  ImguiContext ui;
  Renderer renderer(nullptr, 64, 48, ui.get(), {});
  renderer.device().poll(gpu::PollMode::Wait);
  const gpu::DeviceStats start = renderer.device().stats();

  const GpuMeshData box = GpuMeshData::from_mesh(
      mesh::create_mesh_box(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f)));
  std::vector<SceneGpuMesh> meshes;
  for (int i = 0; i < 10000; ++i) {
    GpuMeshData copy = box;
    meshes.push_back({false, *renderer.add_scene_mesh(std::move(copy))});
  }
  // 20,000 buffers, with the renderer's own targets, textures and uniforms.
  const gpu::DeviceStats held = renderer.device().stats();
  EXPECT_EQ(held.live_objects - start.live_objects, 20000u);
  EXPECT_LE(held.device_memory_allocations, 32u);

  // They draw.
  const OffscreenRenderTargetId target = renderer.add_offscreen_render_target(64, 48);
  RendererCommandBuffer frame = renderer.begin_frame({0, 0, 0, 1});
  frame.draw_shaded_to_target(target, meshes, false);
  frame.submit();
  renderer.read_offscreen_render_target(target, [](auto, uint32_t, uint32_t) {});
  renderer.remove_offscreen_render_target(target);

  for (const SceneGpuMesh& mesh : meshes)
    renderer.remove_scene_mesh(mesh.id);
  renderer.device().poll(gpu::PollMode::Wait);
  const gpu::DeviceStats end = renderer.device().stats();
  EXPECT_EQ(end.device_memory_allocations, start.device_memory_allocations);
  EXPECT_EQ(end.device_memory_bytes, start.device_memory_bytes);
  EXPECT_EQ(end.live_objects, start.live_objects);
}

}  // namespace
}  // namespace morvex::renderer
