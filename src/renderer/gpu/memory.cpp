// Device memory: resources take ranges of large blocks, one list of blocks per memory type and
// kind (buffers, images), so that a program of thousands of meshes stays far below the 4,096
// allocations Vulkan guarantees. Large resources get blocks of their own; a block that empties
// is freed at once. Host-visible blocks stay mapped while they live, and a mapped buffer is a
// window into its block.
//
// Also the upload space of CommandEncoder::write_buffer: pages of host-visible memory filled
// from the front and reused once the GPU has copied out of them.
#include "base/invariant.h"
#include "renderer/gpu/vulkan_internal.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace morvex::renderer::gpu::detail {
namespace {

constexpr uint64_t max_block_size = uint64_t{64} << 20;
constexpr uint64_t min_upload_page_size = uint64_t{1} << 20;
constexpr uint64_t upload_alignment = 16;

uint32_t choose_memory_type(const DeviceState& device, uint32_t type_bits,
                            VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  int chosen = -1;
  const VkPhysicalDeviceMemoryProperties& properties = device.memory_properties;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((type_bits & (1u << i)) == 0)
      continue;
    const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
    if ((flags & required) != required)
      continue;
    if ((flags & preferred) == preferred) {
      chosen = static_cast<int>(i);
      break;
    }
    if (chosen < 0)
      chosen = static_cast<int>(i);
  }
  MV_ENSURE(chosen >= 0, "No GPU memory type fits the resource");
  return static_cast<uint32_t>(chosen);
}

// Blocks of a type take at most an eighth of its heap, so that small heaps are not used up by
// one block's unused tail.
uint64_t block_size_of(const DeviceState& device, uint32_t type_index) {
  const VkPhysicalDeviceMemoryProperties& properties = device.memory_properties;
  const uint64_t heap_size =
      properties.memoryHeaps[properties.memoryTypes[type_index].heapIndex].size;
  return std::max<uint64_t>(std::min(max_block_size, heap_size / 8), 1);
}

MemoryBlock& new_block(DeviceState& device, uint32_t type_index, uint64_t size, bool for_images,
                       bool dedicated) {
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = size;
  info.memoryTypeIndex = type_index;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(device.device, &info, nullptr, &memory), "vkAllocateMemory");
  uint8_t* mapped = nullptr;
  const VkMemoryPropertyFlags flags =
      device.memory_properties.memoryTypes[type_index].propertyFlags;
  if ((flags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0) {
    void* data = nullptr;
    check(vkMapMemory(device.device, memory, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory");
    mapped = static_cast<uint8_t*>(data);
  }
  device.memory_bytes += size;
  device.memory_blocks.push_back(std::make_unique<MemoryBlock>(MemoryBlock{
      .memory = memory,
      .mapped = mapped,
      .type_index = type_index,
      .for_images = for_images,
      .dedicated = dedicated,
      .id = device.next_memory_block_id++,
      .space = RangeAllocator(size),
  }));
  return *device.memory_blocks.back();
}

}  // namespace

MemoryAllocation allocate_memory(DeviceState& device, const VkMemoryRequirements& requirements,
                                 VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                                 bool for_image) {
  const uint32_t type_index =
      choose_memory_type(device, requirements.memoryTypeBits, required, preferred);
  const uint64_t alignment = std::bit_ceil(std::max<uint64_t>(requirements.alignment, 1));
  const uint64_t block_size = block_size_of(device, type_index);
  if (requirements.size > block_size / 2) {
    const uint64_t size = requirements.size;
    MemoryBlock& block = new_block(device, type_index, size, for_image, true);
    [[maybe_unused]] const std::optional<uint64_t> offset = block.space.allocate(size, 1);
    assert(offset && *offset == 0);
    return {&block, 0, size};
  }
  // Sizes are rounded up to the alignment, so that resources of one alignment lie end to end
  // instead of leaving gaps that none of them fits into.
  const uint64_t size = align_up(std::max<uint64_t>(requirements.size, 1), alignment);
  for (const std::unique_ptr<MemoryBlock>& block : device.memory_blocks) {
    if (block->dedicated || block->type_index != type_index || block->for_images != for_image)
      continue;
    if (const std::optional<uint64_t> offset = block->space.allocate(size, alignment))
      return {block.get(), *offset, size};
  }
  MemoryBlock& block = new_block(device, type_index, block_size, for_image, false);
  const std::optional<uint64_t> offset = block.space.allocate(size, alignment);
  MV_ENSURE(offset.has_value(), "GPU memory block can't hold the resource");
  return {&block, *offset, size};
}

void free_memory(DeviceState& device, const MemoryAllocation& memory) {
  MemoryBlock* block = memory.block;
  block->space.free(memory.offset, memory.size);
  if (!block->space.is_empty())
    return;
  // Freeing unmaps too.
  vkFreeMemory(device.device, block->memory, nullptr);
  device.memory_bytes -= block->space.size();
  const auto it =
      std::find_if(device.memory_blocks.begin(), device.memory_blocks.end(),
                   [&](const std::unique_ptr<MemoryBlock>& b) { return b.get() == block; });
  assert(it != device.memory_blocks.end());
  device.memory_blocks.erase(it);
}

void free_all_memory(DeviceState& device) {
  for (const std::unique_ptr<MemoryBlock>& block : device.memory_blocks)
    vkFreeMemory(device.device, block->memory, nullptr);
  device.memory_blocks.clear();
  device.memory_bytes = 0;
}

// --- Upload space ---

namespace {

bool is_reusable(const DeviceState& device, const UploadPage& page) {
  return page.open_recordings == 0 && page.serial <= device.completed;
}

void hold(DeviceState& device, size_t page_index, std::vector<size_t>& pages) {
  if (std::find(pages.begin(), pages.end(), page_index) == pages.end()) {
    pages.push_back(page_index);
    ++device.upload_pages[page_index].open_recordings;
  }
}

}  // namespace

UploadRange allocate_upload(DeviceState& device, uint64_t size, std::vector<size_t>& pages) {
  const auto fits = [&](const UploadPage& page) {
    return align_up(page.used, upload_alignment) + size <= page.buffer->size;
  };
  const auto take = [&](size_t index) {
    UploadPage& page = device.upload_pages[index];
    const uint64_t offset = align_up(page.used, upload_alignment);
    page.used = offset + size;
    device.current_upload_page = index;
    hold(device, index, pages);
    return UploadRange{index, page.buffer, offset, page.buffer->mapped + offset};
  };

  // The current page while it has room, else the first page the GPU is done with (emptied
  // first), else a new one. Pages live as long as the device: their number follows the most
  // data that was ever in flight at once.
  if (device.current_upload_page < device.upload_pages.size() &&
      fits(device.upload_pages[device.current_upload_page])) {
    return take(device.current_upload_page);
  }
  check(vkGetSemaphoreCounterValue(device.device, device.timeline, &device.completed),
        "vkGetSemaphoreCounterValue");
  for (size_t i = 0; i < device.upload_pages.size(); ++i) {
    UploadPage& page = device.upload_pages[i];
    if (!is_reusable(device, page))
      continue;
    page.used = 0;
    if (fits(page))
      return take(i);
  }
  const uint64_t page_size = std::max(min_upload_page_size, std::bit_ceil(size));
  BufferObject* buffer = create_buffer_object(device, {.size = page_size,
                                                       .usage = BufferUsage::CopySrc,
                                                       .mapped_at_creation = true,
                                                       .label = "upload page"});
  device.upload_pages.push_back({buffer, 0, 0, 0});
  return take(device.upload_pages.size() - 1);
}

void release_upload_pages(DeviceState& device, std::span<const size_t> pages, uint64_t serial) {
  for (const size_t index : pages) {
    UploadPage& page = device.upload_pages[index];
    assert(page.open_recordings > 0 && "upload page released too often");
    --page.open_recordings;
    page.serial = std::max(page.serial, serial);
  }
}

}  // namespace morvex::renderer::gpu::detail
