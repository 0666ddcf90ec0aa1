// Buffers, textures, views, samplers, layouts, bind groups and shader modules: creation,
// queries and release.
#include "renderer/gpu/resources.h"

#include "base/invariant.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu/vulkan_internal.h"

#include <algorithm>
#include <cassert>
#include <memory>

namespace morvex::renderer::gpu {

// --- Reference counting ---

namespace detail {
namespace {

// True when this was the last reference.
bool drop_reference(ObjectHeader& header) {
  // Checked before the count is lowered: a release at zero would miss the zero test below and
  // leave the object with a wrong count. Builds with NDEBUG leave the check out.
  assert(header.ref_count > 0 && "GPU object released too often");
  return --header.ref_count == 0;
}

// Frees the C++ side of an object whose Vulkan handles are retired.
template <typename Object>
void delete_object(Object* object) {
  // Read now, because the pointer sits in the header of the object that is about to be destroyed.
  DeviceState* device = object->header.device;
  std::unique_ptr<Object> owned(object);
  owned.reset();
  // An orphaned device lives on until its last object goes, and that object's release deletes it
  // here. So delete_object has to be the final step of each release overload: the device may no
  // longer exist once it returns.
  if (--device->live_objects == 0 && device->orphaned) {
    std::unique_ptr<DeviceState> orphan(device);
  }
}

}  // namespace

// Takes the bare header, so one function serves every kind of object. Release has an overload per
// kind instead, since each kind has its own Vulkan handles to retire and its own references to
// pass on.
void retain(ObjectHeader& header) {
  ++header.ref_count;
}

// The buffer's handle and its memory are handed to the device rather than destroyed here, as
// submitted work may still use both. The C++ object can go at once because retire receives the
// handle and the memory by themselves.
void release(BufferObject* object) {
  if (!drop_reference(object->header))
    return;
  DeviceState& device = *object->header.device;
  retire(device, VK_OBJECT_TYPE_BUFFER, object->buffer);
  retire_memory(device, object->memory);
  delete_object(object);
}

void release(TextureObject* object) {
  if (!drop_reference(object->header))
    return;
  DeviceState& device = *object->header.device;
  // The images of a swap chain belong to the swap chain and are destroyed with it. For those only
  // the wrapper is deleted; retiring the image would destroy something this layer did not create,
  // and there is no memory to give back.
  if (!object->is_swap_chain_image) {
    retire(device, VK_OBJECT_TYPE_IMAGE, object->image);
    retire_memory(device, object->memory);
  }
  delete_object(object);
}

void release(TextureViewObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_IMAGE_VIEW, object->view);
  // Drops the reference taken in Texture::create_view, which may be the texture's last. The view
  // still counts as a live object at this point, so a nested delete_object can't bring the count
  // to zero and delete the device under the calls that follow.
  release(object->texture);
  delete_object(object);
}

void release(SamplerObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_SAMPLER, object->sampler);
  delete_object(object);
}

void release(BindGroupLayoutObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, object->layout);
  delete_object(object);
}

void release(PipelineLayoutObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_PIPELINE_LAYOUT, object->layout);
  // One release for each entry, matching the one reference per entry taken at creation. A layout
  // listed for two sets was retained twice and is released twice.
  for (BindGroupLayoutObject* layout : object->set_layouts)
    release(layout);
  delete_object(object);
}

void release(BindGroupObject* object) {
  if (!drop_reference(object->header))
    return;
  // Only the pool is retired. The group's descriptor set was allocated from it, and Vulkan frees a
  // set along with its pool.
  retire(*object->header.device, VK_OBJECT_TYPE_DESCRIPTOR_POOL, object->pool);
  release(object->layout);
  // These references kept the resources alive while the descriptor set named them. Each may be the
  // last one, in which case the resource is retired here as well.
  for (BufferObject* buffer : object->buffers)
    release(buffer);
  for (SamplerObject* sampler : object->samplers)
    release(sampler);
  for (TextureViewObject* view : object->views)
    release(view);
  delete_object(object);
}

void release(ShaderModuleObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_SHADER_MODULE, object->module);
  delete_object(object);
}

void release(RenderPipelineObject* object) {
  if (!drop_reference(object->header))
    return;
  retire(*object->header.device, VK_OBJECT_TYPE_PIPELINE, object->pipeline);
  // The layout is the one reference a pipeline gives back here. Shader modules are not among them,
  // as Vulkan lets a module be destroyed once the pipelines made from it exist.
  release(object->layout);
  delete_object(object);
}

// Gives a swap-chain image the same object type as a created texture, so views and passes can
// treat both alike. Its memory block stays null, which is why Texture::placement tests for that,
// and the image is not counted as a Vulkan object created by this layer.
TextureObject* wrap_swap_chain_image(DeviceState& device, VkImage image, const TextureInfo& info,
                                     std::string_view label) {
  TextureObject* texture = new_object<TextureObject>(device, ObjectKind::Texture);
  texture->image = image;
  texture->info = info;
  texture->vk_format = to_vk(info.format);
  // Presentation requires this layout, so it is the one the image rests in between uses.
  texture->home_layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  texture->is_swap_chain_image = true;
  // Differs from the home layout on purpose: a fresh swap-chain image has not been transitioned
  // yet. Vulkan accepts UNDEFINED as the old layout of a first transition and may then discard the
  // contents.
  texture->tracked_layout = VK_IMAGE_LAYOUT_UNDEFINED;
  set_debug_name(device, VK_OBJECT_TYPE_IMAGE, image, label);
  return texture;
}

}  // namespace detail

using detail::check;
using detail::DeviceState;
using detail::MemoryAllocation;

// --- Handle queries ---

uint64_t Buffer::size() const {
  return object() ? object()->size : 0;
}
BufferUsage Buffer::usage() const {
  return object() ? object()->usage : BufferUsage::None;
}
// Still false while a map_read is pending: a request sets map_pending, not the pointer.
bool Buffer::is_mapped() const {
  return object() && object()->mapped != nullptr;
}

// The span points straight into the memory block's mapping, so it must not be used after unmap or
// once the buffer is gone.
std::span<uint8_t> Buffer::mapped_range() const {
  MV_ENSURE(is_mapped(), "Buffer is not mapped");
  return {object()->mapped, static_cast<size_t>(object()->mapped_size)};
}

void Buffer::unmap() {
  if (!is_mapped())
    return;
  // The block stays mapped; the buffer just stops being a window into it.
  detail::BufferObject& buffer = *object();
  buffer.mapped = nullptr;
  buffer.mapped_size = 0;
}

// Only records the request; nothing is mapped when this returns. The preconditions stop the
// program rather than reach the callback as MapStatus::Failed.
void Buffer::map_read(uint64_t offset, uint64_t size, std::function<void(MapStatus)> on_done) {
  MV_ENSURE(*this, "Can't map an empty buffer");
  detail::BufferObject& buffer = *object();
  MV_ENSURE(has_all(buffer.usage, BufferUsage::MapRead), "Buffer lacks MapRead usage");
  // One mapping or request at a time, since the buffer has room for a single pointer and size. A
  // buffer mapped at creation must be unmapped before it can be read back.
  MV_ENSURE(buffer.mapped == nullptr && !buffer.map_pending, "Buffer is mapped already");
  // Written as a subtraction so that large values can't wrap. With 256 bytes, offset 192 and size
  // 64 pass, and size 65 fails. Testing offset + size instead would accept offset 16 with size
  // 2^64 - 8, whose sum wraps to 8. The offset test comes first to keep the subtraction from going
  // below zero.
  MV_ENSURE(offset <= buffer.size && size <= buffer.size - offset && size > 0,
            "Buffer map range lies outside the buffer");
  DeviceState& device = *buffer.header.device;
  buffer.map_pending = true;
  // The request holds its own reference, so the caller may drop the handle before it completes.
  // Storing last_submitted now fixes which work it waits for: later submissions don't delay it.
  device.pending_maps.push_back(
      {detail::retained(&buffer), offset, size, device.last_submitted, std::move(on_done)});
}

TextureInfo Texture::info() const {
  return object() ? object()->info : TextureInfo{};
}
// The texture pointer needs no test, as the view owns a reference to it.
TextureInfo TextureView::info() const {
  return object() ? object()->texture->info : TextureInfo{};
}
bool Sampler::is_comparison() const {
  return object() && object()->is_comparison;
}
// The span refers to the layout object's own vector and is valid only as long as that object
// lives.
std::span<const BindGroupLayoutEntry> BindGroupLayout::entries() const {
  if (!object())
    return {};
  return object()->entries;
}
uint32_t PipelineLayout::bind_group_count() const {
  return object() ? static_cast<uint32_t>(object()->set_layouts.size()) : 0;
}

TextureView Texture::create_view(const TextureViewDesc& desc) const {
  MV_ENSURE(*this, "Can't view an empty texture");
  detail::TextureObject& texture = *object();
  DeviceState& device = *texture.header.device;
  VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  info.image = texture.image;
  info.viewType = VK_IMAGE_VIEW_TYPE_2D;
  info.format = texture.vk_format;
  // Mip level 0 and array layer 0, one of each. That is the whole texture, because
  // create_texture_object makes images with a single level and layer.
  info.subresourceRange = {texture.aspect, 0, 1, 0, 1};
  VkImageView view = VK_NULL_HANDLE;
  check(vkCreateImageView(device.device, &info, nullptr, &view), "vkCreateImageView");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_IMAGE_VIEW, view, desc.label);

  auto* object =
      detail::new_object<detail::TextureViewObject>(device, detail::ObjectKind::TextureView);
  object->view = view;
  // Matched by the release of the texture in the view's release overload.
  object->texture = detail::retained(&texture);
  return TextureView(object);
}

// --- Creation ---

namespace detail {

// Creates the buffer, finds memory for it and binds the two, in the order Vulkan demands: the
// size, alignment and memory types are known only once the buffer exists, and it can't be used
// before memory is bound.
BufferObject* create_buffer_object(DeviceState& device, const BufferDesc& desc) {
  ensure_valid(validate_buffer_desc(desc), desc.label);
  VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  info.size = desc.size;
  info.usage = to_vk(desc.usage);
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer vk_buffer = VK_NULL_HANDLE;
  check(vkCreateBuffer(device.device, &info, nullptr, &vk_buffer), "vkCreateBuffer");
  count_vulkan_object(device);

  VkMemoryRequirements requirements;
  vkGetBufferMemoryRequirements(device.device, vk_buffer, &requirements);
  // Three cases follow. MapRead needs host-visible memory and prefers cached, because uncached
  // reads by the CPU are slow. Mapped at creation alone needs host-visible memory but prefers
  // device-local. Any other buffer requires nothing and prefers device-local.
  const bool reads_back = has_all(desc.usage, BufferUsage::MapRead);
  const bool host_visible = reads_back || desc.mapped_at_creation;
  // Coherent memory is required along with visible, so CPU writes and GPU results become visible
  // without flush or invalidate calls.
  const VkMemoryPropertyFlags required =
      host_visible ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT : 0;
  const VkMemoryPropertyFlags preferred =
      reads_back ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  const MemoryAllocation memory = allocate_memory(device, requirements, required, preferred, false);
  check(vkBindBufferMemory(device.device, vk_buffer, memory.block->memory, memory.offset),
        "vkBindBufferMemory");
  set_debug_name(device, VK_OBJECT_TYPE_BUFFER, vk_buffer, desc.label);

  auto* buffer = new_object<BufferObject>(device, ObjectKind::Buffer);
  buffer->buffer = vk_buffer;
  buffer->memory = memory;
  buffer->size = desc.size;
  buffer->usage = desc.usage;
  if (desc.mapped_at_creation) {
    // The mapping belongs to the whole block, so the buffer's bytes start at its offset in it: a
    // buffer placed at 4096 gets the block's pointer plus 4096.
    buffer->mapped = memory.block->mapped + memory.offset;
    // The requested size, not memory.size: Vulkan may ask for more bytes than the buffer has, and
    // those are not the caller's to write.
    buffer->mapped_size = desc.size;
  }
  return buffer;
}

}  // namespace detail

Buffer Device::create_buffer(const BufferDesc& desc) {
  // The handle takes over the new object's reference without adding one, so dropping the handle
  // releases it.
  return Buffer(detail::create_buffer_object(state(), desc));
}

MemoryPlacement Buffer::placement() const {
  if (!object())
    return {};
  const detail::MemoryAllocation& memory = object()->memory;
  return {memory.block->id, memory.offset, memory.size, memory.block->dedicated};
}

MemoryPlacement Texture::placement() const {
  // The block is null for swap-chain images, whose memory is not allocated here. Buffers have no
  // such case.
  if (!object() || object()->memory.block == nullptr)
    return {};
  const detail::MemoryAllocation& memory = object()->memory;
  return {memory.block->id, memory.offset, memory.size, memory.block->dedicated};
}

namespace {

// Picks the layout a texture rests in between uses. The order of the tests decides when several
// usages are set: a color target that is also sampled gets SHADER_READ_ONLY_OPTIMAL, because
// create_bind_group writes this layout into descriptors and a shader must find the image in it.
VkImageLayout home_layout(TextureUsage usage, bool depth) {
  if (has_all(usage, TextureUsage::TextureBinding))
    return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  if (has_all(usage, TextureUsage::RenderAttachment)) {
    return depth ? VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL
                 : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  }
  if (has_all(usage, TextureUsage::CopyDst))
    return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
}

}  // namespace

namespace detail {

TextureObject* create_texture_object(DeviceState& device, const TextureDesc& desc) {
  ensure_valid(validate_texture_desc(desc), desc.label);
  const bool depth = is_depth_format(desc.format);
  VkImageUsageFlags usage = detail::to_vk(desc.usage);
  // The attachment bit depends on the format as well as the usage, so it is added here, where both
  // are known.
  if (has_all(desc.usage, TextureUsage::RenderAttachment)) {
    usage |=
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  }
  const VkFormat format = detail::to_vk(desc.format);
  const VkSampleCountFlagBits samples = detail::to_vk_samples(desc.sample_count);

  // Limits depend on the exact mix of format, tiling and usage, so the device is asked about this
  // one before the image is created. A mix it can't do at all returns an error; otherwise the
  // sample count and extent are compared with what it reports.
  VkImageFormatProperties properties{};
  const VkResult supported =
      vkGetPhysicalDeviceImageFormatProperties(device.physical_device, format, VK_IMAGE_TYPE_2D,
                                               VK_IMAGE_TILING_OPTIMAL, usage, 0, &properties);
  MV_ENSURE(supported == VK_SUCCESS && (properties.sampleCounts & samples) != 0 &&
                desc.width <= properties.maxExtent.width &&
                desc.height <= properties.maxExtent.height,
            "The GPU does not support this texture format, usage, size or sample count");

  VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {desc.width, desc.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Images must start as UNDEFINED or PREINITIALIZED, so the home layout can't be requested here
  // and takes a later transition.
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image = VK_NULL_HANDLE;
  check(vkCreateImage(device.device, &info, nullptr, &image), "vkCreateImage");
  detail::count_vulkan_object(device);

  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(device.device, image, &requirements);
  const MemoryAllocation memory =
      allocate_memory(device, requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, true);
  check(vkBindImageMemory(device.device, image, memory.block->memory, memory.offset),
        "vkBindImageMemory");
  detail::set_debug_name(device, VK_OBJECT_TYPE_IMAGE, image, desc.label);

  auto* texture = detail::new_object<detail::TextureObject>(device, detail::ObjectKind::Texture);
  texture->image = image;
  texture->memory = memory;
  texture->info = {desc.width, desc.height, desc.format, desc.sample_count, desc.usage};
  texture->vk_format = format;
  texture->aspect = depth ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
  texture->home_layout = home_layout(desc.usage, depth);
  // Comes last, when the image has memory bound and the object's aspect and home layout are filled
  // in, since it is given the whole object.
  detail::record_initial_layout(device, *texture);
  return texture;
}

}  // namespace detail

Texture Device::create_texture(const TextureDesc& desc) {
  return Texture(detail::create_texture_object(state(), desc));
}

Sampler Device::create_sampler(const SamplerDesc& desc) {
  ensure_valid(validate_sampler_desc(desc), desc.label);
  DeviceState& device = state();
  VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  info.magFilter = detail::to_vk(desc.mag_filter);
  info.minFilter = detail::to_vk(desc.min_filter);
  info.mipmapMode = detail::to_vk_mipmap(desc.mipmap_filter);
  info.addressModeU = detail::to_vk(desc.address_mode_u);
  info.addressModeV = detail::to_vk(desc.address_mode_v);
  info.addressModeW = detail::to_vk(desc.address_mode_w);
  info.minLod = desc.lod_min_clamp;
  info.maxLod = desc.lod_max_clamp;
  info.compareEnable = desc.compare ? VK_TRUE : VK_FALSE;
  // The operator has no effect while comparison is off; ALWAYS is just a valid value for the
  // field.
  info.compareOp = desc.compare ? detail::to_vk(*desc.compare) : VK_COMPARE_OP_ALWAYS;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  VkSampler vk_sampler = VK_NULL_HANDLE;
  check(vkCreateSampler(device.device, &info, nullptr, &vk_sampler), "vkCreateSampler");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_SAMPLER, vk_sampler, desc.label);

  auto* sampler = detail::new_object<detail::SamplerObject>(device, detail::ObjectKind::Sampler);
  sampler->sampler = vk_sampler;
  sampler->is_comparison = desc.compare.has_value();
  return Sampler(sampler);
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDesc& desc) {
  ensure_valid(validate_bind_group_layout_desc(desc), desc.label);
  DeviceState& device = state();
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const BindGroupLayoutEntry& entry : desc.entries) {
    VkDescriptorSetLayoutBinding binding{};
    binding.binding = entry.binding;
    binding.descriptorType = detail::to_vk(entry.type);
    // Each binding holds a single descriptor, not an array. create_bind_group relies on this when
    // it counts one descriptor per entry.
    binding.descriptorCount = 1;
    binding.stageFlags = detail::to_vk(entry.visibility);
    bindings.push_back(binding);
  }
  VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  info.bindingCount = static_cast<uint32_t>(bindings.size());
  info.pBindings = bindings.data();
  VkDescriptorSetLayout vk_layout = VK_NULL_HANDLE;
  check(vkCreateDescriptorSetLayout(device.device, &info, nullptr, &vk_layout),
        "vkCreateDescriptorSetLayout");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, vk_layout, desc.label);

  auto* layout = detail::new_object<detail::BindGroupLayoutObject>(
      device, detail::ObjectKind::BindGroupLayout);
  layout->layout = vk_layout;
  // Copied, as the desc's entries need not outlive this call, while create_bind_group later sizes
  // its pool from them.
  layout->entries.assign(desc.entries.begin(), desc.entries.end());
  return BindGroupLayout(layout);
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDesc& desc) {
  ensure_valid(validate_pipeline_layout_desc(desc, max_bind_groups()), desc.label);
  DeviceState& device = state();
  std::vector<VkDescriptorSetLayout> set_layouts;
  // A layout's position in the list becomes its set number in the shaders, so the order must be
  // kept.
  for (const BindGroupLayout* layout : desc.bind_group_layouts) {
    set_layouts.push_back(layout->object()->layout);
  }
  VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  info.setLayoutCount = static_cast<uint32_t>(set_layouts.size());
  info.pSetLayouts = set_layouts.data();
  VkPipelineLayout vk_layout = VK_NULL_HANDLE;
  check(vkCreatePipelineLayout(device.device, &info, nullptr, &vk_layout),
        "vkCreatePipelineLayout");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_PIPELINE_LAYOUT, vk_layout, desc.label);

  auto* layout =
      detail::new_object<detail::PipelineLayoutObject>(device, detail::ObjectKind::PipelineLayout);
  layout->layout = vk_layout;
  // The references are taken per list entry, duplicates included, so that the release loop can
  // drop exactly one for each.
  for (const BindGroupLayout* set_layout : desc.bind_group_layouts) {
    layout->set_layouts.push_back(detail::retained(set_layout->object()));
  }
  return PipelineLayout(layout);
}

BindGroup Device::create_bind_group(const BindGroupDesc& desc) {
  ensure_valid(validate_bind_group_desc(desc), desc.label);
  DeviceState& device = state();
  detail::BindGroupLayoutObject& layout = *desc.layout->object();

  // A pool of exactly this group's descriptors: bind groups are few and long-lived.
  std::vector<VkDescriptorPoolSize> sizes;
  // Adds up the descriptors by type, as the pool wants a total for each. Three uniform buffers and
  // one sampler give two sizes: uniform buffer 3 and sampler 1.
  for (const BindGroupLayoutEntry& entry : layout.entries) {
    const VkDescriptorType type = detail::to_vk(entry.type);
    auto it = std::find_if(sizes.begin(), sizes.end(),
                           [&](const VkDescriptorPoolSize& s) { return s.type == type; });
    if (it == sizes.end()) {
      sizes.push_back({type, 1});
    } else {
      ++it->descriptorCount;
    }
  }
  VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pool_info.maxSets = 1;
  pool_info.poolSizeCount = static_cast<uint32_t>(sizes.size());
  pool_info.pPoolSizes = sizes.data();
  VkDescriptorPool pool = VK_NULL_HANDLE;
  check(vkCreateDescriptorPool(device.device, &pool_info, nullptr, &pool),
        "vkCreateDescriptorPool");
  detail::count_vulkan_object(device);

  VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  allocate.descriptorPool = pool;
  allocate.descriptorSetCount = 1;
  allocate.pSetLayouts = &layout.layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  check(vkAllocateDescriptorSets(device.device, &allocate, &set), "vkAllocateDescriptorSets");
  detail::set_debug_name(device, VK_OBJECT_TYPE_DESCRIPTOR_SET, set, desc.label);

  auto* group = detail::new_object<detail::BindGroupObject>(device, detail::ObjectKind::BindGroup);
  group->pool = pool;
  group->set = set;
  // Keeps the layout alive as long as the group, whatever happens to the caller's handle.
  group->layout = detail::retained(&layout);

  // Infos are sized up front so that the writes can point into them.
  std::vector<VkDescriptorBufferInfo> buffer_infos;
  std::vector<VkDescriptorImageInfo> image_infos;
  // Each entry adds one info to one of the two vectors, so the entry count is enough room for
  // either. Growing past it would move the infos and leave earlier writes with dangling pointers.
  buffer_infos.reserve(desc.entries.size());
  image_infos.reserve(desc.entries.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (const BindGroupEntry& entry : desc.entries) {
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = entry.binding;
    write.descriptorCount = 1;
    if (entry.buffer != nullptr) {
      detail::BufferObject& buffer = *entry.buffer->object();
      // Size 0 means the rest of the buffer: with 256 bytes and offset 64, the descriptor covers
      // 192.
      const uint64_t size = entry.size == 0 ? buffer.size - entry.offset : entry.size;
      buffer_infos.push_back({buffer.buffer, entry.offset, size});
      write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
      write.pBufferInfo = &buffer_infos.back();
      group->buffers.push_back(detail::retained(&buffer));
    } else if (entry.sampler != nullptr) {
      detail::SamplerObject& sampler = *entry.sampler->object();
      // A plain sampler descriptor has no image, so Vulkan ignores the view and layout here.
      image_infos.push_back({sampler.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
      write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
      write.pImageInfo = &image_infos.back();
      group->samplers.push_back(detail::retained(&sampler));
    } else {
      detail::TextureViewObject& view = *entry.texture_view->object();
      // The descriptor states the layout the image will have when a shader reads it. The texture
      // therefore has to be back in its home layout before a draw uses this group.
      image_infos.push_back({VK_NULL_HANDLE, view.view, view.texture->home_layout});
      write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      write.pImageInfo = &image_infos.back();
      group->views.push_back(detail::retained(&view));
    }
    writes.push_back(write);
  }
  // The infos are read during this call, so the local vectors may go when the function returns.
  vkUpdateDescriptorSets(device.device, static_cast<uint32_t>(writes.size()), writes.data(), 0,
                         nullptr);
  return BindGroup(group);
}

ShaderModule Device::create_shader_module(const ShaderModuleDesc& desc) {
  ensure_valid(validate_shader_module_desc(desc), desc.label);
  DeviceState& device = state();
  VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan wants the size in bytes although the code is an array of 32-bit words: 100 words give
  // 400.
  info.codeSize = desc.code.size_bytes();
  info.pCode = desc.code.data();
  VkShaderModule vk_module = VK_NULL_HANDLE;
  check(vkCreateShaderModule(device.device, &info, nullptr, &vk_module), "vkCreateShaderModule");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_SHADER_MODULE, vk_module, desc.label);

  auto* module =
      detail::new_object<detail::ShaderModuleObject>(device, detail::ObjectKind::ShaderModule);
  module->module = vk_module;
  return ShaderModule(module);
}

}  // namespace morvex::renderer::gpu
