#include "renderer/scene_renderer.h"

#include "base/invariant.h"

#include <fmt/format.h>

#include <cstring>
#include <limits>

namespace morvex::renderer {

std::string to_string(const AddMeshError& error) {
  return fmt::format(
      "{}({})",
      error.kind == AddMeshError::Kind::TooManyVertices ? "TooManyVertices" : "TooManyIndices",
      error.count);
}

SceneRenderer::SceneRenderer(gpu::Device& device, gpu::Queue& /*queue*/,
                             const SceneRendererOptions& options)
    : options_(options) {
  // --- Samplers and the layouts the blit shares ---
  const gpu::Sampler linear = device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                                     .min_filter = gpu::FilterMode::Linear,
                                                     .mipmap_filter = gpu::FilterMode::Nearest,
                                                     .lod_min_clamp = -100.0f,
                                                     .lod_max_clamp = 100.0f,
                                                     .label = "scene linear sampler"});
  const gpu::Sampler comparison = device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                                         .min_filter = gpu::FilterMode::Linear,
                                                         .mipmap_filter = gpu::FilterMode::Nearest,
                                                         .lod_min_clamp = -100.0f,
                                                         .lod_max_clamp = 100.0f,
                                                         .compare = gpu::CompareFunction::Greater,
                                                         .label = "shadow comparison sampler"});
  const gpu::BindGroupLayoutEntry sampler_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
  };
  sampler_layout_ =
      device.create_bind_group_layout({.entries = sampler_entries, .label = "scene samplers"});
  const gpu::BindGroupLayoutEntry texture_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture},
  };
  texture_layout_ =
      device.create_bind_group_layout({.entries = texture_entries, .label = "scene texture"});
  const gpu::BindGroupEntry sampler_group_entries[] = {
      {.binding = 0, .sampler = &linear},
      {.binding = 1, .sampler = &comparison},
  };
  sampler_bind_group_ = device.create_bind_group(
      {.layout = &sampler_layout_, .entries = sampler_group_entries, .label = "scene samplers"});

  // TODO: the matcap picture, the materials, the camera and light buffers, the shadow map and
  // the opaque, transparent, x-ray and shadow pipelines belong here once the scene shaders
  // exist; until then the draw routines only clear.
}

// --- Meshes ---

Result<GpuMeshId, AddMeshError> SceneRenderer::add_mesh(gpu::Device& device, GpuMeshData&& data) {
  constexpr uint64_t max_count = std::numeric_limits<uint32_t>::max();
  if (data.vertices.size() > max_count) {
    return Err{AddMeshError{AddMeshError::Kind::TooManyVertices, data.vertices.size()}};
  }
  if (data.indices.size() > max_count) {
    return Err{AddMeshError{AddMeshError::Kind::TooManyIndices, data.indices.size()}};
  }
  GpuMesh mesh;
  mesh.vertex_count = static_cast<uint32_t>(data.vertices.size());
  mesh.index_count = static_cast<uint32_t>(data.indices.size());
  mesh.centroid = data.centroid;
  const uint64_t vertex_bytes = sizeof(GpuVertex) * uint64_t{mesh.vertex_count};
  mesh.vertex_buffer = device.create_buffer({.size = std::max<uint64_t>(vertex_bytes, 1),
                                             .usage = gpu::BufferUsage::Vertex,
                                             .mapped_at_creation = true,
                                             .label = "scene mesh vertices"});
  if (vertex_bytes > 0) {
    std::memcpy(mesh.vertex_buffer.mapped_range().data(), data.vertices.data(), vertex_bytes);
  }
  mesh.vertex_buffer.unmap();
  const uint64_t index_bytes = sizeof(uint32_t) * uint64_t{mesh.index_count};
  mesh.index_buffer = device.create_buffer({.size = std::max<uint64_t>(index_bytes, 1),
                                            .usage = gpu::BufferUsage::Index,
                                            .mapped_at_creation = true,
                                            .label = "scene mesh indices"});
  if (index_bytes > 0) {
    std::memcpy(mesh.index_buffer.mapped_range().data(), data.indices.data(), index_bytes);
  }
  mesh.index_buffer.unmap();

  const GpuMeshId id{next_mesh_id_++};
  meshes_.emplace(id, std::move(mesh));
  return id;
}

void SceneRenderer::remove_mesh(GpuMeshId id) {
  meshes_.erase(id);
}

bool SceneRenderer::has_mesh(GpuMeshId id) const {
  return meshes_.contains(id);
}

// --- Uploads ---

void SceneRenderer::set_light(gpu::Device& /*device*/, gpu::CommandEncoder& /*encoder*/,
                              const DirectionalLight& /*light*/) {
  // TODO: upload the light's view-projection once the shadow pass exists.
}

void SceneRenderer::set_camera_matrices(gpu::Device& /*device*/, gpu::CommandEncoder& /*encoder*/,
                                        const glm::mat4& /*projection*/, const glm::mat4& view) {
  // TODO: upload the corrected projection and the view once the scene pipelines exist.
  view_matrix_ = view;
}

// --- Draw routines ---

void SceneRenderer::colour_pass(bool clear, const std::array<double, 4>& clear_color,
                                gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                std::span<const SceneGpuMesh> meshes) {
  for (const SceneGpuMesh& mesh : meshes) {
    MV_ENSURE(meshes_.contains(mesh.id), "Scene mesh id is not held by the scene renderer");
  }
  const gpu::LoadOp load = clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load;
  const gpu::Color color{clear_color[0], clear_color[1], clear_color[2], clear_color[3]};
  const gpu::RenderPassColorAttachment colors[] = {
      targets.msaa_color_view != nullptr
          ? gpu::RenderPassColorAttachment{.view = targets.msaa_color_view,
                                           .resolve_target = targets.color_view,
                                           .load_op = load,
                                           .clear_value = color}
          : gpu::RenderPassColorAttachment{
                .view = targets.color_view, .load_op = load, .clear_value = color}};
  gpu::RenderPass pass = encoder.begin_render_pass({
      .color_attachments = colors,
      .depth_stencil_attachment =
          gpu::RenderPassDepthAttachment{.view = targets.depth_view, .depth_load_op = load},
      .label = "scene",
  });
  // TODO: the render lists (opaque, transparent, x-ray) are drawn here, after the shadow pass.
  pass.end();
}

void SceneRenderer::draw_shaded_with_edges(bool clear, const std::array<double, 4>& clear_color,
                                           gpu::CommandEncoder& encoder,
                                           const SceneTargets& targets,
                                           std::span<const SceneGpuMesh> meshes,
                                           bool /*draw_used*/) {
  colour_pass(clear, clear_color, encoder, targets, meshes);
}

void SceneRenderer::draw_shaded(bool clear, const std::array<double, 4>& clear_color,
                                gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                std::span<const SceneGpuMesh> meshes, bool /*draw_used*/) {
  colour_pass(clear, clear_color, encoder, targets, meshes);
}

void SceneRenderer::draw_wireframe(bool clear, const std::array<double, 4>& clear_color,
                                   gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                   std::span<const SceneGpuMesh> meshes, bool /*draw_used*/) {
  colour_pass(clear, clear_color, encoder, targets, meshes);
}

void SceneRenderer::draw_xray_edges(bool clear, const std::array<double, 4>& clear_color,
                                    gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                    std::span<const SceneGpuMesh> meshes) {
  colour_pass(clear, clear_color, encoder, targets, meshes);
}

void SceneRenderer::draw_ground_plane(bool clear, const std::array<double, 4>& clear_color,
                                      gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                      std::optional<GpuMeshId> ground_plane) {
  const SceneGpuMesh plane[] = {{false, ground_plane.value_or(GpuMeshId{})}};
  colour_pass(
      clear, clear_color, encoder, targets,
      ground_plane ? std::span<const SceneGpuMesh>(plane) : std::span<const SceneGpuMesh>());
}

}  // namespace morvex::renderer
