#pragma once
// What the renderer's parts share.

#include "renderer/gpu/device.h"
#include "renderer/gpu/resources.h"

#include <cstdint>
#include <span>

namespace morvex::renderer {

// Uploads `bytes` into mip level 0 of `texture`, `width` × `height` texels from the top-left
// corner, rows of width × (length ÷ width ÷ height) bytes, through a one-shot staging buffer;
// the copy is submitted at once. Zero bytes copy nothing. Stops with "Expected N to fit in
// u32" for data longer than 32 bits can count. `width` and `height` are not 0.
void upload_texture_data(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& texture,
                         uint32_t width, uint32_t height, std::span<const uint8_t> bytes);

}  // namespace morvex::renderer
