/*
 * Sends bytes through upload_texture_data into small textures and reads them back, covering
 * tightly packed rows, an empty span and a length beyond 32 bits.
 */
#include "renderer/common.h"

#include "renderer/gpu_test.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace morvex::renderer {
namespace {

using testing::GpuTest;
using testing::read_texture;
using testing::Rgba;
using testing::texel;

using UploadTextureData = GpuTest;

// CopyDst admits the upload, and CopySrc lets read_texture copy the texels out again.
gpu::Texture upload_target(gpu::Device& device, uint32_t width, uint32_t height) {
  return device.create_texture({.width = width,
                                .height = height,
                                .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::CopySrc |
                                         gpu::TextureUsage::TextureBinding});
}

TEST_F(UploadTextureData, PacksRowsOfWidthTimesTexelSize) {
  const gpu::Texture texture = upload_target(device(), 3, 2);
  std::vector<uint8_t> bytes(3 * 2 * 4);
  std::iota(bytes.begin(), bytes.end(), uint8_t{10});
  upload_texture_data(device(), device().queue(), texture, 3, 2, bytes);
  const std::vector<uint8_t> read = read_texture(device(), texture);
  EXPECT_EQ(read, bytes);
  // Column 2 of row 1 starts at byte (1 * 3 + 2) * 4 = 20, and the bytes count up from 10, so its
  // first channel is 30.
  EXPECT_EQ(texel(read, 3, 2, 1), (Rgba{30, 31, 32, 33}));
}

TEST_F(UploadTextureData, ZeroBytesCopyNothing) {
  const gpu::Texture texture = upload_target(device(), 2, 2);
  upload_texture_data(device(), device().queue(), texture, 2, 2, {});
  // Waits for the device, so that trouble from work already submitted would surface inside this
  // test.
  device().poll(gpu::PollMode::Wait);
}

TEST_F(UploadTextureData, DataBeyondThirtyTwoBitsStops) {
  const gpu::Texture texture = upload_target(device(), 1, 1);
  // Checked before any byte is read, so the span needs no memory behind it.
  const uint8_t byte = 0;
  // The length exceeds the 32-bit maximum of 4294967295, while the pointer covers a single byte.
  const std::span<const uint8_t> huge(&byte, size_t{5'000'000'000});
  MV_EXPECT_STOP(upload_texture_data(device(), device().queue(), texture, 1, 1, huge),
                 "Expected 5000000000 to fit in u32");
}

}  // namespace
}  // namespace morvex::renderer
