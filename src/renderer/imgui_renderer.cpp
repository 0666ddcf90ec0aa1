/*
 * Draws Dear ImGui's draw lists with one pipeline and keeps a bind group for each texture they can
 * name. The constructor builds layouts, pipeline and sampler first, because registering the font
 * atlas at its end needs the sampler and the texture layout. The constructor and add_texture both
 * go through register_texture, which hands out the ids that later come back in draw commands.
 * render packs all lists into one vertex and one index buffer, records those writes ahead of its
 * pass, then issues an indexed draw for each visible command, finding its texture by id in the
 * same map.
 */
#include "renderer/imgui_renderer.h"

#include "base/invariant.h"
#include "renderer/common.h"
#include "renderer/gpu/spirv.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

// The arrays are declared without a bound, so sizeof cannot give their length and each needs its
// size symbol beside it.
extern const unsigned char mv_shader_imgui_vert[];
extern const std::size_t mv_shader_imgui_vert_size;
extern const unsigned char mv_shader_imgui_frag[];
extern const std::size_t mv_shader_imgui_frag_size;

namespace morvex::renderer {

// Two floats of position, two of texture coordinates and a packed 32-bit colour make 8 + 8 + 4 =
// 20 bytes, which gives the attribute offsets 0, 8 and 16 used by the pipeline. An ImGui
// configuration with another vertex layout stops the build here instead of garbling the picture.
static_assert(sizeof(ImDrawVert) == 20, "the pipeline reads 20-byte ImGui vertices");
// render() binds the index buffer as Uint16, so switching ImGui to 32-bit indices means changing
// that call together with this check.
static_assert(sizeof(ImDrawIdx) == 2, "the pipeline reads 16-bit ImGui indices");

std::string to_string(TextureId id) {
  return fmt::format("TextureId({})", id.value);
}

// BadTexture is the one kind there is, so the kind is not examined; a second enumerator would need
// a branch here.
std::string to_string(const ImguiRendererError& error) {
  return fmt::format("BadTexture({})", to_string(error.texture_id));
}

namespace {

gpu::ShaderModule builtin_module(gpu::Device& device, const unsigned char* bytes, size_t size,
                                 std::string_view label) {
  // The words are a local copy of the decoded result and have to outlive the create_shader_module
  // call, which is given a reference to them through the descriptor.
  auto words = gpu::read_spirv({bytes, size});
  MV_ENSURE(words, "Couldn't read pre-built SPIR-V");
  return device.create_shader_module({.code = *words, .label = label});
}

// The current ImGui context for one scope.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext& context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(&context);
  }
  // Puts back whatever was current before, a null context included, and does so on every way out
  // of the scope, also when an exception passes through.
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ImGuiContext* previous_;
};

// Rounds to nearest (halves away from zero) and converts saturating: negative or not a
// number gives 0.
uint32_t round_to_u32(float value) {
  const float rounded = std::round(value);
  // The negated comparison is what catches a value that is not a number: every comparison with it
  // is false, so it lands here together with zero and the negatives.
  if (!(rounded > 0.0f))
    return 0;
  // The literal is not representable as a float and becomes 4294967296. The largest float below it
  // is 4294967040, so whatever passes this test fits the cast, which would be undefined for larger
  // values.
  if (rounded >= 4294967295.0f)
    return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(rounded);
}

// Replaces `buffer` by a larger one (the next power of two, at least 4 KiB) when it holds
// fewer than `bytes`; the old one goes once the frames that read it are done.
void reserve(gpu::Device& device, gpu::Buffer& buffer, uint64_t bytes, gpu::BufferUsage usage,
             const char* label) {
  // An empty buffer fails the first test, so the first frame creates one even when it has no
  // geometry and `bytes` is 0.
  if (buffer && buffer.size() >= bytes)
    return;
  // A need of 5000 bytes gives 8192, one of 100 gives 4096. The old contents are not carried over,
  // so the caller has to write everything again after this call, as render() does each frame.
  buffer = device.create_buffer({.size = std::bit_ceil(std::max<uint64_t>(bytes, 4096)),
                                 .usage = usage | gpu::BufferUsage::CopyDst,
                                 .label = label});
}

}  // namespace

ImguiRenderer::ImguiRenderer(ImGuiContext& context, gpu::Device& device, gpu::Queue& queue,
                             gpu::TextureFormat output_format) {
  // --- Shaders and pipeline ---
  const gpu::ShaderModule vertex_module =
      builtin_module(device, mv_shader_imgui_vert, mv_shader_imgui_vert_size, "imgui vertex");
  const gpu::ShaderModule fragment_module =
      builtin_module(device, mv_shader_imgui_frag, mv_shader_imgui_frag_size, "imgui fragment");

  uniform_buffer_ =
      device.create_buffer({.size = sizeof(ImguiUniforms),
                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                            .label = "imgui uniforms"});
  const gpu::BindGroupLayoutEntry uniform_entries[] = {{.binding = 0,
                                                        .visibility = gpu::ShaderStage::Vertex,
                                                        .type = gpu::BindingType::UniformBuffer}};
  const gpu::BindGroupLayout uniform_layout =
      device.create_bind_group_layout({.entries = uniform_entries, .label = "imgui uniforms"});
  // The bind group names the buffer itself, so uniform_buffer_ is rewritten in place each frame
  // and must not be replaced without building this group again.
  const gpu::BindGroupEntry uniform_group_entries[] = {{.binding = 0, .buffer = &uniform_buffer_}};
  uniform_bind_group_ = device.create_bind_group(
      {.layout = &uniform_layout, .entries = uniform_group_entries, .label = "imgui uniforms"});
  const gpu::BindGroupLayoutEntry texture_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
  };
  // Kept as a member, unlike the uniform layout, because register_texture builds a bind group
  // against it for every later picture.
  texture_layout_ =
      device.create_bind_group_layout({.entries = texture_entries, .label = "imgui texture"});
  // The position in this array is the set number: the uniforms are set 0, bound once per pass, and
  // the texture with its sampler is set 1, bound again for each command.
  const gpu::BindGroupLayout* set_layouts[] = {&uniform_layout, &texture_layout_};
  const gpu::PipelineLayout layout =
      device.create_pipeline_layout({.bind_group_layouts = set_layouts, .label = "imgui"});

  // The colour goes to the shader as one packed integer, not as four normalised channels, so its
  // unpacking is left to the vertex shader.
  const gpu::VertexAttribute attributes[] = {
      {.format = gpu::VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
      {.format = gpu::VertexFormat::Float32x2, .offset = 8, .shader_location = 1},
      {.format = gpu::VertexFormat::Uint32, .offset = 16, .shader_location = 2},
  };
  const gpu::VertexBufferLayout buffers[] = {
      {.array_stride = sizeof(ImDrawVert), .attributes = attributes}};
  const gpu::ColorTargetState targets[] = {
      {.format = output_format, .blend = gpu::alpha_blending, .write_mask = gpu::ColorWrites::All}};
  // Culling is off, so the winding of ImGui's triangles does not matter. The sample count of 1 and
  // the output format have to match the target view that render() is given.
  pipeline_ = device.create_render_pipeline({
      .layout = &layout,
      .vertex = {.module = &vertex_module, .entry_point = "main", .buffers = buffers},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .cull_mode = gpu::CullMode::None},
      .multisample = {.count = 1, .mask = ~0u, .alpha_to_coverage_enabled = false},
      .fragment = gpu::FragmentState{.module = &fragment_module, .targets = targets},
      .label = "imgui",
  });

  // --- Font atlas: TextureId 0 ---
  sampler_ = device.create_sampler({.address_mode_u = gpu::AddressMode::ClampToEdge,
                                    .address_mode_v = gpu::AddressMode::ClampToEdge,
                                    .address_mode_w = gpu::AddressMode::ClampToEdge,
                                    .mag_filter = gpu::FilterMode::Linear,
                                    .min_filter = gpu::FilterMode::Linear,
                                    .mipmap_filter = gpu::FilterMode::Linear,
                                    .lod_min_clamp = -100.0f,
                                    .lod_max_clamp = 100.0f,
                                    .label = "imgui sampler"});
  // GetIO below reads the current context, so `context` has to be current until the font atlas has
  // its id; the caller's context returns when the constructor ends.
  const ContextScope scope(context);
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "morvex";
  // Commands may start past vertex 65535 of their list: the draw call's base vertex.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // ImGui builds the atlas on demand and keeps ownership of the pixels, so they are not freed
  // here. They are four bytes per texel: an atlas of 512 × 64 gives 131072 bytes to upload.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  const gpu::Texture atlas = device.create_texture(
      {.width = static_cast<uint32_t>(width),
       .height = static_cast<uint32_t>(height),
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
       .label = "imgui font atlas"});
  upload_texture_data(
      device, queue, atlas, atlas.info().width, atlas.info().height,
      {pixels, size_t{4} * static_cast<size_t>(width) * static_cast<size_t>(height)});
  // This has to be the first registration for the atlas to get id 0. ImGui then puts the stored id
  // into the commands that draw text, and render() looks it up like that of a picture.
  io.Fonts->SetTexID(to_imgui(register_texture(device, atlas)));
}

// Needs sampler_ and texture_layout_ to exist already. Only the bind group is stored; the view
// made here and the caller's texture handle are both dropped afterwards.
TextureId ImguiRenderer::register_texture(gpu::Device& device, const gpu::Texture& texture) {
  const gpu::TextureView view = texture.create_view({.label = "imgui texture"});
  const gpu::BindGroupEntry entries[] = {{.binding = 0, .texture_view = &view},
                                         {.binding = 1, .sampler = &sampler_}};
  // The counter only goes up, so the emplace below cannot meet an existing key and an id keeps
  // naming the same picture.
  const TextureId id{next_texture_id_++};
  textures_.emplace(
      id, device.create_bind_group(
              {.layout = &texture_layout_, .entries = entries, .label = "imgui texture"}));
  return id;
}

TextureId ImguiRenderer::add_texture(gpu::Device& device, gpu::Queue& queue, uint32_t width,
                                     uint32_t height, std::span<const uint8_t> rgba) {
  MV_ENSURE(rgba.size() % 4 == 0, "Texture data length must be a multiple of 4");
  const gpu::Texture texture = device.create_texture(
      {.width = width,
       .height = height,
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
       .label = "imgui picture"});
  // The upload comes before the registration, so an id is not handed out for a picture whose
  // texels have not been passed on.
  upload_texture_data(device, queue, texture, width, height, rgba);
  return register_texture(device, texture);
}

Result<Ok, ImguiRendererError> ImguiRenderer::render(
    bool clear, const std::array<double, 4>& clear_color, gpu::Device& device,
    gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ImDrawData& draw_data) {
  // --- Framebuffer size; a minimised window records nothing ---
  const float fb_width = draw_data.DisplaySize.x * draw_data.FramebufferScale.x;
  const float fb_height = draw_data.DisplaySize.y * draw_data.FramebufferScale.y;
  // Both axes must lack area for this early return; a display that is empty in one axis goes on to
  // the pass.
  if (fb_width <= 0.0f && fb_height <= 0.0f)
    return Ok{};

  // --- Uniforms and geometry, written ahead of the pass ---
  ImguiUniforms uniforms{};
  // Maps the display rectangle onto clip space from -1 to 1. With a width of 800 at position 100,
  // the scale is 2 / 800 = 0.0025 and the translation -1 - 100 × 0.0025 = -1.25, so x = 100 gives
  // -1 and x = 900 gives 1. Both axes are treated alike, so the smallest display y goes to clip y
  // -1.
  uniforms.scale[0] = 2.0f / draw_data.DisplaySize.x;
  uniforms.scale[1] = 2.0f / draw_data.DisplaySize.y;
  uniforms.translate[0] = -1.0f - draw_data.DisplayPos.x * uniforms.scale[0];
  uniforms.translate[1] = -1.0f - draw_data.DisplayPos.y * uniforms.scale[1];
  encoder.write_buffer(uniform_buffer_, 0,
                       {reinterpret_cast<const uint8_t*>(&uniforms), sizeof uniforms});
  // Every list's vertices and indices one after the other, in one buffer each that only
  // grows: a steady frame creates nothing. The writes are ordered after the earlier frames'
  // passes, so one pair of buffers serves every frame in flight.
  vertices_.clear();
  indices_.clear();
  // The indices are copied as they are, still counted from the start of their own list, since the
  // base vertex of each draw shifts them. That is also what lets 16-bit indices address a combined
  // buffer of more than 65536 vertices.
  for (int list_index = 0; list_index < draw_data.CmdListsCount; ++list_index) {
    const ImDrawList& list = *draw_data.CmdLists[list_index];
    vertices_.insert(vertices_.end(), list.VtxBuffer.begin(), list.VtxBuffer.end());
    indices_.insert(indices_.end(), list.IdxBuffer.begin(), list.IdxBuffer.end());
  }
  // The byte spans point into the scratch vectors, so neither vector may change until both have
  // been written to the encoder.
  const std::span<const uint8_t> vertex_bytes(reinterpret_cast<const uint8_t*>(vertices_.data()),
                                              vertices_.size() * sizeof(ImDrawVert));
  const std::span<const uint8_t> index_bytes(reinterpret_cast<const uint8_t*>(indices_.data()),
                                             indices_.size() * sizeof(ImDrawIdx));
  // Comes before the writes and the binding in the pass, because it may put a new buffer into the
  // member.
  reserve(device, vertex_buffer_, vertex_bytes.size(), gpu::BufferUsage::Vertex, "imgui vertices");
  reserve(device, index_buffer_, index_bytes.size(), gpu::BufferUsage::Index, "imgui indices");
  encoder.write_buffer(vertex_buffer_, 0, vertex_bytes);
  encoder.write_buffer(index_buffer_, 0, index_bytes);

  // --- The pass ---
  const gpu::RenderPassColorAttachment attachments[] = {{
      .view = &target,
      .load_op = clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load,
      .clear_value = {clear_color[0], clear_color[1], clear_color[2], clear_color[3]},
  }};
  gpu::RenderPass pass =
      encoder.begin_render_pass({.color_attachments = attachments, .label = "imgui"});
  // Pipeline, uniforms and both buffers hold for the whole pass; the loop below changes only the
  // texture set and the scissor.
  pass.set_pipeline(pipeline_);
  pass.set_bind_group(0, uniform_bind_group_);
  pass.set_vertex_buffer(0, vertex_buffer_);
  pass.set_index_buffer(index_buffer_, gpu::IndexFormat::Uint16);

  const ImVec2 clip_offset = draw_data.DisplayPos;
  const ImVec2 clip_scale = draw_data.FramebufferScale;
  // Start of the current list within the combined buffers. If list 0 has 150 indices and 100
  // vertices, a command of list 1 with IdxOffset 30 and VtxOffset 0 draws from index 180 with base
  // vertex 100.
  uint32_t list_index_offset = 0;
  int32_t list_vertex_offset = 0;
  for (int list_index = 0; list_index < draw_data.CmdListsCount; ++list_index) {
    const ImDrawList& list = *draw_data.CmdLists[list_index];
    for (int command_index = 0; command_index < list.CmdBuffer.Size; ++command_index) {
      const ImDrawCmd& command = list.CmdBuffer[command_index];
      if (command.UserCallback != nullptr) {
        // ImDrawCallback_ResetRenderState is a marker value and not a function, so it must not be
        // called.
        if (command.UserCallback != ImDrawCallback_ResetRenderState) {
          command.UserCallback(&list, &command);
        }
        continue;
      }
      // Clip rectangles are in display units and the scissor is in framebuffer pixels. At position
      // 0 and scale 2, a clip from x = -10 to 50 becomes -20 to 100.
      const float x1 = (command.ClipRect.x - clip_offset.x) * clip_scale.x;
      const float y1 = (command.ClipRect.y - clip_offset.y) * clip_scale.y;
      const float x2 = (command.ClipRect.z - clip_offset.x) * clip_scale.x;
      const float y2 = (command.ClipRect.w - clip_offset.y) * clip_scale.y;
      // Written as the draw condition, so that a clip value that is not a number skips.
      const bool visible = x1 < fb_width && y1 < fb_height && x2 >= 0.0f && y2 >= 0.0f;
      if (!visible)
        continue;
      const auto group = textures_.find(from_imgui(command.TextureId));
      // The pass has to be ended before leaving, as the encoder still belongs to the caller.
      // Commands drawn before this one stay recorded.
      if (group == textures_.end()) {
        pass.end();
        return Err{ImguiRendererError{ImguiRendererError::Kind::BadTexture,
                                      from_imgui(command.TextureId)}};
      }
      pass.set_bind_group(1, group->second);
      // The scissor spans the clip rectangle clamped to the framebuffer on both sides, so
      // that a window partly off the left or top edge cannot draw past its right or bottom
      // clip edge.
      const float left = std::fmin(fb_width, std::fmax(x1, 0.0f));
      // Continuing the example of -20 to 100 in a wide enough framebuffer, left becomes 0 and
      // right stays 100, for a width of 100. Taking the width from the unclamped edges would give
      // 120 and reach past the clip edge.
      const float top = std::fmin(fb_height, std::fmax(y1, 0.0f));
      const float right = std::fmin(fb_width, std::fmax(x2, 0.0f));
      const float bottom = std::fmin(fb_height, std::fmax(y2, 0.0f));
      // The absolute values keep the extent positive when a clip rectangle has its edges swapped;
      // a negative extent would otherwise round to 0.
      pass.set_scissor_rect(round_to_u32(left), round_to_u32(top),
                            round_to_u32(std::fabs(right - left)),
                            round_to_u32(std::fabs(bottom - top)));
      // Each command at its own offsets: ImGui moves a modal's dimming command to the front
      // of its list while that command's indices stay at the end, so a running offset would
      // shift every later command.
      pass.draw_indexed(command.ElemCount, 1, list_index_offset + command.IdxOffset,
                        list_vertex_offset + static_cast<int32_t>(command.VtxOffset), 0);
    }
    // Advances by the whole list, including the indices of callbacks and skipped commands, so the
    // offsets agree with how the lists were packed above.
    list_index_offset += static_cast<uint32_t>(list.IdxBuffer.Size);
    list_vertex_offset += list.VtxBuffer.Size;
  }
  pass.end();
  return Ok{};
}

}  // namespace morvex::renderer
