#pragma once
// Vocabulary of the GPU layer: back-ends, formats, usages and the fixed-function states that
// the desc structs (descs.h) are made of. No Vulkan header here: the renderer above the layer
// uses only these types.

#include <cstdint>
#include <type_traits>

namespace morvex::renderer::gpu {

// --- Flag sets ---

// Enums whose values are bits get |, & and has_all() through this trait.
template <typename E>
struct IsFlagSet : std::false_type {};

template <typename E>
requires IsFlagSet<E>::value constexpr E operator|(E a, E b) {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) | static_cast<U>(b));
}
template <typename E>
requires IsFlagSet<E>::value constexpr E operator&(E a, E b) {
  using U = std::underlying_type_t<E>;
  return static_cast<E>(static_cast<U>(a) & static_cast<U>(b));
}
// True when every bit of `flags` is in `set`.
template <typename E>
requires IsFlagSet<E>::value constexpr bool has_all(E set, E flags) {
  return (set & flags) == flags;
}
// True when no bit is set.
template <typename E>
requires IsFlagSet<E>::value constexpr bool is_empty(E set) {
  return static_cast<std::underlying_type_t<E>>(set) == 0;
}

// --- Adapters ---

// The back-ends an adapter request may use. Only Vulkan is implemented; a set without it finds
// no adapter.
enum class BackendSet : uint8_t { None = 0, Vulkan = 1, D3d12 = 2, Metal = 4, All = 7 };
template <>
struct IsFlagSet<BackendSet> : std::true_type {};

enum class PowerPreference : uint8_t {
  Default = 0,          // discrete, then integrated, virtual, CPU
  LowPower = 1,         // integrated first
  HighPerformance = 2,  // discrete first
};

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// --- Formats and usages ---

enum class TextureFormat : uint8_t {
  Undefined = 0,
  Rgba8Unorm,    // 8-bit RGBA unsigned normalised
  Bgra8Unorm,    // 8-bit BGRA unsigned normalised (window images)
  Depth32Float,  // 32-bit float depth
};

// Bytes of one texel; 0 for Undefined.
constexpr uint32_t bytes_per_texel(TextureFormat format) {
  return format == TextureFormat::Undefined ? 0 : 4;
}
constexpr bool is_depth_format(TextureFormat format) {
  return format == TextureFormat::Depth32Float;
}
constexpr bool is_color_format(TextureFormat format) {
  return format == TextureFormat::Rgba8Unorm || format == TextureFormat::Bgra8Unorm;
}

enum class BufferUsage : uint32_t {
  None = 0,
  MapRead = 1 << 0,  // read back on the CPU with Buffer::map_read (only with CopyDst)
  CopySrc = 1 << 1,
  CopyDst = 1 << 2,
  Index = 1 << 3,
  Vertex = 1 << 4,
  Uniform = 1 << 5,
};
template <>
struct IsFlagSet<BufferUsage> : std::true_type {};

enum class TextureUsage : uint32_t {
  None = 0,
  CopySrc = 1 << 0,
  CopyDst = 1 << 1,
  TextureBinding = 1 << 2,  // sampled in a shader
  RenderAttachment = 1 << 3,
};
template <>
struct IsFlagSet<TextureUsage> : std::true_type {};

enum class ShaderStage : uint32_t { None = 0, Vertex = 1 << 0, Fragment = 1 << 1 };
template <>
struct IsFlagSet<ShaderStage> : std::true_type {};

// --- Samplers and bindings ---

enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode : uint8_t { Nearest, Linear };
enum class CompareFunction : uint8_t {
  Never,
  Less,
  Equal,
  LessEqual,
  Greater,
  NotEqual,
  GreaterEqual,
  Always
};

enum class BindingType : uint8_t {
  UniformBuffer,
  Sampler,  // filtering or comparison alike
  Texture,  // sampled 2-D texture
};
enum class TextureSampleType : uint8_t { Float, Depth };

// --- Pipelines ---

enum class VertexFormat : uint8_t { Float32x2, Float32x3, Float32x4, Uint32, Unorm8x4 };
// Bytes of one attribute.
constexpr uint32_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
    case VertexFormat::Uint32:
    case VertexFormat::Unorm8x4:
      return 4;
  }
  return 0;
}
enum class VertexStepMode : uint8_t { Vertex, Instance };
enum class IndexFormat : uint8_t { Uint16, Uint32 };
enum class PrimitiveTopology : uint8_t { TriangleList, LineList };
enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };

enum class BlendFactor : uint8_t {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

enum class ColorWrites : uint8_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <>
struct IsFlagSet<ColorWrites> : std::true_type {};

// --- Passes ---

enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

// Linear RGBA in the target's own encoding (no sRGB conversion happens anywhere).
struct Color {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
  double a = 0.0;
};

struct Extent3d {
  uint32_t width = 1;
  uint32_t height = 1;
  uint32_t depth_or_array_layers = 1;
};

struct Origin3d {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t z = 0;
};

enum class PresentMode : uint8_t {
  Fifo,       // vertical sync
  Mailbox,    // no tearing, no waiting
  Immediate,  // may tear
  Offscreen,  // a swap chain without a window: presenting shows nothing
};

}  // namespace morvex::renderer::gpu
