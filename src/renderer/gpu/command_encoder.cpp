/*
 * Records GPU work into Vulkan command buffers and hands them to the queue, adding the barriers
 * and layout changes that callers don't see. One heap-allocated EncoderState travels along:
 * Device::create_command_encoder() makes it, CommandEncoder fills it, finish() moves it into a
 * CommandBuffer and Queue::submit() consumes it; dropping it earlier goes through discard(). A
 * RenderPass only borrows the state, and until it ends the encoder refuses other commands.
 * Ordinary textures rest in a home layout between commands, so each command can assume it, while
 * swap-chain images carry a tracked layout and are made ready to present in finish().
 */
#include "renderer/gpu/command_encoder.h"

#include "base/invariant.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu/vulkan_internal.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace morvex::renderer::gpu {

namespace detail {

// Everything one recording owns until it is submitted or discarded. The struct has no cleanup of
// its own: Queue::submit() or discard() must release the swap-chain references, the upload pages
// and the recording id before it is deleted.
struct EncoderState {
  // Not owned; the DeviceState has to outlive the encoder and the command buffer made from it.
  DeviceState* device = nullptr;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  uint64_t recording = 0;  // the id begin_recording gave
  bool finished = false;
  std::vector<size_t> upload_pages;  // pages write_buffer put data in

  // The open pass: its attachments go back to their home layouts when it ends.
  bool in_pass = false;
  // Plain pointers without a reference, each with the layout the pass uses. RenderPass::end()
  // reads them again, so the textures must live until then.
  std::vector<std::pair<TextureObject*, VkImageLayout>> pass_textures;
  VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
  uint32_t pipeline_set_count = 0;

  // Swap-chain images drawn into (one reference each): the submission waits for them to be
  // acquired, and finish() leaves them ready to present.
  std::vector<TextureObject*> swap_chain_images;
};

namespace {

// Covers mip level 0 and array layer 0 only. The stages are as wide as possible, so callers
// needn't say what came before or comes after. The source mask names writes alone, because earlier
// reads leave nothing to flush.
VkImageMemoryBarrier2 full_image_barrier(const TextureObject& texture, VkImageLayout old_layout,
                                         VkImageLayout new_layout) {
  VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
  barrier.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  barrier.dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  barrier.oldLayout = old_layout;
  barrier.newLayout = new_layout;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = texture.image;
  barrier.subresourceRange = {texture.aspect, 0, 1, 0, 1};
  return barrier;
}

// One dependency: all earlier work (and host access) before all later work, plus the image
// transitions. Copies and passes are few per frame, so full barriers cost little.
void record_barriers(VkCommandBuffer command_buffer, std::span<const VkImageMemoryBarrier2> images,
                     bool with_memory) {
  // The host stage and host read on the destination side make a copy's result visible to a CPU
  // that maps the buffer after the work has completed.
  VkMemoryBarrier2 memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
  memory.srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
  memory.srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT;
  memory.dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT;
  memory.dstAccessMask =
      VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT | VK_ACCESS_2_HOST_READ_BIT;
  VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
  // With no memory barrier and no images the dependency is empty and has no effect, which happens
  // when a pass drew only into swap-chain images.
  dependency.memoryBarrierCount = with_memory ? 1 : 0;
  dependency.pMemoryBarriers = &memory;
  dependency.imageMemoryBarrierCount = static_cast<uint32_t>(images.size());
  dependency.pImageMemoryBarriers = images.data();
  vkCmdPipelineBarrier2(command_buffer, &dependency);
}

// The barrier that takes `texture` into `layout` for a command; `discard` when the command
// overwrites all of it, so the old contents need not survive.
VkImageMemoryBarrier2 enter_layout(EncoderState& encoder, TextureObject& texture,
                                   VkImageLayout layout, bool discard) {
  // An ordinary texture is in its home layout here, because leave_layout() puts it back after each
  // copy or pass.
  VkImageLayout old_layout = texture.home_layout;
  if (texture.is_swap_chain_image) {
    // The layout is tracked at recording time, not at execution, so command buffers that share a
    // swap-chain image must be submitted in the order they were recorded.
    old_layout = texture.tracked_layout;
    texture.tracked_layout = layout;
    // Listed once per encoder however often it is used, so that the one reference taken here
    // matches the one release in Queue::submit() or discard().
    if (std::find(encoder.swap_chain_images.begin(), encoder.swap_chain_images.end(), &texture) ==
        encoder.swap_chain_images.end()) {
      encoder.swap_chain_images.push_back(retained(&texture));
    }
  }
  // UNDEFINED allows the driver to drop the old contents. It replaces only the barrier's source
  // layout; the tracked layout above is already the new one.
  if (discard)
    old_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  return full_image_barrier(texture, old_layout, layout);
}

// Swap-chain images stay in the layout of their last use; the others go home.
void leave_layout(std::vector<VkImageMemoryBarrier2>& barriers, const TextureObject& texture,
                  VkImageLayout layout) {
  // Skipping the transition here spares a round trip when several passes draw into the same image;
  // finish() does the last one.
  if (texture.is_swap_chain_image)
    return;
  barriers.push_back(full_image_barrier(texture, layout, texture.home_layout));
}

// Gate for the encoder's recording methods. The state is null after finish(), after a move and in
// a default-constructed encoder; in_pass is set from begin_render_pass() until RenderPass::end().
EncoderState& recording(const std::unique_ptr<EncoderState>& state) {
  MV_ENSURE(state != nullptr, "Command encoder is finished");
  MV_ENSURE(!state->in_pass, "Command encoder is recording a render pass");
  return *state;
}

// Gives up unsubmitted work: the command buffer is recycled, and the swap-chain images it drew
// into are assumed to hold nothing.
void discard(std::unique_ptr<EncoderState>& state) {
  // A null state is normal: it has been moved on by finish(), submit() or a move, so there is
  // nothing to give up.
  if (!state)
    return;
  DeviceState& device = *state->device;
  for (TextureObject* texture : state->swap_chain_images) {
    // The recorded transitions will not run, so the tracked layout would be false. From UNDEFINED
    // the next use is valid whatever layout the image is really in, at the price of its contents.
    texture->tracked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    release(texture);
  }
  // The Vulkan handle may already be gone when a leftover encoder is dropped. Then there is no
  // command buffer or page to give back, but the references and the recording id are still
  // settled.
  if (device.device != VK_NULL_HANDLE) {
    recycle_unsubmitted(device, state->command_buffer);
    // Serial 0 stands in for a submission serial, since no submission reads these pages.
    release_upload_pages(device, state->upload_pages, 0);
  }
  end_recording(device, state->recording);
  state.reset();
}

}  // namespace

// A layout change on its own, without the global memory barrier, for callers that hold a bare
// command buffer and no encoder.
void image_barrier(VkCommandBuffer command_buffer, const TextureObject& texture,
                   VkImageLayout old_layout, VkImageLayout new_layout) {
  const VkImageMemoryBarrier2 barrier = full_image_barrier(texture, old_layout, new_layout);
  record_barriers(command_buffer, {&barrier, 1}, false);
}

}  // namespace detail

using detail::EncoderState;
using detail::TextureObject;

// --- Render pass ---

RenderPass::RenderPass(RenderPass&& other) noexcept
    : encoder_(std::exchange(other.encoder_, nullptr)) {}

// A pass that goes out of scope ends itself, so it must do so before its encoder is destroyed.
RenderPass::~RenderPass() {
  end();
}

// Clearing encoder_ first makes a second call, or the destructor after an explicit end(), do
// nothing. Rendering has to end before the barriers are recorded, since layout transitions aren't
// allowed inside it. Resetting in_pass opens the encoder to other commands again.
void RenderPass::end() {
  if (encoder_ == nullptr)
    return;
  EncoderState& encoder = *std::exchange(encoder_, nullptr);
  vkCmdEndRendering(encoder.command_buffer);
  std::vector<VkImageMemoryBarrier2> barriers;
  for (const auto& [texture, layout] : encoder.pass_textures) {
    detail::leave_layout(barriers, *texture, layout);
  }
  detail::record_barriers(encoder.command_buffer, barriers, false);
  encoder.pass_textures.clear();
  encoder.in_pass = false;
  // Forgetting the pipeline makes the next pass set its own before it may draw or bind groups.
  encoder.pipeline_layout = VK_NULL_HANDLE;
  encoder.pipeline_set_count = 0;
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  MV_ENSURE(pipeline, "Can't set an empty render pipeline");
  const detail::RenderPipelineObject& object = *pipeline.object();
  vkCmdBindPipeline(encoder_->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS, object.pipeline);
  // Kept for set_bind_group(), which needs the layout to bind against and the set count to check
  // its index; a non-null layout also tells the draw calls that a pipeline is set.
  encoder_->pipeline_layout = object.layout->layout;
  encoder_->pipeline_set_count = static_cast<uint32_t>(object.layout->set_layouts.size());
}

void RenderPass::set_bind_group(uint32_t index, const BindGroup& group) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  MV_ENSURE(encoder_->pipeline_layout != VK_NULL_HANDLE,
            "Set a render pipeline before its bind groups");
  // With two set layouts, indices 0 and 1 pass and 2 is refused.
  MV_ENSURE(index < encoder_->pipeline_set_count,
            "Bind group index lies outside the pipeline layout");
  MV_ENSURE(group, "Can't bind an empty bind group");
  vkCmdBindDescriptorSets(encoder_->command_buffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                          encoder_->pipeline_layout, index, 1, &group.object()->set, 0, nullptr);
}

void RenderPass::set_vertex_buffer(uint32_t slot, const Buffer& buffer, uint64_t offset) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  MV_ENSURE(has_all(buffer.usage(), BufferUsage::Vertex), "Vertex buffer lacks Vertex usage");
  const VkDeviceSize vk_offset = offset;
  vkCmdBindVertexBuffers(encoder_->command_buffer, slot, 1, &buffer.object()->buffer, &vk_offset);
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, uint64_t offset) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  MV_ENSURE(has_all(buffer.usage(), BufferUsage::Index), "Index buffer lacks Index usage");
  vkCmdBindIndexBuffer(encoder_->command_buffer, buffer.object()->buffer, offset,
                       detail::to_vk(format));
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  // Vulkan takes signed offsets and forbids x + width beyond INT32_MAX.
  const uint32_t max = INT32_MAX;
  // The origin is clamped before the size so that max - x can't wrap below zero. For x = 10 and
  // width = 4294967295 the width becomes 2147483637, and the sum is exactly INT32_MAX. An x beyond
  // the limit leaves a width of 0, so nothing is drawn.
  x = std::min(x, max);
  y = std::min(y, max);
  width = std::min(width, max - x);
  height = std::min(height, max - y);
  const VkRect2D rect{{static_cast<int32_t>(x), static_cast<int32_t>(y)}, {width, height}};
  vkCmdSetScissor(encoder_->command_buffer, 0, 1, &rect);
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex,
                      uint32_t first_instance) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  // The pipeline has to be set within this pass; one from an earlier pass doesn't count.
  MV_ENSURE(encoder_->pipeline_layout != VK_NULL_HANDLE, "Set a render pipeline before drawing");
  vkCmdDraw(encoder_->command_buffer, vertex_count, instance_count, first_vertex, first_instance);
}

void RenderPass::draw_indexed(uint32_t index_count, uint32_t instance_count, uint32_t first_index,
                              int32_t base_vertex, uint32_t first_instance) {
  MV_ENSURE(encoder_ != nullptr, "Render pass has ended");
  MV_ENSURE(encoder_->pipeline_layout != VK_NULL_HANDLE, "Set a render pipeline before drawing");
  vkCmdDrawIndexed(encoder_->command_buffer, index_count, instance_count, first_index, base_vertex,
                   first_instance);
}

// --- Command buffer ---

CommandBuffer::CommandBuffer() = default;
CommandBuffer::CommandBuffer(CommandBuffer&& other) noexcept = default;
// Work still held by the target is discarded before it takes over the other's. The self-check
// matters, because otherwise an object assigned to itself would throw its own recording away.
CommandBuffer& CommandBuffer::operator=(CommandBuffer&& other) noexcept {
  if (this != &other) {
    detail::discard(state_);
    state_ = std::move(other.state_);
  }
  return *this;
}
// Reached with a state only when the command buffer was not submitted; submit() leaves it null.
CommandBuffer::~CommandBuffer() {
  detail::discard(state_);
}

// Takes the state out of the caller's command buffer, so its destructor finds nothing to discard.
// The order counts: the batch is submitted first, because the serial it returns goes with the
// upload pages, and references are dropped only afterwards.
void Queue::submit(CommandBuffer&& command_buffer) {
  MV_ENSURE(command_buffer, "Can't submit an empty command buffer");
  std::unique_ptr<EncoderState> state = std::move(command_buffer.state_);
  detail::DeviceState& device = *state->device;
  std::vector<VkSemaphore> waits;
  for (TextureObject* texture : state->swap_chain_images) {
    // Taking the semaphore out of the texture means only the first submission that uses an
    // acquired image waits for it. A binary semaphore is unsignalled by one wait, so a second wait
    // would have no signal to match.
    if (texture->acquire_wait != VK_NULL_HANDLE) {
      waits.push_back(std::exchange(texture->acquire_wait, VK_NULL_HANDLE));
    }
  }
  const uint64_t serial = detail::submit_batch(device, {&state->command_buffer, 1}, waits, {});
  // Gives back the reference enter_layout() took. The state is deleted at the end without
  // discard(), so each thing it holds has to be settled here.
  for (TextureObject* texture : state->swap_chain_images)
    detail::release(texture);
  detail::release_upload_pages(device, state->upload_pages, serial);
  // After the submission: what was retired while this recorded waits for it.
  detail::end_recording(device, state->recording);
  detail::collect_finished(device);
}

// --- Command encoder ---

CommandEncoder::CommandEncoder(std::unique_ptr<detail::EncoderState> state)
    : state_(std::move(state)) {}
// An encoder without state; the first command on it fails the check in recording().
CommandEncoder::CommandEncoder() = default;
CommandEncoder::CommandEncoder(CommandEncoder&& other) noexcept = default;
CommandEncoder& CommandEncoder::operator=(CommandEncoder&& other) noexcept {
  if (this != &other) {
    detail::discard(state_);
    state_ = std::move(other.state_);
  }
  return *this;
}
// An encoder dropped without finish() gives its recording up.
CommandEncoder::~CommandEncoder() {
  detail::discard(state_);
}

// acquire_command_buffer() has to hand over a buffer already in the recording state: nothing here
// calls vkBeginCommandBuffer, and finish() ends it.
CommandEncoder Device::create_command_encoder(const CommandEncoderDesc& desc) {
  detail::DeviceState& device = state();
  auto encoder = std::make_unique<EncoderState>();
  encoder->device = &device;
  encoder->command_buffer = detail::acquire_command_buffer(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_COMMAND_BUFFER, encoder->command_buffer,
                         desc.label);
  encoder->recording = detail::begin_recording(device);
  return CommandEncoder(std::move(encoder));
}

// Collects the transitions of all attachments first and records them as one dependency, since they
// must come before vkCmdBeginRendering. The returned pass points to the heap state and not to the
// encoder object, so moving the encoder meanwhile leaves it valid.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDesc& desc) {
  EncoderState& encoder = detail::recording(state_);
  ensure_valid(validate_render_pass_desc(desc), desc.label);

  std::vector<VkImageMemoryBarrier2> barriers;
  std::vector<VkRenderingAttachmentInfo> colors;
  TextureInfo extent_info;
  for (const RenderPassColorAttachment& attachment : desc.color_attachments) {
    const detail::TextureViewObject& view = *attachment.view->object();
    // Overwritten by each attachment, so the last one visited, the depth attachment if there is
    // one, gives the render area, viewport and scissor.
    extent_info = view.texture->info;
    const VkImageLayout layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // A clear covers the full render area, so the old contents may go; with a load they have to
    // survive the transition.
    barriers.push_back(
        detail::enter_layout(encoder, *view.texture, layout, attachment.load_op == LoadOp::Clear));
    encoder.pass_textures.emplace_back(view.texture, layout);

    VkRenderingAttachmentInfo info{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    info.imageView = view.view;
    info.imageLayout = layout;
    info.loadOp = detail::to_vk(attachment.load_op);
    info.storeOp = detail::to_vk(attachment.store_op);
    info.clearValue.color.float32[0] = static_cast<float>(attachment.clear_value.r);
    info.clearValue.color.float32[1] = static_cast<float>(attachment.clear_value.g);
    info.clearValue.color.float32[2] = static_cast<float>(attachment.clear_value.b);
    info.clearValue.color.float32[3] = static_cast<float>(attachment.clear_value.a);
    if (attachment.resolve_target != nullptr) {
      const detail::TextureViewObject& resolve = *attachment.resolve_target->object();
      // The resolve writes the whole target at the end of the pass, so its old contents are always
      // discarded, whatever the load operation of the multisampled attachment.
      barriers.push_back(detail::enter_layout(encoder, *resolve.texture, layout, true));
      encoder.pass_textures.emplace_back(resolve.texture, layout);
      info.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
      info.resolveImageView = resolve.view;
      info.resolveImageLayout = layout;
    }
    colors.push_back(info);
  }
  VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  if (desc.depth_stencil_attachment) {
    const RenderPassDepthAttachment& attachment = *desc.depth_stencil_attachment;
    const detail::TextureViewObject& view = *attachment.view->object();
    extent_info = view.texture->info;
    const VkImageLayout layout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    barriers.push_back(detail::enter_layout(encoder, *view.texture, layout,
                                            attachment.depth_load_op == LoadOp::Clear));
    encoder.pass_textures.emplace_back(view.texture, layout);
    depth.imageView = view.view;
    depth.imageLayout = layout;
    depth.loadOp = detail::to_vk(attachment.depth_load_op);
    depth.storeOp = detail::to_vk(attachment.depth_store_op);
    depth.clearValue.depthStencil = {attachment.depth_clear_value, 0};
  }
  detail::record_barriers(encoder.command_buffer, barriers, true);

  VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rendering.renderArea = {{0, 0}, {extent_info.width, extent_info.height}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = static_cast<uint32_t>(colors.size());
  rendering.pColorAttachments = colors.data();
  rendering.pDepthAttachment = desc.depth_stencil_attachment ? &depth : nullptr;
  vkCmdBeginRendering(encoder.command_buffer, &rendering);
  // Set once rendering has begun; from here recording() refuses the encoder's own commands until
  // the pass ends.
  encoder.in_pass = true;

  const VkViewport viewport{
      0.0f, 0.0f, static_cast<float>(extent_info.width), static_cast<float>(extent_info.height),
      0.0f, 1.0f};
  vkCmdSetViewport(encoder.command_buffer, 0, 1, &viewport);
  // The full-size scissor is only a starting value: a pass that never calls set_scissor_rect()
  // draws to the whole attachment.
  const VkRect2D scissor{{0, 0}, {extent_info.width, extent_info.height}};
  vkCmdSetScissor(encoder.command_buffer, 0, 1, &scissor);
  return RenderPass(&encoder);
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, uint64_t source_offset,
                                           const Buffer& destination, uint64_t destination_offset,
                                           uint64_t size) {
  EncoderState& encoder = detail::recording(state_);
  ensure_valid(validate_buffer_copy(source, source_offset, destination, destination_offset, size),
               "buffer copy");
  // Vulkan doesn't allow a copy region of size 0. The return comes after the validation, so bad
  // arguments are reported even for an empty copy.
  if (size == 0)
    return;
  // The first barrier makes earlier writes to the source visible and keeps the copy behind earlier
  // uses of the destination; the one after it lets later commands, or the host, see the result.
  detail::record_barriers(encoder.command_buffer, {}, true);
  const VkBufferCopy region{source_offset, destination_offset, size};
  vkCmdCopyBuffer(encoder.command_buffer, source.object()->buffer, destination.object()->buffer, 1,
                  &region);
  detail::record_barriers(encoder.command_buffer, {}, true);
}

void CommandEncoder::write_buffer(const Buffer& destination, uint64_t offset,
                                  std::span<const uint8_t> bytes) {
  EncoderState& encoder = detail::recording(state_);
  ensure_valid(validate_buffer_write(destination, offset, bytes.size()), "buffer write");
  if (bytes.empty())
    return;
  detail::DeviceState& device = *encoder.device;
  // The page used is noted in upload_pages, so that it stays reserved until this recording is
  // submitted or discarded.
  const detail::UploadRange upload =
      detail::allocate_upload(device, bytes.size(), encoder.upload_pages);
  // The bytes are copied at once, so the caller may free them on return. The GPU copies them on at
  // this place in the command order: commands recorded earlier see the old contents, later ones
  // the new.
  std::memcpy(upload.bytes, bytes.data(), bytes.size());
  detail::record_barriers(encoder.command_buffer, {}, true);
  const VkBufferCopy region{upload.offset, offset, bytes.size()};
  vkCmdCopyBuffer(encoder.command_buffer, upload.buffer->buffer, destination.object()->buffer, 1,
                  &region);
  detail::record_barriers(encoder.command_buffer, {}, true);
}

namespace {

// Serves both copy directions, as Vulkan describes a buffer-to-image and an image-to-buffer copy
// with the same struct.
VkBufferImageCopy image_region(const ImageCopyBuffer& buffer, const ImageCopyTexture& texture,
                               Extent3d extent) {
  const TextureObject& object = *texture.texture->object();
  VkBufferImageCopy region{};
  region.bufferOffset = buffer.offset;
  // Vulkan counts the row length in texels: 1024 bytes per row at 4 bytes per texel give 256. A
  // pitch of 0 gives 0, which Vulkan reads as tightly packed rows.
  region.bufferRowLength = buffer.bytes_per_row / bytes_per_texel(object.info.format);
  region.bufferImageHeight = buffer.rows_per_image == 0 ? extent.height : buffer.rows_per_image;
  region.imageSubresource = {object.aspect, 0, 0, 1};
  region.imageOffset = {static_cast<int32_t>(texture.origin.x),
                        static_cast<int32_t>(texture.origin.y), 0};
  region.imageExtent = {extent.width, extent.height, 1};
  return region;
}

}  // namespace

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& source,
                                            const ImageCopyTexture& destination, Extent3d extent) {
  EncoderState& encoder = detail::recording(state_);
  ensure_valid(validate_texture_copy(source, destination, extent, CopyDirection::BufferToTexture),
               "texture copy");
  if (extent.width == 0 || extent.height == 0)
    return;
  TextureObject& texture = *destination.texture->object();
  const VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  // The old contents are kept, because the copy may cover only part of the texture.
  const VkImageMemoryBarrier2 enter = detail::enter_layout(encoder, texture, layout, false);
  detail::record_barriers(encoder.command_buffer, {&enter, 1}, true);
  const VkBufferImageCopy region = image_region(source, destination, extent);
  vkCmdCopyBufferToImage(encoder.command_buffer, source.buffer->object()->buffer, texture.image,
                         layout, 1, &region);
  // For a swap-chain image the list stays empty, and the call below records just the memory
  // barrier.
  std::vector<VkImageMemoryBarrier2> leave;
  detail::leave_layout(leave, texture, layout);
  detail::record_barriers(encoder.command_buffer, leave, true);
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source,
                                            const ImageCopyBuffer& destination, Extent3d extent) {
  EncoderState& encoder = detail::recording(state_);
  // The buffer side goes first whichever way the copy runs, so destination and source change
  // places here and in image_region().
  ensure_valid(validate_texture_copy(destination, source, extent, CopyDirection::TextureToBuffer),
               "texture copy");
  if (extent.width == 0 || extent.height == 0)
    return;
  TextureObject& texture = *source.texture->object();
  const VkImageLayout layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  const VkImageMemoryBarrier2 enter = detail::enter_layout(encoder, texture, layout, false);
  detail::record_barriers(encoder.command_buffer, {&enter, 1}, true);
  const VkBufferImageCopy region = image_region(destination, source, extent);
  vkCmdCopyImageToBuffer(encoder.command_buffer, texture.image, layout,
                         destination.buffer->object()->buffer, 1, &region);
  std::vector<VkImageMemoryBarrier2> leave;
  detail::leave_layout(leave, texture, layout);
  detail::record_barriers(encoder.command_buffer, leave, true);
}

// Ends the recording and passes the state on. The encoder is left empty: later commands fail the
// check in recording(), and its destructor has nothing to discard. An open render pass must be
// ended first.
CommandBuffer CommandEncoder::finish() {
  EncoderState& encoder = detail::recording(state_);
  std::vector<VkImageMemoryBarrier2> barriers;
  for (TextureObject* texture : encoder.swap_chain_images) {
    // Another encoder that drew into the same image may have finished first and moved it already.
    if (texture->tracked_layout == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)
      continue;
    barriers.push_back(detail::full_image_barrier(*texture, texture->tracked_layout,
                                                  VK_IMAGE_LAYOUT_PRESENT_SRC_KHR));
    // Keeps the tracking in step with the barrier, so that a later encoder drawing into this image
    // starts from the present layout.
    texture->tracked_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  }
  if (!barriers.empty())
    detail::record_barriers(encoder.command_buffer, barriers, false);
  detail::check(vkEndCommandBuffer(encoder.command_buffer), "vkEndCommandBuffer");
  encoder.finished = true;
  CommandBuffer command_buffer;
  command_buffer.state_ = std::move(state_);
  return command_buffer;
}

}  // namespace morvex::renderer::gpu
