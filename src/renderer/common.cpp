#include "renderer/common.h"

#include "base/u32.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace morvex::renderer {

void upload_texture_data(gpu::Device& device, gpu::Queue& queue, const gpu::Texture& texture,
                         uint32_t width, uint32_t height, std::span<const uint8_t> bytes) {
  assert(width > 0 && height > 0 && "texture uploads have an area");
  const uint32_t length = to_u32(bytes.size());

  gpu::Buffer staging = device.create_buffer({.size = std::max<uint64_t>(length, 1),
                                              .usage = gpu::BufferUsage::CopySrc,
                                              .mapped_at_creation = true,
                                              .label = "texture staging"});
  if (length > 0)
    std::memcpy(staging.mapped_range().data(), bytes.data(), length);
  staging.unmap();

  // Integer division, as the row pitch of packed rows: 0 when there is less than a texel of
  // data per texel, and then there is nothing to copy.
  const uint32_t bytes_per_row = width * (length / width / height);
  gpu::CommandEncoder encoder = device.create_command_encoder({.label = "texture upload"});
  if (bytes_per_row > 0) {
    encoder.copy_buffer_to_texture(
        {.buffer = &staging, .bytes_per_row = bytes_per_row, .rows_per_image = height},
        {.texture = &texture}, {width, height, 1});
  }
  queue.submit(encoder.finish());
}

}  // namespace morvex::renderer
