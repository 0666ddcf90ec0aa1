// Many small meshes uploaded and freed, as opening a project of many statements does: N boxes
// added to the scene renderer before one frame, the frame drawn (the last box only, as the
// shell draws with "Draw used geometry" off) and submitted, then every box removed and the GPU
// waited for, so that the buffers and their memory go back. A per-mesh time that stays the
// same from 10,000 to 100,000 meshes shows that no step grows with the number of meshes held.
//
// Counters: add_ns and remove_ns per mesh (remove includes the frame after it and the wait in
// which the retired buffers are destroyed), blocks (device-memory allocations while all boxes
// are held) and blocks_left (allocations after removing them, less those before: 0).
//
// Frames of many used meshes, as the shell draws such a project with "Draw used geometry" on:
// N boxes behind the camera (so that the time is the recording and the driver's work per
// draw, not rasterising), all drawn every frame. Counters: draw_ns per mesh and frame, and
// frames_MB, the resident memory that the frames added (command memory the driver keeps).
//
// Also the block allocator alone: N ranges of a box's vertex and index buffer sizes placed in
// one block, half of them freed and placed again, then all freed, in a shuffled order.
#ifdef MV_BENCH_HAS_GPU

#include "mesh/primitive.h"
#include "process_memory.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/range_allocator.h"
#include "renderer/gpu_mesh_data.h"
#include "renderer/renderer.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

namespace {

using namespace morvex;
using namespace morvex::renderer;
using bench::resident_mb;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SceneUploadAndFreeSmallMeshes(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  {
    Renderer renderer(nullptr, 64, 64, *context, {.vsync = false});
    const GpuMeshData box = GpuMeshData::from_mesh(
        mesh::create_mesh_box(glm::vec3(0, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f)));
    const glm::mat4 projection = glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 100.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(4, -6, 4), glm::vec3(0), glm::vec3(0, 0, 1));
    const auto frame = [&](std::span<const SceneGpuMesh> meshes) {
      RendererCommandBuffer commands = renderer.begin_frame({0.1, 0.2, 0.3, 1.0});
      commands.set_light({});
      commands.set_camera_matrices(projection, view);
      commands.draw_shaded(meshes, false);
      commands.submit();
    };
    frame({});
    renderer.device().poll(gpu::PollMode::Wait);
    const uint64_t blocks_before = renderer.device().stats().device_memory_allocations;

    std::vector<GpuMeshData> copies;
    std::vector<GpuMeshId> ids;
    double add_seconds = 0.0;
    double remove_seconds = 0.0;
    uint64_t blocks = 0;
    uint64_t blocks_left = 0;
    for (auto _ : state) {
      state.PauseTiming();
      copies.assign(count, box);
      ids.clear();
      state.ResumeTiming();

      Clock::time_point start = Clock::now();
      for (GpuMeshData& data : copies)
        ids.push_back(*renderer.add_scene_mesh(std::move(data)));
      const SceneGpuMesh last[] = {{false, ids.back()}};
      frame(last);
      add_seconds += seconds_since(start);
      blocks = renderer.device().stats().device_memory_allocations - blocks_before;

      start = Clock::now();
      for (const GpuMeshId id : ids)
        renderer.remove_scene_mesh(id);
      frame({});
      renderer.device().poll(gpu::PollMode::Wait);
      remove_seconds += seconds_since(start);
      blocks_left = renderer.device().stats().device_memory_allocations - blocks_before;
    }
    const double meshes = static_cast<double>(state.iterations()) * static_cast<double>(count);
    state.counters["add_ns"] = add_seconds / meshes * 1e9;
    state.counters["remove_ns"] = remove_seconds / meshes * 1e9;
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["blocks_left"] = static_cast<double>(blocks_left);
    state.SetItemsProcessed(static_cast<int64_t>(meshes));
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_SceneUploadAndFreeSmallMeshes)
    ->ArgName("meshes")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_SceneFrameOfManyUsedMeshes(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  ImGuiContext* context = ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  {
    Renderer renderer(nullptr, 64, 64, *context, {.vsync = false});
    const GpuMeshData box = GpuMeshData::from_mesh(
        mesh::create_mesh_box(glm::vec3(0, 0, 0.5f), glm::mat3(1.0f), glm::vec3(1.0f)));
    std::vector<SceneGpuMesh> meshes;
    meshes.reserve(count);
    for (size_t i = 0; i < count; ++i)
      meshes.push_back({true, *renderer.add_scene_mesh(GpuMeshData(box))});
    const glm::mat4 projection = glm::perspective(glm::radians(45.0f), 1.0f, 0.1f, 100.0f);
    const glm::mat4 view =
        glm::lookAt(glm::vec3(4, -6, 4), glm::vec3(8, -12, 8), glm::vec3(0, 0, 1));
    const auto frame = [&] {
      RendererCommandBuffer commands = renderer.begin_frame({0.1, 0.2, 0.3, 1.0});
      commands.set_light({});
      commands.set_camera_matrices(projection, view);
      commands.draw_shaded(meshes, true);
      commands.submit();
      renderer.device().poll(gpu::PollMode::Wait);
    };
    const double before = resident_mb();
    double seconds = 0.0;
    for (auto _ : state) {
      const Clock::time_point start = Clock::now();
      frame();
      seconds += seconds_since(start);
    }
    state.counters["draw_ns"] =
        seconds / (static_cast<double>(state.iterations()) * static_cast<double>(count)) * 1e9;
    state.counters["frames_MB"] = resident_mb() - before;
    for (const SceneGpuMesh& mesh : meshes)
      renderer.remove_scene_mesh(mesh.id);
  }
  ImGui::DestroyContext(context);
}
BENCHMARK(BM_SceneFrameOfManyUsedMeshes)
    ->ArgName("meshes")
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_RangeAllocatorPlaceAndFree(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  // A box's GPU buffers: 24 vertices of 36 bytes and 36 indices of 4 bytes, aligned as
  // lavapipe aligns buffers.
  constexpr uint64_t sizes[] = {24 * 36, 36 * 4};
  constexpr uint64_t alignment = 64;
  struct Placed {
    uint64_t offset;
    uint64_t size;
  };
  std::vector<Placed> placed;
  std::mt19937 random(11);
  for (auto _ : state) {
    gpu::RangeAllocator block(count * 1024);
    placed.clear();
    for (size_t i = 0; i < count; ++i) {
      const uint64_t size = sizes[i % 2];
      placed.push_back({*block.allocate(size, alignment), size});
    }
    std::shuffle(placed.begin(), placed.end(), random);
    for (size_t i = count / 2; i < count; ++i)
      block.free(placed[i].offset, placed[i].size);
    for (size_t i = count / 2; i < count; ++i)
      placed[i].offset = *block.allocate(placed[i].size, alignment);
    std::shuffle(placed.begin(), placed.end(), random);
    for (const Placed& range : placed)
      block.free(range.offset, range.size);
    benchmark::DoNotOptimize(block.used_bytes());
  }
  // Calls: count + count / 2 placements, as many frees.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(3 * count));
}
BENCHMARK(BM_RangeAllocatorPlaceAndFree)
    ->ArgName("ranges")
    ->Arg(20'000)
    ->Arg(200'000)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // MV_BENCH_HAS_GPU
