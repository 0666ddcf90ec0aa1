#pragma once
// Checks of the desc structs, one function per kind, run by the device before any Vulkan
// call. Each rule is one check with one fixed message; a function returns the messages of all
// failed rules in rule order (empty: valid). The device stops with the first one.
//
// The checks need no GPU: descs that name empty handles are judged by what an empty handle
// reports (size 0, no usage, no entries).

#include "renderer/gpu/descs.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvex::renderer::gpu {

using ValidationMessages = std::vector<std::string_view>;

ValidationMessages validate_device_desc(const DeviceDesc& desc);
ValidationMessages validate_buffer_desc(const BufferDesc& desc);
ValidationMessages validate_texture_desc(const TextureDesc& desc);
ValidationMessages validate_sampler_desc(const SamplerDesc& desc);
ValidationMessages validate_bind_group_layout_desc(const BindGroupLayoutDesc& desc);
// `max_bind_groups`: the device's limit of sets per pipeline.
ValidationMessages validate_pipeline_layout_desc(const PipelineLayoutDesc& desc,
                                                 uint32_t max_bind_groups);
ValidationMessages validate_bind_group_desc(const BindGroupDesc& desc);
ValidationMessages validate_shader_module_desc(const ShaderModuleDesc& desc);
ValidationMessages validate_render_pipeline_desc(const RenderPipelineDesc& desc);
ValidationMessages validate_render_pass_desc(const RenderPassDesc& desc);
ValidationMessages validate_swap_chain_desc(const SwapChainDesc& desc);

enum class CopyDirection : uint8_t { BufferToTexture, TextureToBuffer };
// A copy of `extent` texels between `buffer` and `texture`.
ValidationMessages validate_texture_copy(const ImageCopyBuffer& buffer,
                                         const ImageCopyTexture& texture, Extent3d extent,
                                         CopyDirection direction);
ValidationMessages validate_buffer_copy(const Buffer& source, uint64_t source_offset,
                                        const Buffer& destination, uint64_t destination_offset,
                                        uint64_t size);

// CommandEncoder::write_buffer: `size` bytes into `destination` at `offset`.
ValidationMessages validate_buffer_write(const Buffer& destination, uint64_t offset, uint64_t size);

// Stops with the first message, naming the object's label in the log; does nothing when
// `messages` is empty.
void ensure_valid(const ValidationMessages& messages, std::string_view label);

}  // namespace morvex::renderer::gpu
