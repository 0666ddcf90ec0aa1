#pragma once
// The user interface renderer: draws Dear ImGui's draw data onto the window image, on top of
// the blitted scene, and keeps the textures the user interface shows. The font atlas is
// registered at creation as TextureId 0; pictures registered later get the next ids, which
// are never reused. Main thread only.

#include "base/result.h"
#include "renderer/gpu/command_encoder.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/resources.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace morvex::renderer {

// A registered texture, carried in ImGui's draw commands as ImTextureID.
struct TextureId {
  uintptr_t value = 0;
  friend bool operator==(TextureId, TextureId) = default;
};
// "TextureId(N)".
std::string to_string(TextureId id);
inline ImTextureID to_imgui(TextureId id) {
  return reinterpret_cast<ImTextureID>(id.value);
}
inline TextureId from_imgui(ImTextureID id) {
  return {reinterpret_cast<uintptr_t>(id)};
}

// A draw command named a texture id that is not registered.
struct ImguiRendererError {
  enum class Kind : uint8_t { BadTexture };
  Kind kind = Kind::BadTexture;
  TextureId texture_id;
  friend bool operator==(const ImguiRendererError&, const ImguiRendererError&) = default;
};
// "BadTexture(TextureId(N))".
std::string to_string(const ImguiRendererError& error);

// The pipeline's uniforms: clip position = display position × scale + translate.
struct ImguiUniforms {
  float translate[2];
  float scale[2];
};
static_assert(sizeof(ImguiUniforms) == 16);

class ImguiRenderer {
 public:
  // Builds the pipeline for targets of `output_format` and uploads `context`'s font atlas as
  // TextureId 0, storing that id in the atlas. Stops with "Couldn't read pre-built SPIR-V"
  // when a built-in shader is not valid SPIR-V.
  ImguiRenderer(ImGuiContext& context, gpu::Device& device, gpu::Queue& queue,
                gpu::TextureFormat output_format);

  // Registers a picture of `width` × `height` 8-bit RGBA texels (rows top first) and returns
  // its id. Stops unless the byte length is a multiple of 4.
  TextureId add_texture(gpu::Device& device, gpu::Queue& queue, uint32_t width, uint32_t height,
                        std::span<const uint8_t> rgba);

  // Records `draw_data` into a pass onto `target`, which is cleared to `clear_color` first
  // when `clear` is set. A display of no area in both axes records nothing at all.
  // BadTexture (the pass ended) when a command names an unregistered texture.
  [[nodiscard]] Result<Ok, ImguiRendererError> render(
      bool clear, const std::array<double, 4>& clear_color, gpu::Device& device,
      gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ImDrawData& draw_data);

 private:
  struct TextureIdHash {
    size_t operator()(TextureId id) const { return std::hash<uintptr_t>{}(id.value); }
  };
  TextureId register_texture(gpu::Device& device, const gpu::Texture& texture);

  std::unordered_map<TextureId, gpu::BindGroup, TextureIdHash> textures_;
  uintptr_t next_texture_id_ = 0;
  gpu::Sampler sampler_;
  gpu::Buffer uniform_buffer_;
  gpu::BindGroup uniform_bind_group_;
  gpu::BindGroupLayout texture_layout_;
  gpu::RenderPipeline pipeline_;
  // The frame's vertices and indices, all lists one after the other: grown, never shrunk.
  gpu::Buffer vertex_buffer_;
  gpu::Buffer index_buffer_;
  std::vector<ImDrawVert> vertices_;  // scratch of render(), kept for its capacity
  std::vector<ImDrawIdx> indices_;
};

}  // namespace morvex::renderer
