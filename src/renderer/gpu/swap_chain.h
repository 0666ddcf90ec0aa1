#pragma once
// The window's swap chain. Each frame acquires one image, draws into it and presents it:
//
//   gpu::SurfaceTexture image = swap_chain.acquire();
//   ... passes onto image.view() ...
//   device.queue().submit(encoder.finish());
//   swap_chain.present(std::move(image));
//
// At most two frames are in flight: acquire waits for the GPU to finish the frame before the
// last. The swap chain is recreated by configure() on a real size or mode change and, by
// itself, after acquire or present reported it suboptimal or out of date (as Mesa does after
// every window resize), then at the surface's current size.
//
// Without a window (DeviceDesc::window null) the images are plain textures, and presenting
// shows nothing: PresentMode::Offscreen.

#include "renderer/gpu/descs.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu/types.h"

#include <cstdint>
#include <memory>

namespace morvex::renderer::gpu {

namespace detail {
struct SwapChainState;
}

// One acquired image. Dropping it without present discards the frame: the image is not shown.
class SurfaceTexture {
 public:
  SurfaceTexture(SurfaceTexture&& other) noexcept;
  SurfaceTexture& operator=(SurfaceTexture&&) = delete;
  SurfaceTexture(const SurfaceTexture&) = delete;
  ~SurfaceTexture();

  // The image (usage RenderAttachment and CopySrc) and its view.
  const Texture& texture() const;
  const TextureView& view() const;
  // Acquire reported that the swap chain no longer matches the surface exactly.
  bool is_suboptimal() const { return suboptimal_; }

 private:
  friend class SwapChain;
  SurfaceTexture(detail::SwapChainState* chain, uint32_t image_index, uint32_t slot,
                 bool suboptimal)
      : chain_(chain), image_index_(image_index), slot_(slot), suboptimal_(suboptimal) {}
  detail::SwapChainState* chain_ = nullptr;  // null once presented or moved from
  uint32_t image_index_ = 0;
  uint32_t slot_ = 0;
  bool suboptimal_ = false;
};

class SwapChain {
 public:
  SwapChain();
  SwapChain(SwapChain&& other) noexcept;
  SwapChain& operator=(SwapChain&& other) noexcept;
  SwapChain(const SwapChain&) = delete;
  ~SwapChain();

  // Takes a new size, format or vsync setting and rebuilds the images (waiting for the GPU).
  void configure(const SwapChainDesc& desc);
  // The next image to draw into.
  SurfaceTexture acquire();
  // Shows `texture` once the work submitted for it has run.
  void present(SurfaceTexture&& texture);

  // Size of the current images, which follows the surface after a recreation.
  uint32_t width() const;
  uint32_t height() const;
  TextureFormat format() const;
  PresentMode present_mode() const;
  // How often the images were rebuilt since creation (configure and recreations alike).
  uint64_t rebuild_count() const;

 private:
  friend class Device;
  explicit SwapChain(std::unique_ptr<detail::SwapChainState> state);
  std::unique_ptr<detail::SwapChainState> state_;
};

}  // namespace morvex::renderer::gpu
