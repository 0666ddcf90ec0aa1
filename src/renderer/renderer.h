#pragma once
// The renderer core: owns every GPU object of the program. It acquires the GPU as the
// settings ask, keeps the window's swap chain and the window-size scene targets (an optional
// multisampled colour target, the resolved scene colour texture, the depth target), owns the
// scene renderer and the user interface renderer, and hands out one RendererCommandBuffer per
// frame. Offscreen targets of any size serve screenshots and are read back to the CPU.
// Main thread only.
//
//   RendererCommandBuffer frame = renderer.begin_frame(clear_color);
//   frame.set_light(light);
//   frame.set_camera_matrices(projection, view);
//   frame.draw_shaded(meshes, draw_used);
//   frame.draw_ground_plane(ground_plane);
//   frame.blit();
//   frame.draw_ui(*ImGui::GetDrawData());
//   frame.submit();

#include "base/result.h"
#include "renderer/gpu/command_encoder.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu/swap_chain.h"
#include "renderer/imgui_renderer.h"
#include "renderer/renderer_options.h"
#include "renderer/scene_renderer.h"

#include <glm/glm.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

struct GLFWwindow;
struct ImDrawData;
struct ImGuiContext;

namespace morvex::renderer {

// Id of an offscreen target; from a counter that starts at 0 and never repeats.
struct OffscreenRenderTargetId {
  uint64_t value = 0;
  friend bool operator==(OffscreenRenderTargetId, OffscreenRenderTargetId) = default;
};

struct OffscreenRenderTargetIdHash {
  size_t operator()(OffscreenRenderTargetId id) const { return std::hash<uint64_t>{}(id.value); }
};

// The textures of one offscreen target, with the formats, sample counts and usages of the
// window-size targets, and the buffer its colour is copied into for reading back.
struct OffscreenRenderTarget {
  std::optional<gpu::TextureView> msaa_view;  // with multisampling only
  gpu::Texture color_texture;                 // the copy source
  gpu::TextureView color_view;
  gpu::TextureView depth_view;
  uint64_t read_back_size = 0;  // width × height × 4 bytes
  gpu::Buffer read_back_buffer;
  uint32_t width = 0;
  uint32_t height = 0;
};

class RendererCommandBuffer;

class Renderer {
 public:
  // Acquires the GPU for `window` (physical size `width` × `height`) and builds every renderer
  // object, logging under "morvex::renderer". Stops with "Failed to acquire GPU adapter" when
  // no adapter of the requested back-end set exists. `ui` provides the font atlas. A null
  // `window` renders into offscreen window images (benchmarks and tests).
  Renderer(GLFWwindow* window, uint32_t width, uint32_t height, ImGuiContext& ui,
           const RendererOptions& options);
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer();

  // Rebuilds the swap chain and the window-size targets for a new size; the same size does
  // nothing. Offscreen targets are kept.
  void set_window_size(uint32_t width, uint32_t height);

  [[nodiscard]] Result<GpuMeshId, AddMeshError> add_scene_mesh(GpuMeshData&& data);
  void remove_scene_mesh(GpuMeshId id);
  // Whether a mesh is held under `id` (uploaded and not yet removed).
  bool has_scene_mesh(GpuMeshId id) const { return scene_renderer_->has_mesh(id); }

  // Registers a user interface picture of `width` × `height` RGBA texels.
  TextureId add_imgui_texture(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);

  // Width and height of an offscreen target must each lie in 1..max_texture_dimension().
  OffscreenRenderTargetId add_offscreen_render_target(uint32_t width, uint32_t height);
  uint32_t max_texture_dimension() const { return device_.max_texture_dimension_2d(); }
  // An id that is not held does nothing.
  void remove_offscreen_render_target(OffscreenRenderTargetId id);
  // Waits for all submitted work, then calls `on_read` with the target's read-back bytes
  // (rows of width × 4 bytes, top row first, 8-bit RGBA) and its size; it has run when this
  // returns. Submit the frame that drew into the target first. Stops for an id not held.
  void read_offscreen_render_target(
      OffscreenRenderTargetId id,
      const std::function<void(std::span<const uint8_t> rgba, uint32_t width, uint32_t height)>&
          on_read);

  // Acquires the next window image and starts the frame's recording.
  RendererCommandBuffer begin_frame(const std::array<double, 4>& clear_color);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Samples of the scene targets: the requested Msaa, or the largest count below it that the
  // GPU offers.
  uint32_t sample_count() const { return sample_count_; }
  // How often the window-size targets were built (1 after creation).
  uint64_t window_targets_revision() const { return window_targets_revision_; }
  // The GPU objects, for the parts of the renderer built on top of the core.
  gpu::Device& device() { return device_; }

 private:
  friend class RendererCommandBuffer;
  void create_window_targets();
  OffscreenRenderTarget& offscreen_target(OffscreenRenderTargetId id);

  gpu::Device device_;  // first, so that it goes last
  gpu::SwapChain swap_chain_;
  std::optional<gpu::TextureView> msaa_color_view_;
  gpu::TextureView color_view_;
  gpu::TextureView depth_view_;
  std::unordered_map<OffscreenRenderTargetId, OffscreenRenderTarget, OffscreenRenderTargetIdHash>
      offscreen_targets_;
  uint64_t next_offscreen_target_id_ = 0;
  gpu::BindGroup blit_uniform_bind_group_;
  gpu::BindGroup blit_texture_bind_group_;
  gpu::RenderPipeline blit_pipeline_;
  std::unique_ptr<SceneRenderer> scene_renderer_;
  std::unique_ptr<ImguiRenderer> imgui_renderer_;
  RendererOptions options_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t sample_count_ = 1;
  uint64_t window_targets_revision_ = 0;
};

// One frame's recording. Recording calls go in the frame's order (the shell's); submit()
// ends the frame and presents the window image. A frame must be submitted exactly once:
// dropping it unsubmitted stops with "Rendering must be finished by the time the command
// buffer goes out of scope", and every call after submit stops with its "Need encoder ..."
// message.
class RendererCommandBuffer {
 public:
  RendererCommandBuffer(RendererCommandBuffer&& other) noexcept;
  RendererCommandBuffer& operator=(RendererCommandBuffer&&) = delete;
  RendererCommandBuffer(const RendererCommandBuffer&) = delete;
  ~RendererCommandBuffer() noexcept(false);

  // Uploads for the scene passes recorded after them.
  void set_light(const DirectionalLight& light);
  void set_camera_matrices(const glm::mat4& projection, const glm::mat4& view);

  // The scene into the window-size targets; only the frame's first scene draw clears them.
  void draw_wireframe(std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_shaded(std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_shaded_with_edges(std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_xray_edges(std::span<const SceneGpuMesh> meshes);
  void draw_ground_plane(std::optional<GpuMeshId> ground_plane);

  // The scene into an offscreen target (cleared by its first draw of the frame), then its
  // colour into the target's read-back buffer. Stops for an id not held.
  void draw_wireframe_to_target(OffscreenRenderTargetId id, std::span<const SceneGpuMesh> meshes,
                                bool draw_used);
  void draw_shaded_to_target(OffscreenRenderTargetId id, std::span<const SceneGpuMesh> meshes,
                             bool draw_used);
  void draw_shaded_with_edges_to_target(OffscreenRenderTargetId id,
                                        std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_xray_edges_to_target(OffscreenRenderTargetId id, std::span<const SceneGpuMesh> meshes);

  // The scene colour texture over the whole window image, which is cleared to opaque magenta
  // first when nothing drew into it yet.
  void blit();
  // The user interface onto the window image (cleared to the clear colour when nothing drew
  // into it yet). Stops with "Imgui drawing failed" on an unregistered texture.
  void draw_ui(const ImDrawData& draw_data);
  // Finishes and submits the recording, then presents the window image.
  void submit();

  // Records a copy of the window image (8-bit BGRA) into the read-back buffer of target `id`,
  // which must have the window image's size. For tests and diagnostics.
  void copy_window_image_to_target(OffscreenRenderTargetId id);

 private:
  friend class Renderer;
  enum class SceneDraw : uint8_t { Wireframe, Shaded, ShadedWithEdges, XrayEdges };

  RendererCommandBuffer(Renderer& renderer, const std::array<double, 4>& clear_color,
                        gpu::CommandEncoder encoder, gpu::SurfaceTexture window_image);
  // The encoder, or a stop with `message` once submitted.
  gpu::CommandEncoder& encoder(const char* message);
  void draw_scene(SceneDraw draw, const SceneTargets& targets, bool clear,
                  std::span<const SceneGpuMesh> meshes, bool draw_used);
  void draw_scene_to_target(SceneDraw draw, OffscreenRenderTargetId id,
                            std::span<const SceneGpuMesh> meshes, bool draw_used);
  SceneTargets window_targets() const;

  std::array<double, 4> clear_color_;
  Renderer* renderer_;
  gpu::CommandEncoder encoder_;  // empty once submitted
  std::optional<gpu::SurfaceTexture> window_image_;
  std::unordered_set<OffscreenRenderTargetId, OffscreenRenderTargetIdHash> drawn_targets_;
  bool window_clear_pending_ = true;
  bool scene_clear_pending_ = true;
};

}  // namespace morvex::renderer
