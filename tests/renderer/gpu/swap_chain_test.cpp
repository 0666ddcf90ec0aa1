/*
 * Drives swap chains through real acquire, submit and present cycles, on small windows and without
 * one, and checks present modes, sizes and pixel bytes. The windowed tests build their own device
 * from the window, while the offscreen test uses the fixture's shared device. Frames mostly go
 * through one helper that clears an image and can copy it into a buffer, which the test then maps
 * and compares texel by texel. Locals are declared as window, device, swap chain, so they are
 * destroyed in the reverse order and the window outlives what was built on it.
 */
#include "renderer/gpu/swap_chain.h"

#include "renderer/gpu/device.h"
#include "renderer/gpu_test.h"

#include <gtest/gtest.h>

#include <chrono>

namespace morvex::renderer::gpu {
namespace {

using testing::create_test_window;
using testing::GpuTest;
using testing::read_buffer;
using testing::Rgba;
using testing::texel;

using GpuSwapChain = GpuTest;

// Clears the image to `color` and, when `read_back` is given, copies it there. Returns whether
// acquire reported the swap chain suboptimal.
bool clear_and_present(Device& device, SwapChain& swap_chain, Color color,
                       Buffer* read_back = nullptr) {
  SurfaceTexture image = swap_chain.acquire();
  // Read now, because the image is moved into present below.
  const bool suboptimal = image.is_suboptimal();
  CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
  const RenderPassColorAttachment attachments[] = {{.view = &image.view(), .clear_value = color}};
  // The pass records no draws, so the clear is its whole effect on the image.
  encoder.begin_render_pass({.color_attachments = attachments}).end();
  if (read_back != nullptr) {
    const TextureInfo info = image.texture().info();
    // The copy follows the pass in the same encoder, so it reads the cleared image. Rows are
    // packed without padding: a 32-texel row takes 128 bytes.
    encoder.copy_texture_to_buffer({.texture = &image.texture()},
                                   {.buffer = read_back, .bytes_per_row = info.width * 4},
                                   {info.width, info.height, 1});
  }
  // The work is submitted before the image is handed back, so what gets presented is the cleared
  // image.
  device.queue().submit(encoder.finish());
  swap_chain.present(std::move(image));
  return suboptimal;
}

TEST_F(GpuSwapChain, VsyncPresentsWithFifoAndOtherwiseWithoutWaiting) {
  const testing::WindowPtr window = create_test_window(64, 48);
  ASSERT_TRUE(window);
  std::optional<Device> device = Device::create({.window = window.get()});
  ASSERT_TRUE(device);
  SwapChain swap_chain = device->create_swap_chain({.width = 64, .height = 48, .vsync = true});
  EXPECT_EQ(swap_chain.present_mode(), PresentMode::Fifo);
  EXPECT_EQ(swap_chain.format(), TextureFormat::Bgra8Unorm);
  EXPECT_EQ(swap_chain.width(), 64u);
  EXPECT_EQ(swap_chain.height(), 48u);
  clear_and_present(*device, swap_chain, {0, 0, 1, 1});

  // Reconfigures the same swap chain after it has already presented, so the mode change has to
  // work on a live object. Either non-waiting mode is accepted, since which ones a surface offers
  // depends on the platform.
  swap_chain.configure({.width = 64, .height = 48, .vsync = false});
  EXPECT_TRUE(swap_chain.present_mode() == PresentMode::Mailbox ||
              swap_chain.present_mode() == PresentMode::Immediate);
  for (int i = 0; i < 4; ++i)
    clear_and_present(*device, swap_chain, {0, 1, 0, 1});
}

TEST_F(GpuSwapChain, WindowImageHoldsWhatWasDrawn) {
  const testing::WindowPtr window = create_test_window(32, 16);
  ASSERT_TRUE(window);
  std::optional<Device> device = Device::create({.window = window.get()});
  ASSERT_TRUE(device);
  SwapChain swap_chain = device->create_swap_chain({.width = 32, .height = 16});
  Buffer read_back = device->create_buffer(
      {.size = 32 * 16 * 4, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  // Twice, so that the second frame starts from an image that was presented before.
  for (int frame = 0; frame < 3; ++frame) {
    // Each frame overwrites the same buffer, so the check below sees the last frame.
    clear_and_present(*device, swap_chain, {1.0, 0.0, 0.2, 1.0}, &read_back);
  }
  const std::vector<uint8_t> bytes = read_buffer(*device, read_back);
  ASSERT_EQ(bytes.size(), 32u * 16 * 4);
  // Bytes come in blue, green, red, alpha order: blue 0.2 × 255 = 51, green 0, red 255, alpha 255.
  EXPECT_EQ(texel(bytes, 32, 0, 0), (Rgba{51, 0, 255, 255}));  // BGRA
  // The last texel, at byte (15 × 32 + 31) × 4 = 2044 of 2048, shows that the clear and the copy
  // reached the far corner.
  EXPECT_EQ(texel(bytes, 32, 31, 15), (Rgba{51, 0, 255, 255}));
}

TEST_F(GpuSwapChain, FramesThatDrawNothingStillPresent) {
  const testing::WindowPtr window = create_test_window(32, 32);
  ASSERT_TRUE(window);
  std::optional<Device> device = Device::create({.window = window.get()});
  ASSERT_TRUE(device);
  SwapChain swap_chain = device->create_swap_chain({.width = 32, .height = 32});
  for (int frame = 0; frame < 6; ++frame) {
    SurfaceTexture image = swap_chain.acquire();
    // Even frames submit an encoder without commands and odd frames submit nothing, so present has
    // to cope both with unrelated work and with none since acquire.
    if (frame % 2 == 0) {
      // An encoder that never touches the image.
      CommandEncoder encoder = device->create_command_encoder();
      device->queue().submit(encoder.finish());
    }
    swap_chain.present(std::move(image));
  }
}

TEST_F(GpuSwapChain, ImageDroppedWithoutPresentDoesNotBlockLaterFrames) {
  const testing::WindowPtr window = create_test_window(32, 32);
  ASSERT_TRUE(window);
  std::optional<Device> device = Device::create({.window = window.get()});
  ASSERT_TRUE(device);
  SwapChain swap_chain = device->create_swap_chain({.width = 32, .height = 32});
  { SurfaceTexture dropped = swap_chain.acquire(); }
  // Several frames, so that an image still held by the dropped acquire would have a chance to
  // stall a later one.
  for (int frame = 0; frame < 4; ++frame)
    clear_and_present(*device, swap_chain, {0, 0, 0, 1});
}

TEST_F(GpuSwapChain, RebuildsAtTheNewSizeAfterTheWindowIsResized) {
  const testing::WindowPtr window = create_test_window(40, 30);
  ASSERT_TRUE(window);
  std::optional<Device> device = Device::create({.window = window.get()});
  ASSERT_TRUE(device);
  SwapChain swap_chain = device->create_swap_chain({.width = 40, .height = 30});
  clear_and_present(*device, swap_chain, {0, 0, 0, 1});
  // Taken after a first frame at the old size, so that only rebuilds caused by the resize count
  // below.
  const uint64_t rebuilds = swap_chain.rebuild_count();

  testing::resize_test_window(window.get(), 72, 50);
  // The surface reports the change at acquire or present; the frame after it is at 72 × 50.
  // Mesa reports it as suboptimal.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool suboptimal = false;
  // Keeps presenting until the new width shows up, as the change is noticed only while frames run.
  // The deadline turns a missed resize into failed checks instead of an endless loop.
  while (swap_chain.width() != 72 && std::chrono::steady_clock::now() < deadline) {
    suboptimal |= clear_and_present(*device, swap_chain, {0, 0, 0, 1});
  }
  EXPECT_TRUE(suboptimal);
  EXPECT_EQ(swap_chain.width(), 72u);
  EXPECT_EQ(swap_chain.height(), 50u);
  EXPECT_GT(swap_chain.rebuild_count(), rebuilds);

  Buffer read_back = device->create_buffer(
      {.size = 72 * 50 * 4, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  // A frame at the new size. Its last texel starts at byte (49 × 72 + 71) × 4 = 14396 of 14400, so
  // a copy with the old 40 × 30 extent could not fill it.
  clear_and_present(*device, swap_chain, {0.0, 1.0, 0.0, 1.0}, &read_back);
  const std::vector<uint8_t> bytes = read_buffer(*device, read_back);
  EXPECT_EQ(texel(bytes, 72, 71, 49), (Rgba{0, 255, 0, 255}));
}

TEST_F(GpuSwapChain, WithoutWindowTheImagesAreOffscreenTextures) {
  SwapChain swap_chain = device().create_swap_chain({.width = 20, .height = 10});
  // The fixture's device is created without a window, which is what selects this mode.
  EXPECT_EQ(swap_chain.present_mode(), PresentMode::Offscreen);
  Buffer read_back = device().create_buffer(
      {.size = 20 * 10 * 4, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  for (int frame = 0; frame < 5; ++frame) {
    clear_and_present(device(), swap_chain, {0.0, 0.0, 1.0, 1.0}, &read_back);
  }
  const std::vector<uint8_t> bytes = read_buffer(device(), read_back);
  EXPECT_EQ(texel(bytes, 20, 19, 9), (Rgba{255, 0, 0, 255}));  // BGRA
  // Offscreen images must follow a new size as well, and the frame below must still run after the
  // change.
  swap_chain.configure({.width = 8, .height = 8});
  EXPECT_EQ(swap_chain.width(), 8u);
  clear_and_present(device(), swap_chain, {0, 0, 0, 1});
}

}  // namespace
}  // namespace morvex::renderer::gpu
