/*
 * Owns a Vulkan device from creation to teardown and decides when things the GPU may still be
 * using can be destroyed or reused. submit_batch gives each submission a serial, one higher than
 * the last, which the GPU signals on a timeline semaphore when the work is done. Retired objects,
 * command buffers and map requests carry such a serial and wait until the completed value reaches
 * it. Objects retired while commands are still being recorded first wait in a second list, until
 * end_recording can give them a serial. Device::poll drives the cleanup, and the destructor
 * flushes and drains all of it.
 */
#include "renderer/gpu/device.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu/vulkan_internal.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

namespace morvex::renderer::gpu {
namespace {

spdlog::logger& gpu_log() {
  return logging::logger("morvex::renderer::gpu");
}

}  // namespace

// --- Checked calls ---

namespace detail {

// Returns string literals, so the pointer stays valid for the whole program. Results not listed
// fall through to a fixed text, never null.
const char* result_name(VkResult result) {
  switch (result) {
    case VK_SUCCESS:
      return "VK_SUCCESS";
    case VK_NOT_READY:
      return "VK_NOT_READY";
    case VK_TIMEOUT:
      return "VK_TIMEOUT";
    case VK_INCOMPLETE:
      return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR:
      return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY:
      return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
      return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED:
      return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST:
      return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED:
      return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT:
      return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT:
      return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT:
      return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER:
      return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS:
      return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED:
      return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR:
      return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR:
      return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR:
      return "VK_ERROR_OUT_OF_DATE_KHR";
    default:
      return "unknown VkResult";
  }
}

// Anything but VK_SUCCESS ends in stop, including the positive status codes such as VK_INCOMPLETE,
// VK_TIMEOUT and VK_SUBOPTIMAL_KHR. Calls for which those are normal outcomes must look at the
// result themselves.
void check(VkResult result, const char* call) {
  if (result == VK_SUCCESS) [[likely]] {
    return;
  }
  stop("Vulkan call {} failed: {}", call, result_name(result));
}

// --- Retirement and submission ---

namespace {

// Picks the list by whether an open recording could still name the object. With none open, only
// submitted work can use it, so the last serial is a sufficient tag. Otherwise it is tagged with
// the id the next recording will get, which is above the id of each recording open now. Both tags
// only grow, so both lists stay sorted from the front.
void queue_retired(DeviceState& device, const Retired& entry) {
  if (device.open_recordings.empty()) {
    device.retired.emplace_back(device.last_submitted, entry);
  } else {
    device.unsubmitted_retired.emplace_back(device.next_recording_id, entry);
  }
}

}  // namespace

// Defers the destruction of one Vulkan handle. A zero handle is ignored, and so is a call after
// ~Device has cleared the device handle, because by then the Vulkan device is gone.
void retire(DeviceState& device, VkObjectType type, uint64_t handle) {
  if (handle == 0 || device.device == VK_NULL_HANDLE)
    return;
  queue_retired(device, {type, handle, {}});
}

// Memory travels through the same lists as handles, so a range is not given back while the GPU may
// still use it. The entry's handle stays 0; the allocation itself says what to free.
void retire_memory(DeviceState& device, const MemoryAllocation& memory) {
  if (memory.block == nullptr || device.device == VK_NULL_HANDLE)
    return;
  queue_retired(device, {VK_OBJECT_TYPE_DEVICE_MEMORY, 0, memory});
}

// Destroys at once, so the caller must know that the GPU is done with the entry: collect_finished
// compares serials first, and ~Device waits for the device to be idle.
void destroy_retired_now(DeviceState& device, const Retired& entry) {
  // Memory leaves before the counter below is touched, since live_vulkan_objects does not include
  // device memory.
  if (entry.type == VK_OBJECT_TYPE_DEVICE_MEMORY) {
    free_memory(device, entry.memory);
    return;
  }
  VkDevice d = device.device;
  --device.live_vulkan_objects;
  switch (entry.type) {
    case VK_OBJECT_TYPE_BUFFER:
      vkDestroyBuffer(d, reinterpret_cast<VkBuffer>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_IMAGE:
      vkDestroyImage(d, reinterpret_cast<VkImage>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_IMAGE_VIEW:
      vkDestroyImageView(d, reinterpret_cast<VkImageView>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SAMPLER:
      vkDestroySampler(d, reinterpret_cast<VkSampler>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT:
      vkDestroyDescriptorSetLayout(d, reinterpret_cast<VkDescriptorSetLayout>(entry.handle),
                                   nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE_LAYOUT:
      vkDestroyPipelineLayout(d, reinterpret_cast<VkPipelineLayout>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_DESCRIPTOR_POOL:
      vkDestroyDescriptorPool(d, reinterpret_cast<VkDescriptorPool>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SHADER_MODULE:
      vkDestroyShaderModule(d, reinterpret_cast<VkShaderModule>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_PIPELINE:
      vkDestroyPipeline(d, reinterpret_cast<VkPipeline>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SEMAPHORE:
      vkDestroySemaphore(d, reinterpret_cast<VkSemaphore>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_SWAPCHAIN_KHR:
      vkDestroySwapchainKHR(d, reinterpret_cast<VkSwapchainKHR>(entry.handle), nullptr);
      break;
    // A new kind of object passed to retire needs its own case above, or the program stops here
    // when the object is collected.
    default:
      stop("Retired GPU object of unknown type");
  }
}

// Ids only increase and are appended, so open_recordings is sorted and its front is the oldest
// open recording. Each id must be handed to end_recording once; until then, objects retired
// meanwhile stay in unsubmitted_retired.
uint64_t begin_recording(DeviceState& device) {
  const uint64_t recording = device.next_recording_id++;
  device.open_recordings.push_back(recording);
  return recording;
}

// For submitted work, call this after last_submitted has been raised, because the entries released
// here take that serial as their tag.
void end_recording(DeviceState& device, uint64_t recording) {
  const auto open =
      std::find(device.open_recordings.begin(), device.open_recordings.end(), recording);
  assert(open != device.open_recordings.end() && "recording ended twice");
  device.open_recordings.erase(open);
  // What went while this recording was open waits for the last submission of the recordings
  // begun before it went; the ones begun later cannot name it.
  const uint64_t oldest_open =
      device.open_recordings.empty() ? device.next_recording_id : device.open_recordings.front();
  // Example: recordings 5 and 6 are open when an object is retired, so its tag is 7. Ending 5
  // leaves 6 as the oldest, and 7 <= 6 fails. Ending 6 makes the oldest 7, whether recording 7 has
  // begun or is merely next, and the object moves on to the retired list.
  while (!device.unsubmitted_retired.empty() &&
         device.unsubmitted_retired.front().first <= oldest_open) {
    device.retired.emplace_back(device.last_submitted, device.unsubmitted_retired.front().second);
    device.unsubmitted_retired.pop_front();
  }
}

// Reads the timeline's current value into completed, then works through both queues from the
// front. Their serials never decrease, so the first unfinished entry ends each loop. It does not
// block.
void collect_finished(DeviceState& device) {
  check(vkGetSemaphoreCounterValue(device.device, device.timeline, &device.completed),
        "vkGetSemaphoreCounterValue");
  while (!device.retired.empty() && device.retired.front().first <= device.completed) {
    destroy_retired_now(device, device.retired.front().second);
    device.retired.pop_front();
  }
  while (!device.command_buffers_in_flight.empty() &&
         device.command_buffers_in_flight.front().first <= device.completed) {
    VkCommandBuffer command_buffer = device.command_buffers_in_flight.front().second;
    // A command buffer may be reset only once the GPU has finished with it, hence the serial test.
    // The reset readies it for vkBeginCommandBuffer in acquire_command_buffer.
    check(vkResetCommandBuffer(command_buffer, 0), "vkResetCommandBuffer");
    device.free_command_buffers.push_back(command_buffer);
    device.command_buffers_in_flight.pop_front();
  }
}

// Relies on the completed value that collect_finished or wait_for_serial stored; it does not ask
// the GPU itself.
void complete_maps(DeviceState& device) {
  // Callbacks may create and drop objects, so the finished requests leave the list first.
  std::vector<PendingMap> finished;
  // Unfinished requests move to the front and finished ones to the back, both keeping their order,
  // so callbacks run in the order of the requests.
  auto unfinished =
      std::stable_partition(device.pending_maps.begin(), device.pending_maps.end(),
                            [&](const PendingMap& map) { return map.serial > device.completed; });
  std::move(unfinished, device.pending_maps.end(), std::back_inserter(finished));
  device.pending_maps.erase(unfinished, device.pending_maps.end());
  for (PendingMap& map : finished) {
    BufferObject& buffer = *map.buffer;
    // Cleared before the callback, so on_done sees a buffer with no request pending.
    buffer.map_pending = false;
    MapStatus status = MapStatus::Failed;
    // Read-back buffers live in host-visible blocks, which stay mapped.
    if (buffer.mapped == nullptr && buffer.memory.block->mapped != nullptr) {
      // The block's pointer is to its first byte, so both offsets are added: a buffer at 4096 in
      // its block, mapped from 256, starts 4352 bytes in. A buffer that is already mapped keeps
      // its pointer and the request reports Failed.
      buffer.mapped = buffer.memory.block->mapped + buffer.memory.offset + map.offset;
      buffer.mapped_size = map.size;
      status = MapStatus::Success;
    }
    map.on_done(status);
    // Comes after the callback, so the request keeps its hold on the buffer while on_done runs.
    release(map.buffer);
  }
}

// Returns a command buffer already in the recording state. Recycled ones are taken first; a new
// one is allocated, and counted, only when the free list is empty, so the number settles at the
// most that were needed at once.
VkCommandBuffer acquire_command_buffer(DeviceState& device) {
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  if (!device.free_command_buffers.empty()) {
    command_buffer = device.free_command_buffers.back();
    device.free_command_buffers.pop_back();
  } else {
    VkCommandBufferAllocateInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    info.commandPool = device.command_pool;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    check(vkAllocateCommandBuffers(device.device, &info, &command_buffer),
          "vkAllocateCommandBuffers");
    count_vulkan_object(device);
  }
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(command_buffer, &begin), "vkBeginCommandBuffer");
  return command_buffer;
}

void recycle_unsubmitted(DeviceState& device, VkCommandBuffer command_buffer) {
  // Never submitted, so the GPU does not know it: reset at once.
  check(vkResetCommandBuffer(command_buffer, 0), "vkResetCommandBuffer");
  device.free_command_buffers.push_back(command_buffer);
}

// Ends and submits the pending init commands, if there are any, followed by the given command
// buffers, which must already be ended. Empty spans are allowed: poll and ~Device use them to
// flush the init commands alone. Returns the serial that marks this batch as finished.
uint64_t submit_batch(DeviceState& device, std::span<const VkCommandBuffer> command_buffers,
                      std::span<const VkSemaphore> waits, std::span<const VkSemaphore> signals) {
  std::vector<VkCommandBuffer> infos;
  const bool had_init_commands = device.init_commands != VK_NULL_HANDLE;
  if (had_init_commands) {
    check(vkEndCommandBuffer(device.init_commands), "vkEndCommandBuffer");
    // The init commands go first, so new textures have reached their home layout before the
    // commands that use them.
    infos.push_back(device.init_commands);
  }
  for (VkCommandBuffer command_buffer : command_buffers)
    infos.push_back(command_buffer);

  std::vector<VkCommandBufferSubmitInfo> command_infos;
  for (VkCommandBuffer command_buffer : infos) {
    VkCommandBufferSubmitInfo info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
    info.commandBuffer = command_buffer;
    command_infos.push_back(info);
  }
  std::vector<VkSemaphoreSubmitInfo> wait_infos;
  for (VkSemaphore semaphore : waits) {
    VkSemaphoreSubmitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    info.semaphore = semaphore;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    wait_infos.push_back(info);
  }
  // A timeline semaphore must be signalled with rising values. After serial 41 this batch signals
  // 42, and whatever is tagged 42 is free once the semaphore reads 42.
  const uint64_t serial = device.last_submitted + 1;
  std::vector<VkSemaphoreSubmitInfo> signal_infos;
  {
    VkSemaphoreSubmitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    info.semaphore = device.timeline;
    info.value = serial;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signal_infos.push_back(info);
  }
  for (VkSemaphore semaphore : signals) {
    VkSemaphoreSubmitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_SUBMIT_INFO};
    // These semaphores get no value, as binary semaphores ignore it; only the timeline entry above
    // needs one.
    info.semaphore = semaphore;
    info.stageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    signal_infos.push_back(info);
  }

  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.waitSemaphoreInfoCount = static_cast<uint32_t>(wait_infos.size());
  submit.pWaitSemaphoreInfos = wait_infos.data();
  submit.commandBufferInfoCount = static_cast<uint32_t>(command_infos.size());
  submit.pCommandBufferInfos = command_infos.data();
  submit.signalSemaphoreInfoCount = static_cast<uint32_t>(signal_infos.size());
  submit.pSignalSemaphoreInfos = signal_infos.data();
  // No fence is passed, because the timeline semaphore already tells when the batch is done.
  check(vkQueueSubmit2(device.queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit2");
  // Must precede the end_recording call below, so that objects retired during the init recording
  // wait for this batch and not for the one before.
  device.last_submitted = serial;

  for (VkCommandBuffer command_buffer : infos) {
    device.command_buffers_in_flight.emplace_back(serial, command_buffer);
  }
  if (had_init_commands) {
    device.init_commands = VK_NULL_HANDLE;
    end_recording(device, device.init_recording);
  }
  return serial;
}

// Blocks without a timeout, so the serial must belong to work already submitted. Afterwards
// completed is at least that serial, but nothing is collected here.
void wait_for_serial(DeviceState& device, uint64_t serial) {
  if (serial <= device.completed)
    return;
  VkSemaphoreWaitInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  info.semaphoreCount = 1;
  info.pSemaphores = &device.timeline;
  info.pValues = &serial;
  check(vkWaitSemaphores(device.device, &info, UINT64_MAX), "vkWaitSemaphores");
  device.completed = std::max(device.completed, serial);
}

void set_debug_name(DeviceState& device, VkObjectType type, uint64_t handle,
                    std::string_view label) {
  if (device.set_object_name == nullptr || label.empty() || handle == 0)
    return;
  // The view need not end in a null character, which Vulkan requires, so the label is copied
  // first.
  const std::string name(label);
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  check(device.set_object_name(device.device, &info), "vkSetDebugUtilsObjectNameEXT");
}

// Starts the shared init command buffer on first use and adds one barrier to it; submit_batch
// later closes it. Its recording counts as open from then on, which holds back objects retired in
// the meantime. The old layout UNDEFINED lets the driver drop the image's contents, so this is for
// textures with nothing in them yet.
void record_initial_layout(DeviceState& device, TextureObject& texture) {
  if (device.init_commands == VK_NULL_HANDLE) {
    device.init_commands = acquire_command_buffer(device);
    device.init_recording = begin_recording(device);
  }
  image_barrier(device.init_commands, texture, VK_IMAGE_LAYOUT_UNDEFINED, texture.home_layout);
}

}  // namespace detail

// --- Device ---

using detail::AdapterChoice;
using detail::DeviceState;

// The order matters: the surface needs the instance, the adapter must be able to present to the
// surface, and the logical device needs the adapter. The early exits after the instance exists
// call destroy_instance themselves.
std::optional<Device> Device::create(const DeviceDesc& desc) {
  ensure_valid(validate_device_desc(desc), desc.label);
  if (!has_all(desc.backends, BackendSet::Vulkan))
    return std::nullopt;

  auto state = std::make_unique<DeviceState>();
  if (!detail::create_instance(*state, desc.window != nullptr))
    return std::nullopt;
  if (desc.window != nullptr) {
    const VkResult result =
        glfwCreateWindowSurface(state->instance, desc.window, nullptr, &state->surface);
    if (result != VK_SUCCESS) {
      detail::destroy_instance(*state);
      stop("Failed to create the window surface: {}", detail::result_name(result));
    }
  }
  const std::optional<AdapterChoice> adapter =
      detail::choose_adapter(state->instance, state->surface, desc.power_preference);
  if (!adapter) {
    detail::destroy_instance(*state);
    return std::nullopt;
  }
  state->physical_device = adapter->physical_device;
  state->queue_family = adapter->queue_family;
  vkGetPhysicalDeviceProperties(state->physical_device, &state->properties);
  vkGetPhysicalDeviceMemoryProperties(state->physical_device, &state->memory_properties);
  state->adapter_name = state->properties.deviceName;
  state->device_type = detail::device_type_of(state->properties.deviceType);
  state->sample_count_mask =
      detail::attachment_sample_counts(state->physical_device, state->properties.limits);

  // Tested before the logical device exists, so destroy_instance alone undoes everything made so
  // far.
  const uint32_t bind_groups = state->properties.limits.maxBoundDescriptorSets;
  if (bind_groups < desc.required_bind_groups) {
    detail::destroy_instance(*state);
    stop("The GPU offers {} bind groups, {} are needed", bind_groups, desc.required_bind_groups);
  }
  detail::create_logical_device(*state, desc);
  return Device(std::move(state));
}

// The queue is built from state_.get(), which works because state_ is declared before queue_ and
// is therefore initialised first.
Device::Device(std::unique_ptr<detail::DeviceState> state)
    : state_(std::move(state)), queue_(std::make_unique<Queue>(state_.get())) {
  // State and queue point at each other. Both live on the heap, so these pointers survive a move
  // of the Device.
  state_->queue_handle = queue_.get();
  adapter_info_ = {state_->adapter_name, state_->device_type, BackendSet::Vulkan};
  gpu_log().info("Using GPU adapter {}", adapter_info_.name);
}

// Leaves the other device with a null state_, which its destructor takes as nothing to do.
Device::Device(Device&& other) noexcept = default;
Device& Device::operator=(Device&& other) noexcept {
  if (this != &other) {
    // The old contents move into a local whose destructor runs the full teardown at the end of
    // this block. A plain member-wise move would delete the old state without waiting for the GPU
    // or destroying its Vulkan objects.
    Device old(std::move(*this));
    state_ = std::move(other.state_);
    queue_ = std::move(other.queue_);
    adapter_info_ = std::move(other.adapter_info_);
  }
  return *this;
}

// Goes from dependents to owners: retired objects, their memory, the command pool and timeline,
// the device, and last the surface and instance.
Device::~Device() {
  if (!state_)
    return;
  DeviceState& state = *state_;
  if (state.init_commands != VK_NULL_HANDLE) {
    // Submitting also ends the init recording, which lets objects held back by it move to the
    // retired list.
    detail::submit_batch(state, {}, {}, {});
  }
  vkDeviceWaitIdle(state.device);
  state.pending_maps.clear();  // their callbacks never run
  // Pages go before the two lists are drained, so that anything their release retires is still
  // destroyed below.
  for (detail::UploadPage& page : state.upload_pages)
    detail::release(page.buffer);
  state.upload_pages.clear();
  // Tags no longer matter here: the device is idle, and recordings that are still open were never
  // submitted.
  for (const auto& [id, entry] : state.unsubmitted_retired) {
    detail::destroy_retired_now(state, entry);
  }
  state.unsubmitted_retired.clear();
  for (const auto& [serial, entry] : state.retired)
    detail::destroy_retired_now(state, entry);
  state.retired.clear();
  detail::free_all_memory(state);
  // Destroying the pool also frees its command buffers, so the free and in-flight lists need no
  // loop of their own.
  vkDestroyCommandPool(state.device, state.command_pool, nullptr);
  vkDestroySemaphore(state.device, state.timeline, nullptr);
  vkDestroyDevice(state.device, nullptr);
  detail::destroy_instance(state);
  // From here on retire and retire_memory return early for handles released late.
  state.device = VK_NULL_HANDLE;
  if (state.live_objects > 0) {
    // Handles that outlive their device only free their own memory from now on; the state
    // goes with the last of them.
    gpu_log().error("{} GPU objects outlive their device", state.live_objects);
    state_.release();
  }
}

Queue& Device::queue() {
  return *queue_;
}
const AdapterInfo& Device::adapter_info() const {
  return adapter_info_;
}

// Each Vulkan sample count bit has the value of the count itself, so the count can be tested
// against the mask directly. The power-of-two test is needed because 6, for example, would overlap
// the bits for 2 and 4; 6 & 5 is 4, so it is refused.
bool Device::supports_sample_count(uint32_t sample_count) const {
  return sample_count != 0 && (sample_count & (sample_count - 1)) == 0 &&
         (state_->sample_count_mask & sample_count) != 0;
}

uint32_t Device::max_bind_groups() const {
  return state_->properties.limits.maxBoundDescriptorSets;
}

uint32_t Device::max_texture_dimension_2d() const {
  return state_->properties.limits.maxImageDimension2D;
}

DeviceStats Device::stats() const {
  const DeviceState& state = *state_;
  return {
      .live_objects = state.live_objects,
      .live_vulkan_objects = state.live_vulkan_objects,
      .device_memory_allocations = state.memory_blocks.size(),
      .device_memory_bytes = state.memory_bytes,
      .retired_pending = state.retired.size() + state.unsubmitted_retired.size(),
  };
}

void Device::poll(PollMode mode) {
  DeviceState& state = *state_;
  if (mode == PollMode::Wait) {
    // Init commands not yet submitted have no serial, so they are flushed first; otherwise the
    // wait would not cover them.
    if (state.init_commands != VK_NULL_HANDLE)
      detail::submit_batch(state, {}, {}, {});
    detail::wait_for_serial(state, state.last_submitted);
  }
  // Must run before complete_maps, which relies on the completed value refreshed here.
  detail::collect_finished(state);
  detail::complete_maps(state);
}

}  // namespace morvex::renderer::gpu
