#pragma once
// Recording GPU work: a CommandEncoder records passes and copies, finish() turns it into a
// CommandBuffer, and Queue::submit hands that to the GPU.
//
//   gpu::CommandEncoder encoder = device.create_command_encoder({.label = "frame"});
//   {
//     gpu::RenderPass pass = encoder.begin_render_pass({.color_attachments = attachments});
//     pass.set_pipeline(pipeline);
//     pass.set_bind_group(0, uniforms);
//     pass.draw(3);
//   }  // the pass ends when it goes (or at end())
//   device.queue().submit(encoder.finish());
//
// Resources named in recorded commands need not be kept: dropping their handles defers the
// destruction until the batch has run.

#include "renderer/gpu/descs.h"
#include "renderer/gpu/resources.h"
#include "renderer/gpu/types.h"

#include <cstdint>
#include <memory>
#include <span>

namespace morvex::renderer::gpu {

namespace detail {
struct EncoderState;
}

class Queue;

// One render pass of an encoder. Viewport and scissor start as the whole attachment.
class RenderPass {
 public:
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  RenderPass(const RenderPass&) = delete;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  // Binds `group` at set `index` of the current pipeline's layout.
  void set_bind_group(uint32_t index, const BindGroup& group);
  void set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset = 0);
  // Pixels, from the top-left corner; may reach past the attachment.
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  void draw_indexed(uint32_t index_count, uint32_t instance_count = 1, uint32_t first_index = 0,
                    int32_t base_vertex = 0, uint32_t first_instance = 0);
  // Ends the pass; the encoder can record again. Does nothing the second time.
  void end();

 private:
  friend class CommandEncoder;
  explicit RenderPass(detail::EncoderState* encoder) : encoder_(encoder) {}
  detail::EncoderState* encoder_ = nullptr;
};

// Recorded work, ready for Queue::submit. Dropping it unsubmitted discards the work.
class CommandBuffer {
 public:
  CommandBuffer();
  CommandBuffer(CommandBuffer&& other) noexcept;
  CommandBuffer& operator=(CommandBuffer&& other) noexcept;
  CommandBuffer(const CommandBuffer&) = delete;
  ~CommandBuffer();

  explicit operator bool() const { return state_ != nullptr; }

 private:
  friend class CommandEncoder;
  friend class Queue;
  std::unique_ptr<detail::EncoderState> state_;
};

class CommandEncoder {
 public:
  CommandEncoder();
  CommandEncoder(CommandEncoder&& other) noexcept;
  CommandEncoder& operator=(CommandEncoder&& other) noexcept;
  CommandEncoder(const CommandEncoder&) = delete;
  // Discards what was recorded when finish() was not called.
  ~CommandEncoder();

  explicit operator bool() const { return state_ != nullptr; }

  // Starts a pass over `desc`'s attachments (validated first). The encoder records nothing
  // else until the pass ends.
  RenderPass begin_render_pass(const RenderPassDesc& desc);

  // Records a copy of `bytes` into `destination` (CopyDst usage) at `offset`, ordered after
  // everything recorded before it. The bytes are taken now, into the device's upload space,
  // which is reused once the GPU is done with it: a steady stream of writes creates nothing.
  void write_buffer(const Buffer& destination, uint64_t offset, std::span<const uint8_t> bytes);
  void copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                             const Buffer& destination, uint64_t destination_offset, uint64_t size);
  void copy_buffer_to_texture(const ImageCopyBuffer& source, const ImageCopyTexture& destination,
                              Extent3d extent);
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                              Extent3d extent);

  // Ends recording; the encoder is empty afterwards.
  CommandBuffer finish();

 private:
  friend class Device;
  explicit CommandEncoder(std::unique_ptr<detail::EncoderState> state);
  std::unique_ptr<detail::EncoderState> state_;
};

}  // namespace morvex::renderer::gpu
