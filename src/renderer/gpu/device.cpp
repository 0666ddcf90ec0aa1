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
#include <mutex>
#include <string>
#include <utility>

namespace morvex::renderer::gpu {

// --- Validation layer ---

namespace {

constexpr const char* validation_layer_name = "VK_LAYER_KHRONOS_validation";

#ifdef MV_DEBUG
ValidationMode current_validation_mode = ValidationMode::IfAvailable;
#else
ValidationMode current_validation_mode = ValidationMode::Off;
#endif

// The layer may report from any thread that calls into Vulkan, hence the lock.
std::mutex validation_messages_mutex;
std::vector<std::string> validation_messages;

spdlog::logger& gpu_log() {
  return logging::logger("morvex::renderer::gpu");
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* /*user*/) {
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
    return VK_FALSE;
  std::string message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
  gpu_log().error("Vulkan: {}", message);
  std::lock_guard lock(validation_messages_mutex);
  validation_messages.push_back(std::move(message));
  return VK_FALSE;
}

VkDebugUtilsMessengerCreateInfoEXT messenger_info() {
  VkDebugUtilsMessengerCreateInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = on_debug_message;
  return info;
}

}  // namespace

void set_validation_mode(ValidationMode mode) {
  current_validation_mode = mode;
}
ValidationMode validation_mode() {
  return current_validation_mode;
}

std::vector<std::string> take_validation_messages() {
  std::lock_guard lock(validation_messages_mutex);
  return std::exchange(validation_messages, {});
}

// --- Checked calls ---

namespace detail {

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

void check(VkResult result, const char* call) {
  if (result == VK_SUCCESS) [[likely]] {
    return;
  }
  stop("Vulkan call {} failed: {}", call, result_name(result));
}

// --- Retirement and submission ---

void retire(DeviceState& device, VkObjectType type, uint64_t handle) {
  if (handle == 0 || device.device == VK_NULL_HANDLE)
    return;
  const Retired entry{type, handle};
  if (device.open_recordings > 0) {
    device.unsubmitted_retired.push_back(entry);
  } else {
    device.retired.emplace_back(device.last_submitted, entry);
  }
}

void destroy_retired_now(DeviceState& device, const Retired& entry) {
  VkDevice d = device.device;
  switch (entry.type) {
    case VK_OBJECT_TYPE_BUFFER:
      vkDestroyBuffer(d, reinterpret_cast<VkBuffer>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_IMAGE:
      vkDestroyImage(d, reinterpret_cast<VkImage>(entry.handle), nullptr);
      break;
    case VK_OBJECT_TYPE_DEVICE_MEMORY:
      vkFreeMemory(d, reinterpret_cast<VkDeviceMemory>(entry.handle), nullptr);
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
    default:
      stop("Retired GPU object of unknown type");
  }
}

void begin_recording(DeviceState& device) {
  ++device.open_recordings;
}

void end_recording(DeviceState& device) {
  assert(device.open_recordings > 0 && "recording ended twice");
  if (--device.open_recordings > 0)
    return;
  // Everything retired meanwhile may be named by the batches up to the last one.
  for (const Retired& entry : device.unsubmitted_retired) {
    device.retired.emplace_back(device.last_submitted, entry);
  }
  device.unsubmitted_retired.clear();
}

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
    check(vkResetCommandBuffer(command_buffer, 0), "vkResetCommandBuffer");
    device.free_command_buffers.push_back(command_buffer);
    device.command_buffers_in_flight.pop_front();
  }

  // Callbacks may create and drop objects, so the finished requests leave the list first.
  std::vector<PendingMap> finished;
  auto unfinished =
      std::stable_partition(device.pending_maps.begin(), device.pending_maps.end(),
                            [&](const PendingMap& map) { return map.serial > device.completed; });
  std::move(unfinished, device.pending_maps.end(), std::back_inserter(finished));
  device.pending_maps.erase(unfinished, device.pending_maps.end());
  for (PendingMap& map : finished) {
    BufferObject& buffer = *map.buffer;
    buffer.map_pending = false;
    MapStatus status = MapStatus::Failed;
    if (buffer.mapped == nullptr) {
      void* data = nullptr;
      if (vkMapMemory(device.device, buffer.memory, map.offset, map.size, 0, &data) == VK_SUCCESS) {
        buffer.mapped = static_cast<uint8_t*>(data);
        buffer.mapped_size = map.size;
        status = MapStatus::Success;
      }
    }
    map.on_done(status);
    release(map.buffer);
  }
}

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

uint64_t submit_batch(DeviceState& device, std::span<const VkCommandBuffer> command_buffers,
                      std::span<const VkSemaphore> waits, std::span<const VkSemaphore> signals) {
  std::vector<VkCommandBuffer> infos;
  const bool had_init_commands = device.init_commands != VK_NULL_HANDLE;
  if (had_init_commands) {
    check(vkEndCommandBuffer(device.init_commands), "vkEndCommandBuffer");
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
  check(vkQueueSubmit2(device.queue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit2");
  device.last_submitted = serial;

  for (VkCommandBuffer command_buffer : infos) {
    device.command_buffers_in_flight.emplace_back(serial, command_buffer);
  }
  if (had_init_commands) {
    device.init_commands = VK_NULL_HANDLE;
    end_recording(device);
  }
  return serial;
}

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
  const std::string name(label);
  VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  check(device.set_object_name(device.device, &info), "vkSetDebugUtilsObjectNameEXT");
}

VkDeviceMemory allocate_memory(DeviceState& device, const VkMemoryRequirements& requirements,
                               VkMemoryPropertyFlags required, VkMemoryPropertyFlags preferred) {
  int chosen = -1;
  const VkPhysicalDeviceMemoryProperties& properties = device.memory_properties;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
    if ((requirements.memoryTypeBits & (1u << i)) == 0)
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
  VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  info.allocationSize = requirements.size;
  info.memoryTypeIndex = static_cast<uint32_t>(chosen);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  check(vkAllocateMemory(device.device, &info, nullptr, &memory), "vkAllocateMemory");
  return memory;
}

void record_initial_layout(DeviceState& device, TextureObject& texture) {
  if (device.init_commands == VK_NULL_HANDLE) {
    device.init_commands = acquire_command_buffer(device);
    begin_recording(device);
  }
  image_barrier(device.init_commands, texture, VK_IMAGE_LAYOUT_UNDEFINED, texture.home_layout);
}

}  // namespace detail

// --- Instance and adapter ---

namespace {

using detail::check;
using detail::DeviceState;

bool has_layer(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

bool has_instance_extension(const char* layer, const char* name) {
  uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(layer, &count, nullptr) != VK_SUCCESS)
    return false;
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateInstanceExtensionProperties(layer, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

bool has_device_extension(VkPhysicalDevice physical_device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

DeviceType device_type_of(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceType::Cpu;
    default:
      return DeviceType::Other;
  }
}

// Lower is better.
int adapter_rank(DeviceType type, PowerPreference preference) {
  const bool low_power = preference == PowerPreference::LowPower;
  switch (type) {
    case DeviceType::DiscreteGpu:
      return low_power ? 1 : 0;
    case DeviceType::IntegratedGpu:
      return low_power ? 0 : 1;
    case DeviceType::VirtualGpu:
      return 2;
    case DeviceType::Cpu:
      return 3;
    case DeviceType::Other:
      return 4;
  }
  return 4;
}

struct AdapterChoice {
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
};

// The queue family with graphics (and presentation to `surface` when given); nullopt: none.
std::optional<uint32_t> graphics_queue_family(VkPhysicalDevice physical_device,
                                              VkSurfaceKHR surface) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0)
      continue;
    if (surface != VK_NULL_HANDLE) {
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, i, surface, &present);
      if (present != VK_TRUE)
        continue;
    }
    return i;
  }
  return std::nullopt;
}

bool has_required_features(VkPhysicalDevice physical_device) {
  VkPhysicalDeviceVulkan13Features features13{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features features12{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  features12.pNext = &features13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &features12;
  vkGetPhysicalDeviceFeatures2(physical_device, &features);
  return features13.dynamicRendering && features13.synchronization2 && features12.timelineSemaphore;
}

std::optional<AdapterChoice> choose_adapter(VkInstance instance, VkSurfaceKHR surface,
                                            PowerPreference preference) {
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS)
    return std::nullopt;
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());

  std::optional<AdapterChoice> best;
  int best_rank = 0;
  for (VkPhysicalDevice physical_device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    if (properties.apiVersion < VK_API_VERSION_1_3)
      continue;
    if (!has_required_features(physical_device))
      continue;
    if (surface != VK_NULL_HANDLE &&
        !has_device_extension(physical_device, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
      continue;
    }
    const std::optional<uint32_t> family = graphics_queue_family(physical_device, surface);
    if (!family)
      continue;
    const int rank = adapter_rank(device_type_of(properties.deviceType), preference);
    if (!best || rank < best_rank) {
      best = AdapterChoice{physical_device, *family};
      best_rank = rank;
    }
  }
  return best;
}

// Sample counts that the attachment formats of the renderer all support, as a bit mask.
uint32_t attachment_sample_counts(VkPhysicalDevice physical_device,
                                  const VkPhysicalDeviceLimits& limits) {
  uint32_t mask = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
  const std::pair<VkFormat, VkImageUsageFlags> formats[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
      {VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT},
      {VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT},
  };
  for (const auto& [format, usage] : formats) {
    VkImageFormatProperties properties{};
    if (vkGetPhysicalDeviceImageFormatProperties(physical_device, format, VK_IMAGE_TYPE_2D,
                                                 VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                                 &properties) != VK_SUCCESS) {
      return VK_SAMPLE_COUNT_1_BIT;
    }
    mask &= properties.sampleCounts;
  }
  return mask | VK_SAMPLE_COUNT_1_BIT;
}

// Destroys what a failed Device::create made so far.
void destroy_instance(DeviceState& state) {
  if (state.surface != VK_NULL_HANDLE)
    vkDestroySurfaceKHR(state.instance, state.surface, nullptr);
  if (state.messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state.instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr)
      destroy(state.instance, state.messenger, nullptr);
  }
  if (state.instance != VK_NULL_HANDLE)
    vkDestroyInstance(state.instance, nullptr);
  state.surface = VK_NULL_HANDLE;
  state.messenger = VK_NULL_HANDLE;
  state.instance = VK_NULL_HANDLE;
}

// Creates the instance, with the validation layer as set_validation_mode asks. Returns false
// when there is no usable Vulkan (no loader driver, or GLFW without Vulkan for a window).
bool create_instance(DeviceState& state, bool with_window) {
  std::vector<const char*> extensions;
  if (with_window) {
    uint32_t count = 0;
    const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&count);
    if (glfw_extensions == nullptr)
      return false;
    extensions.assign(glfw_extensions, glfw_extensions + count);
  }
  state.has_debug_utils = has_instance_extension(nullptr, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (state.has_debug_utils)
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

  std::vector<const char*> layers;
  const ValidationMode mode = validation_mode();
  bool validation = false;
  if (mode != ValidationMode::Off) {
    if (has_layer(validation_layer_name)) {
      layers.push_back(validation_layer_name);
      validation = true;
    } else {
      MV_ENSURE(mode != ValidationMode::Required, "The Vulkan validation layer is not installed");
      gpu_log().warn("The Vulkan validation layer is not installed; running without it");
    }
  }
  // Synchronisation checks as well, where the layer offers them.
  const bool with_features =
      validation && has_instance_extension(validation_layer_name, "VK_EXT_validation_features");
  if (with_features)
    extensions.push_back("VK_EXT_validation_features");

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "Morvex";
  app.pEngineName = "Morvex";
  app.apiVersion = VK_API_VERSION_1_3;

  VkDebugUtilsMessengerCreateInfoEXT debug = messenger_info();
  const VkValidationFeatureEnableEXT enables[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  if (with_features)
    debug.pNext = &features;

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  if (state.has_debug_utils)
    info.pNext = &debug;

  const VkResult result = vkCreateInstance(&info, nullptr, &state.instance);
  if (result == VK_ERROR_INCOMPATIBLE_DRIVER || result == VK_ERROR_INITIALIZATION_FAILED) {
    state.instance = VK_NULL_HANDLE;
    return false;
  }
  check(result, "vkCreateInstance");

  if (state.has_debug_utils) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state.instance, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info();
    check(create(state.instance, &messenger, nullptr, &state.messenger),
          "vkCreateDebugUtilsMessengerEXT");
    state.set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(state.instance, "vkSetDebugUtilsObjectNameEXT"));
  }
  return true;
}

void create_logical_device(DeviceState& state, const DeviceDesc& desc) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = state.queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;

  VkPhysicalDeviceVulkan13Features features13{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features features12{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  features12.timelineSemaphore = VK_TRUE;
  features12.pNext = &features13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.features.samplerAnisotropy = desc.anisotropic_filtering ? VK_TRUE : VK_FALSE;
  features.pNext = &features12;

  std::vector<const char*> extensions;
  if (state.surface != VK_NULL_HANDLE)
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  check(vkCreateDevice(state.physical_device, &info, nullptr, &state.device), "vkCreateDevice");
  vkGetDeviceQueue(state.device, state.queue_family, 0, &state.queue);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = state.queue_family;
  check(vkCreateCommandPool(state.device, &pool, nullptr, &state.command_pool),
        "vkCreateCommandPool");

  VkSemaphoreTypeCreateInfo timeline_type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  timeline_type.initialValue = 0;
  VkSemaphoreCreateInfo timeline{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  timeline.pNext = &timeline_type;
  check(vkCreateSemaphore(state.device, &timeline, nullptr, &state.timeline), "vkCreateSemaphore");

  detail::set_debug_name(state, VK_OBJECT_TYPE_DEVICE, state.device, desc.label);
  detail::set_debug_name(state, VK_OBJECT_TYPE_SEMAPHORE, state.timeline, "submission timeline");
}

}  // namespace

// --- Device ---

std::optional<Device> Device::create(const DeviceDesc& desc) {
  ensure_valid(validate_device_desc(desc), desc.label);
  if (!has_all(desc.backends, BackendSet::Vulkan))
    return std::nullopt;

  auto state = std::make_unique<DeviceState>();
  if (!create_instance(*state, desc.window != nullptr))
    return std::nullopt;
  if (desc.window != nullptr) {
    const VkResult result =
        glfwCreateWindowSurface(state->instance, desc.window, nullptr, &state->surface);
    if (result != VK_SUCCESS) {
      destroy_instance(*state);
      stop("Failed to create the window surface: {}", detail::result_name(result));
    }
  }
  const std::optional<AdapterChoice> adapter =
      choose_adapter(state->instance, state->surface, desc.power_preference);
  if (!adapter) {
    destroy_instance(*state);
    return std::nullopt;
  }
  state->physical_device = adapter->physical_device;
  state->queue_family = adapter->queue_family;
  vkGetPhysicalDeviceProperties(state->physical_device, &state->properties);
  vkGetPhysicalDeviceMemoryProperties(state->physical_device, &state->memory_properties);
  state->adapter_name = state->properties.deviceName;
  state->device_type = device_type_of(state->properties.deviceType);
  state->sample_count_mask =
      attachment_sample_counts(state->physical_device, state->properties.limits);

  const uint32_t bind_groups = state->properties.limits.maxBoundDescriptorSets;
  if (bind_groups < desc.required_bind_groups) {
    destroy_instance(*state);
    stop("The GPU offers {} bind groups, {} are needed", bind_groups, desc.required_bind_groups);
  }
  create_logical_device(*state, desc);
  return Device(std::move(state));
}

Device::Device(std::unique_ptr<detail::DeviceState> state)
    : state_(std::move(state)), queue_(std::make_unique<Queue>(state_.get())) {
  state_->queue_handle = queue_.get();
  adapter_info_ = {state_->adapter_name, state_->device_type, BackendSet::Vulkan};
  gpu_log().info("Using GPU adapter {}", adapter_info_.name);
}

Device::Device(Device&& other) noexcept = default;
Device& Device::operator=(Device&& other) noexcept {
  if (this != &other) {
    Device old(std::move(*this));
    state_ = std::move(other.state_);
    queue_ = std::move(other.queue_);
    adapter_info_ = std::move(other.adapter_info_);
  }
  return *this;
}

Device::~Device() {
  if (!state_)
    return;
  DeviceState& state = *state_;
  if (state.init_commands != VK_NULL_HANDLE) {
    detail::submit_batch(state, {}, {}, {});
  }
  vkDeviceWaitIdle(state.device);
  state.pending_maps.clear();  // their callbacks never run
  for (const detail::Retired& entry : state.unsubmitted_retired) {
    detail::destroy_retired_now(state, entry);
  }
  state.unsubmitted_retired.clear();
  for (const auto& [serial, entry] : state.retired)
    detail::destroy_retired_now(state, entry);
  state.retired.clear();
  vkDestroyCommandPool(state.device, state.command_pool, nullptr);
  vkDestroySemaphore(state.device, state.timeline, nullptr);
  vkDestroyDevice(state.device, nullptr);
  destroy_instance(state);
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

bool Device::supports_sample_count(uint32_t sample_count) const {
  return sample_count != 0 && (sample_count & (sample_count - 1)) == 0 &&
         (state_->sample_count_mask & sample_count) != 0;
}

uint32_t Device::max_bind_groups() const {
  return state_->properties.limits.maxBoundDescriptorSets;
}

void Device::poll(PollMode mode) {
  DeviceState& state = *state_;
  if (mode == PollMode::Wait) {
    if (state.init_commands != VK_NULL_HANDLE)
      detail::submit_batch(state, {}, {}, {});
    detail::wait_for_serial(state, state.last_submitted);
  }
  detail::collect_finished(state);
}

}  // namespace morvex::renderer::gpu
