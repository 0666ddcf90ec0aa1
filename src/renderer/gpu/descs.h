#pragma once
// Desc structs: plain aggregates from which the device creates its objects. Every default
// member initialiser is the documented default, so `{}` is valid wherever a field may be left
// out, and designated initialisers show intent:
//
//   device.create_buffer({.size = bytes, .usage = BufferUsage::Vertex, .label = "vertices"});
//
// Descs hold spans and pointers into the caller's data; they are read during the create call
// and never kept. Each kind is checked by its validate_*_desc function (validation.h) before
// any Vulkan call.

#include "renderer/gpu/types.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct GLFWwindow;

namespace morvex::renderer::gpu {

class Buffer;
class Texture;
class TextureView;
class Sampler;
class BindGroupLayout;
class PipelineLayout;
class ShaderModule;

// Whether the Khronos validation layer is loaded (set_validation_mode, device.h).
enum class ValidationMode : uint8_t {
  Off,
  IfAvailable,  // loaded when installed; a missing layer is logged
  Required,     // a missing layer stops device creation
};

struct DeviceDesc {
  BackendSet backends = BackendSet::All;  // back-ends the adapter may use
  PowerPreference power_preference = PowerPreference::Default;
  GLFWwindow* window = nullptr;        // window to present to; null: offscreen only
  uint32_t required_bind_groups = 4;   // bind groups a pipeline must be able to use at once
  bool anisotropic_filtering = false;  // enables the device feature
  std::string_view label;              // debug name of the device
};

struct BufferDesc {
  uint64_t size = 0;                      // bytes; more than 0
  BufferUsage usage = BufferUsage::None;  // at least one usage
  bool mapped_at_creation = false;        // mapped for writing until Buffer::unmap
  std::string_view label;                 // debug name
};

// Textures are 2-D with one array layer and one mip level: all the renderer uses.
struct TextureDesc {
  uint32_t width = 0;   // texels; more than 0
  uint32_t height = 0;  // texels; more than 0
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t sample_count = 1;  // 1, 2, 4, 8 or 16; more than 1 only for render attachments
  TextureUsage usage = TextureUsage::None;  // at least one usage
  std::string_view label;
};

// Views cover the whole texture; depth formats view the depth aspect.
struct TextureViewDesc {
  std::string_view label;
};

struct SamplerDesc {
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;  // at most lod_max_clamp
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;  // set: a comparison (shadow) sampler
  std::string_view label;
};

struct BindGroupLayoutEntry {
  uint32_t binding = 0;                        // unique within the layout
  ShaderStage visibility = ShaderStage::None;  // at least one stage
  BindingType type = BindingType::UniformBuffer;
  TextureSampleType texture_sample_type = TextureSampleType::Float;  // Texture only
  bool texture_multisampled = false;                                 // Texture only
};

struct BindGroupLayoutDesc {
  std::span<const BindGroupLayoutEntry> entries;
  std::string_view label;
};

struct PipelineLayoutDesc {
  std::span<const BindGroupLayout* const> bind_group_layouts;  // set i = element i; none empty
  std::string_view label;
};

// Names exactly one resource: a buffer range, a sampler or a texture view.
struct BindGroupEntry {
  uint32_t binding = 0;
  const Buffer* buffer = nullptr;
  uint64_t offset = 0;  // buffer only, bytes
  uint64_t size = 0;    // buffer only, bytes; 0: from offset to the end
  const Sampler* sampler = nullptr;
  const TextureView* texture_view = nullptr;
};

struct BindGroupDesc {
  const BindGroupLayout* layout = nullptr;  // required
  std::span<const BindGroupEntry> entries;  // one per layout entry
  std::string_view label;
};

// SPIR-V words, checked by read_spirv (spirv.h) when they come from bytes.
struct ShaderModuleDesc {
  std::span<const uint32_t> code;
  std::string_view label;
};

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32x4;
  uint64_t offset = 0;  // bytes from the start of the vertex
  uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  uint64_t array_stride = 0;  // bytes per vertex
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::span<const VertexAttribute> attributes;
};

struct VertexState {
  const ShaderModule* module = nullptr;  // required
  std::string_view entry_point = "main";
  std::span<const VertexBufferLayout> buffers;  // slot i = element i
};

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
};

// Source one, destination zero, add: the source replaces the target.
inline constexpr BlendState replace_blending = {};
// Source alpha, one minus source alpha, add, on colour and alpha alike.
inline constexpr BlendState alpha_blending = {
    .color = {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
    .alpha = {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;  // absent: blending off (the same as replace_blending)
  ColorWrites write_mask = ColorWrites::All;
};

struct FragmentState {
  const ShaderModule* module = nullptr;  // required
  std::string_view entry_point = "main";
  std::span<const ColorTargetState> targets;  // colour attachment i = element i
};

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

// Added to each fragment's depth: constant × the format's smallest step + slope_scale × the
// depth slope, limited to `clamp` when that is not 0.
struct DepthBiasState {
  int32_t constant = 0;
  float slope_scale = 0.0f;
  float clamp = 0.0f;
};

// Stencil is always off (compare always, keep, zero masks).
struct DepthStencilState {
  TextureFormat format = TextureFormat::Depth32Float;
  bool depth_write_enabled = false;
  CompareFunction depth_compare = CompareFunction::Always;
  DepthBiasState bias;
};

struct MultisampleState {
  uint32_t count = 1;   // 1, 2, 4, 8 or 16
  uint32_t mask = ~0u;  // all samples
  bool alpha_to_coverage_enabled = false;
};

struct RenderPipelineDesc {
  const PipelineLayout* layout = nullptr;  // required
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<DepthStencilState> depth_stencil;  // absent: no depth test or write
  MultisampleState multisample;
  std::optional<FragmentState> fragment;  // absent: depth-only pipeline
  std::string_view label;
};

struct RenderPassColorAttachment {
  const TextureView* view = nullptr;            // required
  const TextureView* resolve_target = nullptr;  // single-sampled; only for multisampled views
  LoadOp load_op = LoadOp::Clear;
  StoreOp store_op = StoreOp::Store;
  Color clear_value;  // for LoadOp::Clear
};

struct RenderPassDepthAttachment {
  const TextureView* view = nullptr;  // required
  LoadOp depth_load_op = LoadOp::Clear;
  StoreOp depth_store_op = StoreOp::Store;
  float depth_clear_value = 1.0f;
};

// All attachments share one size and one sample count.
struct RenderPassDesc {
  std::span<const RenderPassColorAttachment> color_attachments;
  std::optional<RenderPassDepthAttachment> depth_stencil_attachment;
  std::string_view label;
};

// Buffer side of a buffer-texture copy: rows of `bytes_per_row`, `rows_per_image` rows.
struct ImageCopyBuffer {
  const Buffer* buffer = nullptr;  // required
  uint64_t offset = 0;             // bytes; a multiple of 4
  uint32_t bytes_per_row = 0;      // a multiple of the texel size, at least one row
  uint32_t rows_per_image = 0;     // 0: the copy's height
};

// Texture side of a buffer-texture copy (mip level 0, layer 0).
struct ImageCopyTexture {
  const Texture* texture = nullptr;  // required
  Origin3d origin;
};

struct CommandEncoderDesc {
  std::string_view label;
};

struct SwapChainDesc {
  uint32_t width = 0;                                // physical pixels; more than 0
  uint32_t height = 0;                               // physical pixels; more than 0
  TextureFormat format = TextureFormat::Bgra8Unorm;  // a colour format the surface offers
  bool vsync = true;  // Fifo; off: Mailbox, else Immediate, else Fifo
  std::string_view label;
};

}  // namespace morvex::renderer::gpu
