/*
 * Hands out images to draw into and shows them, over a Vulkan surface or, without one, over plain
 * textures. One heap-allocated state holds the images, views and synchronisation; an acquired
 * image points back at it, so the state must outlive the image. A frame goes from acquire through
 * submitted work to present, and dropping the image gives the frame up. Serials of submitted
 * batches tell when a semaphore or an offscreen image may be used again. A rebuild waits for the
 * GPU and replaces the images, so none may be held across it.
 */
#include "renderer/gpu/swap_chain.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu/vulkan_internal.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace morvex::renderer::gpu {

namespace detail {

constexpr uint32_t frames_in_flight = 2;
constexpr uint32_t offscreen_image_count = 2;
// Five seconds in nanoseconds, the unit vkAcquireNextImageKHR takes.
constexpr uint64_t acquire_timeout_ns = 5'000'000'000;

struct SwapChainState {
  DeviceState* device = nullptr;
  SwapChainDesc desc;
  // Owned here because the caller's label need not outlive the call. The state stays at one heap
  // address when a SwapChain is moved, so desc.label stays valid.
  std::string label;  // desc.label points here

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;  // null for an offscreen swap chain
  PresentMode present_mode = PresentMode::Offscreen;
  // Size of the images as built. For a window it can differ from desc.width and desc.height,
  // because the surface has the last word.
  uint32_t width = 0;
  uint32_t height = 0;
  // textures, views and, for a window, present_semaphores run in parallel: the image index from
  // Vulkan selects the matching entry in each.
  std::vector<Texture> textures;
  std::vector<TextureView> views;
  std::vector<VkSemaphore> present_semaphores;  // one per image: the present waits on it

  // One acquire semaphore per frame in flight, free again once the batch with `serial` is done.
  struct Slot {
    VkSemaphore acquire = VK_NULL_HANDLE;
    uint64_t serial = 0;
  };
  std::array<Slot, frames_in_flight> slots;
  // Slots and images advance separately: slots strictly alternate 0, 1, 0, while Vulkan may return
  // window images in any order.
  uint32_t next_slot = 0;

  // Offscreen swap chains: the serial after which each image may be drawn into again.
  std::vector<uint64_t> image_serials;
  uint32_t next_image = 0;

  // Set when Vulkan reports a mismatch with the surface; cleared only by a rebuild that succeeded.
  bool needs_rebuild = false;
  uint64_t rebuild_count = 0;
};

namespace {

spdlog::logger& gpu_log() {
  return logging::logger("morvex::renderer::gpu");
}

VkSemaphore create_binary_semaphore(DeviceState& device, std::string_view label) {
  VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore semaphore = VK_NULL_HANDLE;
  check(vkCreateSemaphore(device.device, &info, nullptr, &semaphore), "vkCreateSemaphore");
  count_vulkan_object(device);
  set_debug_name(device, VK_OBJECT_TYPE_SEMAPHORE, semaphore, label);
  return semaphore;
}

// Drops the images of the current chain; their views go through the retire list, ahead of
// the chain itself.
void drop_images(SwapChainState& chain) {
  // Views go before the textures they were made from. The semaphores are retired rather than
  // destroyed here, and the list is emptied so that a rebuild starts again at index 0.
  chain.views.clear();
  chain.textures.clear();
  for (VkSemaphore semaphore : chain.present_semaphores) {
    retire(*chain.device, VK_OBJECT_TYPE_SEMAPHORE, semaphore);
  }
  chain.present_semaphores.clear();
}

// Appends to the image lists, so they must be empty: either the chain is new or drop_images has
// just run.
void build_offscreen(SwapChainState& chain) {
  for (uint32_t i = 0; i < offscreen_image_count; ++i) {
    Texture texture(create_texture_object(
        *chain.device, {
                           .width = chain.desc.width,
                           .height = chain.desc.height,
                           .format = chain.desc.format,
                           .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc,
                           .label = chain.label,
                       }));
    // The view has to be made first, since the next line moves the texture away.
    chain.views.push_back(texture.create_view({.label = chain.label}));
    chain.textures.push_back(std::move(texture));
  }
  // Old serials can be forgotten because a rebuild has waited for the device to go idle before it
  // gets here.
  chain.image_serials.assign(offscreen_image_count, 0);
  chain.width = chain.desc.width;
  chain.height = chain.desc.height;
  chain.present_mode = PresentMode::Offscreen;
}

// Returns the Vulkan mode and writes the matching PresentMode to `chosen`, so each return must
// keep the two in step. Without vsync, Mailbox is preferred over Immediate: a surface offering
// only Fifo and Immediate gives Immediate, one offering only Fifo gives Fifo.
VkPresentModeKHR choose_present_mode(DeviceState& device, bool vsync, PresentMode& chosen) {
  chosen = PresentMode::Fifo;
  if (vsync)
    return VK_PRESENT_MODE_FIFO_KHR;
  uint32_t count = 0;
  // The first call, with a null array, only asks for the count; the second fills the array.
  vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical_device, device.surface, &count,
                                            nullptr);
  std::vector<VkPresentModeKHR> modes(count);
  vkGetPhysicalDeviceSurfacePresentModesKHR(device.physical_device, device.surface, &count,
                                            modes.data());
  const auto offers = [&](VkPresentModeKHR mode) {
    return std::find(modes.begin(), modes.end(), mode) != modes.end();
  };
  if (offers(VK_PRESENT_MODE_MAILBOX_KHR)) {
    chosen = PresentMode::Mailbox;
    return VK_PRESENT_MODE_MAILBOX_KHR;
  }
  if (offers(VK_PRESENT_MODE_IMMEDIATE_KHR)) {
    chosen = PresentMode::Immediate;
    return VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  return VK_PRESENT_MODE_FIFO_KHR;  // always offered
}

// Builds the window's images at the surface's current size. Returns false, changing nothing,
// while the surface has no area (a minimised window).
bool build_window(SwapChainState& chain) {
  DeviceState& device = *chain.device;
  VkSurfaceCapabilitiesKHR caps;
  check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device.physical_device, device.surface, &caps),
        "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  VkExtent2D extent = caps.currentExtent;
  // This special width means that the surface has no size of its own and takes that of the swap
  // chain, so the requested size is used, held within the surface's limits.
  if (extent.width == UINT32_MAX) {
    extent.width =
        std::clamp(chain.desc.width, caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height =
        std::clamp(chain.desc.height, caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  if (extent.width == 0 || extent.height == 0)
    return false;

  const VkFormat format = to_vk(chain.desc.format);
  uint32_t format_count = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(device.physical_device, device.surface, &format_count,
                                       nullptr);
  std::vector<VkSurfaceFormatKHR> formats(format_count);
  vkGetPhysicalDeviceSurfaceFormatsKHR(device.physical_device, device.surface, &format_count,
                                       formats.data());
  const auto surface_format =
      std::find_if(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& f) {
        // Both parts must match: the same format in another colour space would show the colours
        // differently.
        return f.format == format && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
      });
  MV_ENSURE(surface_format != formats.end(),
            "The window surface does not offer the swap chain format");

  PresentMode present_mode = PresentMode::Fifo;
  const VkPresentModeKHR vk_present_mode =
      choose_present_mode(device, chain.desc.vsync, present_mode);

  // One image more than the minimum lowers the chance that acquire waits on the presentation
  // engine. A maximum of 0 means no limit: minimum 2 with maximum 0 gives 3, while minimum 3 with
  // maximum 3 stays at 3.
  uint32_t image_count = caps.minImageCount + 1;
  if (caps.maxImageCount > 0)
    image_count = std::min(image_count, caps.maxImageCount);
  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  TextureUsage texture_usage = TextureUsage::RenderAttachment;
  // Surfaces must support colour attachment use but not copying from the image. Both flag sets
  // change together, so that the texture's usage claims CopySrc only when the image really has it.
  if ((caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0) {
    usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    texture_usage = texture_usage | TextureUsage::CopySrc;
  }
  VkCompositeAlphaFlagBitsKHR composite = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if ((caps.supportedCompositeAlpha & composite) == 0) {
    // Without opaque support, takes the lowest supported bit: x & (~x + 1) keeps only that one, so
    // 0b1010 gives 0b0010. Vulkan wants exactly one bit here.
    composite = static_cast<VkCompositeAlphaFlagBitsKHR>(caps.supportedCompositeAlpha &
                                                         (~caps.supportedCompositeAlpha + 1));
  }

  const VkSwapchainKHR old = chain.swapchain;
  VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  info.surface = device.surface;
  info.minImageCount = image_count;
  info.imageFormat = format;
  info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.imageExtent = extent;
  info.imageArrayLayers = 1;
  info.imageUsage = usage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = caps.currentTransform;
  info.compositeAlpha = composite;
  info.presentMode = vk_present_mode;
  info.clipped = VK_TRUE;
  // Passing the old chain lets the driver reuse its resources. It must therefore still exist
  // during the call, which is why it is retired only afterwards.
  info.oldSwapchain = old;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  check(vkCreateSwapchainKHR(device.device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR");
  count_vulkan_object(device);
  set_debug_name(device, VK_OBJECT_TYPE_SWAPCHAIN_KHR, swapchain, chain.label);

  // Nothing in the chain has changed up to here; from now on the new swapchain replaces the old
  // one. The order puts the old views on the retire list before the swapchain that owns their
  // images.
  drop_images(chain);
  if (old != VK_NULL_HANDLE)
    retire(device, VK_OBJECT_TYPE_SWAPCHAIN_KHR, old);
  chain.swapchain = swapchain;

  // Asked anew because image_count was only a minimum: the driver may have created more images.
  uint32_t count = 0;
  check(vkGetSwapchainImagesKHR(device.device, swapchain, &count, nullptr),
        "vkGetSwapchainImagesKHR");
  std::vector<VkImage> images(count);
  check(vkGetSwapchainImagesKHR(device.device, swapchain, &count, images.data()),
        "vkGetSwapchainImagesKHR");
  const TextureInfo texture_info{extent.width, extent.height, chain.desc.format, 1, texture_usage};
  for (VkImage image : images) {
    Texture texture(wrap_swap_chain_image(device, image, texture_info, chain.label));
    chain.views.push_back(texture.create_view({.label = chain.label}));
    chain.textures.push_back(std::move(texture));
    // One semaphore per image, in the same order as the textures.
    chain.present_semaphores.push_back(create_binary_semaphore(device, "present"));
  }
  chain.width = extent.width;
  chain.height = extent.height;
  chain.present_mode = present_mode;
  return true;
}

// Rebuilds the images once the GPU is idle (no image may be held).
void rebuild(SwapChainState& chain) {
  // Frames in flight may still use the images about to be dropped. Once the device is idle,
  // collect_finished can also clear what earlier frames left behind.
  check(vkDeviceWaitIdle(chain.device->device), "vkDeviceWaitIdle");
  collect_finished(*chain.device);
  if (chain.swapchain == VK_NULL_HANDLE) {
    drop_images(chain);
    build_offscreen(chain);
  } else if (!build_window(chain)) {
    // needs_rebuild keeps its value on this path, so a request raised by acquire or present is
    // repeated at the next acquire.
    return;  // keep the old images and try again later
  }
  chain.needs_rebuild = false;
  ++chain.rebuild_count;
  gpu_log().debug("Swap chain rebuilt at {}x{}", chain.width, chain.height);
}

}  // namespace
}  // namespace detail

using detail::check;
using detail::SwapChainState;

// --- Surface texture ---

SurfaceTexture::SurfaceTexture(SurfaceTexture&& other) noexcept
    : chain_(std::exchange(other.chain_, nullptr)),
      image_index_(other.image_index_),
      slot_(other.slot_),
      suboptimal_(other.suboptimal_) {}

SurfaceTexture::~SurfaceTexture() {
  if (chain_ == nullptr)
    return;
  // Not presented: the frame is given up. A wait on the acquire semaphore keeps it reusable;
  // the image itself stays acquired.
  detail::TextureObject& texture = *chain_->textures[image_index_].object();
  // acquire_wait is still set only if no submitted batch has taken it. An acquire semaphore left
  // signalled could not be passed to vkAcquireNextImageKHR again, so an empty batch waits on it,
  // and the slot's serial makes the next user of the slot wait for that batch.
  if (texture.acquire_wait != VK_NULL_HANDLE && chain_->device->device != VK_NULL_HANDLE) {
    const VkSemaphore wait = std::exchange(texture.acquire_wait, VK_NULL_HANDLE);
    chain_->slots[slot_].serial = detail::submit_batch(*chain_->device, {}, {&wait, 1}, {});
  }
  // Work may already have been submitted for the dropped image, so its next use waits for
  // everything submitted so far.
  if (chain_->swapchain == VK_NULL_HANDLE) {
    chain_->image_serials[image_index_] = chain_->device->last_submitted;
  }
}

// The reference points into the chain's list and ends with the next rebuild, as does the one from
// view().
const Texture& SurfaceTexture::texture() const {
  MV_ENSURE(chain_ != nullptr, "Surface texture was presented");
  return chain_->textures[image_index_];
}

const TextureView& SurfaceTexture::view() const {
  MV_ENSURE(chain_ != nullptr, "Surface texture was presented");
  return chain_->views[image_index_];
}

// --- Swap chain ---

SwapChain::SwapChain() = default;
SwapChain::SwapChain(std::unique_ptr<detail::SwapChainState> state) : state_(std::move(state)) {}
SwapChain::SwapChain(SwapChain&& other) noexcept = default;
SwapChain& SwapChain::operator=(SwapChain&& other) noexcept {
  if (this != &other) {
    // `old` takes the current state and is destroyed at the end of this block, so the previous
    // chain is torn down by the destructor after the new one is in place.
    SwapChain old(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

SwapChain::~SwapChain() {
  if (!state_)
    return;
  SwapChainState& chain = *state_;
  detail::DeviceState& device = *chain.device;
  // With the Vulkan device already gone, no handle may be waited on or retired; only the state's
  // own memory is freed.
  if (device.device == VK_NULL_HANDLE)
    return;
  check(vkDeviceWaitIdle(device.device), "vkDeviceWaitIdle");
  detail::drop_images(chain);
  detail::retire(device, VK_OBJECT_TYPE_SWAPCHAIN_KHR, chain.swapchain);
  for (const SwapChainState::Slot& slot : chain.slots) {
    detail::retire(device, VK_OBJECT_TYPE_SEMAPHORE, slot.acquire);
  }
}

SwapChain Device::create_swap_chain(const SwapChainDesc& desc) {
  ensure_valid(validate_swap_chain_desc(desc), desc.label);
  detail::DeviceState& device = state();
  auto chain = std::make_unique<SwapChainState>();
  chain->device = &device;
  chain->label = std::string(desc.label.empty() ? "swap chain" : desc.label);
  // The copied desc still refers to the caller's label, so the next line points it at the chain's
  // own string.
  chain->desc = desc;
  chain->desc.label = chain->label;
  if (device.surface == VK_NULL_HANDLE) {
    detail::build_offscreen(*chain);
  } else {
    MV_ENSURE(detail::build_window(*chain), "The window has no area for a swap chain");
    // The acquire semaphores are made once and survive rebuilds, because they belong to slots and
    // not to images.
    for (SwapChainState::Slot& slot : chain->slots) {
      slot.acquire = detail::create_binary_semaphore(device, "acquire");
    }
  }
  return SwapChain(std::move(chain));
}

// Always rebuilds, even when the desc equals the current one. The chain keeps the label it was
// created with and ignores the one in `desc`.
void SwapChain::configure(const SwapChainDesc& desc) {
  ensure_valid(validate_swap_chain_desc(desc), desc.label);
  SwapChainState& chain = *state_;
  chain.desc = desc;
  chain.desc.label = chain.label;
  detail::rebuild(chain);
}

SurfaceTexture SwapChain::acquire() {
  MV_ENSURE(state_ != nullptr, "Swap chain is empty");
  SwapChainState& chain = *state_;
  detail::DeviceState& device = *chain.device;
  if (chain.needs_rebuild)
    detail::rebuild(chain);

  if (chain.swapchain == VK_NULL_HANDLE) {
    // Offscreen images are used in turn, 0, 1, 0, and the wait covers the last work recorded for
    // the chosen one. The slot passed on is 0, as there are no acquire semaphores.
    const uint32_t index = chain.next_image;
    chain.next_image = (index + 1) % detail::offscreen_image_count;
    detail::wait_for_serial(device, chain.image_serials[index]);
    detail::collect_finished(device);
    return SurfaceTexture(state_.get(), index, 0, false);
  }

  const uint32_t slot = chain.next_slot;
  // The slot's semaphore may be handed to Vulkan again only when the batch that waited on it has
  // finished. With two slots, this waits for the frame before the last.
  detail::wait_for_serial(device, chain.slots[slot].serial);
  detail::collect_finished(device);
  uint32_t index = 0;
  bool suboptimal = false;
  for (int attempt = 0;; ++attempt) {
    const VkResult result =
        vkAcquireNextImageKHR(device.device, chain.swapchain, detail::acquire_timeout_ns,
                              chain.slots[slot].acquire, VK_NULL_HANDLE, &index);
    if (result == VK_ERROR_OUT_OF_DATE_KHR) {
      // Attempts 0, 1 and 2 may each rebuild and retry; a fourth out-of-date result stops. A
      // failed acquire leaves the semaphore unsignalled, so the retry can use the same slot.
      MV_ENSURE(attempt < 3, "The swap chain stays out of date");
      detail::rebuild(chain);
      continue;
    }
    if (result == VK_SUBOPTIMAL_KHR) {
      // The image is valid and the semaphore will signal: draw this frame, rebuild after it.
      suboptimal = true;
      chain.needs_rebuild = true;
    } else {
      check(result, "vkAcquireNextImageKHR");
    }
    break;
  }
  // Leaves the semaphore with the image: the first batch that draws into it takes the wait,
  // otherwise present or the destructor does.
  chain.textures[index].object()->acquire_wait = chain.slots[slot].acquire;
  chain.next_slot = (slot + 1) % detail::frames_in_flight;
  return SurfaceTexture(state_.get(), index, slot, suboptimal);
}

void SwapChain::present(SurfaceTexture&& texture) {
  // The null test is needed as well: a presented texture and an empty swap chain both hold null
  // and would compare equal.
  MV_ENSURE(texture.chain_ == state_.get() && state_ != nullptr,
            "Surface texture belongs to another swap chain");
  SwapChainState& chain = *state_;
  detail::DeviceState& device = *chain.device;
  const uint32_t index = texture.image_index_;
  // Disarms the destructor, which would otherwise treat the frame as given up.
  texture.chain_ = nullptr;

  if (chain.swapchain == VK_NULL_HANDLE) {
    chain.image_serials[index] = device.last_submitted;
    return;
  }

  // One small batch per frame: it takes the acquire wait when no drawing did, moves an image
  // that nothing drew into to the present layout, and signals the present semaphore.
  detail::TextureObject& image = *chain.textures[index].object();
  std::vector<VkSemaphore> waits;
  if (image.acquire_wait != VK_NULL_HANDLE) {
    waits.push_back(std::exchange(image.acquire_wait, VK_NULL_HANDLE));
  }
  VkCommandBuffer transition = VK_NULL_HANDLE;
  uint64_t transition_recording = 0;
  // Starting from an undefined layout lets Vulkan discard the contents, which is acceptable only
  // because nothing was drawn.
  if (image.tracked_layout != VK_IMAGE_LAYOUT_PRESENT_SRC_KHR) {
    transition = detail::acquire_command_buffer(device);
    transition_recording = detail::begin_recording(device);
    detail::image_barrier(transition, image, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    check(vkEndCommandBuffer(transition), "vkEndCommandBuffer");
    image.tracked_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  }
  const VkSemaphore present_semaphore = chain.present_semaphores[index];
  const std::span<const VkCommandBuffer> commands =
      transition != VK_NULL_HANDLE ? std::span<const VkCommandBuffer>(&transition, 1)
                                   : std::span<const VkCommandBuffer>();
  // This batch comes after the frame's drawing, so its serial stands for the whole frame,
  // whichever batch took the acquire wait.
  chain.slots[texture.slot_].serial =
      detail::submit_batch(device, commands, waits, {&present_semaphore, 1});
  if (transition != VK_NULL_HANDLE)
    detail::end_recording(device, transition_recording);

  VkPresentInfoKHR info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  // Presentation waits on the GPU, not the CPU, until the batch above has signalled.
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &present_semaphore;
  info.swapchainCount = 1;
  info.pSwapchains = &chain.swapchain;
  info.pImageIndices = &index;
  const VkResult result = vkQueuePresentKHR(device.queue, &info);
  if (result == VK_SUBOPTIMAL_KHR || result == VK_ERROR_OUT_OF_DATE_KHR) {
    chain.needs_rebuild = true;
  } else {
    check(result, "vkQueuePresentKHR");
  }
  // The flag may also come from a suboptimal acquire. The image has been handed back by now, so
  // the rebuild finds none held.
  if (chain.needs_rebuild)
    detail::rebuild(chain);
}

// This and the getters below also work on a default-constructed or moved-from swap chain and then
// give neutral values.
uint32_t SwapChain::width() const {
  return state_ ? state_->width : 0;
}
uint32_t SwapChain::height() const {
  return state_ ? state_->height : 0;
}
TextureFormat SwapChain::format() const {
  return state_ ? state_->desc.format : TextureFormat::Undefined;
}
PresentMode SwapChain::present_mode() const {
  return state_ ? state_->present_mode : PresentMode::Offscreen;
}
uint64_t SwapChain::rebuild_count() const {
  return state_ ? state_->rebuild_count : 0;
}

}  // namespace morvex::renderer::gpu
