#pragma once
// The GPU device: one owner for the Vulkan instance, the chosen adapter, the logical device,
// its queue, the command pool, the sync objects of the submissions in flight and the objects
// waiting to be destroyed. Every other object of the layer is created here, from a desc.
//
//   std::optional<gpu::Device> device = gpu::Device::create({.window = window});
//   gpu::Buffer vertices = device->create_buffer(
//       {.size = bytes, .usage = gpu::BufferUsage::Vertex, .mapped_at_creation = true});
//
// The device must outlive every object made from it. Main thread only.

#include "renderer/gpu/command_encoder.h"
#include "renderer/gpu/descs.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu/swap_chain.h"
#include "renderer/gpu/types.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morvex::renderer::gpu {

struct AdapterInfo {
  std::string name;
  DeviceType device_type = DeviceType::Other;
  BackendSet backend = BackendSet::Vulkan;
};

// The device's one queue.
class Queue {
 public:
  explicit Queue(detail::DeviceState* device) : device_(device) {}
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;

  // Submits one finished command buffer. A batch that draws into an acquired swap-chain image
  // waits for the image to be available.
  void submit(CommandBuffer&& command_buffer);

 private:
  detail::DeviceState* device_;
};

// What a device holds at one moment, for checks that a steady frame makes nothing new.
struct DeviceStats {
  uint64_t live_objects = 0;         // the layer's objects behind handles (buffers, views, ...)
  uint64_t live_vulkan_objects = 0;  // Vulkan objects made and not yet destroyed, retired ones
                                     // included: resources, command buffers, semaphores, swap
                                     // chains (device memory is counted apart)
  uint64_t device_memory_allocations = 0;  // live vkAllocateMemory blocks
  uint64_t device_memory_bytes = 0;        // their sizes added up
  uint64_t retired_pending = 0;  // retired handles and memory not yet destroyed or given back
};

enum class PollMode : uint8_t {
  Poll,  // handle what has finished, without waiting
  Wait,  // first wait until all submitted work has finished
};

class Device {
 public:
  // Opens the instance, makes the window surface (when `desc.window` is set), picks the best
  // adapter of `desc.backends` for the power preference and opens the device with its queue.
  // Returns nullopt when no adapter fits: the set lacks Vulkan, no Vulkan driver is present,
  // or no device offers Vulkan 1.3 with graphics (and presentation to the window).
  // Stops when the device offers fewer than `required_bind_groups` bind groups.
  static std::optional<Device> create(const DeviceDesc& desc);

  Device(Device&& other) noexcept;
  Device& operator=(Device&& other) noexcept;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  // Waits for the GPU, then destroys everything retired.
  ~Device();

  Queue& queue();
  const AdapterInfo& adapter_info() const;
  // Whether colour (8-bit RGBA and BGRA) and 32-bit depth attachments alike can have
  // `sample_count` samples.
  bool supports_sample_count(uint32_t sample_count) const;
  uint32_t max_bind_groups() const;
  // The largest width and height of a 2-D texture.
  uint32_t max_texture_dimension_2d() const;
  DeviceStats stats() const;

  Buffer create_buffer(const BufferDesc& desc);
  Texture create_texture(const TextureDesc& desc);
  Sampler create_sampler(const SamplerDesc& desc);
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDesc& desc);
  PipelineLayout create_pipeline_layout(const PipelineLayoutDesc& desc);
  BindGroup create_bind_group(const BindGroupDesc& desc);
  ShaderModule create_shader_module(const ShaderModuleDesc& desc);
  RenderPipeline create_render_pipeline(const RenderPipelineDesc& desc);
  CommandEncoder create_command_encoder(const CommandEncoderDesc& desc = {});
  // A swap chain onto the window of the DeviceDesc; without a window, an offscreen one whose
  // images are plain textures (for benchmarks and tests).
  SwapChain create_swap_chain(const SwapChainDesc& desc);

  // Completes finished work: runs the callbacks of finished map requests and destroys retired
  // objects the GPU no longer uses. With PollMode::Wait it first waits for all submitted work.
  void poll(PollMode mode);

  detail::DeviceState& state() const { return *state_; }

 private:
  explicit Device(std::unique_ptr<detail::DeviceState> state);
  std::unique_ptr<detail::DeviceState> state_;
  std::unique_ptr<Queue> queue_;
  AdapterInfo adapter_info_;
};

// --- Validation layer ---

// Whether devices created from now on load the Khronos validation layer. The default is
// IfAvailable in Debug builds and Off otherwise; tests set Required.
void set_validation_mode(ValidationMode mode);
ValidationMode validation_mode();

// The warnings and errors the validation layer (or the loader) reported since the last call,
// from every device; each one is also logged under "morvex::renderer::gpu".
std::vector<std::string> take_validation_messages();

}  // namespace morvex::renderer::gpu
