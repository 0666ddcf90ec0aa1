// Render pipelines: the fixed-function states of a RenderPipelineDesc turned into one Vulkan
// graphics pipeline for dynamic rendering. Viewport and scissor are dynamic.
#include "base/invariant.h"
#include "renderer/gpu/device.h"
#include "renderer/gpu/validation.h"
#include "renderer/gpu/vulkan_internal.h"

#include <string>
#include <vector>

namespace morvex::renderer::gpu {

using detail::check;
using detail::to_vk;

// Validation runs before any Vulkan struct is filled, because the code below uses the vertex
// module and the layout without null checks. Each section then fills local structs that point at
// one another and at local vectors, and they meet in `info`. Those locals have to stay alive and
// in place until vkCreateGraphicsPipelines returns, so moving a section into a helper must not
// leave its storage behind. The finished handle is wrapped in a RenderPipelineObject together with
// its layout.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDesc& desc) {
  ensure_valid(validate_render_pipeline_desc(desc), desc.label);
  detail::DeviceState& device = state();

  // --- Shader stages ---
  const std::string vertex_entry(desc.vertex.entry_point);
  // The strings own their characters, so the c_str() pointers in the stages stay valid until the
  // create call. Without a fragment stage this one is empty and no stage refers to it.
  const std::string fragment_entry(desc.fragment ? desc.fragment->entry_point : "");
  std::vector<VkPipelineShaderStageCreateInfo> stages;
  {
    VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stage.stage = VK_SHADER_STAGE_VERTEX_BIT;
    stage.module = desc.vertex.module->object()->module;
    stage.pName = vertex_entry.c_str();
    stages.push_back(stage);
  }
  // A pipeline without a fragment stage is allowed: it has one shader stage and, further down, no
  // colour targets, as for a depth-only pass.
  if (desc.fragment) {
    VkPipelineShaderStageCreateInfo stage{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stage.stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stage.module = desc.fragment->module->object()->module;
    stage.pName = fragment_entry.c_str();
    stages.push_back(stage);
  }

  // --- Vertex input ---
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  // A buffer's index in the description is its Vulkan binding number, and its attributes name that
  // binding. Two buffers with three and one attributes give bindings 0 and 1 and four attributes,
  // the last with binding 1.
  for (uint32_t slot = 0; slot < desc.vertex.buffers.size(); ++slot) {
    const VertexBufferLayout& buffer = desc.vertex.buffers[slot];
    bindings.push_back({slot, static_cast<uint32_t>(buffer.array_stride),
                        buffer.step_mode == VertexStepMode::Vertex
                            ? VK_VERTEX_INPUT_RATE_VERTEX
                            : VK_VERTEX_INPUT_RATE_INSTANCE});
    for (const VertexAttribute& attribute : buffer.attributes) {
      attributes.push_back({attribute.shader_location, slot, to_vk(attribute.format),
                            static_cast<uint32_t>(attribute.offset)});
    }
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{
      VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  // The data() pointers are taken once both vectors are full, since a later push_back could move
  // their storage.
  vertex_input.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
  vertex_input.pVertexBindingDescriptions = bindings.data();
  vertex_input.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
  vertex_input.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo input_assembly{
      VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  input_assembly.topology = to_vk(desc.primitive.topology);

  VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are still required with dynamic state, but the rectangles are not: their pointers
  // stay null, and both must be set on the command buffer before a draw.
  viewport.viewportCount = 1;
  viewport.scissorCount = 1;

  // --- Rasterisation and depth ---
  const DepthBiasState bias = desc.depth_stencil ? desc.depth_stencil->bias : DepthBiasState{};
  VkPipelineRasterizationStateCreateInfo rasterization{
      VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rasterization.polygonMode = VK_POLYGON_MODE_FILL;
  rasterization.cullMode = to_vk(desc.primitive.cull_mode);
  rasterization.frontFace = to_vk(desc.primitive.front_face);
  // Either term turns the bias on; a clamp alone does not. Constant 2 with slope 0 enables it,
  // while 0 and 0 with a clamp of 0.01 leave it off.
  rasterization.depthBiasEnable = bias.constant != 0 || bias.slope_scale != 0.0f;
  rasterization.depthBiasConstantFactor = static_cast<float>(bias.constant);
  rasterization.depthBiasSlopeFactor = bias.slope_scale;
  rasterization.depthBiasClamp = bias.clamp;
  // Line width is not dynamic here, and Vulkan demands exactly 1.0 unless the wideLines feature is
  // enabled.
  rasterization.lineWidth = 1.0f;

  // Vulkan takes the mask by pointer, one 32-bit word for every 32 samples, so this single word
  // covers counts up to 32.
  const uint32_t sample_mask = desc.multisample.mask;
  VkPipelineMultisampleStateCreateInfo multisample{
      VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  multisample.rasterizationSamples = detail::to_vk_samples(desc.multisample.count);
  multisample.pSampleMask = &sample_mask;
  multisample.alphaToCoverageEnable = desc.multisample.alpha_to_coverage_enabled;

  VkPipelineDepthStencilStateCreateInfo depth_stencil{
      VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  if (desc.depth_stencil) {
    // The test is on even for a compare that passes everything, because Vulkan writes no depth
    // while the test is off.
    depth_stencil.depthTestEnable = VK_TRUE;
    depth_stencil.depthWriteEnable = desc.depth_stencil->depth_write_enabled;
    depth_stencil.depthCompareOp = to_vk(desc.depth_stencil->depth_compare);
  }
  // Stencil off: compare always, keep on every outcome, zero masks (the zero initialisers).
  depth_stencil.front.compareOp = VK_COMPARE_OP_ALWAYS;
  depth_stencil.back.compareOp = VK_COMPARE_OP_ALWAYS;

  // --- Colour targets ---
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  std::vector<VkFormat> color_formats;
  if (desc.fragment) {
    // Both vectors grow by one entry per target, in the same order, so index i means colour
    // attachment i in each and the two counts agree, as Vulkan requires.
    for (const ColorTargetState& target : desc.fragment->targets) {
      VkPipelineColorBlendAttachmentState blend{};
      blend.colorWriteMask = to_vk(target.write_mask);
      // Without a blend state the zeroed fields leave blending off, and the shader's output
      // replaces the target's value in the channels of the write mask.
      if (target.blend) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = to_vk(target.blend->color.src_factor);
        blend.dstColorBlendFactor = to_vk(target.blend->color.dst_factor);
        blend.colorBlendOp = to_vk(target.blend->color.operation);
        blend.srcAlphaBlendFactor = to_vk(target.blend->alpha.src_factor);
        blend.dstAlphaBlendFactor = to_vk(target.blend->alpha.dst_factor);
        blend.alphaBlendOp = to_vk(target.blend->alpha.operation);
      }
      blends.push_back(blend);
      color_formats.push_back(to_vk(target.format));
    }
  }
  VkPipelineColorBlendStateCreateInfo color_blend{
      VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  color_blend.attachmentCount = static_cast<uint32_t>(blends.size());
  color_blend.pAttachments = blends.data();

  const VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dynamic.dynamicStateCount = 2;
  dynamic.pDynamicStates = dynamic_states;

  VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  // These formats stand in for a render pass and must match the attachments given when rendering
  // begins.
  rendering.colorAttachmentCount = static_cast<uint32_t>(color_formats.size());
  rendering.pColorAttachmentFormats = color_formats.data();
  rendering.depthAttachmentFormat =
      desc.depth_stencil ? to_vk(desc.depth_stencil->format) : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  info.pNext = &rendering;
  info.stageCount = static_cast<uint32_t>(stages.size());
  info.pStages = stages.data();
  info.pVertexInputState = &vertex_input;
  info.pInputAssemblyState = &input_assembly;
  info.pViewportState = &viewport;
  info.pRasterizationState = &rasterization;
  info.pMultisampleState = &multisample;
  info.pDepthStencilState = &depth_stencil;
  info.pColorBlendState = &color_blend;
  info.pDynamicState = &dynamic;
  info.layout = desc.layout->object()->layout;
  VkPipeline vk_pipeline = VK_NULL_HANDLE;
  check(vkCreateGraphicsPipelines(device.device, VK_NULL_HANDLE, 1, &info, nullptr, &vk_pipeline),
        "vkCreateGraphicsPipelines");
  detail::count_vulkan_object(device);
  detail::set_debug_name(device, VK_OBJECT_TYPE_PIPELINE, vk_pipeline, desc.label);

  auto* pipeline =
      detail::new_object<detail::RenderPipelineObject>(device, detail::ObjectKind::RenderPipeline);
  pipeline->pipeline = vk_pipeline;
  pipeline->layout = detail::retained(desc.layout->object());
  return RenderPipeline(pipeline);
}

}  // namespace morvex::renderer::gpu
