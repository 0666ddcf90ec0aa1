/*
 * Owns the GPU device, the swap chain and the render targets, and records each frame through a
 * command buffer object. begin_frame acquires a window image and an encoder and hands both to a
 * RendererCommandBuffer. Scene draws go to the renderer's own colour and depth targets, blit
 * copies that colour onto the window image, draw_ui draws over it, and submit sends the work and
 * presents. Offscreen draws also copy their pixels into a read-back buffer, which
 * read_offscreen_render_target maps once the frame has been submitted. Pending-clear flags make
 * the first draw onto a target clear it and later ones add to it.
 */
#include "renderer/renderer.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "renderer/gpu/spirv.h"

#include <cstring>
#include <exception>

extern const unsigned char mv_shader_blit_vert[];
extern const std::size_t mv_shader_blit_vert_size;
extern const unsigned char mv_shader_blit_frag[];
extern const std::size_t mv_shader_blit_frag_size;

namespace morvex::renderer {
namespace {

// The window targets, the offscreen targets and the scene renderer's pipelines all take this
// format, since a pipeline has to match its attachments. Its four bytes per pixel are also what
// the read-back sizes and row lengths count on.
constexpr gpu::TextureFormat scene_color_format = gpu::TextureFormat::Rgba8Unorm;
constexpr gpu::TextureFormat depth_format = gpu::TextureFormat::Depth32Float;
// Shared by the swap chain, the blit pipeline and the ImGui pipeline, which all deal with the
// window image. It has four bytes per pixel like the scene colour, so a window image fits the same
// read-back buffer.
constexpr gpu::TextureFormat window_format = gpu::TextureFormat::Bgra8Unorm;
// Used when the blit is the first to draw onto the window image, so that pixels its draw left
// uncovered would stand out.
constexpr std::array<double, 4> blit_clear_color = {1.0, 0.0, 1.0, 1.0};  // opaque magenta

spdlog::logger& renderer_log() {
  return logging::logger("morvex::renderer");
}

// Without a choice all three back ends are allowed, and device creation picks among them.
gpu::BackendSet backend_set(std::optional<GpuBackend> backend) {
  if (!backend)
    return gpu::BackendSet::Vulkan | gpu::BackendSet::Metal | gpu::BackendSet::D3d12;
  switch (*backend) {
    case GpuBackend::Vulkan:
      return gpu::BackendSet::Vulkan;
    case GpuBackend::D3d12:
      return gpu::BackendSet::D3d12;
    case GpuBackend::Metal:
      return gpu::BackendSet::Metal;
  }
  // Reached by a value that none of the cases names, and gives the empty set.
  return gpu::BackendSet::None;
}

gpu::PowerPreference power_preference(std::optional<GpuPowerPreference> preference) {
  if (!preference)
    return gpu::PowerPreference::Default;
  // Any set value other than LowPower counts as HighPerformance, so a new enumerator would end up
  // there unnoticed.
  return *preference == GpuPowerPreference::LowPower ? gpu::PowerPreference::LowPower
                                                     : gpu::PowerPreference::HighPerformance;
}

// Steps 1 to 4 of the start-up: back-end set, power preference, surface, adapter, device.
gpu::Device acquire_device(GLFWwindow* window, const RendererOptions& options) {
  // The requests are logged before the device is created, so they stand in the log even when
  // creation fails and stops the program.
  if (options.gpu_backend) {
    renderer_log().info("Selected {} GPU backend", to_string(*options.gpu_backend));
  } else {
    renderer_log().info("No GPU backend selected, will run on default backend");
  }
  if (options.gpu_power_preference) {
    renderer_log().info("Selected {} GPU power preference",
                        to_string(*options.gpu_power_preference));
  } else {
    renderer_log().info("No GPU power preference selected, will select a default GPU");
  }
  std::optional<gpu::Device> device = gpu::Device::create({
      .backends = backend_set(options.gpu_backend),
      .power_preference = power_preference(options.gpu_power_preference),
      .window = window,
      .required_bind_groups = 6,  // the scene pipelines use sets 0 to 5
      .anisotropic_filtering = false,
      .label = "morvex",
  });
  // Creation returns an empty optional without a reason, so each way it can fail ends in this one
  // message. The check has to precede the dereference below.
  MV_ENSURE(device.has_value(), "Failed to acquire GPU adapter");
  return std::move(*device);
}

// Turns a count back into its enumerator for the log message. Anything but 2, 4, 8 or 16 gives
// Disabled, which is right for the 1 that the halving in supported_sample_count ends at.
Msaa msaa_of(uint32_t count) {
  switch (count) {
    case 2:
      return Msaa::X2;
    case 4:
      return Msaa::X4;
    case 8:
      return Msaa::X8;
    case 16:
      return Msaa::X16;
    default:
      return Msaa::Disabled;
  }
}

// The largest sample count the GPU offers that is not above the request.
uint32_t supported_sample_count(const gpu::Device& device, Msaa requested) {
  uint32_t count = sample_count(requested);
  // Halves until the device accepts: a request of 16 on a GPU that offers 4 at most tries 16, 8
  // and 4. A count of 1 is taken without asking, so the loop ends on every GPU.
  while (count > 1 && !device.supports_sample_count(count))
    count /= 2;
  if (count != sample_count(requested)) {
    renderer_log().warn("Multisampling level {} is not supported by the GPU, using {} instead",
                        to_string(requested), to_string(msaa_of(count)));
  }
  // This lowered count, not the requested option, is what textures and pipelines must use.
  return count;
}

// The colour texture is returned beside its view because an offscreen target copies from it; the
// window targets need just the views. msaa_view stays empty with one sample, and the drawing code
// turns that into a null pointer.
struct SceneTextures {
  std::optional<gpu::TextureView> msaa_view;
  gpu::Texture color_texture;
  gpu::TextureView color_view;
  gpu::TextureView depth_view;
};

// The multisampled colour (with more than one sample), scene colour and depth textures.
SceneTextures create_scene_textures(gpu::Device& device, uint32_t width, uint32_t height,
                                    uint32_t samples, const char* label) {
  SceneTextures textures;
  // The multisampled texture can only be rendered to. What the blit samples and the read-back
  // copies is the single-sample colour texture, which therefore exists at every level.
  if (samples > 1) {
    const gpu::Texture msaa = device.create_texture({.width = width,
                                                     .height = height,
                                                     .format = scene_color_format,
                                                     .sample_count = samples,
                                                     .usage = gpu::TextureUsage::RenderAttachment,
                                                     .label = label});
    textures.msaa_view = msaa.create_view();
  }
  // Both kinds of target get the same usages: TextureBinding serves the blit of the window target,
  // and CopySrc the read-back of an offscreen one.
  textures.color_texture = device.create_texture({.width = width,
                                                  .height = height,
                                                  .format = scene_color_format,
                                                  .sample_count = 1,
                                                  .usage = gpu::TextureUsage::RenderAttachment |
                                                           gpu::TextureUsage::TextureBinding |
                                                           gpu::TextureUsage::CopySrc,
                                                  .label = label});
  textures.color_view = textures.color_texture.create_view();
  // The depth texture takes the sample count of the attachment drawn into, as all attachments of a
  // pass must agree on it: the multisampled colour when there is one, the plain colour otherwise.
  const gpu::Texture depth = device.create_texture({.width = width,
                                                    .height = height,
                                                    .format = depth_format,
                                                    .sample_count = samples,
                                                    .usage = gpu::TextureUsage::RenderAttachment,
                                                    .label = label});
  textures.depth_view = depth.create_view();
  return textures;
}

gpu::ShaderModule builtin_module(gpu::Device& device, const unsigned char* bytes, size_t size,
                                 std::string_view label) {
  auto words = gpu::read_spirv({bytes, size});
  // The blit shaders are built into the program, so words that cannot be read mean a broken build,
  // and start-up stops instead of returning an error.
  MV_ENSURE(words, "Couldn't read pre-built SPIR-V");
  return device.create_shader_module({.code = *words, .label = label});
}

}  // namespace

// --- Renderer ---

Renderer::Renderer(GLFWwindow* window, uint32_t width, uint32_t height, ImGuiContext& ui,
                   const RendererOptions& options)
    : device_(acquire_device(window, options)), options_(options), width_(width), height_(height) {
  gpu::Queue& queue = device_.queue();

  // --- Swap chain ---
  swap_chain_ = device_.create_swap_chain(
      {.width = width, .height = height, .format = window_format, .vsync = options.vsync});

  // --- Window-size targets ---
  renderer_log().info("Selected multisampling level: {}", to_string(options.msaa));
  // Has to be set before the next two steps, as create_window_targets and the scene renderer both
  // take it and would disagree with each other otherwise.
  sample_count_ = supported_sample_count(device_, options.msaa);
  // Must come before the blit section, whose texture bind group refers to color_view_.
  create_window_targets();

  // --- Scene and user interface renderers ---
  scene_renderer_ = std::make_unique<SceneRenderer>(
      device_, queue,
      SceneRendererOptions{.ground_plane_color = options.ground_plane_color,
                           .transparent_opacity = options.transparent_opacity,
                           .sample_count = sample_count_,
                           .color_format = scene_color_format,
                           .depth_format = depth_format});
  // Takes the window format and not the scene's, because the user interface is drawn straight onto
  // the window image after the blit.
  imgui_renderer_ = std::make_unique<ImguiRenderer>(ui, device_, queue, window_format);

  // --- Blit ---
  gpu::Buffer uniforms = device_.create_buffer({.size = 4,
                                                .usage = gpu::BufferUsage::Uniform,
                                                .mapped_at_creation = true,
                                                .label = "blit uniforms"});
  // Written once through the mapping made at creation. The buffer has no CopyDst usage, so
  // changing the value later would need that usage or a new buffer.
  const uint32_t mode = 0;
  std::memcpy(uniforms.mapped_range().data(), &mode, sizeof mode);
  // The GPU may not use a buffer while it is mapped, so it is unmapped before any frame can bind
  // it.
  uniforms.unmap();
  const gpu::BindGroupLayoutEntry uniform_entries[] = {{.binding = 0,
                                                        .visibility = gpu::ShaderStage::Fragment,
                                                        .type = gpu::BindingType::UniformBuffer}};
  const gpu::BindGroupLayout uniform_layout =
      device_.create_bind_group_layout({.entries = uniform_entries, .label = "blit uniforms"});
  const gpu::BindGroupEntry uniform_group_entries[] = {
      {.binding = 0, .buffer = &uniforms, .offset = 0, .size = 4}};
  blit_uniform_bind_group_ = device_.create_bind_group(
      {.layout = &uniform_layout, .entries = uniform_group_entries, .label = "blit uniforms"});
  // Refers to the current colour view and so goes out of date when the window targets are
  // replaced; set_window_size builds the same group again.
  const gpu::BindGroupEntry texture_entries[] = {{.binding = 0, .texture_view = &color_view_}};
  blit_texture_bind_group_ =
      device_.create_bind_group({.layout = &scene_renderer_->texture_layout(),
                                 .entries = texture_entries,
                                 .label = "blit texture"});

  const gpu::ShaderModule vertex_module =
      builtin_module(device_, mv_shader_blit_vert, mv_shader_blit_vert_size, "blit vertex");
  const gpu::ShaderModule fragment_module =
      builtin_module(device_, mv_shader_blit_frag, mv_shader_blit_frag_size, "blit fragment");
  // The order gives the set numbers that blit() binds: uniforms 0, sampler 1, scene texture 2. The
  // last two layouts come from the scene renderer, so that its sampler bind group can be used here
  // as it is.
  const gpu::BindGroupLayout* set_layouts[] = {&uniform_layout, &scene_renderer_->sampler_layout(),
                                               &scene_renderer_->texture_layout()};
  const gpu::PipelineLayout layout =
      device_.create_pipeline_layout({.bind_group_layouts = set_layouts, .label = "blit"});
  // Replaces what the window image holds instead of blending, so the scene's alpha does not mix it
  // with the clear colour.
  const gpu::ColorTargetState targets[] = {{.format = window_format,
                                            .blend = gpu::replace_blending,
                                            .write_mask = gpu::ColorWrites::All}};
  // No vertex buffer is declared, so the vertex shader has to produce its positions without one
  // from the three vertices that blit() draws. There is one sample and no depth state, as the
  // window image is a plain colour target.
  blit_pipeline_ = device_.create_render_pipeline({
      .layout = &layout,
      .vertex = {.module = &vertex_module, .entry_point = "main"},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .cull_mode = gpu::CullMode::None},
      .multisample = {.count = 1, .mask = ~0u, .alpha_to_coverage_enabled = false},
      .fragment = gpu::FragmentState{.module = &fragment_module, .targets = targets},
      .label = "blit",
  });
}

Renderer::~Renderer() = default;

// Works from width_, height_ and sample_count_, which have to be up to date before the call. It
// leaves the blit's bind group alone, so the caller has to build that afterwards.
void Renderer::create_window_targets() {
  SceneTextures textures =
      create_scene_textures(device_, width_, height_, sample_count_, "window target");
  // The views keep their textures alive.
  msaa_color_view_ = std::move(textures.msaa_view);
  color_view_ = std::move(textures.color_view);
  depth_view_ = std::move(textures.depth_view);
  // Goes up with each replacement of the views, the first one from the constructor included, so a
  // holder of an earlier value can tell that the targets have changed.
  ++window_targets_revision_;
}

// Belongs between frames: a command buffer that is already open keeps the window image it acquired
// at the old size, while its next scene draw would get the new targets.
void Renderer::set_window_size(uint32_t width, uint32_t height) {
  // An unchanged size leaves the swap chain and the targets as they are, so this can be called
  // each frame at little cost.
  if (width == width_ && height == height_)
    return;
  // Stored first, because create_window_targets reads the members and not the arguments.
  width_ = width;
  height_ = height;
  swap_chain_.configure(
      {.width = width, .height = height, .format = window_format, .vsync = options_.vsync});
  create_window_targets();
  // The existing group still refers to the previous colour view. Without a new one the blit would
  // go on showing the old texture while the scene is drawn into the new one.
  const gpu::BindGroupEntry texture_entries[] = {{.binding = 0, .texture_view = &color_view_}};
  blit_texture_bind_group_ =
      device_.create_bind_group({.layout = &scene_renderer_->texture_layout(),
                                 .entries = texture_entries,
                                 .label = "blit texture"});
}

Result<GpuMeshId, AddMeshError> Renderer::add_scene_mesh(GpuMeshData&& data) {
  return scene_renderer_->add_mesh(device_, std::move(data));
}

void Renderer::remove_scene_mesh(GpuMeshId id) {
  scene_renderer_->remove_mesh(id);
}

// Pictures share their numbering with the font atlas, which took id 0 when the ImGui renderer was
// built, so the first picture added here gets id 1.
TextureId Renderer::add_imgui_texture(uint32_t width, uint32_t height,
                                      std::span<const uint8_t> rgba) {
  return imgui_renderer_->add_texture(device_, device_.queue(), width, height, rgba);
}

// Offscreen targets use the same sample count and formats as the window targets, so the scene
// renderer's pipelines serve both. The size is fixed for the life of the target; another size
// means a new target.
OffscreenRenderTargetId Renderer::add_offscreen_render_target(uint32_t width, uint32_t height) {
  SceneTextures textures =
      create_scene_textures(device_, width, height, sample_count_, "offscreen target");
  OffscreenRenderTarget target;
  target.msaa_view = std::move(textures.msaa_view);
  target.color_texture = std::move(textures.color_texture);
  target.color_view = std::move(textures.color_view);
  target.depth_view = std::move(textures.depth_view);
  // Rows are packed without padding: 640 × 480 pixels take 1228800 bytes. Widening the first
  // factor keeps the product in 64 bits; 32768 × 32768 × 4 is 4294967296 and would wrap to 0 in
  // 32.
  target.read_back_size = uint64_t{width} * height * 4;
  target.read_back_buffer =
      device_.create_buffer({.size = target.read_back_size,
                             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst,
                             .label = "offscreen read-back"});
  target.width = width;
  target.height = height;
  // Ids are counted up and not taken again after a removal, so an old id cannot come to mean a
  // newer target.
  const OffscreenRenderTargetId id{next_offscreen_target_id_++};
  offscreen_targets_.emplace(id, std::move(target));
  return id;
}

void Renderer::remove_offscreen_render_target(OffscreenRenderTargetId id) {
  // Erasing an id that is not there does nothing, whereas drawing to or reading from such an id
  // stops in offscreen_target.
  offscreen_targets_.erase(id);
}

OffscreenRenderTarget& Renderer::offscreen_target(OffscreenRenderTargetId id) {
  const auto target = offscreen_targets_.find(id);
  MV_ENSURE(target != offscreen_targets_.end(), "Offscreen render target does not exist");
  return target->second;
}

// Call it after submitting the frame that drew the target, since the pixels reach the buffer
// through a copy recorded in that frame. The span given to `on_read` is the mapped memory itself
// and is good only during the call; a caller that wants to keep the pixels has to copy them.
void Renderer::read_offscreen_render_target(
    OffscreenRenderTargetId id,
    const std::function<void(std::span<const uint8_t> rgba, uint32_t width, uint32_t height)>&
        on_read) {
  OffscreenRenderTarget& target = offscreen_target(id);
  gpu::Buffer& buffer = target.read_back_buffer;
  // Starts as false, so a callback that reports a failure and one that has not run by the end of
  // the wait both end at the check below. The callback holds a reference to this local, which is
  // why the wait has to happen within this function.
  bool mapped = false;
  buffer.map_read(0, target.read_back_size,
                  [&](gpu::MapStatus status) { mapped = status == gpu::MapStatus::Success; });
  // The only wait on the GPU: all submitted work, then the mapping's completion.
  device_.poll(gpu::PollMode::Wait);
  MV_ENSURE(mapped, "Failed to map the offscreen read-back buffer");
  // Unmaps on every way out, also when `on_read` throws. A buffer left mapped could not take the
  // copy of the next frame.
  struct Unmap {
    gpu::Buffer& buffer;
    ~Unmap() { buffer.unmap(); }
  } unmap{buffer};
  on_read(buffer.mapped_range(), target.width, target.height);
}

// The returned object must be given to submit() before it is destroyed, or its destructor stops
// the program. The clear colour is fixed here for the whole frame, window and offscreen targets
// alike.
RendererCommandBuffer Renderer::begin_frame(const std::array<double, 4>& clear_color) {
  gpu::SurfaceTexture window_image = swap_chain_.acquire();
  gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "frame"});
  return RendererCommandBuffer(*this, clear_color, std::move(encoder), std::move(window_image));
}

// --- Frame ---

RendererCommandBuffer::RendererCommandBuffer(Renderer& renderer,
                                             const std::array<double, 4>& clear_color,
                                             gpu::CommandEncoder encoder,
                                             gpu::SurfaceTexture window_image)
    : clear_color_(clear_color),
      renderer_(&renderer),
      encoder_(std::move(encoder)),
      window_image_(std::move(window_image)) {}

// Carries the clear flags and the set of drawn targets along, so a frame that is moved halfway
// does not clear its targets a second time.
RendererCommandBuffer::RendererCommandBuffer(RendererCommandBuffer&& other) noexcept
    : clear_color_(other.clear_color_),
      renderer_(other.renderer_),
      encoder_(std::move(other.encoder_)),
      window_image_(std::move(other.window_image_)),
      drawn_targets_(std::move(other.drawn_targets_)),
      window_clear_pending_(other.window_clear_pending_),
      scene_clear_pending_(other.scene_clear_pending_) {
  // Moving from an optional leaves it holding a moved-from value, so it is emptied explicitly. The
  // source's encoder is empty after the move, and that makes its destructor return at once.
  other.window_image_.reset();
}

// Declared noexcept(false) because stop() may throw; destructors are noexcept by default, and an
// exception leaving one would end the program.
RendererCommandBuffer::~RendererCommandBuffer() noexcept(false) {
  if (!encoder_)
    return;  // submitted (and presented), or moved from
  // Unsubmitted: the recording and the window image are given up; nothing is presented.
  encoder_ = gpu::CommandEncoder();
  window_image_.reset();
  // During unwinding the frame was cut short by another error. Throwing a second exception then
  // would terminate the program and hide the first.
  if (std::uncaught_exceptions() == 0) {
    stop("Rendering must be finished by the time the command buffer goes out of scope");
  }
}

// Gate for the recording methods: the encoder is empty after submit() or a move, so a late call
// stops with the caller's message instead of recording into nothing. Callers write this->encoder
// because their local reference takes the same name.
gpu::CommandEncoder& RendererCommandBuffer::encoder(const char* message) {
  MV_ENSURE(encoder_, message);
  return encoder_;
}

void RendererCommandBuffer::set_light(const DirectionalLight& light) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to update data");
  renderer_->scene_renderer_->set_light(renderer_->device_, encoder, light);
}

void RendererCommandBuffer::set_camera_matrices(const glm::mat4& projection,
                                                const glm::mat4& view) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to upload data");
  renderer_->scene_renderer_->set_camera_matrices(renderer_->device_, encoder, projection, view);
}

// Put together anew for each draw, so that it follows the renderer's current views. The
// multisampled view is null with one sample, as in draw_scene_to_target.
SceneTargets RendererCommandBuffer::window_targets() const {
  return {renderer_->msaa_color_view_ ? &*renderer_->msaa_color_view_ : nullptr,
          &renderer_->color_view_, &renderer_->depth_view_};
}

// Common end of the window and offscreen draws. `clear` comes from the caller, because the window
// keeps a flag while offscreen targets are tracked by id.
void RendererCommandBuffer::draw_scene(SceneDraw draw, const SceneTargets& targets, bool clear,
                                       std::span<const SceneGpuMesh> meshes, bool draw_used) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to record drawing");
  SceneRenderer& scene = *renderer_->scene_renderer_;
  switch (draw) {
    case SceneDraw::Wireframe:
      scene.draw_wireframe(clear, clear_color_, encoder, targets, meshes, draw_used);
      break;
    case SceneDraw::Shaded:
      scene.draw_shaded(clear, clear_color_, encoder, targets, meshes, draw_used);
      break;
    case SceneDraw::ShadedWithEdges:
      scene.draw_shaded_with_edges(clear, clear_color_, encoder, targets, meshes, draw_used);
      break;
    case SceneDraw::XrayEdges:
      // The x-ray pass takes no `draw_used`; its two callers pass false, and the value is dropped
      // here.
      scene.draw_xray_edges(clear, clear_color_, encoder, targets, meshes);
      break;
  }
}

// The first scene draw of a frame takes the pending clear and lowers the flag, so later ones keep
// what is there. With draw_shaded followed by draw_xray_edges, the first clears and the second
// draws over it.
void RendererCommandBuffer::draw_wireframe(std::span<const SceneGpuMesh> meshes, bool draw_used) {
  draw_scene(SceneDraw::Wireframe, window_targets(), scene_clear_pending_, meshes, draw_used);
  scene_clear_pending_ = false;
}

void RendererCommandBuffer::draw_shaded(std::span<const SceneGpuMesh> meshes, bool draw_used) {
  draw_scene(SceneDraw::Shaded, window_targets(), scene_clear_pending_, meshes, draw_used);
  scene_clear_pending_ = false;
}

void RendererCommandBuffer::draw_shaded_with_edges(std::span<const SceneGpuMesh> meshes,
                                                   bool draw_used) {
  draw_scene(SceneDraw::ShadedWithEdges, window_targets(), scene_clear_pending_, meshes, draw_used);
  scene_clear_pending_ = false;
}

void RendererCommandBuffer::draw_xray_edges(std::span<const SceneGpuMesh> meshes) {
  draw_scene(SceneDraw::XrayEdges, window_targets(), scene_clear_pending_, meshes, false);
  scene_clear_pending_ = false;
}

// Shares the flag with the mesh draws, so it can come before or after them: called first it is
// handed the clear, called later it adds to the scene.
void RendererCommandBuffer::draw_ground_plane(std::optional<GpuMeshId> ground_plane) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to record drawing");
  renderer_->scene_renderer_->draw_ground_plane(scene_clear_pending_, clear_color_, encoder,
                                                window_targets(), ground_plane);
  scene_clear_pending_ = false;
}

void RendererCommandBuffer::draw_scene_to_target(SceneDraw draw, OffscreenRenderTargetId id,
                                                 std::span<const SceneGpuMesh> meshes,
                                                 bool draw_used) {
  // Checked ahead of the rest, so that a finished command buffer stops before the target is looked
  // up or marked as drawn.
  encoder("Need encoder to record drawing");
  OffscreenRenderTarget& target = renderer_->offscreen_target(id);
  // insert reports true only when the id was not in the set. The first draw to a target in this
  // frame therefore clears it and a second draw does not, independently of the window's flags.
  const bool clear = drawn_targets_.insert(id).second;
  const SceneTargets targets{target.msaa_view ? &*target.msaa_view : nullptr, &target.color_view,
                             &target.depth_view};
  draw_scene(draw, targets, clear, meshes, draw_used);
  // Recorded after each draw, so with several draws to one target the last copy overwrites the
  // earlier ones and the buffer ends up with the complete picture. The row length matches the
  // packed size set when the target was added.
  encoder_.copy_texture_to_buffer({.texture = &target.color_texture, .origin = {0, 0, 0}},
                                  {.buffer = &target.read_back_buffer,
                                   .offset = 0,
                                   .bytes_per_row = target.width * 4,
                                   .rows_per_image = target.height},
                                  {target.width, target.height, 1});
}

void RendererCommandBuffer::draw_wireframe_to_target(OffscreenRenderTargetId id,
                                                     std::span<const SceneGpuMesh> meshes,
                                                     bool draw_used) {
  draw_scene_to_target(SceneDraw::Wireframe, id, meshes, draw_used);
}

void RendererCommandBuffer::draw_shaded_to_target(OffscreenRenderTargetId id,
                                                  std::span<const SceneGpuMesh> meshes,
                                                  bool draw_used) {
  draw_scene_to_target(SceneDraw::Shaded, id, meshes, draw_used);
}

void RendererCommandBuffer::draw_shaded_with_edges_to_target(OffscreenRenderTargetId id,
                                                             std::span<const SceneGpuMesh> meshes,
                                                             bool draw_used) {
  draw_scene_to_target(SceneDraw::ShadedWithEdges, id, meshes, draw_used);
}

void RendererCommandBuffer::draw_xray_edges_to_target(OffscreenRenderTargetId id,
                                                      std::span<const SceneGpuMesh> meshes) {
  draw_scene_to_target(SceneDraw::XrayEdges, id, meshes, false);
}

// Comes after the scene draws, whose result it reads, and before draw_ui, since it replaces the
// pixels it covers and would wipe out the interface.
void RendererCommandBuffer::blit() {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to record drawing");
  const auto& magenta = blit_clear_color;
  const gpu::RenderPassColorAttachment attachments[] = {{
      .view = &window_image_->view(),
      .load_op = window_clear_pending_ ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
      .store_op = gpu::StoreOp::Store,
      .clear_value = {magenta[0], magenta[1], magenta[2], magenta[3]},
  }};
  gpu::RenderPass pass =
      encoder.begin_render_pass({.color_attachments = attachments, .label = "blit"});
  pass.set_pipeline(renderer_->blit_pipeline_);
  // The set numbers follow the order of set_layouts in the constructor.
  pass.set_bind_group(0, renderer_->blit_uniform_bind_group_);
  pass.set_bind_group(1, renderer_->scene_renderer_->sampler_bind_group());
  pass.set_bind_group(2, renderer_->blit_texture_bind_group_);
  // One triangle whose three vertices come from the shader, as no vertex buffer is bound.
  pass.draw(3, 1, 0, 0);
  window_clear_pending_ = false;
  // The pass has to end before the encoder can begin another one or record a copy.
  pass.end();
}

// Without an earlier blit the window image is still waiting for its clear, and the interface then
// clears it to the frame's own colour, not to the blit's magenta.
void RendererCommandBuffer::draw_ui(const ImDrawData& draw_data) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to record drawing");
  const Result<Ok, ImguiRendererError> result =
      renderer_->imgui_renderer_->render(window_clear_pending_, clear_color_, renderer_->device_,
                                         encoder, window_image_->view(), draw_data);
  // The error render() can return is a command with an unregistered texture id. That is a mistake
  // in the program, so it stops here instead of being passed on.
  MV_ENSURE(result, "Imgui drawing failed");
  window_clear_pending_ = false;
}

// Records a copy of the window image as it is at this point, so call it after blit and draw_ui to
// include both. It shares the target's read-back buffer with the offscreen draws, and whichever
// copy is recorded last is the one that is read.
void RendererCommandBuffer::copy_window_image_to_target(OffscreenRenderTargetId id) {
  gpu::CommandEncoder& encoder = this->encoder("Need encoder to record drawing");
  OffscreenRenderTarget& target = renderer_->offscreen_target(id);
  const gpu::Texture& image = window_image_->texture();
  // Buffer size and row length come from the target, so the image must agree exactly: an 800 × 600
  // target cannot take a window of 1024 × 768.
  MV_ENSURE(image.info().width == target.width && image.info().height == target.height,
            "Window image and offscreen target differ in size");
  encoder.copy_texture_to_buffer({.texture = &image},
                                 {.buffer = &target.read_back_buffer,
                                  .bytes_per_row = target.width * 4,
                                  .rows_per_image = target.height},
                                 {target.width, target.height, 1});
}

void RendererCommandBuffer::submit() {
  gpu::CommandEncoder& encoder = this->encoder("Can't finish rendering twice");
  gpu::CommandBuffer commands = encoder.finish();
  // Marks the frame as finished, which makes encoder() refuse further calls and the destructor
  // return early. It happens before the queue is used, so if a call below throws, the destructor
  // does not complain about an unfinished frame as well.
  encoder_ = gpu::CommandEncoder();
  // The work that draws the image has to be submitted before the image is presented.
  renderer_->device_.queue().submit(std::move(commands));
  // What dropping the frame does: present the window image, forget the drawn targets.
  renderer_->swap_chain_.present(std::move(*window_image_));
  // The optional still holds a moved-from image after presenting, so it is emptied here.
  window_image_.reset();
  drawn_targets_.clear();
}

}  // namespace morvex::renderer
