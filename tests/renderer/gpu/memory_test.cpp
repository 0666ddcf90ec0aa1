// Device memory from shared blocks, the upload space of write_buffer, and when retired objects
// are destroyed.
#include "renderer/gpu/device.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <optional>
#include <string_view>
#include <vector>

namespace morvex::renderer::gpu {
namespace {

using testing::GpuTest;
using testing::read_buffer;

using GpuMemory = GpuTest;

// `count` bytes counting up from `first`.
std::vector<uint8_t> pattern(size_t count, uint8_t first) {
  std::vector<uint8_t> bytes(count);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

TEST_F(GpuMemory, SmallResourcesShareBlocksButBuffersAndTexturesNever) {
  Device& gpu = device();
  const uint64_t blocks_before = gpu.stats().device_memory_allocations;
  std::vector<Buffer> buffers;
  for (int i = 0; i < 20; ++i)
    buffers.push_back(gpu.create_buffer({.size = 1000, .usage = BufferUsage::Vertex}));
  std::vector<Texture> textures;
  for (int i = 0; i < 5; ++i) {
    textures.push_back(
        gpu.create_texture({.width = 16,
                            .height = 16,
                            .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst}));
  }
  EXPECT_EQ(gpu.stats().device_memory_allocations, blocks_before + 2);

  const MemoryPlacement buffer_place = buffers[0].placement();
  const MemoryPlacement texture_place = textures[0].placement();
  EXPECT_GE(buffer_place.size, 1000u);
  EXPECT_FALSE(buffer_place.dedicated);
  EXPECT_NE(buffer_place.block_id, texture_place.block_id);
  // Within a block the ranges lie one after another without overlapping.
  for (size_t i = 1; i < buffers.size(); ++i) {
    const MemoryPlacement a = buffers[i - 1].placement();
    const MemoryPlacement b = buffers[i].placement();
    EXPECT_EQ(a.block_id, b.block_id);
    EXPECT_LE(a.offset + a.size, b.offset);
  }
  for (size_t i = 1; i < textures.size(); ++i) {
    EXPECT_EQ(textures[i].placement().block_id, texture_place.block_id);
    EXPECT_LE(textures[i - 1].placement().offset + textures[i - 1].placement().size,
              textures[i].placement().offset);
  }

  // Both blocks are freed once their last resource is gone and the GPU is done with it.
  buffers.clear();
  textures.clear();
  gpu.poll(PollMode::Wait);
  EXPECT_EQ(gpu.stats().device_memory_allocations, blocks_before);
}

TEST_F(GpuMemory, LargeResourcesGetBlocksOfTheirOwn) {
  Device& gpu = device();
  const Buffer small = gpu.create_buffer({.size = 64, .usage = BufferUsage::Uniform});
  const Buffer large =
      gpu.create_buffer({.size = uint64_t{48} << 20, .usage = BufferUsage::Vertex});
  EXPECT_FALSE(small.placement().dedicated);
  EXPECT_TRUE(large.placement().dedicated);
  EXPECT_EQ(large.placement().offset, 0u);
  EXPECT_NE(large.placement().block_id, small.placement().block_id);
}

// Mapped buffers are windows into shared blocks: what is written into one lands in that buffer
// only, however far into its block it lies.
TEST_F(GpuMemory, MappedBuffersAtAnyOffsetOfABlockHoldTheirOwnBytes) {
  Device& gpu = device();
  std::vector<Buffer> sources;
  for (uint8_t i = 0; i < 4; ++i) {
    Buffer buffer =
        gpu.create_buffer({.size = 256, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
    const std::vector<uint8_t> bytes = pattern(256, static_cast<uint8_t>(i * 50));
    std::memcpy(buffer.mapped_range().data(), bytes.data(), bytes.size());
    buffer.unmap();
    sources.push_back(std::move(buffer));
  }
  EXPECT_GT(sources[3].placement().offset, 0u);
  for (uint8_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(int{i});
    Buffer read =
        gpu.create_buffer({.size = 256, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder = gpu.create_command_encoder();
    encoder.copy_buffer_to_buffer(sources[i], 0, read, 0, 256);
    gpu.queue().submit(encoder.finish());
    EXPECT_EQ(read_buffer(gpu, read), pattern(256, static_cast<uint8_t>(i * 50)));
  }
}

TEST_F(GpuMemory, WritesLandInOrderAtTheirOffsets) {
  Device& gpu = device();
  Buffer target =
      gpu.create_buffer({.size = 64, .usage = BufferUsage::CopyDst | BufferUsage::CopySrc});
  Buffer first =
      gpu.create_buffer({.size = 64, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  Buffer second =
      gpu.create_buffer({.size = 64, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = gpu.create_command_encoder();
  encoder.write_buffer(target, 0, std::vector<uint8_t>(64, 1));
  encoder.write_buffer(target, 10, pattern(6, 100));  // an odd length at an odd place
  encoder.copy_buffer_to_buffer(target, 0, first, 0, 64);
  // A later write to the same bytes does not reach the copy recorded before it.
  encoder.write_buffer(target, 10, std::vector<uint8_t>(6, 9));
  encoder.copy_buffer_to_buffer(target, 0, second, 0, 64);
  gpu.queue().submit(encoder.finish());

  std::vector<uint8_t> expected_first(64, 1);
  const std::vector<uint8_t> inserted = pattern(6, 100);
  std::copy(inserted.begin(), inserted.end(), expected_first.begin() + 10);
  std::vector<uint8_t> expected_second(64, 1);
  std::fill(expected_second.begin() + 10, expected_second.begin() + 16, 9);
  EXPECT_EQ(read_buffer(gpu, first), expected_first);
  EXPECT_EQ(read_buffer(gpu, second), expected_second);
}

TEST_F(GpuMemory, WriteRulesNameTheFirstBrokenOne) {
  const Buffer copy_destination =
      device().create_buffer({.size = 16, .usage = BufferUsage::CopyDst});
  const Buffer vertices = device().create_buffer({.size = 16, .usage = BufferUsage::Vertex});
  struct Case {
    const Buffer* buffer;
    uint64_t offset;
    uint64_t size;
    std::vector<std::string_view> messages;
  };
  const Case cases[] = {
      {&copy_destination, 0, 16, {}},
      {&copy_destination, 15, 1, {}},
      {&copy_destination, 16, 0, {}},
      {&copy_destination, 8, 9, {"Buffer write lies outside the buffer"}},
      {&copy_destination, 17, 0, {"Buffer write lies outside the buffer"}},
      {&vertices, 0, 4, {"Buffer write destination lacks CopyDst usage"}},
      {&vertices,
       0,
       20,
       {"Buffer write destination lacks CopyDst usage", "Buffer write lies outside the buffer"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " + " << c.size);
    EXPECT_EQ(validate_buffer_write(*c.buffer, c.offset, c.size), c.messages);
  }
}

// A frame's worth of writes, over and over, paced by an offscreen swap chain as frames are:
// after the first frames the upload space is reused and nothing new is made.
TEST_F(GpuMemory, RepeatedWritesReuseTheirUploadSpace) {
  Device& gpu = device();
  SwapChain swap_chain = gpu.create_swap_chain({.width = 8, .height = 8});
  Buffer target = gpu.create_buffer(
      {.size = uint64_t{256} << 10, .usage = BufferUsage::CopyDst | BufferUsage::Vertex});
  const std::vector<uint8_t> bytes(uint64_t{200} << 10, 7);
  const auto frame = [&] {
    SurfaceTexture image = swap_chain.acquire();
    CommandEncoder encoder = gpu.create_command_encoder();
    encoder.write_buffer(target, 0, bytes);
    encoder.write_buffer(target, 1000, pattern(100, 0));
    const RenderPassColorAttachment attachments[] = {{.view = &image.view()}};
    encoder.begin_render_pass({.color_attachments = attachments}).end();
    gpu.queue().submit(encoder.finish());
    swap_chain.present(std::move(image));
  };
  for (int i = 0; i < 20; ++i)
    frame();
  const DeviceStats warm = gpu.stats();
  for (int i = 0; i < 300; ++i) {
    frame();
    const DeviceStats now = gpu.stats();
    ASSERT_LE(now.live_vulkan_objects, warm.live_vulkan_objects) << "frame " << i;
    ASSERT_LE(now.device_memory_allocations, warm.device_memory_allocations) << "frame " << i;
  }
}

// --- Retirement ---

// A buffer dropped while a recording that copies from it is open is destroyed only after that
// recording's submission, even when another submission finishes first. Destroying it earlier
// would be reported by the validation layer (the fixture fails on any message) and would show
// in the counts.
TEST_F(GpuMemory, ObjectDroppedDuringARecordingWaitsForThatRecordingsSubmission) {
  Device& gpu = device();
  Buffer destination =
      gpu.create_buffer({.size = 16, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  Buffer source =
      gpu.create_buffer({.size = 16, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
  std::memset(source.mapped_range().data(), 5, 16);
  source.unmap();
  {
    // The two command buffers this test records into, made ahead so that they do not count.
    CommandEncoder first = gpu.create_command_encoder();
    CommandEncoder second = gpu.create_command_encoder();
    gpu.queue().submit(first.finish());
    gpu.queue().submit(second.finish());
  }
  gpu.poll(PollMode::Wait);
  const uint64_t with_source = gpu.stats().live_vulkan_objects;

  CommandEncoder copying = gpu.create_command_encoder();
  copying.copy_buffer_to_buffer(source, 0, destination, 0, 16);
  source.reset();
  {
    CommandEncoder other = gpu.create_command_encoder();
    gpu.queue().submit(other.finish());
  }
  gpu.poll(PollMode::Wait);
  EXPECT_EQ(gpu.stats().live_vulkan_objects, with_source);

  gpu.queue().submit(copying.finish());
  EXPECT_EQ(read_buffer(gpu, destination), std::vector<uint8_t>(16, 5));
  EXPECT_EQ(gpu.stats().live_vulkan_objects, with_source - 1);
  EXPECT_EQ(gpu.stats().retired_pending, 0u);
}

// Recordings that overlap, so that one is always open: what each of them drops is still
// destroyed once its own submission is done, instead of waiting for a moment with no open
// recording that never comes.
TEST_F(GpuMemory, OverlappingRecordingsStillFreeWhatTheyDrop) {
  Device& gpu = device();
  Buffer destination = gpu.create_buffer({.size = 16, .usage = BufferUsage::CopyDst});
  std::optional<CommandEncoder> open = gpu.create_command_encoder();
  // One round: the next recording opens and drops a buffer it copies from, then the open
  // one is submitted and the GPU waited for.
  const auto round = [&] {
    CommandEncoder next = gpu.create_command_encoder();
    {
      const Buffer source = gpu.create_buffer({.size = 16, .usage = BufferUsage::CopySrc});
      next.copy_buffer_to_buffer(source, 0, destination, 0, 16);
    }
    gpu.queue().submit(open->finish());
    open = std::move(next);
    gpu.poll(PollMode::Wait);
  };
  round();
  round();
  // Only the open recording's buffer waits.
  const DeviceStats warm = gpu.stats();
  EXPECT_EQ(warm.retired_pending, 2u);  // the buffer and its memory
  for (int i = 0; i < 50; ++i) {
    round();
    ASSERT_LE(gpu.stats().live_vulkan_objects, warm.live_vulkan_objects) << "round " << i;
    ASSERT_LE(gpu.stats().retired_pending, warm.retired_pending) << "round " << i;
  }
  gpu.queue().submit(open->finish());
  open.reset();
  gpu.poll(PollMode::Wait);
  EXPECT_EQ(gpu.stats().retired_pending, 0u);
  EXPECT_EQ(gpu.stats().live_vulkan_objects, warm.live_vulkan_objects - 1);
}

}  // namespace
}  // namespace morvex::renderer::gpu
