#pragma once
// The scene renderer: meshes on the GPU and the draw routines of the viewport modes.
//
// This first version holds what the rest of the renderer already relies on: the GPU meshes
// under their ids, the two scene samplers with their bind group, and the sampler and texture
// layouts that the blit shares. Its draw routines run the scene's colour pass (clearing or
// keeping the scene targets as the renderer core asks) but draw no meshes yet: the materials,
// the shadow map and the four pipelines are still to come. Main thread only.

#include "base/result.h"
#include "renderer/gpu/command_encoder.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu_mesh_data.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvex::renderer {

// Id of an uploaded mesh; from a counter that starts at 0 and never repeats.
struct GpuMeshId {
  uint64_t value = 0;
  friend bool operator==(GpuMeshId, GpuMeshId) = default;
};

// Why a mesh could not be uploaded: a count that does not fit in 32 bits.
struct AddMeshError {
  enum class Kind : uint8_t { TooManyVertices, TooManyIndices };
  Kind kind = Kind::TooManyVertices;
  uint64_t count = 0;
  friend bool operator==(const AddMeshError&, const AddMeshError&) = default;
};
// "TooManyVertices(N)" or "TooManyIndices(N)".
std::string to_string(const AddMeshError& error);

// The shadow light, computed by the shell every frame.
struct DirectionalLight {
  glm::vec3 position{0.0f};
  glm::vec3 direction{0.0f, 0.0f, -1.0f};  // need not be unit length
  float near = 0.0f;
  float far = 1.0f;
  float width = 1.0f;  // the light sees a square of this side
};

// One drawn mesh as the shell passes it: whether its value is used by a later statement, and
// its GPU copy.
struct SceneGpuMesh {
  bool used = false;
  GpuMeshId id;
};

struct SceneRendererOptions {
  std::array<double, 4> ground_plane_color = {1.0, 1.0, 1.0, 1.0};  // RGBA
  double transparent_opacity = 0.5;
  uint32_t sample_count = 1;  // of the multisampled colour target and the depth target
  gpu::TextureFormat color_format = gpu::TextureFormat::Rgba8Unorm;
  gpu::TextureFormat depth_format = gpu::TextureFormat::Depth32Float;
};

// The targets of one scene draw: the multisampled colour view (null without multisampling),
// the single-sampled colour view (the resolve target when multisampling) and the depth view.
struct SceneTargets {
  const gpu::TextureView* msaa_color_view = nullptr;
  const gpu::TextureView* color_view = nullptr;
  const gpu::TextureView* depth_view = nullptr;
};

class SceneRenderer {
 public:
  SceneRenderer(gpu::Device& device, gpu::Queue& queue, const SceneRendererOptions& options);

  // Uploads `data` into buffers made for it. TooManyVertices / TooManyIndices when a count
  // does not fit in 32 bits; nothing is created then.
  [[nodiscard]] Result<GpuMeshId, AddMeshError> add_mesh(gpu::Device& device, GpuMeshData&& data);
  // Releases the mesh's buffers; an id that is not held does nothing.
  void remove_mesh(GpuMeshId id);
  bool has_mesh(GpuMeshId id) const;

  // Light and camera uploads, recorded into `encoder` ahead of the passes after them.
  // `projection` has clip depth -w … w (right-handed); both are column-major.
  void set_light(gpu::Device& device, gpu::CommandEncoder& encoder, const DirectionalLight& light);
  void set_camera_matrices(gpu::Device& device, gpu::CommandEncoder& encoder,
                           const glm::mat4& projection, const glm::mat4& view);

  // The draw routines. `clear`: clear colour (to `clear_color`) and depth (to 1) first, else
  // draw over what the targets hold.
  void draw_shaded_with_edges(bool clear, const std::array<double, 4>& clear_color,
                              gpu::CommandEncoder& encoder, const SceneTargets& targets,
                              std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_shaded(bool clear, const std::array<double, 4>& clear_color,
                   gpu::CommandEncoder& encoder, const SceneTargets& targets,
                   std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_wireframe(bool clear, const std::array<double, 4>& clear_color,
                      gpu::CommandEncoder& encoder, const SceneTargets& targets,
                      std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_xray_edges(bool clear, const std::array<double, 4>& clear_color,
                       gpu::CommandEncoder& encoder, const SceneTargets& targets,
                       std::span<const SceneGpuMesh> meshes);
  void draw_ground_plane(bool clear, const std::array<double, 4>& clear_color,
                         gpu::CommandEncoder& encoder, const SceneTargets& targets,
                         std::optional<GpuMeshId> ground_plane);

  // Shared with the blit: {0: sampler, 1: sampler}, {0: 2-D texture}, both for the fragment
  // stage, and the bind group of the clamping linear sampler (0) and the comparison sampler (1).
  const gpu::BindGroupLayout& sampler_layout() const { return sampler_layout_; }
  const gpu::BindGroupLayout& texture_layout() const { return texture_layout_; }
  const gpu::BindGroup& sampler_bind_group() const { return sampler_bind_group_; }

 private:
  struct GpuMesh {
    gpu::Buffer vertex_buffer;
    uint32_t vertex_count = 0;
    gpu::Buffer index_buffer;
    uint32_t index_count = 0;
    glm::vec3 centroid{0.0f};
  };
  struct GpuMeshIdHash {
    size_t operator()(GpuMeshId id) const { return std::hash<uint64_t>{}(id.value); }
  };

  // The colour pass of every routine; `meshes` are checked against the held ids.
  void colour_pass(bool clear, const std::array<double, 4>& clear_color,
                   gpu::CommandEncoder& encoder, const SceneTargets& targets,
                   std::span<const SceneGpuMesh> meshes);

  std::unordered_map<GpuMeshId, GpuMesh, GpuMeshIdHash> meshes_;
  uint64_t next_mesh_id_ = 0;
  gpu::BindGroupLayout sampler_layout_;
  gpu::BindGroupLayout texture_layout_;
  gpu::BindGroup sampler_bind_group_;
  glm::mat4 view_matrix_{1.0f};
  SceneRendererOptions options_;
};

}  // namespace morvex::renderer
