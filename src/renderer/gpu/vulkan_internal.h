#pragma once
// The Vulkan objects behind the layer's handles, and the device state that owns them. Only
// the layer's own .cpp files include this header; nothing above src/renderer/gpu sees Vulkan.
//
// Lifetimes: every object carries a reference count. Handles hold one reference; objects that
// refer to others hold one on each (a view on its texture, a bind group on its resources, a
// pipeline on its layout). The last release retires the Vulkan handles to the device, which
// destroys them once every submission that might use them has finished (see retire()).
//
// Image layouts: each texture rests in one home layout between commands (shader-read for
// sampled textures, else the attachment layout), set by a transition that is recorded at
// creation and submitted ahead of the next batch. Every pass or copy moves it out of its home
// and back, with full barriers, so batches may be recorded in any order. Swap-chain images
// are the exception: their layout is tracked as they are recorded, since they only ever
// appear in the frames of their own swap chain, which are submitted in order.

#include "renderer/gpu/descs.h"
#include "renderer/gpu/range_allocator.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu/types.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::renderer::gpu {
class Queue;
}

namespace morvex::renderer::gpu::detail {

// Stops with "Vulkan call {call} failed: {result}" unless `result` is VK_SUCCESS. The results
// that are part of normal operation (suboptimal, out of date) are handled by name at the swap
// chain and never reach this.
void check(VkResult result, const char* call);
const char* result_name(VkResult result);

enum class ObjectKind : uint8_t {
  Buffer,
  Texture,
  TextureView,
  Sampler,
  BindGroupLayout,
  PipelineLayout,
  BindGroup,
  ShaderModule,
  RenderPipeline,
};

// --- Device memory ---

// One vkAllocateMemory: a block that many resources share, or one resource's own (dedicated)
// memory. Buffers and images never share a block, so bufferImageGranularity never has to
// separate neighbours.
struct MemoryBlock {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;  // the whole block, mapped while it lives (host-visible types)
  uint32_t type_index = 0;
  bool for_images = false;
  bool dedicated = false;
  uint64_t id = 0;  // from a counter, for placements
  RangeAllocator space;
};

// Where one resource's memory lies.
struct MemoryAllocation {
  MemoryBlock* block = nullptr;
  uint64_t offset = 0;
  uint64_t size = 0;
};

struct ObjectHeader {
  DeviceState* device = nullptr;
  uint32_t ref_count = 1;
  ObjectKind kind = ObjectKind::Buffer;
};

struct BufferObject {
  ObjectHeader header;
  VkBuffer buffer = VK_NULL_HANDLE;
  MemoryAllocation memory;
  uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  uint8_t* mapped = nullptr;  // start of the mapped range
  uint64_t mapped_size = 0;
  bool map_pending = false;
};

struct TextureObject {
  ObjectHeader header;
  VkImage image = VK_NULL_HANDLE;
  MemoryAllocation memory;  // no block for swap-chain images
  TextureInfo info;
  VkFormat vk_format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  VkImageLayout home_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Swap-chain images only.
  bool is_swap_chain_image = false;
  VkImageLayout tracked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkSemaphore acquire_wait = VK_NULL_HANDLE;  // set by acquire until a batch waits on it
};

struct TextureViewObject {
  ObjectHeader header;
  VkImageView view = VK_NULL_HANDLE;
  TextureObject* texture = nullptr;  // one reference held
};

struct SamplerObject {
  ObjectHeader header;
  VkSampler sampler = VK_NULL_HANDLE;
  bool is_comparison = false;
};

struct BindGroupLayoutObject {
  ObjectHeader header;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;
};

struct PipelineLayoutObject {
  ObjectHeader header;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutObject*> set_layouts;  // one reference each
};

struct BindGroupObject {
  ObjectHeader header;
  VkDescriptorPool pool = VK_NULL_HANDLE;  // one small pool per group; destroying it frees the set
  VkDescriptorSet set = VK_NULL_HANDLE;
  BindGroupLayoutObject* layout = nullptr;
  std::vector<BufferObject*> buffers;  // one reference each
  std::vector<SamplerObject*> samplers;
  std::vector<TextureViewObject*> views;
};

struct ShaderModuleObject {
  ObjectHeader header;
  VkShaderModule module = VK_NULL_HANDLE;
};

struct RenderPipelineObject {
  ObjectHeader header;
  VkPipeline pipeline = VK_NULL_HANDLE;
  PipelineLayoutObject* layout = nullptr;
};

void retain(ObjectHeader& header);
template <typename Object>
Object* retained(Object* object) {
  retain(object->header);
  return object;
}

// A Vulkan handle, or a range of device memory, waiting to be destroyed or given back.
struct Retired {
  VkObjectType type = VK_OBJECT_TYPE_UNKNOWN;  // DEVICE_MEMORY: `memory` goes back
  uint64_t handle = 0;
  MemoryAllocation memory;
};

// Space for CommandEncoder::write_buffer: a host-visible buffer filled from the front, reused
// once no open recording holds it and the last submission that read it has finished.
struct UploadPage {
  BufferObject* buffer = nullptr;  // one reference held; mapped
  uint64_t used = 0;
  uint64_t serial = 0;           // the last submission that copies out of it
  uint32_t open_recordings = 0;  // recordings that wrote into it and are not submitted yet
};

struct PendingMap {
  BufferObject* buffer = nullptr;  // one reference held
  uint64_t offset = 0;
  uint64_t size = 0;
  uint64_t serial = 0;  // completes once the timeline reaches it
  std::function<void(MapStatus)> on_done;
};

struct DeviceState {
  // Instance and adapter.
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  VkPhysicalDeviceMemoryProperties memory_properties{};
  std::string adapter_name;
  DeviceType device_type = DeviceType::Other;
  uint32_t sample_count_mask = 1;  // counts usable for colour and depth attachments alike
  bool has_debug_utils = false;
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;

  // Device and queue.
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  Queue* queue_handle = nullptr;  // owned by the Device, lives as long as this state
  VkCommandPool command_pool = VK_NULL_HANDLE;

  // Submissions: every batch signals the timeline with the next serial.
  VkSemaphore timeline = VK_NULL_HANDLE;
  uint64_t last_submitted = 0;
  uint64_t completed = 0;
  std::vector<VkCommandBuffer> free_command_buffers;
  std::deque<std::pair<uint64_t, VkCommandBuffer>> command_buffers_in_flight;

  // Layout transitions of new textures, submitted ahead of the next batch.
  VkCommandBuffer init_commands = VK_NULL_HANDLE;

  // Encoders and command buffers not yet submitted or dropped, plus pending init commands and
  // present transitions, by id (ascending: ids come from a counter). An object retired while
  // some are open may be named by any recording begun before it went, so it waits in
  // `unsubmitted_retired` with the next id, until every earlier recording is submitted (or
  // dropped) and the serial of the last of those submissions is known.
  uint64_t next_recording_id = 0;
  std::vector<uint64_t> open_recordings;
  uint64_t init_recording = 0;  // the id of `init_commands` while it records
  std::deque<std::pair<uint64_t, Retired>> unsubmitted_retired;  // next id at retirement
  std::deque<std::pair<uint64_t, Retired>> retired;  // serial, handle; serials never decrease

  // Device memory and the upload space of CommandEncoder::write_buffer.
  std::vector<std::unique_ptr<MemoryBlock>> memory_blocks;
  uint64_t next_memory_block_id = 0;
  uint64_t memory_bytes = 0;
  std::vector<UploadPage> upload_pages;
  size_t current_upload_page = 0;

  std::vector<PendingMap> pending_maps;
  uint64_t live_objects = 0;
  uint64_t live_vulkan_objects = 0;  // made by the layer and not yet destroyed
  bool orphaned = false;  // the Device went before some objects; the last of them frees this
};

// --- Instance and adapter (instance.cpp) ---

// Creates the instance (with the validation layer as set_validation_mode asks) and its
// debug messenger. False when there is no usable Vulkan: no driver, or GLFW without Vulkan
// when `with_window`.
bool create_instance(DeviceState& state, bool with_window);
// Destroys the surface, the messenger and the instance.
void destroy_instance(DeviceState& state);

struct AdapterChoice {
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
};
// The best Vulkan 1.3 adapter with dynamic rendering, synchronization2, timeline semaphores
// and a graphics queue (presenting to `surface` when given) for `preference`.
std::optional<AdapterChoice> choose_adapter(VkInstance instance, VkSurfaceKHR surface,
                                            PowerPreference preference);
DeviceType device_type_of(VkPhysicalDeviceType type);
// Sample counts that 8-bit RGBA and BGRA colour and 32-bit depth attachments all support.
uint32_t attachment_sample_counts(VkPhysicalDevice physical_device,
                                  const VkPhysicalDeviceLimits& limits);
// The device with its queue, command pool and submission timeline.
void create_logical_device(DeviceState& state, const DeviceDesc& desc);

// --- Device helpers (device.cpp) ---

// A new object with one reference, counted as live by its device.
template <typename Object>
Object* new_object(DeviceState& device, ObjectKind kind) {
  auto object = std::make_unique<Object>();
  object->header = {&device, 1, kind};
  ++device.live_objects;
  return object.release();
}

// Counts a Vulkan object the layer made; destroy_retired_now counts it out again.
inline void count_vulkan_object(DeviceState& device) {
  ++device.live_vulkan_objects;
}

// Queues a Vulkan handle for destruction once the work that may use it is done.
void retire(DeviceState& device, VkObjectType type, uint64_t handle);
// Queues a resource's memory to be given back once the work that may use it is done.
void retire_memory(DeviceState& device, const MemoryAllocation& memory);
template <typename T>
void retire(DeviceState& device, VkObjectType type, T handle) {
  retire(device, type, reinterpret_cast<uint64_t>(handle));
}
// Destroys what the finished submissions no longer use and recycles their command buffers.
void collect_finished(DeviceState& device);
// Maps the buffers of finished map requests and runs their callbacks (Device::poll only).
void complete_maps(DeviceState& device);
void destroy_retired_now(DeviceState& device, const Retired& entry);

// A recording began (its id) or ended (encoders, command buffers, init commands, present
// transitions). End a recording that was submitted only after the submission, so that what was
// retired meanwhile waits for it.
uint64_t begin_recording(DeviceState& device);
void end_recording(DeviceState& device, uint64_t recording);

VkCommandBuffer acquire_command_buffer(DeviceState& device);
void recycle_unsubmitted(DeviceState& device, VkCommandBuffer command_buffer);

// Submits one batch: `command_buffers` in order, after the pending init commands, waiting on
// `waits` and signalling `signals` plus the timeline. Returns the batch's serial.
uint64_t submit_batch(DeviceState& device, std::span<const VkCommandBuffer> command_buffers,
                      std::span<const VkSemaphore> waits, std::span<const VkSemaphore> signals);
// Blocks until the timeline reaches `serial`.
void wait_for_serial(DeviceState& device, uint64_t serial);

void set_debug_name(DeviceState& device, VkObjectType type, uint64_t handle,
                    std::string_view label);
template <typename T>
void set_debug_name(DeviceState& device, VkObjectType type, T handle, std::string_view label) {
  set_debug_name(device, type, reinterpret_cast<uint64_t>(handle), label);
}

// --- Device memory (memory.cpp) ---

// Memory of `requirements` with `required` properties, preferring `preferred` too: a range of
// a shared block of that memory type, or a block of its own when it is large.
MemoryAllocation allocate_memory(DeviceState& device, const VkMemoryRequirements& requirements,
                                 VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred,
                                 bool for_image);
// Gives the range back at once; a block left empty is freed.
void free_memory(DeviceState& device, const MemoryAllocation& memory);
// Frees every block (the device is idle and about to go).
void free_all_memory(DeviceState& device);

// --- Upload space (memory.cpp) ---

struct UploadRange {
  size_t page_index = 0;
  BufferObject* buffer = nullptr;
  uint64_t offset = 0;
  uint8_t* bytes = nullptr;  // `size` writable bytes at `offset`
};
// `size` bytes of upload space for the recording that keeps `pages` (indices of the pages it
// wrote into; the new page is added).
UploadRange allocate_upload(DeviceState& device, uint64_t size, std::vector<size_t>& pages);
// The recording that wrote into `pages` was submitted as `serial`, or dropped (0).
void release_upload_pages(DeviceState& device, std::span<const size_t> pages, uint64_t serial);

// A new buffer from a desc, checked here (Device::create_buffer).
BufferObject* create_buffer_object(DeviceState& device, const BufferDesc& desc);

// A new texture from a checked desc (Device::create_texture).
TextureObject* create_texture_object(DeviceState& device, const TextureDesc& desc);

// Records the move of a new texture from undefined into its home layout.
void record_initial_layout(DeviceState& device, TextureObject& texture);

// Wraps a swap-chain image (not owned) in a texture object with one reference.
TextureObject* wrap_swap_chain_image(DeviceState& device, VkImage image, const TextureInfo& info,
                                     std::string_view label);

// --- Conversions (convert.cpp) ---

VkFormat to_vk(TextureFormat format);
TextureFormat from_vk(VkFormat format);
VkBufferUsageFlags to_vk(BufferUsage usage);
VkImageUsageFlags to_vk(TextureUsage usage);
VkShaderStageFlags to_vk(ShaderStage stages);
VkSamplerAddressMode to_vk(AddressMode mode);
VkFilter to_vk(FilterMode mode);
VkSamplerMipmapMode to_vk_mipmap(FilterMode mode);
VkCompareOp to_vk(CompareFunction function);
VkDescriptorType to_vk(BindingType type);
VkFormat to_vk(VertexFormat format);
VkIndexType to_vk(IndexFormat format);
VkPrimitiveTopology to_vk(PrimitiveTopology topology);
VkFrontFace to_vk(FrontFace face);
VkCullModeFlags to_vk(CullMode mode);
VkBlendFactor to_vk(BlendFactor factor);
VkBlendOp to_vk(BlendOperation operation);
VkColorComponentFlags to_vk(ColorWrites writes);
VkSampleCountFlagBits to_vk_samples(uint32_t count);
VkAttachmentLoadOp to_vk(LoadOp op);
VkAttachmentStoreOp to_vk(StoreOp op);

// --- Barriers (command_encoder.cpp) ---

// A full barrier that moves `texture` from `old_layout` to `new_layout`.
void image_barrier(VkCommandBuffer command_buffer, const TextureObject& texture,
                   VkImageLayout old_layout, VkImageLayout new_layout);

}  // namespace morvex::renderer::gpu::detail
