/*
 * Clears one off-screen image again and again through bare Vulkan, with no swap chain, pipeline or
 * draw call. The constructor builds the handles in dependency order into State, run_frame()
 * records and submits one clear, and the destructor takes it all down once the device is idle.
 * Frames alternate between two pairs of command buffer and fence, so the CPU can record one frame
 * while the GPU still runs the previous one. Both pairs write the same image: the fences guard the
 * command buffers, and a barrier in each frame orders the image writes. run_frame() returns after
 * the submission, so a caller who needs the work completed must call finish().
 */
#include "renderer/gpu/bare_clear_loop.h"

#include "base/invariant.h"
#include "renderer/gpu/vulkan_internal.h"

#include <array>
#include <vector>

namespace morvex::renderer::gpu {

using detail::check;

// The handles are raw and are destroyed by hand in the destructor. command_buffers[i] and
// fences[i] form a pair: the fence tells when that command buffer may be recorded again. frame
// counts the frames started and picks the pair.
struct BareClearLoop::State {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical_device = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  std::array<VkCommandBuffer, 2> command_buffers{};
  std::array<VkFence, 2> fences{};
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t frame = 0;
};

BareClearLoop::BareClearLoop(uint32_t width, uint32_t height) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.width = width;
  s.height = height;

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  // Dynamic rendering and synchronization2 are core in Vulkan 1.3, so no extension is named at
  // instance or device creation. Both features still have to be switched on through features13
  // below.
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  instance_info.pApplicationInfo = &app;
  check(vkCreateInstance(&instance_info, nullptr, &s.instance), "vkCreateInstance");

  // The usual two calls: the first gives the count, the second fills the array of that size.
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(s.instance, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vkEnumeratePhysicalDevices(s.instance, &count, devices.data());
  MV_ENSURE(!devices.empty(), "Failed to acquire GPU adapter");
  s.physical_device = devices[0];

  uint32_t family_count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(s.physical_device, &family_count, nullptr);
  std::vector<VkQueueFamilyProperties> families(family_count);
  vkGetPhysicalDeviceQueueFamilyProperties(s.physical_device, &family_count, families.data());
  // Takes the lowest family with graphics support, as vkCmdBeginRendering needs a graphics queue.
  // With families {transfer, graphics} the loop stops at 1; when none fits, family ends equal to
  // family_count and the check after the loop catches it.
  uint32_t family = 0;
  while (family < family_count && (families[family].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0) {
    ++family;
  }
  MV_ENSURE(family < family_count, "Failed to acquire GPU adapter");

  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  queue_info.queueFamilyIndex = family;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  VkPhysicalDeviceVulkan13Features features13{
      VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  device_info.pNext = &features13;
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  check(vkCreateDevice(s.physical_device, &device_info, nullptr, &s.device), "vkCreateDevice");
  vkGetDeviceQueue(s.device, family, 0, &s.queue);

  VkImageCreateInfo image_info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  image_info.imageType = VK_IMAGE_TYPE_2D;
  image_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  image_info.extent = {width, height, 1};
  image_info.mipLevels = 1;
  image_info.arrayLayers = 1;
  image_info.samples = VK_SAMPLE_COUNT_1_BIT;
  image_info.tiling = VK_IMAGE_TILING_OPTIMAL;
  // Used as a colour attachment and nothing else: the image is not sampled, copied or presented.
  image_info.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  check(vkCreateImage(s.device, &image_info, nullptr, &s.image), "vkCreateImage");
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(s.device, s.image, &requirements);
  VkPhysicalDeviceMemoryProperties memory_properties;
  vkGetPhysicalDeviceMemoryProperties(s.physical_device, &memory_properties);
  // Picks the lowest memory type the image allows: bits 0b1100 give type 2. Vulkan sets at least
  // one bit, so the loop ends. The memory is never mapped, so host visibility doesn't matter.
  uint32_t type = 0;
  while ((requirements.memoryTypeBits & (1u << type)) == 0)
    ++type;
  VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = type;
  check(vkAllocateMemory(s.device, &allocate, nullptr, &s.memory), "vkAllocateMemory");
  // Memory has to be bound before the view is created on the image.
  check(vkBindImageMemory(s.device, s.image, s.memory, 0), "vkBindImageMemory");
  VkImageViewCreateInfo view_info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  view_info.image = s.image;
  view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  view_info.format = VK_FORMAT_R8G8B8A8_UNORM;
  view_info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  check(vkCreateImageView(s.device, &view_info, nullptr, &s.view), "vkCreateImageView");

  VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // Without this flag the pool's command buffers couldn't be reset one by one, as run_frame()
  // does.
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = family;
  check(vkCreateCommandPool(s.device, &pool_info, nullptr, &s.pool), "vkCreateCommandPool");
  VkCommandBufferAllocateInfo buffers_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  buffers_info.commandPool = s.pool;
  buffers_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  buffers_info.commandBufferCount = 2;
  check(vkAllocateCommandBuffers(s.device, &buffers_info, s.command_buffers.data()),
        "vkAllocateCommandBuffers");
  VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
  // Created signalled, because the first wait on each fence, in frames 0 and 1, comes before
  // anything has been submitted with it.
  fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  for (VkFence& fence : s.fences) {
    check(vkCreateFence(s.device, &fence_info, nullptr, &fence), "vkCreateFence");
  }
}

// Waits for the device first, since objects still used by submitted work must not be destroyed.
// Children go before their parents: the view before its image, the image before its memory, the
// device before the instance. Destroying the pool frees its two command buffers.
BareClearLoop::~BareClearLoop() {
  State& s = *state_;
  vkDeviceWaitIdle(s.device);
  for (VkFence fence : s.fences)
    vkDestroyFence(s.device, fence, nullptr);
  vkDestroyCommandPool(s.device, s.pool, nullptr);
  vkDestroyImageView(s.device, s.view, nullptr);
  vkDestroyImage(s.device, s.image, nullptr);
  vkFreeMemory(s.device, s.memory, nullptr);
  vkDestroyDevice(s.device, nullptr);
  vkDestroyInstance(s.instance, nullptr);
}

void BareClearLoop::run_frame() {
  State& s = *state_;
  // Frames 0, 1, 2, 3 use slots 0, 1, 0, 1, so frame 2 waits for frame 0 and at most two frames
  // are in flight.
  const size_t slot = s.frame++ % 2;
  check(vkWaitForFences(s.device, 1, &s.fences[slot], VK_TRUE, UINT64_MAX), "vkWaitForFences");
  // Reset only after the wait: the submission below needs an unsignalled fence, and the command
  // buffer may be reset only once the GPU is done with it.
  check(vkResetFences(s.device, 1, &s.fences[slot]), "vkResetFences");
  VkCommandBuffer command_buffer = s.command_buffers[slot];
  check(vkResetCommandBuffer(command_buffer, 0), "vkResetCommandBuffer");
  VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  check(vkBeginCommandBuffer(command_buffer, &begin), "vkBeginCommandBuffer");

  // The previous frame may still be writing the image, as its fence belongs to the other slot.
  // Making colour output wait for earlier colour output on the queue keeps the two clears from
  // overlapping.
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
  // UNDEFINED is valid whatever layout the image is in, so the first frame needs no special case.
  // It lets the old contents go, which is fine because the whole image is cleared next.
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = s.image;
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  dependency.imageMemoryBarrierCount = 1;
  dependency.pImageMemoryBarriers = &barrier;
  vkCmdPipelineBarrier2(command_buffer, &dependency);

  VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  color.imageView = s.view;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  // The load operation does the clear, so the pass between begin and end needs no draw.
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.clearValue.color = {{0.1f, 0.2f, 0.3f, 1.0f}};
  VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rendering.renderArea = {{0, 0}, {s.width, s.height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  vkCmdBeginRendering(command_buffer, &rendering);
  vkCmdEndRendering(command_buffer);
  check(vkEndCommandBuffer(command_buffer), "vkEndCommandBuffer");

  VkCommandBufferSubmitInfo command_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO};
  command_info.commandBuffer = command_buffer;
  VkSubmitInfo2 submit{VK_STRUCTURE_TYPE_SUBMIT_INFO_2};
  submit.commandBufferInfoCount = 1;
  submit.pCommandBufferInfos = &command_info;
  // The fence signals when this command buffer completes; the next frame on this slot waits for
  // it.
  check(vkQueueSubmit2(s.queue, 1, &submit, s.fences[slot]), "vkQueueSubmit2");
}

void BareClearLoop::finish() {
  check(vkDeviceWaitIdle(state_->device), "vkDeviceWaitIdle");
}

}  // namespace morvex::renderer::gpu
