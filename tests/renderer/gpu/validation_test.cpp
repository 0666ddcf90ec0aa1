// Desc checks, run without a GPU: every case lists the exact messages in rule order.
#include "renderer/gpu/validation.h"

#include "renderer/gpu/resources.h"
#include "renderer/gpu/spirv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// Declared outside the namespaces so that the names refer to the global embedded shader. The array
// has no bound here, so its length has to come from the separate size variable.
extern const unsigned char mv_shader_imgui_vert[];
extern const std::size_t mv_shader_imgui_vert_size;

namespace morvex::renderer::gpu {
namespace {

using Messages = std::vector<std::string_view>;

// One row of a table test: a desc and the messages its validator must return. An empty list means
// that the desc is accepted.
template <typename Desc>
struct Case {
  // Goes into SCOPED_TRACE, so a failure inside the shared loop names its row.
  const char* name;
  Desc desc;
  // Views of string literals, which live for the whole program, so the rows own no text.
  Messages messages;
};

// The empty desc breaks two rules and gets both messages, so validation goes on after the first
// failure. MapRead combines with CopyDst alone; adding Vertex is refused.
TEST(GpuValidation, BufferDescs) {
  const Case<BufferDesc> cases[] = {
      {"valid", {.size = 16, .usage = BufferUsage::Vertex}, {}},
      {"read-back", {.size = 4, .usage = BufferUsage::MapRead | BufferUsage::CopyDst}, {}},
      {"empty", {}, {"Buffer size must be greater than 0", "Buffer usage must not be empty"}},
      {"read-back used as vertices",
       {.size = 4, .usage = BufferUsage::MapRead | BufferUsage::Vertex},
       {"A MapRead buffer may have no usage besides CopyDst"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares whole vectors, so a missing, extra or reordered message fails the row.
    EXPECT_EQ(validate_buffer_desc(c.desc), c.messages);
  }
}

// Rows that expect one message keep the other fields valid, so that just the rule under test
// fires. The empty desc draws no complaint about format or sample count, which means that the
// defaults of those fields pass. With four samples, RenderAttachment alone is accepted,
// TextureBinding alone is refused, and adding CopySrc to RenderAttachment is refused by a separate
// copy rule.
TEST(GpuValidation, TextureDescs) {
  const Case<TextureDesc> cases[] = {
      {"valid", {.width = 4, .height = 2, .usage = TextureUsage::CopyDst}, {}},
      {"multisampled attachment",
       {.width = 4, .height = 2, .sample_count = 4, .usage = TextureUsage::RenderAttachment},
       {}},
      {"empty",
       {},
       {"Texture width and height must be greater than 0", "Texture usage must not be empty"}},
      {"no format",
       {.width = 1,
        .height = 1,
        .format = TextureFormat::Undefined,
        .usage = TextureUsage::CopyDst},
       {"Texture format must not be Undefined"}},
      {"three samples",
       {.width = 1, .height = 1, .sample_count = 3, .usage = TextureUsage::RenderAttachment},
       {"Texture sample count must be 1, 2, 4, 8 or 16"}},
      {"multisampled and sampled only",
       {.width = 1, .height = 1, .sample_count = 4, .usage = TextureUsage::TextureBinding},
       {"Multisampled texture must be a render attachment"}},
      {"multisampled copy source",
       {.width = 1,
        .height = 1,
        .sample_count = 4,
        .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc},
       {"Multisampled texture can't be copied"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_texture_desc(c.desc), c.messages);
  }
}

// The clamps are checked against each other and not against a fixed range, so -100 to 100 passes.
// NaN compares false with everything, so a plain "minimum > maximum" test would let it through;
// the rule has to hold as "not (minimum <= maximum)" to refuse it.
TEST(GpuValidation, SamplerDescs) {
  const Case<SamplerDesc> cases[] = {
      {"default", {}, {}},
      {"wide", {.lod_min_clamp = -100.0f, .lod_max_clamp = 100.0f}, {}},
      {"crossed",
       {.lod_min_clamp = 2.0f, .lod_max_clamp = 1.0f},
       {"Sampler LOD clamp minimum must not exceed the maximum"}},
      {"not a number",
       {.lod_min_clamp = std::nanf("")},
       {"Sampler LOD clamp minimum must not exceed the maximum"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_sampler_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, BindGroupLayoutDescs) {
  const BindGroupLayoutEntry valid[] = {
      {.binding = 0, .visibility = ShaderStage::Vertex, .type = BindingType::UniformBuffer},
      {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler}};
  // Three entries share binding 2, yet one message is expected: the rule reports once per desc,
  // not once per duplicate.
  const BindGroupLayoutEntry repeated[] = {{.binding = 2, .visibility = ShaderStage::Fragment},
                                           {.binding = 2, .visibility = ShaderStage::Fragment},
                                           {.binding = 2, .visibility = ShaderStage::Fragment}};
  // Visibility is left at its default, which names no stage.
  const BindGroupLayoutEntry invisible[] = {{.binding = 0}};
  const Case<BindGroupLayoutDesc> cases[] = {
      {"valid", {.entries = valid}, {}},
      {"empty", {}, {}},
      {"repeated binding", {.entries = repeated}, {"Bind group layout bindings must be unique"}},
      {"no stage",
       {.entries = invisible},
       {"Bind group layout entry must be visible to a shader stage"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_bind_group_layout_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, PipelineLayoutDescs) {
  // A default-constructed handle owns no GPU object. It stands for "empty" in these tests and lets
  // them run without a device.
  const BindGroupLayout empty;
  const BindGroupLayout* null_layout[] = {nullptr};
  // Seven layouts, one more than the limit of 6 passed below. The emptiness they share is reported
  // once, followed by the count message.
  const BindGroupLayout* empty_layouts[] = {&empty, &empty, &empty, &empty, &empty, &empty, &empty};
  const Case<PipelineLayoutDesc> cases[] = {
      {"no sets", {}, {}},
      {"null",
       {.bind_group_layouts = null_layout},
       {"Pipeline layout names an empty bind group layout"}},
      {"seven empty",
       {.bind_group_layouts = empty_layouts},
       {"Pipeline layout names an empty bind group layout",
        "Pipeline layout has more bind groups than the device offers"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument is the number of bind groups on offer, so the limit is set here without
    // a device.
    EXPECT_EQ(validate_pipeline_layout_desc(c.desc, 6), c.messages);
  }
}

// No row has a usable layout, since building one takes a device, so each list begins with the
// layout message. A null layout and a pointer to an empty one get the same answer.
TEST(GpuValidation, BindGroupDescs) {
  const Buffer empty_buffer;
  const Sampler empty_sampler;
  const BindGroupLayout empty_layout;
  // Naming two resources breaks the "exactly one" rule, and as both handles are empty the
  // emptiness message follows it.
  const BindGroupEntry two_resources[] = {
      {.binding = 0, .buffer = &empty_buffer, .sampler = &empty_sampler}};
  // Both samplers are empty, but that is reported once, ahead of the uniqueness message.
  const BindGroupEntry repeated[] = {{.binding = 1, .sampler = &empty_sampler},
                                     {.binding = 1, .sampler = &empty_sampler}};
  // With no pointer set there is no handle to call empty, so only the "exactly one" message is
  // due.
  const BindGroupEntry no_resource[] = {{.binding = 0}};
  const Case<BindGroupDesc> cases[] = {
      {"no layout", {}, {"Bind group needs a layout"}},
      {"empty layout", {.layout = &empty_layout}, {"Bind group needs a layout"}},
      {"two resources",
       {.entries = two_resources},
       {"Bind group needs a layout", "Bind group entry must name exactly one resource",
        "Bind group entry names an empty resource"}},
      {"repeated binding",
       {.entries = repeated},
       {"Bind group needs a layout", "Bind group entry names an empty resource",
        "Bind group bindings must be unique"}},
      {"no resource",
       {.entries = no_resource},
       {"Bind group needs a layout", "Bind group entry must name exactly one resource"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_bind_group_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, ShaderModuleDescs) {
  // A bare five-word header is enough here: the desc check accepts it although no instructions
  // follow.
  const uint32_t spirv[] = {0x07230203, 0x00010600, 0, 1, 0};
  // A single word is too short for a module, but the desc check answers with the magic number
  // message. Length errors belong to read_spirv, tested at the end of this file.
  const uint32_t not_spirv[] = {0xdeadbeef};
  const Case<ShaderModuleDesc> cases[] = {
      {"SPIR-V", {.code = spirv}, {}},
      {"empty", {}, {"Shader module code must not be empty"}},
      {"other words",
       {.code = not_spirv},
       {"Shader module code must start with the SPIR-V magic number"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_shader_module_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, RenderPipelineDescs) {
  const PipelineLayout layout;
  const ShaderModule module;
  // A depth format used as a colour target. It still counts as a target, so the "colour target or
  // depth state" message stays away and the format message comes instead.
  const ColorTargetState depth_target[] = {{.format = TextureFormat::Depth32Float}};
  // Float32x4 takes 16 bytes, so from offset 8 it ends at byte 24, past the stride of 20.
  const VertexAttribute overlong[] = {{.format = VertexFormat::Float32x4, .offset = 8}};
  const VertexBufferLayout overlong_buffer[] = {{.array_stride = 20, .attributes = overlong}};
  // Two 8-byte attributes at offsets 0 and 8 fill the 16-byte stride exactly, so the shared
  // location 1 is the only thing wrong.
  const VertexAttribute twice[] = {
      {.format = VertexFormat::Float32x2, .shader_location = 1},
      {.format = VertexFormat::Float32x2, .offset = 8, .shader_location = 1}};
  const VertexBufferLayout twice_buffer[] = {{.array_stride = 16, .attributes = twice}};
  const DepthStencilState colour_depth{.format = TextureFormat::Rgba8Unorm};
  // Empty handles count as missing, so these two messages open each row's list, even where a row
  // points at `layout` or `module`.
  const Messages missing = {"Render pipeline needs a layout",
                            "Render pipeline needs a vertex shader module"};
  // Appends a row's own messages to the common pair. This fits because the layout and vertex
  // module rules are reported before the others; a change to that order would break these rows.
  const auto with = [&](Messages extra) {
    Messages all = missing;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  // Rows about other rules set a default depth state, which satisfies the "colour target or depth
  // state" rule and keeps its message out of the list. The last row supplies a layout and a module
  // that are both empty handles and expects the same pair as if they had been left out.
  const Case<RenderPipelineDesc> cases[] = {
      {"empty", {}, with({"Render pipeline needs a colour target or a depth state"})},
      {"depth only", {.depth_stencil = DepthStencilState{}}, missing},
      {"no entry point",
       {.vertex = {.module = &module, .entry_point = ""}, .depth_stencil = DepthStencilState{}},
       with({"Render pipeline entry points must not be empty"})},
      {"fragment without module",
       {.fragment = FragmentState{.targets = depth_target}},
       with({"Render pipeline fragment state needs a shader module",
             "Render pipeline colour targets need colour formats"})},
      {"depth state of a colour format",
       {.depth_stencil = colour_depth},
       with({"Render pipeline depth state needs a depth format"})},
      {"three samples",
       {.depth_stencil = DepthStencilState{}, .multisample = {.count = 3}},
       with({"Render pipeline sample count must be 1, 2, 4, 8 or 16"})},
      {"attribute past the stride",
       {.vertex = {.buffers = overlong_buffer}, .depth_stencil = DepthStencilState{}},
       with({"Render pipeline vertex attribute lies outside its buffer stride"})},
      {"location twice",
       {.vertex = {.buffers = twice_buffer}, .depth_stencil = DepthStencilState{}},
       with({"Render pipeline vertex attribute locations must be unique"})},
      {"empty handles",
       {.layout = &layout, .vertex = {.module = &module}, .depth_stencil = DepthStencilState{}},
       missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_render_pipeline_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, RenderPassDescs) {
  // A pointer to this view must be treated like a null pointer, for colour and depth attachments
  // alike. An attachment without a usable view still counts as an attachment, so the "at least
  // one" message does not appear beside it.
  const TextureView empty_view;
  const RenderPassColorAttachment no_view[] = {{}};
  const RenderPassColorAttachment empty[] = {{.view = &empty_view}};
  const Case<RenderPassDesc> cases[] = {
      {"nothing", {}, {"Render pass needs at least one attachment"}},
      {"null view",
       {.color_attachments = no_view},
       {"Render pass attachment names no texture view"}},
      {"empty view",
       {.color_attachments = empty},
       {"Render pass attachment names no texture view"}},
      {"empty depth view",
       {.depth_stencil_attachment = RenderPassDepthAttachment{.view = &empty_view}},
       {"Render pass attachment names no texture view"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_render_pass_desc(c.desc), c.messages);
  }
}

TEST(GpuValidation, SwapChainAndDeviceDescs) {
  // The format is left at its default here and passes, so the default is a colour format.
  EXPECT_EQ(validate_swap_chain_desc({.width = 8, .height = 8}), Messages{});
  EXPECT_EQ(validate_swap_chain_desc({}),
            Messages{"Swap chain width and height must be greater than 0"});
  EXPECT_EQ(
      validate_swap_chain_desc({.width = 8, .height = 8, .format = TextureFormat::Depth32Float}),
      Messages{"Swap chain format must be a colour format"});
  EXPECT_EQ(validate_device_desc({}), Messages{});
  // The default desc passes above, so the default count is at least one and only an explicit 0 is
  // refused.
  EXPECT_EQ(validate_device_desc({.required_bind_groups = 0}),
            Messages{"Device needs at least one bind group"});
}

TEST(GpuValidation, CopiesOfEmptyHandles) {
  const Buffer buffer;
  const Texture texture;
  // Empty handles and, below, null pointers give the same single message. Nothing is said about
  // the empty extent, so the handle check ends validation before sizes are looked at.
  EXPECT_EQ(validate_texture_copy({.buffer = &buffer}, {.texture = &texture}, {},
                                  CopyDirection::BufferToTexture),
            Messages{"Copy needs a buffer and a texture"});
  EXPECT_EQ(validate_texture_copy({}, {}, {}, CopyDirection::TextureToBuffer),
            Messages{"Copy needs a buffer and a texture"});
  // The range 0 to 4 lies outside a zero-sized buffer and source and destination overlap, yet only
  // the handle message is expected.
  EXPECT_EQ(validate_buffer_copy(buffer, 0, buffer, 0, 4),
            Messages{"Copy needs a source and a destination buffer"});
  EXPECT_EQ(validate_buffer_write(buffer, 0, 4),
            Messages{"Buffer write needs a destination buffer"});
}

// Accessors must be callable on a handle that owns nothing and must return neutral values, so
// callers can query one without testing it first.
TEST(GpuValidation, EmptyHandlesAnswerWithDefaults) {
  const Buffer buffer;
  EXPECT_FALSE(buffer);
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.usage(), BufferUsage::None);
  EXPECT_FALSE(buffer.is_mapped());
  const TextureInfo info = Texture().info();
  EXPECT_EQ(info.width, 0u);
  EXPECT_EQ(info.format, TextureFormat::Undefined);
  EXPECT_TRUE(BindGroupLayout().entries().empty());
  EXPECT_EQ(PipelineLayout().bind_group_count(), 0u);
}

TEST(Spirv, ReadsBuiltInModulesAndRefusesOtherBytes) {
  const auto words = read_spirv({mv_shader_imgui_vert, mv_shader_imgui_vert_size});
  ASSERT_TRUE(words);
  // The reader returns 32-bit words, so four times their count must give back the byte length.
  // This also means that the length is a multiple of four, which the swapping loop below relies on
  // for its i + 3 index.
  EXPECT_EQ(words->size() * 4, mv_shader_imgui_vert_size);
  EXPECT_EQ((*words)[0], 0x07230203u);

  // The same module stored in the other byte order reads to the same words.
  std::vector<uint8_t> swapped(mv_shader_imgui_vert,
                               mv_shader_imgui_vert + mv_shader_imgui_vert_size);
  // Reverses the bytes of each word: 03 02 23 07 becomes 07 23 02 03. The reader can tell the
  // order from the magic number, which is different when reversed.
  for (size_t i = 0; i < swapped.size(); i += 4) {
    std::swap(swapped[i], swapped[i + 3]);
    std::swap(swapped[i + 1], swapped[i + 2]);
  }
  const auto turned = read_spirv(swapped);
  ASSERT_TRUE(turned);
  EXPECT_EQ(*turned, *words);

  struct BadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    SpirvError error;
  };
  // The rows fix the order of the checks. 22 bytes exceed the 20-byte header but are not whole
  // words. Eight bytes with the right magic are whole words but too short, and still give
  // BadLength, so length is judged before magic. Twenty zero bytes pass the length checks and fail
  // on the magic.
  const BadCase cases[] = {
      {"empty", {}, SpirvError::BadLength},
      {"not whole words", std::vector<uint8_t>(22, 0), SpirvError::BadLength},
      {"shorter than the header", {0x03, 0x02, 0x23, 0x07, 0, 0, 0, 0}, SpirvError::BadLength},
      {"other magic", std::vector<uint8_t>(20, 0), SpirvError::BadMagic},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = read_spirv(c.bytes);
    // Fatal, because reading the error of a successful result would not be valid.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

}  // namespace
}  // namespace morvex::renderer::gpu
