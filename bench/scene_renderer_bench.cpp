// Scene frames at 1920 × 1080 with 4x multisampling, offscreen: a UV sphere of 200k or 1M
// triangles in ShadedWithEdges (shadow pass and colour pass) against a bare single-pipeline
// draw of the same vertices (one pass, one bind group, position and normal only) on the same
// device and targets. Each frame is submitted and waited for, so the times are whole frames
// on the GPU (on lavapipe: the driver's CPU threads). Also the upload of a 1M-triangle mesh
// and its GpuMeshData conversion.
#ifdef MV_BENCH_HAS_GPU

#include "mesh/primitive.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/spirv.h"
#include "renderer/gpu_mesh_data.h"
#include "renderer/renderer.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <glm/gtc/matrix_transform.hpp>

#include <chrono>
#include <cstring>
#include <optional>

// SPIR-V bytes of the bare pipeline's two shaders. The arrays are declared without a bound, so
// sizeof cannot give their length and each needs its own size symbol. They stand outside the
// unnamed namespace because they need external linkage.
extern const unsigned char mv_bench_shader_bare_vert[];
extern const std::size_t mv_bench_shader_bare_vert_size;
extern const unsigned char mv_bench_shader_bare_frag[];
extern const std::size_t mv_bench_shader_bare_frag_size;

namespace {

using namespace morvex;
using namespace morvex::renderer;
using Clock = std::chrono::steady_clock;

// Shared by the renderer and BareDraw's targets, so both fill the same number of pixels.
constexpr uint32_t frame_width = 1920;
constexpr uint32_t frame_height = 1080;

// A smooth sphere of radius 1 resting on the ground: 2 × parallels × meridians faces.
mesh::Mesh sphere(uint64_t triangles) {
  // The two sizes in use divide evenly: 200,000 gives 250 parallels and 200,000 / 500 = 400
  // meridians, and 1,000,000 gives 500 and 1000. For other counts the integer division rounds the
  // meridians down, so the mesh may have fewer faces than asked for.
  const uint32_t parallels = triangles >= 1'000'000 ? 500 : 250;
  const uint32_t meridians = static_cast<uint32_t>(triangles / (2 * parallels));
  return mesh::create_uv_sphere({0, 0, 1}, glm::mat3(1.0f), {2, 2, 2}, parallels, meridians,
                                mesh::NormalStrategy::Smooth);
}

// The shell's camera and light for a scene that fills most of the view.
struct View {
  // The _NO variant gives clip depth from -w to w with y up; BareDraw applies its own correction
  // to this matrix, while the renderer is handed it as it is.
  glm::mat4 projection =
      glm::perspectiveRH_NO(glm::radians(45.0f), float(frame_width) / frame_height, 0.01f, 1000.0f);
  glm::mat4 view = glm::lookAtRH(glm::vec3(0, -3.5f, 2.5f), glm::vec3(0, 0, 1), glm::vec3(0, 0, 1));
  DirectionalLight light = {.position = {0, 0, 3.5f},
                            .direction = {0, 0.01f, -1},
                            .near = 0.1f,
                            .far = 5.0f,
                            .width = 5.0f};
};

// Turns embedded shader bytes into the 32-bit words a shader module takes. If read_spirv gives no
// result, the vector is empty.
std::vector<uint32_t> words(const unsigned char* bytes, size_t size) {
  auto result = gpu::read_spirv({bytes, size});
  return result ? std::move(*result) : std::vector<uint32_t>{};
}

// One pipeline drawing the mesh into targets like the renderer's window-size ones.
class BareDraw {
 public:
  // Uploads the mesh and camera, then builds the bind group, pipeline and targets, so that frame()
  // only records and submits. The data and view are copied into buffers here and need not outlive
  // the call; the device is kept by pointer and must.
  BareDraw(gpu::Device& device, const GpuMeshData& data, const View& view) : device_(&device) {
    const auto buffer = [&](const void* bytes, uint64_t size, gpu::BufferUsage usage) {
      // Mapping at creation lets the CPU fill the buffer directly, with no staging copy to submit.
      // The unmap has to come before the GPU uses the buffer.
      gpu::Buffer b = device.create_buffer(
          {.size = size, .usage = usage, .mapped_at_creation = true, .label = "bare"});
      std::memcpy(b.mapped_range().data(), bytes, size);
      b.unmap();
      return b;
    };
    vertices_ = buffer(data.vertices.data(), data.vertices.size() * sizeof(GpuVertex),
                       gpu::BufferUsage::Vertex);
    indices_ = buffer(data.indices.data(), data.indices.size() * sizeof(uint32_t),
                      gpu::BufferUsage::Index);
    index_count_ = static_cast<uint32_t>(data.indices.size());
    // Written column by column: y is negated and z becomes 0.5 z + 0.5 w, which takes OpenGL-style
    // clip space to Vulkan's. Depth -w maps to 0 and w stays w; without this the nearer part of
    // the depth range would be clipped and the image would be upside down.
    const glm::mat4 correction = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}};
    // The uniform block is the corrected projection followed by the view, two matrices of 64 bytes
    // each.
    const glm::mat4 camera[2] = {correction * view.projection, view.view};
    const gpu::Buffer uniforms = buffer(camera, sizeof camera, gpu::BufferUsage::Uniform);
    const gpu::BindGroupLayoutEntry layout_entries[] = {
        {.binding = 0, .visibility = gpu::ShaderStage::Vertex}};
    const gpu::BindGroupLayout layout =
        device.create_bind_group_layout({.entries = layout_entries});
    const gpu::BindGroupEntry entries[] = {{.binding = 0, .buffer = &uniforms}};
    bind_group_ = device.create_bind_group({.layout = &layout, .entries = entries});
    const gpu::BindGroupLayout* sets[] = {&layout};
    const gpu::PipelineLayout pipeline_layout =
        device.create_pipeline_layout({.bind_group_layouts = sets});
    const std::vector<uint32_t> vert =
        words(mv_bench_shader_bare_vert, mv_bench_shader_bare_vert_size);
    const std::vector<uint32_t> frag =
        words(mv_bench_shader_bare_frag, mv_bench_shader_bare_frag_size);
    const gpu::ShaderModule vert_module = device.create_shader_module({.code = vert});
    const gpu::ShaderModule frag_module = device.create_shader_module({.code = frag});
    // Two four-float attributes, at bytes 0 and 16. The stride is the whole GpuVertex, so the
    // buffer has the renderer's own vertex layout and any further fields are stepped over.
    const gpu::VertexAttribute attributes[] = {
        {.format = gpu::VertexFormat::Float32x4, .offset = 0, .shader_location = 0},
        {.format = gpu::VertexFormat::Float32x4, .offset = 16, .shader_location = 1}};
    const gpu::VertexBufferLayout buffers[] = {
        {.array_stride = sizeof(GpuVertex), .attributes = attributes}};
    const gpu::ColorTargetState targets[] = {{.format = gpu::TextureFormat::Rgba8Unorm}};
    // The sample count and colour format here must agree with the targets made below, or the
    // pipeline could not be used in frame()'s pass.
    pipeline_ = device.create_render_pipeline({
        .layout = &pipeline_layout,
        .vertex = {.module = &vert_module, .buffers = buffers},
        .depth_stencil = gpu::DepthStencilState{.depth_write_enabled = true,
                                                .depth_compare = gpu::CompareFunction::Less},
        .multisample = {.count = 4},
        .fragment = gpu::FragmentState{.module = &frag_module, .targets = targets},
    });
    const auto target = [&](gpu::TextureFormat format, uint32_t samples) {
      return device
          .create_texture({.width = frame_width,
                           .height = frame_height,
                           .format = format,
                           .sample_count = samples,
                           .usage = gpu::TextureUsage::RenderAttachment})
          .create_view();
    };
    // Colour and depth have four samples each, as the pipeline does; color_view_ has one because
    // it receives the resolved image.
    msaa_view_ = target(gpu::TextureFormat::Rgba8Unorm, 4);
    color_view_ = target(gpu::TextureFormat::Rgba8Unorm, 1);
    depth_view_ = target(gpu::TextureFormat::Depth32Float, 4);
  }

  void frame() {
    gpu::CommandEncoder encoder = device_->create_command_encoder();
    // The pass draws into the multisampled view and resolves into the single-sample one at its
    // end, so the resolve is part of the measured frame.
    const gpu::RenderPassColorAttachment colors[] = {
        {.view = &msaa_view_, .resolve_target = &color_view_, .clear_value = {0.1, 0.2, 0.3, 1.0}}};
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.color_attachments = colors,
         .depth_stencil_attachment = gpu::RenderPassDepthAttachment{.view = &depth_view_}});
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bind_group_);
    pass.set_vertex_buffer(0, vertices_);
    pass.set_index_buffer(indices_, gpu::IndexFormat::Uint32);
    pass.draw_indexed(index_count_);
    pass.end();
    device_->queue().submit(encoder.finish());
    // Blocks until the GPU is done; without it the caller's clock would cover only recording and
    // submission.
    device_->poll(gpu::PollMode::Wait);
  }

 private:
  // Not owned. In the benchmark the renderer that owns the device is declared before the BareDraw,
  // so it is destroyed after it.
  gpu::Device* device_;
  gpu::Buffer vertices_;
  gpu::Buffer indices_;
  uint32_t index_count_ = 0;
  gpu::BindGroup bind_group_;
  gpu::RenderPipeline pipeline_;
  gpu::TextureView msaa_view_;
  gpu::TextureView color_view_;
  gpu::TextureView depth_view_;
};

// A Dear ImGui context for the renderer's font atlas, while it lives.
struct UiContext {
  // Initialised before the constructor body runs, so GetIO() there already has a context to work
  // on.
  ImGuiContext* context = ImGui::CreateContext();
  // A null name keeps ImGui from reading or writing its settings file, so runs neither depend on
  // earlier ones nor leave a file behind.
  UiContext() { ImGui::GetIO().IniFilename = nullptr; }
  ~UiContext() { ImGui::DestroyContext(context); }
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Per iteration: one scene frame (the measured time) and one bare frame (a counter), so both
// see the same machine state; the counters give both medians and their ratio.
void BM_SceneShadedWithEdgesVsBareDraw(benchmark::State& state) {
  const uint64_t triangles = static_cast<uint64_t>(state.range(0));
  // Declared outside the renderer's block because the renderer is given this context, which must
  // still exist when the renderer is destroyed.
  const UiContext ui;
  {
    Renderer renderer(nullptr, frame_width, frame_height, *ui.context,
                      {.msaa = Msaa::X4, .vsync = false});
    // BareDraw is fixed at four samples, so with any other count in the renderer the two frames
    // would not be comparable. The check comes before the timing loop, where returning after
    // SkipWithError is allowed.
    if (renderer.sample_count() != 4) {
      state.SkipWithError("no 4x multisampling");
      return;
    }
    const View view;
    GpuMeshData data = GpuMeshData::from_mesh(sphere(triangles));
    // Has to come before the move into add_scene_mesh below: BareDraw copies the vertices and
    // indices, and data may be empty afterwards.
    BareDraw bare(renderer.device(), data, view);
    const GpuMeshId id = *renderer.add_scene_mesh(std::move(data));
    const SceneGpuMesh meshes[] = {{false, id}};
    // Leaves out the blit and user interface, and waits for the GPU just as BareDraw::frame()
    // does, so the two times cover comparable work.
    const auto scene_frame = [&] {
      RendererCommandBuffer frame = renderer.begin_frame({0.1, 0.2, 0.3, 1.0});
      frame.set_light(view.light);
      frame.set_camera_matrices(view.projection, view.view);
      frame.draw_shaded_with_edges(meshes, true);
      frame.submit();
      renderer.device().poll(gpu::PollMode::Wait);
    };
    // Untimed frames for both paths, so that first-use costs stay out of the results.
    for (int i = 0; i < 3; ++i) {
      scene_frame();
      bare.frame();
    }
    double scene_seconds = 0.0;
    double bare_seconds = 0.0;
    for (auto _ : state) {
      Clock::time_point start = Clock::now();
      scene_frame();
      // Stored before start is reused for the bare frame. Only this value goes to
      // SetIterationTime, so the bare frame never enters the reported time.
      const double scene = seconds_since(start);
      start = Clock::now();
      bare.frame();
      bare_seconds += seconds_since(start);
      scene_seconds += scene;
      state.SetIterationTime(scene);
    }
    // Each counter is a mean over one repetition's iterations: 0.6 s over 30 frames gives 20 ms.
    // Medians come from the library, which aggregates these means over the repetitions.
    const double n = static_cast<double>(state.iterations());
    state.counters["scene_ms"] = scene_seconds / n * 1e3;
    state.counters["bare_ms"] = bare_seconds / n * 1e3;
    // A ratio of totals, in which the iteration count cancels out: 0.6 s against 0.2 s gives 3.
    state.counters["ratio"] = scene_seconds / bare_seconds;
    state.counters["triangles"] = static_cast<double>(triangles);
  }
}
// Manual time makes the library report what SetIterationTime was given; the loop's own wall time
// would include the bare frames.
BENCHMARK(BM_SceneShadedWithEdgesVsBareDraw)
    ->ArgName("triangles")
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->UseManualTime()
    ->Iterations(30)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// add_mesh of a 1M-triangle sphere: two buffers mapped at creation, filled and unmapped.
void BM_SceneAddMesh1M(benchmark::State& state) {
  const UiContext ui;
  {
    // No frame is drawn here, so tiny targets are enough.
    Renderer renderer(nullptr, 64, 64, *ui.context, {.vsync = false});
    const GpuMeshData data = GpuMeshData::from_mesh(sphere(1'000'000));
    for (auto _ : state) {
      state.PauseTiming();
      // add_scene_mesh consumes its argument, so each iteration needs a fresh copy, made while the
      // clock is stopped.
      GpuMeshData copy = data;
      state.ResumeTiming();
      const GpuMeshId id = *renderer.add_scene_mesh(std::move(copy));
      state.PauseTiming();
      // Removing the mesh and waiting, both untimed, starts the next iteration without the
      // previous mesh in the scene; otherwise the meshes would pile up over the iterations.
      renderer.remove_scene_mesh(id);
      renderer.device().poll(gpu::PollMode::Wait);
      state.ResumeTiming();
    }
    state.counters["vertices"] = static_cast<double>(data.vertices.size());
    // Vertex and index bytes together, so the reported rate is the upload's throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.vertices.size() * sizeof(GpuVertex) +
                                                 data.indices.size() * sizeof(uint32_t)));
  }
}
BENCHMARK(BM_SceneAddMesh1M)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// GpuMeshData::from_mesh of a 1M-triangle sphere, smooth (shared vertices) and flat.
void BM_GpuMeshDataFromMesh1M(benchmark::State& state) {
  const mesh::Mesh smooth = sphere(1'000'000);
  // 2 × 500 × 1000 faces, the same grid that sphere(1'000'000) chooses, so the two cases differ
  // only in their normals. Both meshes are built before the loop and so are not timed.
  const mesh::Mesh flat = mesh::create_uv_sphere({0, 0, 1}, glm::mat3(1.0f), {2, 2, 2}, 500, 1000,
                                                 mesh::NormalStrategy::Flat);
  const mesh::Mesh& mesh = state.range(0) == 0 ? smooth : flat;
  size_t vertices = 0;
  for (auto _ : state) {
    // The result is also destroyed within the iteration, so the time includes freeing its arrays.
    const GpuMeshData data = GpuMeshData::from_mesh(mesh);
    vertices = data.vertices.size();
    // Makes the result count as used, so the compiler cannot drop the conversion.
    benchmark::DoNotOptimize(data.indices.data());
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  // Items are faces, not vertices, so the smooth and flat rates can be compared directly even
  // where their vertex counts differ.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(mesh.faces().size()));
}
BENCHMARK(BM_GpuMeshDataFromMesh1M)
    ->ArgName("flat")
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

#endif  // MV_BENCH_HAS_GPU
