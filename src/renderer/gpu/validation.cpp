/*
 * Checks descs and the arguments of copies and writes against the layer's rules. A validator
 * collects the broken rules in a local report and returns their messages; an empty list means
 * valid. Recording a failure does not leave the validator, so later steps that depend on a rule
 * test for it again or return early. ensure_valid turns a non-empty list into a log entry and a
 * stop with the first message, which is why the order of the rules matters.
 */
#include "renderer/gpu/validation.h"

#include "base/invariant.h"
#include "base/logging.h"
#include "renderer/gpu/resources.h"

#include <algorithm>
#include <string>

namespace morvex::renderer::gpu {
namespace {

// Compared with whole words in host order, the form in which read_spirv returns a module.
constexpr uint32_t spirv_magic = 0x07230203;

// Powers of two up to 16; 0, 3 and 32 are refused.
bool is_valid_sample_count(uint32_t count) {
  return count == 1 || count == 2 || count == 4 || count == 8 || count == 16;
}

// Collects failed rules; `fail_if` keeps the first report of each message only, so a rule
// that fails for several entries is listed once, in rule order.
class Report {
 public:
  void fail_if(bool failed, std::string_view message) {
    if (!failed)
      return;
    // Compares the text, so two rules that share a message also count as one. The search is
    // linear, which is cheap for the handful of messages a desc can produce.
    if (std::find(messages_.begin(), messages_.end(), message) == messages_.end()) {
      messages_.push_back(message);
    }
  }
  // Moves the list out, so it is the last call on a report.
  ValidationMessages take() { return std::move(messages_); }

 private:
  ValidationMessages messages_;
};

}  // namespace

ValidationMessages validate_device_desc(const DeviceDesc& desc) {
  Report report;
  report.fail_if(desc.required_bind_groups == 0, "Device needs at least one bind group");
  return report.take();
}

ValidationMessages validate_buffer_desc(const BufferDesc& desc) {
  Report report;
  report.fail_if(desc.size == 0, "Buffer size must be greater than 0");
  report.fail_if(is_empty(desc.usage), "Buffer usage must not be empty");
  // The second has_all has its arguments the other way round on purpose: it asks whether the usage
  // is a subset of the two allowed bits. MapRead | CopySrc is 3 and the allowed set is 5; 5 & 3 is
  // 1, not 3, so the rule fails.
  report.fail_if(has_all(desc.usage, BufferUsage::MapRead) &&
                     !has_all(BufferUsage::MapRead | BufferUsage::CopyDst, desc.usage),
                 "A MapRead buffer may have no usage besides CopyDst");
  return report.take();
}

ValidationMessages validate_texture_desc(const TextureDesc& desc) {
  Report report;
  report.fail_if(desc.width == 0 || desc.height == 0,
                 "Texture width and height must be greater than 0");
  report.fail_if(desc.format == TextureFormat::Undefined, "Texture format must not be Undefined");
  report.fail_if(is_empty(desc.usage), "Texture usage must not be empty");
  report.fail_if(!is_valid_sample_count(desc.sample_count),
                 "Texture sample count must be 1, 2, 4, 8 or 16");
  // A count of 0 is reported above as invalid and is not treated as multisampled here.
  const bool multisampled = desc.sample_count > 1;
  report.fail_if(multisampled && !has_all(desc.usage, TextureUsage::RenderAttachment),
                 "Multisampled texture must be a render attachment");
  // Either copy bit is enough to fail, hence the test for an empty intersection and not has_all,
  // which would need both bits.
  report.fail_if(
      multisampled && !is_empty(desc.usage & (TextureUsage::CopySrc | TextureUsage::CopyDst)),
      "Multisampled texture can't be copied");
  return report.take();
}

ValidationMessages validate_sampler_desc(const SamplerDesc& desc) {
  Report report;
  // Written as a negation so that a NaN bound fails too.
  report.fail_if(!(desc.lod_min_clamp <= desc.lod_max_clamp),
                 "Sampler LOD clamp minimum must not exceed the maximum");
  return report.take();
}

ValidationMessages validate_bind_group_layout_desc(const BindGroupLayoutDesc& desc) {
  Report report;
  // Compares each entry with those before it, so every pair is seen once: bindings 0, 1, 0 fail at
  // i = 2, j = 0. Quadratic, but it needs no sorting and no extra memory.
  for (size_t i = 0; i < desc.entries.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      report.fail_if(desc.entries[i].binding == desc.entries[j].binding,
                     "Bind group layout bindings must be unique");
    }
  }
  for (const BindGroupLayoutEntry& entry : desc.entries) {
    report.fail_if(is_empty(entry.visibility),
                   "Bind group layout entry must be visible to a shader stage");
  }
  return report.take();
}

ValidationMessages validate_pipeline_layout_desc(const PipelineLayoutDesc& desc,
                                                 uint32_t max_bind_groups) {
  Report report;
  for (const BindGroupLayout* layout : desc.bind_group_layouts) {
    // A null pointer and a handle that holds no object are both refused; the null test must come
    // first because the second test dereferences.
    report.fail_if(layout == nullptr || !*layout,
                   "Pipeline layout names an empty bind group layout");
  }
  report.fail_if(desc.bind_group_layouts.size() > max_bind_groups,
                 "Pipeline layout has more bind groups than the device offers");
  return report.take();
}

ValidationMessages validate_bind_group_desc(const BindGroupDesc& desc) {
  Report report;
  // Everything that reads the layout depends on this flag. Without a layout, the entries are still
  // checked for the rules that concern them alone.
  const bool has_layout = desc.layout != nullptr && *desc.layout;
  report.fail_if(!has_layout, "Bind group needs a layout");
  const std::span<const BindGroupLayoutEntry> layout_entries =
      has_layout ? desc.layout->entries() : std::span<const BindGroupLayoutEntry>{};

  for (size_t i = 0; i < desc.entries.size(); ++i) {
    const BindGroupEntry& entry = desc.entries[i];
    // Each comparison counts as 0 or 1: an entry with a buffer and a sampler gives 2, one with
    // nothing gives 0, and both fail.
    const int resource_count =
        (entry.buffer != nullptr) + (entry.sampler != nullptr) + (entry.texture_view != nullptr);
    report.fail_if(resource_count != 1, "Bind group entry must name exactly one resource");
    // Checks whichever pointers are set, so an entry that wrongly names two resources can fail
    // here too.
    const bool empty_resource = (entry.buffer != nullptr && !*entry.buffer) ||
                                (entry.sampler != nullptr && !*entry.sampler) ||
                                (entry.texture_view != nullptr && !*entry.texture_view);
    report.fail_if(empty_resource, "Bind group entry names an empty resource");
    for (size_t j = 0; j < i; ++j) {
      report.fail_if(desc.entries[j].binding == entry.binding,
                     "Bind group bindings must be unique");
    }
    if (!has_layout)
      continue;

    const auto layout_entry =
        std::find_if(layout_entries.begin(), layout_entries.end(),
                     [&](const BindGroupLayoutEntry& e) { return e.binding == entry.binding; });
    report.fail_if(layout_entry == layout_entries.end(),
                   "Bind group entry binding is not in its layout");
    // The checks below call methods on the single resource and read its layout entry, so they need
    // both to be there. The failures themselves are already recorded.
    if (layout_entry == layout_entries.end() || resource_count != 1 || empty_resource)
      continue;

    switch (layout_entry->type) {
      case BindingType::UniformBuffer: {
        report.fail_if(entry.buffer == nullptr,
                       "Bind group entry resource does not match its layout entry");
        // fail_if only records the mismatch; the break keeps the null buffer from being
        // dereferenced.
        if (entry.buffer == nullptr)
          break;
        report.fail_if(!has_all(entry.buffer->usage(), BufferUsage::Uniform),
                       "Bind group uniform buffer lacks Uniform usage");
        const uint64_t buffer_size = entry.buffer->size();
        // Size 0 means the rest of the buffer: offset 256 in 1024 bytes gives 768. The std::min
        // keeps an offset beyond the end from wrapping: 2000 gives 1024 - 1024 = 0, which the next
        // rule refuses.
        const uint64_t size =
            entry.size == 0 ? buffer_size - std::min(entry.offset, buffer_size) : entry.size;
        // Testing the offset first means that the subtraction can't wrap, and subtracting avoids
        // the overflow that offset + size could have. An offset equal to the buffer size fails as
        // well, because nothing is left to bind.
        report.fail_if(entry.offset > buffer_size || size == 0 || size > buffer_size - entry.offset,
                       "Bind group buffer range lies outside the buffer");
        break;
      }
      case BindingType::Sampler:
        report.fail_if(entry.sampler == nullptr,
                       "Bind group entry resource does not match its layout entry");
        break;
      case BindingType::Texture: {
        report.fail_if(entry.texture_view == nullptr,
                       "Bind group entry resource does not match its layout entry");
        if (entry.texture_view == nullptr)
          break;
        const TextureInfo info = entry.texture_view->info();
        report.fail_if(!has_all(info.usage, TextureUsage::TextureBinding),
                       "Bind group texture lacks TextureBinding usage");
        // Works both ways: a multisampled texture in a plain binding fails, and so does a plain
        // texture in a multisampled one.
        report.fail_if((info.sample_count > 1) != layout_entry->texture_multisampled,
                       "Bind group texture multisampling does not match its layout entry");
        // Depth textures and depth sample types must occur together; a colour format with a Depth
        // binding fails like the reverse.
        report.fail_if(is_depth_format(info.format) !=
                           (layout_entry->texture_sample_type == TextureSampleType::Depth),
                       "Bind group texture format does not match its layout entry");
        break;
      }
    }
  }
  if (has_layout) {
    // The loop above looks for entries that the layout lacks, this one for layout bindings without
    // an entry. With layout bindings 0 and 1, a group that fills only 0 fails here.
    for (const BindGroupLayoutEntry& layout_entry : layout_entries) {
      const bool filled =
          std::any_of(desc.entries.begin(), desc.entries.end(),
                      [&](const BindGroupEntry& e) { return e.binding == layout_entry.binding; });
      report.fail_if(!filled, "Bind group must fill every binding of its layout");
    }
  }
  return report.take();
}

ValidationMessages validate_shader_module_desc(const ShaderModuleDesc& desc) {
  Report report;
  report.fail_if(desc.code.empty(), "Shader module code must not be empty");
  // The emptiness test is repeated because the rule above does not return, and code[0] must not be
  // read from empty code.
  report.fail_if(!desc.code.empty() && desc.code[0] != spirv_magic,
                 "Shader module code must start with the SPIR-V magic number");
  return report.take();
}

ValidationMessages validate_render_pipeline_desc(const RenderPipelineDesc& desc) {
  Report report;
  report.fail_if(desc.layout == nullptr || !*desc.layout, "Render pipeline needs a layout");
  report.fail_if(desc.vertex.module == nullptr || !*desc.vertex.module,
                 "Render pipeline needs a vertex shader module");
  // The fragment state is optional. Without one, only the vertex entry point counts, which allows
  // depth-only pipelines.
  report.fail_if(
      desc.vertex.entry_point.empty() || (desc.fragment && desc.fragment->entry_point.empty()),
      "Render pipeline entry points must not be empty");
  report.fail_if(desc.fragment && (desc.fragment->module == nullptr || !*desc.fragment->module),
                 "Render pipeline fragment state needs a shader module");
  // A fragment state with no targets counts as having none, so it needs a depth state just as a
  // missing fragment state does.
  const bool has_targets = desc.fragment && !desc.fragment->targets.empty();
  report.fail_if(!has_targets && !desc.depth_stencil,
                 "Render pipeline needs a colour target or a depth state");
  if (desc.fragment) {
    for (const ColorTargetState& target : desc.fragment->targets) {
      report.fail_if(!is_color_format(target.format),
                     "Render pipeline colour targets need colour formats");
    }
  }
  report.fail_if(desc.depth_stencil && !is_depth_format(desc.depth_stencil->format),
                 "Render pipeline depth state needs a depth format");
  report.fail_if(!is_valid_sample_count(desc.multisample.count),
                 "Render pipeline sample count must be 1, 2, 4, 8 or 16");

  for (const VertexBufferLayout& buffer : desc.vertex.buffers) {
    for (const VertexAttribute& attribute : buffer.attributes) {
      // The attribute must end within the stride. A Float32x3 takes 12 bytes: at offset 12 with
      // stride 24 it ends at 24 and passes, at offset 16 it ends at 28 and fails.
      report.fail_if(attribute.offset + vertex_format_size(attribute.format) > buffer.array_stride,
                     "Render pipeline vertex attribute lies outside its buffer stride");
    }
  }
  // Gathered over all buffers, because the vertex shader sees one set of locations: the same
  // location in two buffers is a clash too. Sorting brings duplicates together, so 2, 0, 2 becomes
  // 0, 2, 2 and adjacent_find sees them.
  std::vector<uint32_t> locations;
  for (const VertexBufferLayout& buffer : desc.vertex.buffers) {
    for (const VertexAttribute& attribute : buffer.attributes) {
      locations.push_back(attribute.shader_location);
    }
  }
  std::sort(locations.begin(), locations.end());
  report.fail_if(std::adjacent_find(locations.begin(), locations.end()) != locations.end(),
                 "Render pipeline vertex attribute locations must be unique");
  return report.take();
}

ValidationMessages validate_render_pass_desc(const RenderPassDesc& desc) {
  Report report;
  report.fail_if(desc.color_attachments.empty() && !desc.depth_stencil_attachment,
                 "Render pass needs at least one attachment");

  // Holds only attachments that have a view, colour first and depth last, for the comparisons
  // below. A missing view is reported once and does not cause further size or sample count
  // messages.
  std::vector<TextureInfo> infos;
  for (const RenderPassColorAttachment& attachment : desc.color_attachments) {
    const bool has_view = attachment.view != nullptr && *attachment.view;
    report.fail_if(!has_view, "Render pass attachment names no texture view");
    if (!has_view)
      continue;
    const TextureInfo info = attachment.view->info();
    report.fail_if(!is_color_format(info.format),
                   "Render pass colour attachment needs a colour format");
    report.fail_if(!has_all(info.usage, TextureUsage::RenderAttachment),
                   "Render pass attachment lacks RenderAttachment usage");
    infos.push_back(info);
  }
  if (desc.depth_stencil_attachment) {
    const TextureView* view = desc.depth_stencil_attachment->view;
    const bool has_view = view != nullptr && *view;
    report.fail_if(!has_view, "Render pass attachment names no texture view");
    if (has_view) {
      const TextureInfo info = view->info();
      report.fail_if(!is_depth_format(info.format),
                     "Render pass depth attachment needs a depth format");
      report.fail_if(!has_all(info.usage, TextureUsage::RenderAttachment),
                     "Render pass attachment lacks RenderAttachment usage");
      infos.push_back(info);
    }
  }
  // Comparing with the first entry is enough to make all of them equal. With an empty list the
  // loop body never runs, so infos[0] is not read.
  for (const TextureInfo& info : infos) {
    report.fail_if(info.width != infos[0].width || info.height != infos[0].height,
                   "Render pass attachments differ in size");
  }
  // The depth attachment takes part as well: a 4-sample colour attachment with a 1-sample depth
  // attachment fails.
  for (const TextureInfo& info : infos) {
    report.fail_if(info.sample_count != infos[0].sample_count,
                   "Render pass attachments differ in sample count");
  }
  for (const RenderPassColorAttachment& attachment : desc.color_attachments) {
    if (attachment.resolve_target == nullptr)
      continue;
    const bool has_view = attachment.view != nullptr && *attachment.view;
    // The default value only fills the gap when there is no view; the rules that read `info` test
    // has_view first.
    const TextureInfo info = has_view ? attachment.view->info() : TextureInfo{};
    const TextureInfo resolve = attachment.resolve_target->info();
    report.fail_if(!*attachment.resolve_target, "Render pass attachment names no texture view");
    // Resolving averages several samples into one, so the source must have more than one and the
    // target exactly one.
    report.fail_if(has_view && info.sample_count <= 1,
                   "Render pass resolve target needs a multisampled attachment");
    report.fail_if(resolve.sample_count != 1, "Render pass resolve target must be single-sampled");
    report.fail_if(has_all(resolve.usage, TextureUsage::RenderAttachment) == false,
                   "Render pass attachment lacks RenderAttachment usage");
    report.fail_if(has_view && (resolve.format != info.format || resolve.width != info.width ||
                                resolve.height != info.height),
                   "Render pass resolve target differs from its attachment in format or size");
  }
  return report.take();
}

ValidationMessages validate_swap_chain_desc(const SwapChainDesc& desc) {
  Report report;
  // Required for window chains too, although the surface may impose its own size: the requested
  // one is the fallback when it doesn't.
  report.fail_if(desc.width == 0 || desc.height == 0,
                 "Swap chain width and height must be greater than 0");
  // Refuses Undefined as well as the depth format. Whether the window surface offers the format is
  // checked later, in build_window.
  report.fail_if(!is_color_format(desc.format), "Swap chain format must be a colour format");
  return report.take();
}

ValidationMessages validate_texture_copy(const ImageCopyBuffer& buffer,
                                         const ImageCopyTexture& texture, Extent3d extent,
                                         CopyDirection direction) {
  Report report;
  const bool has_buffer = buffer.buffer != nullptr && *buffer.buffer;
  const bool has_texture = texture.texture != nullptr && *texture.texture;
  report.fail_if(!has_buffer || !has_texture, "Copy needs a buffer and a texture");
  // Everything below reads sizes and usages from both objects, so there is nothing more to check
  // without them.
  if (!has_buffer || !has_texture)
    return report.take();

  const TextureInfo info = texture.texture->info();
  const BufferUsage buffer_usage = buffer.buffer->usage();
  const bool to_texture = direction == CopyDirection::BufferToTexture;
  // The direction decides which object is the source. Buffer and texture usages are separate flag
  // sets, so each side needs its own test.
  report.fail_if(to_texture ? !has_all(buffer_usage, BufferUsage::CopySrc)
                            : !has_all(info.usage, TextureUsage::CopySrc),
                 "Copy source lacks CopySrc usage");
  report.fail_if(to_texture ? !has_all(info.usage, TextureUsage::CopyDst)
                            : !has_all(buffer_usage, BufferUsage::CopyDst),
                 "Copy destination lacks CopyDst usage");
  report.fail_if(info.sample_count > 1, "Multisampled textures can't be copied");
  report.fail_if(extent.depth_or_array_layers != 1 || texture.origin.z != 0,
                 "Copy extent depth must be 1");
  // Widened to 64 bits so that the sum can't wrap: origin 4294967295 plus width 2 gives 4294967297
  // and fails, where 32 bits would give 1 and pass.
  report.fail_if(uint64_t{texture.origin.x} + extent.width > info.width ||
                     uint64_t{texture.origin.y} + extent.height > info.height,
                 "Copy extent lies outside the texture");
  report.fail_if(buffer.offset % 4 != 0, "Copy buffer offset must be a multiple of 4");

  const uint32_t texel = bytes_per_texel(info.format);
  // An empty extent touches no bytes, so any row pitch is accepted for it. The return also
  // protects the code below: a texel size of 0 would divide by zero, and height - 1 would wrap at
  // height 0.
  if (extent.width == 0 || extent.height == 0 || texel == 0)
    return report.take();
  report.fail_if(buffer.bytes_per_row % texel != 0,
                 "Copy row pitch must be a multiple of the texel size");
  report.fail_if(uint64_t{buffer.bytes_per_row} < uint64_t{extent.width} * texel,
                 "Copy row pitch is smaller than one row of the extent");
  // 0 stands for the extent's own height. The value is only checked and does not enter the size
  // below, since one layer is copied.
  const uint32_t rows = buffer.rows_per_image == 0 ? extent.height : buffer.rows_per_image;
  report.fail_if(rows < extent.height, "Copy rows per image are fewer than the extent's height");
  // The last row needs only its texels, not the full pitch. At 4 bytes per texel, 100 x 3 texels
  // with a pitch of 512 need 512 * 2 + 400 = 1424 bytes, not 1536.
  const uint64_t needed =
      uint64_t{buffer.bytes_per_row} * (extent.height - 1) + uint64_t{extent.width} * texel;
  // The offset is tested first so that the subtraction can't wrap.
  report.fail_if(
      buffer.offset > buffer.buffer->size() || needed > buffer.buffer->size() - buffer.offset,
      "Copy lies outside the buffer");
  return report.take();
}

ValidationMessages validate_buffer_copy(const Buffer& source, uint64_t source_offset,
                                        const Buffer& destination, uint64_t destination_offset,
                                        uint64_t size) {
  Report report;
  report.fail_if(!source || !destination, "Copy needs a source and a destination buffer");
  if (!source || !destination)
    return report.take();
  // Compares the underlying objects, not the handles. Copying within one buffer is refused even
  // when the ranges do not overlap.
  report.fail_if(source.object() == destination.object(),
                 "Copy source and destination must be different buffers");
  report.fail_if(!has_all(source.usage(), BufferUsage::CopySrc), "Copy source lacks CopySrc usage");
  report.fail_if(!has_all(destination.usage(), BufferUsage::CopyDst),
                 "Copy destination lacks CopyDst usage");
  report.fail_if(size % 4 != 0 || source_offset % 4 != 0 || destination_offset % 4 != 0,
                 "Buffer copy size and offsets must be multiples of 4");
  // Both ranges use the subtracting form, which can't overflow. In a 256-byte buffer, offset 192
  // leaves room for 64 bytes and 68 fails; a size of 0 at offset 256 passes.
  report.fail_if(source_offset > source.size() || size > source.size() - source_offset ||
                     destination_offset > destination.size() ||
                     size > destination.size() - destination_offset,
                 "Copy lies outside the buffer");
  return report.take();
}

ValidationMessages validate_buffer_write(const Buffer& destination, uint64_t offset,
                                         uint64_t size) {
  Report report;
  report.fail_if(!destination, "Buffer write needs a destination buffer");
  if (!destination)
    return report.take();
  report.fail_if(!has_all(destination.usage(), BufferUsage::CopyDst),
                 "Buffer write destination lacks CopyDst usage");
  // The same range test as for copies: a write may end exactly at the end of the buffer.
  report.fail_if(offset > destination.size() || size > destination.size() - offset,
                 "Buffer write lies outside the buffer");
  return report.take();
}

void ensure_valid(const ValidationMessages& messages, std::string_view label) {
  if (messages.empty()) [[likely]] {
    return;
  }
  // Only the first message is reported, although all were collected. With the label "shadow" the
  // line reads "Invalid desc of shadow: ..."; without a label both middle parts are empty and it
  // reads "Invalid desc: ...".
  logging::logger("morvex::renderer::gpu")
      .error("Invalid desc{}{}: {}", label.empty() ? "" : " of ", label, messages.front());
  stop(std::string(messages.front()));
}

}  // namespace morvex::renderer::gpu
