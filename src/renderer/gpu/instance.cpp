// Instance, validation layer and adapter choice: what Device::create does before the device
// exists.
#include "base/invariant.h"
#include "base/logging.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/vulkan_internal.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// Grows with each report until take_validation_messages empties it.
std::vector<std::string> validation_messages;

spdlog::logger& gpu_log() {
  return logging::logger("morvex::renderer::gpu");
}

// Returning VK_FALSE lets the Vulkan call that caused the message go on; VK_TRUE would ask the
// layer to abort it. Warnings and errors alike are logged as errors and kept for
// take_validation_messages.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT /*types*/,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* /*user*/) {
  // The severity bits rise with importance, so one comparison drops the verbose and info messages.
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT)
    return VK_FALSE;
  // A missing text becomes an empty string, so the report is still logged and counted.
  std::string message = data != nullptr && data->pMessage != nullptr ? data->pMessage : "";
  gpu_log().error("Vulkan: {}", message);
  // Taken only after logging, so other reporting threads do not wait on the logger.
  std::lock_guard lock(validation_messages_mutex);
  validation_messages.push_back(std::move(message));
  return VK_FALSE;
}

// create_instance uses this twice: for the instance's own creation and for the lasting messenger.
// It is returned by value, so one copy can have a pNext chain without affecting the other.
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

// Changes only what the next create_instance reads; instances that already exist keep their
// layers. Unlike the message list, the mode has no lock.
void set_validation_mode(ValidationMode mode) {
  current_validation_mode = mode;
}
ValidationMode validation_mode() {
  return current_validation_mode;
}

std::vector<std::string> take_validation_messages() {
  std::lock_guard lock(validation_messages_mutex);
  // Moves the list out and leaves an empty one while the lock is held, so a message is handed out
  // once and none is lost between reading and clearing.
  return std::exchange(validation_messages, {});
}

// --- Instance and adapter ---

namespace detail {
namespace {

// Usual Vulkan two-step: the first call gives the count, the second fills the array. With no
// layers installed the answer is false.
bool has_layer(const char* name) {
  uint32_t count = 0;
  vkEnumerateInstanceLayerProperties(&count, nullptr);
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

// Under Wine the host's loader runs the layers that VK_INSTANCE_LAYERS names, but they are
// missing from the instance's layer list; such a layer is on without being asked for.
bool is_layer_enabled_by_environment([[maybe_unused]] const char* name) {
#ifdef _WIN32
  // The variable can name several layers in one string, hence the substring search. It may also be
  // unset, and a string_view must not be built from null.
  const char* layers = std::getenv("VK_INSTANCE_LAYERS");
  return layers != nullptr && std::string_view(layers).find(name) != std::string_view::npos;
#else
  return false;
#endif
}

// A null layer asks for the extensions of the Vulkan implementation itself, a name for those the
// layer provides. A layer that the loader does not know makes the query fail, which counts as not
// having the extension. That can happen for a layer switched on through the environment and absent
// from the list.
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

// The null argument is the layer name, so only extensions of the device's driver and of implicitly
// enabled layers are looked at.
bool has_device_extension(VkPhysicalDevice physical_device, const char* name) {
  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> extensions(count);
  vkEnumerateDeviceExtensionProperties(physical_device, nullptr, &count, extensions.data());
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Lower is better.
int adapter_rank(DeviceType type, PowerPreference preference) {
  // Only the order of discrete and integrated GPUs depends on the preference: LowPower ranks
  // integrated 0 and discrete 1, any other value the reverse. The remaining types rank behind both
  // either way.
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
  // Reached only by a value outside the enumerators; it ranks last, like Other.
  return 4;
}

// The queue family with graphics (and presentation to `surface` when given); nullopt: none.
std::optional<uint32_t> graphics_queue_family(VkPhysicalDevice physical_device,
                                              VkSurfaceKHR surface) {
  uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_device, &count, families.data());
  // Takes the first family that fits. One family must do both jobs, because create_logical_device
  // opens a single queue and the renderer both draws and presents with it.
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0)
      continue;
    if (surface != VK_NULL_HANDLE) {
      // Starts as false, so a query that fails without writing a value counts as no presentation.
      VkBool32 present = VK_FALSE;
      vkGetPhysicalDeviceSurfaceSupportKHR(physical_device, i, surface, &present);
      if (present != VK_TRUE)
        continue;
    }
    return i;
  }
  return std::nullopt;
}

// Asks for exactly the Vulkan 1.2 and 1.3 features that create_logical_device switches on, so the
// two lists must change together. Enabling a feature the device lacks makes vkCreateDevice fail.
bool has_required_features(VkPhysicalDevice physical_device) {
  VkPhysicalDeviceVulkan13Features features13{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features features12{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  // The structs are linked through pNext, from features to features12 to features13, and a single
  // query fills all three.
  features12.pNext = &features13;
  VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  features.pNext = &features12;
  vkGetPhysicalDeviceFeatures2(physical_device, &features);
  return features13.dynamicRendering && features13.synchronization2 && features12.timelineSemaphore;
}

}  // namespace

// Unlisted types, including ones added to Vulkan later, become Other, which adapter_rank puts
// last.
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

// Drops the devices that cannot run the renderer, then keeps the one with the lowest rank. Returns
// nullopt when none is left or the devices cannot be listed. A null surface means no window, and
// then neither the swap-chain extension nor presentation is required.
std::optional<AdapterChoice> choose_adapter(VkInstance instance, VkSurfaceKHR surface,
                                            PowerPreference preference) {
  uint32_t count = 0;
  if (vkEnumeratePhysicalDevices(instance, &count, nullptr) != VK_SUCCESS)
    return std::nullopt;
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(instance, &count, devices.data());

  std::optional<AdapterChoice> best;
  // Means nothing until best is set, which is why the comparison below tests best first; against
  // this 0 alone no device could win.
  int best_rank = 0;
  for (VkPhysicalDevice physical_device : devices) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(physical_device, &properties);
    // Packed versions compare in order, major number first. This test comes before
    // has_required_features, which passes a struct that only Vulkan 1.3 devices are sure to know.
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
    // Strictly lower, so among equals the first one listed stays: of two discrete GPUs, the one
    // the driver reports first is chosen.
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
  // Starts from the device's general limits and narrows them format by format. If colour allows 1,
  // 2, 4 and 8 samples (mask 15) and depth 1, 2 and 4 (mask 7), the start is 7; a format that
  // allows only 1 and 4 (mask 5) brings it down to 5, and supports_sample_count then accepts 4 but
  // not 2.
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
      // A format that cannot be used this way at all rules out multisampling, whatever the others
      // allow.
      return VK_SAMPLE_COUNT_1_BIT;
    }
    mask &= properties.sampleCounts;
  }
  // One sample stays allowed even if the masks have no bit in common.
  return mask | VK_SAMPLE_COUNT_1_BIT;
}

// Destroys what a failed Device::create made so far.
void destroy_instance(DeviceState& state) {
  // Surface and messenger belong to the instance and must go before it. ~Device ends with this
  // function too, after the logical device and its swap chains are gone. Null handles are skipped,
  // so it works on a half-built state.
  if (state.surface != VK_NULL_HANDLE)
    vkDestroySurfaceKHR(state.instance, state.surface, nullptr);
  if (state.messenger != VK_NULL_HANDLE) {
    // An extension function that the loader does not export directly, so its address is looked up
    // at run time through the instance.
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state.instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr)
      destroy(state.instance, state.messenger, nullptr);
  }
  if (state.instance != VK_NULL_HANDLE)
    vkDestroyInstance(state.instance, nullptr);
  // Cleared so that a second call finds nothing left to destroy.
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
    // GLFW owns the returned array, so it is copied from and not freed. Null means that GLFW found
    // no way to make Vulkan surfaces on this machine.
    const char** glfw_extensions = glfwGetRequiredInstanceExtensions(&count);
    if (glfw_extensions == nullptr)
      return false;
    extensions.assign(glfw_extensions, glfw_extensions + count);
  }
  // Wanted in every validation mode, because object names and loader messages also depend on it.
  state.has_debug_utils = has_instance_extension(nullptr, VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (state.has_debug_utils)
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);

  std::vector<const char*> layers;
  const ValidationMode mode = validation_mode();
  bool validation = false;
  if (mode != ValidationMode::Off) {
    if (has_layer(validation_layer_name)) {
      // Only a layer found in the list is requested by name. Asking for one that is not listed
      // would make vkCreateInstance fail with VK_ERROR_LAYER_NOT_PRESENT.
      layers.push_back(validation_layer_name);
      validation = true;
    } else if (is_layer_enabled_by_environment(validation_layer_name)) {
      // The environment already loads the layer, so it is not added to layers; the flag still lets
      // the extra checks below be requested.
      validation = true;
    } else {
      // Required fails this condition; with IfAvailable the instance is made without the layer.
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
  // The renderer calls functions that are core in Vulkan 1.3, such as vkQueueSubmit2, so the
  // instance must be opened for that version.
  app.apiVersion = VK_API_VERSION_1_3;

  // This struct, and the features struct that may hang from it, are read during vkCreateInstance,
  // so they must stay in scope until that call.
  VkDebugUtilsMessengerCreateInfoEXT debug = messenger_info();
  const VkValidationFeatureEnableEXT enables[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = enables;
  // Set only when the extension is enabled, since a struct from an extension that is not enabled
  // does not belong in the chain.
  if (with_features)
    debug.pNext = &features;

  VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  info.pApplicationInfo = &app;
  info.enabledLayerCount = static_cast<uint32_t>(layers.size());
  info.ppEnabledLayerNames = layers.data();
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  // The messenger made further down cannot exist before the instance does. Chaining its
  // description here makes reports from creating and destroying the instance reach
  // on_debug_message as well.
  if (state.has_debug_utils)
    info.pNext = &debug;

  const VkResult result = vkCreateInstance(&info, nullptr, &state.instance);
  // These two results are taken to mean that the machine has no usable Vulkan, which
  // Device::create reports as nullopt. Any other failure stops the program in check.
  if (result == VK_ERROR_INCOMPATIBLE_DRIVER || result == VK_ERROR_INITIALIZATION_FAILED) {
    // The handle's value is not defined after a failed creation, so it is set to null before
    // destroy_instance or anything else can look at it.
    state.instance = VK_NULL_HANDLE;
    return false;
  }
  check(result, "vkCreateInstance");

  if (state.has_debug_utils) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(state.instance, "vkCreateDebugUtilsMessengerEXT"));
    // A fresh copy, because debug may have the validation features chained to it, and those belong
    // to instance creation only.
    VkDebugUtilsMessengerCreateInfoEXT messenger = messenger_info();
    check(create(state.instance, &messenger, nullptr, &state.messenger),
          "vkCreateDebugUtilsMessengerEXT");
    // set_debug_name does nothing while this pointer is null, so objects get names only when the
    // extension is there.
    state.set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
        vkGetInstanceProcAddr(state.instance, "vkSetDebugUtilsObjectNameEXT"));
  }
  return true;
}

// Opens the adapter that Device::create has stored in the state, and needs the physical device,
// queue family and surface set beforehand. Failures end in check, so there is no result to test.
void create_logical_device(DeviceState& state, const DeviceDesc& desc) {
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue.queueFamilyIndex = state.queue_family;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;

  // The same three features that has_required_features tested. synchronization2 is needed by
  // vkQueueSubmit2, and timelineSemaphore by the serials of submit_batch.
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
  // The features go in through pNext, so pEnabledFeatures of the create info must stay null;
  // Vulkan forbids using both.
  features.pNext = &features12;

  std::vector<const char*> extensions;
  // Same condition as in choose_adapter, which has checked the extension for adapters that present
  // to a window. Without a surface the device opens with no extensions.
  if (state.surface != VK_NULL_HANDLE)
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  info.pNext = &features;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  check(vkCreateDevice(state.physical_device, &info, nullptr, &state.device), "vkCreateDevice");
  // Index 0 is the only queue requested above. It belongs to the device and is not destroyed
  // separately.
  vkGetDeviceQueue(state.device, state.queue_family, 0, &state.queue);

  VkCommandPoolCreateInfo pool{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Without this flag a command buffer could not be reset on its own, which collect_finished and
  // recycle_unsubmitted both do.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = state.queue_family;
  check(vkCreateCommandPool(state.device, &pool, nullptr, &state.command_pool),
        "vkCreateCommandPool");

  VkSemaphoreTypeCreateInfo timeline_type{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  timeline_type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  // At 0, any serial from 1 upwards counts as unfinished until its submission signals it.
  timeline_type.initialValue = 0;
  VkSemaphoreCreateInfo timeline{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  timeline.pNext = &timeline_type;
  check(vkCreateSemaphore(state.device, &timeline, nullptr, &state.timeline), "vkCreateSemaphore");

  // Naming needs both the device and the function pointer fetched by create_instance, so it comes
  // last. An empty label is skipped.
  detail::set_debug_name(state, VK_OBJECT_TYPE_DEVICE, state.device, desc.label);
  detail::set_debug_name(state, VK_OBJECT_TYPE_SEMAPHORE, state.timeline, "submission timeline");
}

}  // namespace detail
}  // namespace morvex::renderer::gpu
