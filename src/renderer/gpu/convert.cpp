// Mapping of the layer's vocabulary onto Vulkan enums and flags.
#include "renderer/gpu/vulkan_internal.h"

#include "base/invariant.h"

namespace morvex::renderer::gpu::detail {

// Translates the renderer's own enums and usage sets into their Vulkan counterparts, with one
// reverse mapping for texture formats. The functions are stateless and independent, so they can be
// called in any order; overload resolution on the argument type picks the right one. Single-choice
// enums go through a switch or a two-way test, while usage sets are built up bit by bit. An enum
// value outside the known ones gets a fallback rather than an error, but an unsupported sample
// count stops. A new enumerator therefore needs its own case here, or it silently takes the
// fallback.
VkFormat to_vk(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return VK_FORMAT_UNDEFINED;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Bgra8Unorm:
      return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Depth32Float:
      return VK_FORMAT_D32_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Inverse of the texture format mapping for the three real formats. Everything else becomes
// Undefined, including the sRGB variants: VK_FORMAT_B8G8R8A8_SRGB does not turn into Bgra8Unorm,
// since the two encode colour differently.
TextureFormat from_vk(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8G8B8A8_UNORM:
      return TextureFormat::Rgba8Unorm;
    case VK_FORMAT_B8G8R8A8_UNORM:
      return TextureFormat::Bgra8Unorm;
    case VK_FORMAT_D32_SFLOAT:
      return TextureFormat::Depth32Float;
    default:
      return TextureFormat::Undefined;
  }
}

// Usages combine, so Vertex with CopyDst yields both the vertex buffer and transfer destination
// bits. The result is never 0, which Vulkan rejects as a buffer usage.
VkBufferUsageFlags to_vk(BufferUsage usage) {
  VkBufferUsageFlags flags = 0;
  if (has_all(usage, BufferUsage::CopySrc))
    flags |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (has_all(usage, BufferUsage::CopyDst))
    flags |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (has_all(usage, BufferUsage::Index))
    flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (has_all(usage, BufferUsage::Vertex))
    flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (has_all(usage, BufferUsage::Uniform))
    flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  // A buffer used only for mapping still needs one Vulkan usage.
  if (flags == 0)
    flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  return flags;
}

// Can return 0, for instance for a texture used only as a render attachment, so the result is not
// complete until the attachment bit is added.
VkImageUsageFlags to_vk(TextureUsage usage) {
  VkImageUsageFlags flags = 0;
  if (has_all(usage, TextureUsage::CopySrc))
    flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (has_all(usage, TextureUsage::CopyDst))
    flags |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (has_all(usage, TextureUsage::TextureBinding))
    flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
  return flags;  // the attachment bit depends on the format; see create_texture
}

VkShaderStageFlags to_vk(ShaderStage stages) {
  VkShaderStageFlags flags = 0;
  if (has_all(stages, ShaderStage::Vertex))
    flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if (has_all(stages, ShaderStage::Fragment))
    flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return flags;
}

VkSamplerAddressMode to_vk(AddressMode mode) {
  switch (mode) {
    case AddressMode::ClampToEdge:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
  }
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkFilter to_vk(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

// Has its own name because it takes the same FilterMode as the function above, and C++ cannot
// overload on return type alone.
VkSamplerMipmapMode to_vk_mipmap(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                    : VK_SAMPLER_MIPMAP_MODE_NEAREST;
}

// The new value is the left operand: with Less, a fragment at depth 0.3 passes against a stored
// 0.5.
VkCompareOp to_vk(CompareFunction function) {
  switch (function) {
    case CompareFunction::Never:
      return VK_COMPARE_OP_NEVER;
    case CompareFunction::Less:
      return VK_COMPARE_OP_LESS;
    case CompareFunction::Equal:
      return VK_COMPARE_OP_EQUAL;
    case CompareFunction::LessEqual:
      return VK_COMPARE_OP_LESS_OR_EQUAL;
    case CompareFunction::Greater:
      return VK_COMPARE_OP_GREATER;
    case CompareFunction::NotEqual:
      return VK_COMPARE_OP_NOT_EQUAL;
    case CompareFunction::GreaterEqual:
      return VK_COMPARE_OP_GREATER_OR_EQUAL;
    case CompareFunction::Always:
      return VK_COMPARE_OP_ALWAYS;
  }
  return VK_COMPARE_OP_ALWAYS;
}

// Textures and samplers are separate descriptors, never a combined image sampler, so shaders must
// declare them at separate bindings.
VkDescriptorType to_vk(BindingType type) {
  switch (type) {
    case BindingType::UniformBuffer:
      return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case BindingType::Sampler:
      return VK_DESCRIPTOR_TYPE_SAMPLER;
    case BindingType::Texture:
      return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// Unorm8x4 reaches the shader as floats, with byte 255 read as 1.0, whereas Uint32 stays an
// integer and needs a uint input.
VkFormat to_vk(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
    case VertexFormat::Unorm8x4:
      return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

VkIndexType to_vk(IndexFormat format) {
  return format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

VkPrimitiveTopology to_vk(PrimitiveTopology topology) {
  return topology == PrimitiveTopology::LineList ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST
                                                 : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

// Winding is passed on unflipped, so a y flip in the viewport or shader swaps front and back
// faces.
VkFrontFace to_vk(FrontFace face) {
  return face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
}

VkCullModeFlags to_vk(CullMode mode) {
  switch (mode) {
    case CullMode::None:
      return VK_CULL_MODE_NONE;
    case CullMode::Front:
      return VK_CULL_MODE_FRONT_BIT;
    case CullMode::Back:
      return VK_CULL_MODE_BACK_BIT;
  }
  return VK_CULL_MODE_NONE;
}

VkBlendFactor to_vk(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    // In the alpha equation Vulkan's colour factors use the alpha channel, so Src and SrcAlpha act
    // alike there.
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Subtract is source minus destination and ReverseSubtract the opposite: weighted inputs 0.75 and
// 0.25 give 0.5 and -0.5. Min and Max ignore the blend factors.
VkBlendOp to_vk(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::Add:
      return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

// An empty set gives 0, which is valid: the target's colour is then left unwritten.
VkColorComponentFlags to_vk(ColorWrites writes) {
  VkColorComponentFlags flags = 0;
  if (has_all(writes, ColorWrites::Red))
    flags |= VK_COLOR_COMPONENT_R_BIT;
  if (has_all(writes, ColorWrites::Green))
    flags |= VK_COLOR_COMPONENT_G_BIT;
  if (has_all(writes, ColorWrites::Blue))
    flags |= VK_COLOR_COMPONENT_B_BIT;
  if (has_all(writes, ColorWrites::Alpha))
    flags |= VK_COLOR_COMPONENT_A_BIT;
  return flags;
}

VkSampleCountFlagBits to_vk_samples(uint32_t count) {
  switch (count) {
    case 1:
      return VK_SAMPLE_COUNT_1_BIT;
    case 2:
      return VK_SAMPLE_COUNT_2_BIT;
    case 4:
      return VK_SAMPLE_COUNT_4_BIT;
    case 8:
      return VK_SAMPLE_COUNT_8_BIT;
    case 16:
      return VK_SAMPLE_COUNT_16_BIT;
    default:
      // Nothing is returned after this, so stop must not come back. Counts such as 0 or 3 end
      // here.
      stop("Sample count {} is not 1, 2, 4, 8 or 16", count);
  }
}

VkAttachmentLoadOp to_vk(LoadOp op) {
  return op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
}

// Without Store the contents are undefined after the pass, which suits a multisampled target of
// which only the resolved image is needed.
VkAttachmentStoreOp to_vk(StoreOp op) {
  return op == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

}  // namespace morvex::renderer::gpu::detail
