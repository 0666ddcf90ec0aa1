#pragma once
// Settings the renderer reads once at creation. No GPU headers here: the application shell's
// settings use these types too.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace morvex::renderer {

enum class Msaa : uint8_t { Disabled = 0, X2 = 1, X4 = 2, X8 = 3, X16 = 4 };
enum class GpuBackend : uint8_t { Vulkan = 0, D3d12 = 1, Metal = 2 };
enum class GpuPowerPreference : uint8_t { LowPower = 0, HighPerformance = 1 };

// 1, 2, 4, 8, 16.
constexpr uint32_t sample_count(Msaa msaa) {
  return 1u << static_cast<uint32_t>(msaa);
}

// "Disabled", "2x", "4x", "8x", "16x".
constexpr std::string_view to_string(Msaa msaa) {
  constexpr std::string_view texts[] = {"Disabled", "2x", "4x", "8x", "16x"};
  return texts[static_cast<uint8_t>(msaa)];
}
// "Vulkan", "D3D12", "Metal".
constexpr std::string_view to_string(GpuBackend backend) {
  constexpr std::string_view texts[] = {"Vulkan", "D3D12", "Metal"};
  return texts[static_cast<uint8_t>(backend)];
}
// "Low Power", "High Performance".
constexpr std::string_view to_string(GpuPowerPreference preference) {
  constexpr std::string_view texts[] = {"Low Power", "High Performance"};
  return texts[static_cast<uint8_t>(preference)];
}

struct RendererOptions {
  std::array<double, 4> ground_plane_color = {1.0, 1.0, 1.0, 1.0};  // RGBA
  double transparent_opacity = 0.5;       // blend factor of the transparent materials
  Msaa msaa = Msaa::Disabled;             // multisampling of the scene targets
  bool vsync = true;                      // present with vertical sync
  std::optional<GpuBackend> gpu_backend;  // absent: every back-end the layer has
  std::optional<GpuPowerPreference> gpu_power_preference;  // absent: the layer's default
};

}  // namespace morvex::renderer
