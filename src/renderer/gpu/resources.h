#pragma once
// Handles of GPU objects: small move-only owners. Copying is deleted; moving leaves the source
// empty. Dropping a handle never destroys the Vulkan object at once: the device frees it once
// every submission that may still use it has finished, so a handle may be dropped at any point
// of a frame. Objects that refer to others keep them alive: a view its texture, a bind group
// its buffers, samplers and views, a pipeline its layout.
//
// Every query works on an empty handle too (it answers with the defaults), so descs that name
// empty handles can be validated without a GPU.

#include "renderer/gpu/descs.h"
#include "renderer/gpu/types.h"

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace morvex::renderer::gpu {

namespace detail {
struct DeviceState;
struct BufferObject;
struct TextureObject;
struct TextureViewObject;
struct SamplerObject;
struct BindGroupLayoutObject;
struct PipelineLayoutObject;
struct BindGroupObject;
struct ShaderModuleObject;
struct RenderPipelineObject;

// Drop one reference; the last one retires the object to the device.
void release(BufferObject* object);
void release(TextureObject* object);
void release(TextureViewObject* object);
void release(SamplerObject* object);
void release(BindGroupLayoutObject* object);
void release(PipelineLayoutObject* object);
void release(BindGroupObject* object);
void release(ShaderModuleObject* object);
void release(RenderPipelineObject* object);

// Move-only owner of one reference to an internal object.
template <typename Object>
class Handle {
 public:
  Handle() = default;
  explicit Handle(Object* object) : object_(object) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  ~Handle() { reset(); }

  explicit operator bool() const { return object_ != nullptr; }
  // Drops the reference now; the handle is empty afterwards.
  void reset() {
    if (object_ != nullptr)
      release(std::exchange(object_, nullptr));
  }
  // The layer's own object (incomplete outside src/renderer/gpu).
  Object* object() const { return object_; }

 private:
  Object* object_ = nullptr;
};
}  // namespace detail

// Where a buffer's or texture's memory lies: which device-memory block (ids count up from 0
// per device), where in it and how much. For tests and diagnostics; a swap-chain image or an
// empty handle has none (size 0).
struct MemoryPlacement {
  uint64_t block_id = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  bool dedicated = false;  // the block holds this resource alone
};

// Outcome of Buffer::map_read.
enum class MapStatus : uint8_t { Success, Failed };

class Buffer : public detail::Handle<detail::BufferObject> {
 public:
  using Handle::Handle;

  uint64_t size() const;  // bytes; 0 when empty
  BufferUsage usage() const;
  bool is_mapped() const;
  MemoryPlacement placement() const;

  // The mapped bytes. Stops unless mapped (at creation, or by a completed map_read).
  std::span<uint8_t> mapped_range() const;
  // Ends a mapping; does nothing when not mapped.
  void unmap();

  // Requests a read mapping of [offset, offset + size) of a MapRead buffer. The request
  // completes during a later Device::poll once all work submitted before it has finished;
  // `on_done` then runs with the bytes mapped, and the buffer stays mapped until unmap.
  void map_read(uint64_t offset, uint64_t size, std::function<void(MapStatus)> on_done);
};

// What a texture or view was created as.
struct TextureInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  TextureFormat format = TextureFormat::Undefined;
  uint32_t sample_count = 0;
  TextureUsage usage = TextureUsage::None;
};

class TextureView : public detail::Handle<detail::TextureViewObject> {
 public:
  using Handle::Handle;

  TextureInfo info() const;  // of the viewed texture
};

class Texture : public detail::Handle<detail::TextureObject> {
 public:
  using Handle::Handle;

  TextureInfo info() const;
  MemoryPlacement placement() const;
  // A view of the whole texture; it keeps the texture alive, so the Texture handle may go.
  TextureView create_view(const TextureViewDesc& desc = {}) const;
};

class Sampler : public detail::Handle<detail::SamplerObject> {
 public:
  using Handle::Handle;

  bool is_comparison() const;
};

class BindGroupLayout : public detail::Handle<detail::BindGroupLayoutObject> {
 public:
  using Handle::Handle;

  std::span<const BindGroupLayoutEntry> entries() const;  // empty when the handle is
};

class PipelineLayout : public detail::Handle<detail::PipelineLayoutObject> {
 public:
  using Handle::Handle;

  uint32_t bind_group_count() const;
};

class BindGroup : public detail::Handle<detail::BindGroupObject> {
 public:
  using Handle::Handle;
};

class ShaderModule : public detail::Handle<detail::ShaderModuleObject> {
 public:
  using Handle::Handle;
};

class RenderPipeline : public detail::Handle<detail::RenderPipelineObject> {
 public:
  using Handle::Handle;
};

}  // namespace morvex::renderer::gpu
