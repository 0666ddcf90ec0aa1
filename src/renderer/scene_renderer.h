#pragma once
// The scene renderer: meshes on the GPU and the draw routines of the viewport modes.
//
// Set-up (once): the three scene shaders, the camera and light uniforms, the samplers, the
// bind groups of sets 0 to 5, six materials on five uniform buffers, the matcap picture, a
// 2048 × 2048 shadow map and the opaque, transparent, x-ray and shadow pipelines.
//
// Per frame: set_light and set_camera_matrices write their matrices through the frame's
// encoder (no buffer is made for them); each draw routine sorts the drawn meshes into three render
// lists by material, renders the shadow map from the shadow casters and then draws the lists into
// the scene targets. Only the frame's first routine clears (colour, depth and shadow map); later
// ones draw over what it left. Main thread only.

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

// Selects the render list, the pipeline and the material bind group of a drawn mesh.
enum class Material : uint8_t {
  Wireframe,          // edges only, transparent inside
  WireframeXray,      // the same edges, seen through everything
  Shaded,             // matcap
  ShadedWithEdges,    // matcap with edges
  TransparentShaded,  // matcap blended by the transparent opacity
  FlatWithShadows,    // the ground plane's colour, darkened by the shadow map
};

// One entry of a render list: the mesh, its material and its centroid (the sort key's point).
struct RenderListItem {
  GpuMeshId gpu_mesh_id;
  Material material = Material::Shaded;
  glm::vec3 centroid{0.0f};
};

// The sort key of a centroid: its z in the frame of `view_matrix` (divided by w unless w is
// 0). The camera looks down -z, so a larger key is nearer.
float render_list_sort_key(const glm::mat4& view_matrix, glm::vec3 centroid);

// Sorts `items` in place by sort key: descending (front to back) when `front_to_back`, else
// ascending. Items whose key is not a number come last, in any order among themselves.
void sort_render_list(std::span<RenderListItem> items, const glm::mat4& view_matrix,
                      bool front_to_back);

class SceneRenderer {
 public:
  // Builds every scene object. Stops with "Couldn't read pre-built SPIR-V" (scene shaders),
  // "Couldn't read pre-build SPIR-V" (shadow shader), "Baked matcap texture decoding must
  // succeed" or "Baked matcap texture must be RGBA" when a built-in asset is broken.
  SceneRenderer(gpu::Device& device, gpu::Queue& queue, const SceneRendererOptions& options);

  // Uploads `data` into buffers made for it. TooManyVertices / TooManyIndices when a count
  // does not fit in 32 bits; nothing is created then.
  [[nodiscard]] Result<GpuMeshId, AddMeshError> add_mesh(gpu::Device& device, GpuMeshData&& data);
  // Releases the mesh's buffers; an id that is not held does nothing.
  void remove_mesh(GpuMeshId id);
  bool has_mesh(GpuMeshId id) const;

  // Uploads the light's view-projection (orthographic, a square of side `width` between
  // `near` and `far`, looking along `direction` with Z up) for the passes recorded after it.
  // A light that gives no finite projection (width 0, near equal to far, a direction of
  // length 0 or along Z, values that are not numbers) casts no shadow.
  void set_light(gpu::Device& device, gpu::CommandEncoder& encoder, const DirectionalLight& light);
  // Uploads the camera for the passes recorded after it. `projection` is right-handed with
  // clip depth -w … w; both are column-major. `view` also becomes the sort keys' frame.
  void set_camera_matrices(gpu::Device& device, gpu::CommandEncoder& encoder,
                           const glm::mat4& projection, const glm::mat4& view);

  // The draw routines. `clear`: clear colour (to `clear_color`), depth and the shadow map (to
  // 1) first, else draw over what the targets hold. Every id must be held (else a stop).
  // Unused meshes get the routine's material and cast shadows; used meshes are drawn
  // transparent when `draw_used` is on and skipped otherwise, and never cast shadows.
  void draw_shaded_with_edges(bool clear, const std::array<double, 4>& clear_color,
                              gpu::CommandEncoder& encoder, const SceneTargets& targets,
                              std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_shaded(bool clear, const std::array<double, 4>& clear_color,
                   gpu::CommandEncoder& encoder, const SceneTargets& targets,
                   std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_wireframe(bool clear, const std::array<double, 4>& clear_color,
                      gpu::CommandEncoder& encoder, const SceneTargets& targets,
                      std::span<const SceneGpuMesh> meshes, bool draw_used);
  // The unused meshes' edges through everything (no depth test or write); no shadows.
  void draw_xray_edges(bool clear, const std::array<double, 4>& clear_color,
                       gpu::CommandEncoder& encoder, const SceneTargets& targets,
                       std::span<const SceneGpuMesh> meshes);
  // The ground plane in its colour with the shadows of the frame's shadow map; an absent id
  // runs the passes without drawing.
  void draw_ground_plane(bool clear, const std::array<double, 4>& clear_color,
                         gpu::CommandEncoder& encoder, const SceneTargets& targets,
                         std::optional<GpuMeshId> ground_plane);

  // The render lists of the last draw routine, in drawing order.
  std::span<const RenderListItem> opaque_list() const { return opaque_list_; }
  std::span<const RenderListItem> transparent_list() const { return transparent_list_; }
  std::span<const RenderListItem> xray_list() const { return xray_list_; }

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
  enum class Routine : uint8_t { ShadedWithEdges, Shaded, Wireframe, XrayEdges, GroundPlane };

  // The one procedure behind the five routines: lists, shadow pass, colour pass.
  void draw(Routine routine, bool clear, const std::array<double, 4>& clear_color,
            gpu::CommandEncoder& encoder, const SceneTargets& targets,
            std::span<const SceneGpuMesh> meshes, bool draw_used);
  const GpuMesh& mesh(GpuMeshId id) const;
  static void upload(gpu::CommandEncoder& encoder, const gpu::Buffer& destination,
                     const void* bytes, uint64_t size);

  std::unordered_map<GpuMeshId, GpuMesh, GpuMeshIdHash> meshes_;
  uint64_t next_mesh_id_ = 0;
  std::vector<RenderListItem> opaque_list_;
  std::vector<RenderListItem> transparent_list_;
  std::vector<RenderListItem> xray_list_;
  gpu::Buffer camera_buffer_;
  gpu::BindGroup camera_bind_group_;
  gpu::BindGroup sampler_bind_group_;
  gpu::BindGroupLayout sampler_layout_;
  gpu::BindGroupLayout texture_layout_;
  std::array<gpu::BindGroup, 5> material_bind_groups_;
  gpu::BindGroup matcap_bind_group_;
  gpu::RenderPipeline opaque_pipeline_;
  gpu::RenderPipeline transparent_pipeline_;
  gpu::RenderPipeline xray_pipeline_;
  gpu::TextureView shadow_map_view_;
  gpu::BindGroup shadow_map_bind_group_;
  gpu::Buffer light_buffer_;
  gpu::BindGroup light_bind_group_;
  gpu::RenderPipeline shadow_pipeline_;
  glm::mat4 view_matrix_{1.0f};
};

}  // namespace morvex::renderer
