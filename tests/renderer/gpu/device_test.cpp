/*
 * Drives the GPU device wrapper through whole jobs and judges them by the bytes that come back.
 * Most tests follow one path: create resources, fill buffers while they are mapped, record copies
 * or passes in a command encoder, submit the finished batch and read the target texture. Buffers
 * must be unmapped before a batch uses them, and a render pass must end before its encoder is
 * finished. Other tests cover adapter selection, rejected descriptions, and handles dropped while
 * recorded work still depends on them. The shaders come from byte arrays linked into the test
 * program.
 */
#include "renderer/gpu/device.h"

#include "renderer/gpu_test.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

// Declared outside the morvex namespace because inside it these names would refer to different
// variables and fail to link. Each array has a size beside it, since sizeof can't be applied to an
// array of unknown bound.
extern const unsigned char mv_shader_blit_vert[];
extern const std::size_t mv_shader_blit_vert_size;
extern const unsigned char mv_shader_blit_frag[];
extern const std::size_t mv_shader_blit_frag_size;
extern const unsigned char mv_shader_imgui_vert[];
extern const std::size_t mv_shader_imgui_vert_size;
extern const unsigned char mv_shader_imgui_frag[];
extern const std::size_t mv_shader_imgui_frag_size;
extern const unsigned char mv_test_shader_depth_only_vert[];
extern const std::size_t mv_test_shader_depth_only_vert_size;
extern const unsigned char mv_test_shader_shadow_compare_frag[];
extern const std::size_t mv_test_shader_shadow_compare_frag_size;

namespace morvex::renderer::gpu {
namespace {

using testing::GpuTest;
using testing::read_texture;
using testing::Rgba;
using testing::spirv_words;
using testing::texel;

using GpuDevice = GpuTest;

TEST_F(GpuDevice, BackendSetsWithoutVulkanFindNoAdapter) {
  struct Case {
    const char* name;
    BackendSet backends;
    bool found;
  };
  // The All set succeeds because it includes Vulkan; a set without Vulkan yields an empty optional
  // instead of a stop.
  const Case cases[] = {
      {"Vulkan", BackendSet::Vulkan, true}, {"all", BackendSet::All, true},
      {"D3D12", BackendSet::D3d12, false},  {"Metal", BackendSet::Metal, false},
      {"none", BackendSet::None, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Device::create({.backends = c.backends}).has_value(), c.found);
  }
}

TEST_F(GpuDevice, PowerPreferencesFindTheOneAdapter) {
  for (PowerPreference preference :
       {PowerPreference::Default, PowerPreference::LowPower, PowerPreference::HighPerformance}) {
    // A preference chooses among adapters without ruling any out, so each value must still yield a
    // device on a machine with just one. The assertion comes before the optional is dereferenced.
    std::optional<Device> device = Device::create({.power_preference = preference});
    ASSERT_TRUE(device.has_value());
    EXPECT_FALSE(device->adapter_info().name.empty());
  }
}

TEST_F(GpuDevice, SampleCountsAreThoseOfTheAdapter) {
  EXPECT_TRUE(device().supports_sample_count(1));
  // Vulkan sample counts are powers of two, so 3 and 0 are refused on any adapter. The bind group
  // limit differs between adapters and is therefore tested only as a lower bound.
  EXPECT_FALSE(device().supports_sample_count(3));
  EXPECT_FALSE(device().supports_sample_count(0));
  EXPECT_GE(device().max_bind_groups(), 6u);
}

TEST_F(GpuDevice, InvalidDescsStopBeforeVulkanSeesThem) {
  // Each description here has a single bad field, a zero size and then a zero height beside a
  // valid width, so the expected message can only come from the check on that field.
  MV_EXPECT_STOP(device().create_buffer({.size = 0, .usage = BufferUsage::Uniform}),
                 "Buffer size must be greater than 0");
  MV_EXPECT_STOP(device().create_texture({.width = 4, .height = 0, .usage = TextureUsage::CopyDst}),
                 "Texture width and height must be greater than 0");
}

TEST_F(GpuDevice, BufferMappedAtCreationCopiesAndReadsBack) {
  // Mapping at creation lets the CPU fill the buffer although its usage names no map access. The
  // mapping has to be given up before the copy is submitted.
  Buffer source = device().create_buffer(
      {.size = 64, .usage = BufferUsage::CopySrc, .mapped_at_creation = true, .label = "source"});
  ASSERT_TRUE(source.is_mapped());
  std::span<uint8_t> bytes = source.mapped_range();
  // Byte i holds i + 1. The copy below starts at source offset 16, so byte i of the read-back
  // buffer must hold i + 17.
  std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  source.unmap();
  EXPECT_FALSE(source.is_mapped());

  Buffer read_back = device().create_buffer(
      {.size = 64, .usage = BufferUsage::MapRead | BufferUsage::CopyDst, .label = "read-back"});
  CommandEncoder encoder = device().create_command_encoder();
  encoder.copy_buffer_to_buffer(source, 16, read_back, 0, 32);
  // Dropped before the copy ran: the buffer stays alive until the batch is done.
  source.reset();
  device().queue().submit(encoder.finish());

  bool done = false;
  // The callback refers to local variables, so it has to run before this test returns. A failed
  // assertion inside it leaves only the lambda; done then stays false and the check after the poll
  // reports that as well.
  read_back.map_read(0, 32, [&](MapStatus status) {
    ASSERT_EQ(status, MapStatus::Success);
    const std::span<uint8_t> mapped = read_back.mapped_range();
    ASSERT_EQ(mapped.size(), 32u);
    for (size_t i = 0; i < mapped.size(); ++i)
      EXPECT_EQ(mapped[i], i + 17);
    done = true;
  });
  EXPECT_FALSE(done);  // completes only in a poll
  device().poll(PollMode::Wait);
  EXPECT_TRUE(done);
  // The mapping outlives the callback and lasts until unmap is called.
  EXPECT_TRUE(read_back.is_mapped());
  read_back.unmap();
}

TEST_F(GpuDevice, TextureUploadRoundTripsWithRowPitch) {
  // 3 × 2 texels uploaded from rows of 4 texels (16 bytes), read back tightly packed.
  Texture texture = device().create_texture({.width = 3,
                                             .height = 2,
                                             .usage = TextureUsage::CopyDst | TextureUsage::CopySrc,
                                             .label = "round trip"});
  // Two rows of 16 bytes make 32. Each row carries 3 * 4 = 12 bytes of texels followed by 4 bytes
  // of padding that must not reach the texture.
  Buffer staging = device().create_buffer(
      {.size = 32, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
  // The begin and end iterators come from two separate calls, which works because both spans view
  // the same mapped memory.
  std::iota(staging.mapped_range().begin(), staging.mapped_range().end(), uint8_t{0});
  staging.unmap();
  CommandEncoder encoder = device().create_command_encoder();
  encoder.copy_buffer_to_texture({.buffer = &staging, .bytes_per_row = 16}, {.texture = &texture},
                                 {3, 2, 1});
  device().queue().submit(encoder.finish());

  const std::vector<uint8_t> bytes = read_texture(device(), texture);
  // Tightly packed, the texture is 3 * 2 * 4 = 24 bytes, so the padding of both rows is gone.
  ASSERT_EQ(bytes.size(), 24u);
  for (uint32_t y = 0; y < 2; ++y) {
    for (uint32_t x = 0; x < 3; ++x) {
      // The expected value follows the pitch of the source, not that of the packed result: texel
      // (2, 1) starts at source byte 16 + 8 = 24, although it sits at byte 20 of the data read
      // back.
      const uint8_t first = static_cast<uint8_t>(y * 16 + x * 4);
      EXPECT_EQ(texel(bytes, 3, x, y),
                (Rgba{first, uint8_t(first + 1), uint8_t(first + 2), uint8_t(first + 3)}));
    }
  }
}

TEST_F(GpuDevice, ClearPassWritesTheClearColourInTheFormatsByteOrder) {
  struct Case {
    const char* name;
    TextureFormat format;
    Rgba expected;
  };
  // The clear value (1, 0, 0.2, 1) becomes 255, 0, 51, 255 in eight bits, as 0.2 * 255 = 51. The
  // BGRA format stores blue first, so its raw bytes have 51 and 255 swapped.
  const Case cases[] = {
      {"RGBA", TextureFormat::Rgba8Unorm, {255, 0, 51, 255}},
      {"BGRA", TextureFormat::Bgra8Unorm, {51, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Texture texture =
        device().create_texture({.width = 5,
                                 .height = 3,
                                 .format = c.format,
                                 .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    const TextureView view = texture.create_view();
    CommandEncoder encoder = device().create_command_encoder();
    const RenderPassColorAttachment attachments[] = {
        {.view = &view, .clear_value = {1.0, 0.0, 0.2, 1.0}}};
    // A pass without draws is enough, since the clear happens when the pass loads its attachment.
    // Ending it at once closes it before the encoder is finished.
    encoder.begin_render_pass({.color_attachments = attachments}).end();
    device().queue().submit(encoder.finish());
    const std::vector<uint8_t> bytes = read_texture(device(), texture);
    // Every one of the 5 * 3 texels is compared, with the column from i % 5 and the row from i /
    // 5, so a clear that covered only part of the target would show.
    for (uint32_t i = 0; i < 15; ++i)
      EXPECT_EQ(texel(bytes, 5, i % 5, i / 5), c.expected);
  }
}

TEST_F(GpuDevice, HandlesMoveAndObjectsKeepWhatTheyReferTo) {
  Device& gpu = device();
  Buffer first = gpu.create_buffer({.size = 4, .usage = BufferUsage::Uniform});
  // Moving leaves the source handle empty, which its conversion to bool reports, while the new
  // handle keeps the buffer and its size.
  Buffer second = std::move(first);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
  EXPECT_EQ(second.size(), 4u);

  // A 1 × 1 red picture behind a bind group whose buffer, sampler, texture and view handles
  // are all dropped before the draw: the group and the pipeline keep what they need.
  BindGroup uniform_group;
  // The groups and the pipeline are declared out here so that they outlive the inner block, whose
  // end destroys the layouts, modules, buffers, sampler and view they were built from.
  BindGroup sampler_group;
  BindGroup texture_group;
  RenderPipeline pipeline;
  {
    // Each resource has a layout of its own with a single binding 0, so the three resources are
    // told apart by their set index and not by their binding number.
    const BindGroupLayoutEntry uniform_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::UniformBuffer}};
    const BindGroupLayoutEntry sampler_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler}};
    const BindGroupLayoutEntry texture_entries[] = {
        {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::Texture}};
    const BindGroupLayout uniform_layout =
        gpu.create_bind_group_layout({.entries = uniform_entries});
    const BindGroupLayout sampler_layout =
        gpu.create_bind_group_layout({.entries = sampler_entries});
    const BindGroupLayout texture_layout =
        gpu.create_bind_group_layout({.entries = texture_entries});

    Texture picture = gpu.create_texture(
        {.width = 1, .height = 1, .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    Buffer staging =
        gpu.create_buffer({.size = 4, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
    const uint8_t red[] = {255, 0, 0, 255};
    std::memcpy(staging.mapped_range().data(), red, 4);
    staging.unmap();
    CommandEncoder upload = gpu.create_command_encoder();
    upload.copy_buffer_to_texture({.buffer = &staging, .bytes_per_row = 4}, {.texture = &picture},
                                  {1, 1, 1});
    // The upload is submitted before the picture's handle is dropped. The later draw goes in its
    // own batch on the same queue, after this one.
    gpu.queue().submit(upload.finish());

    const Buffer uniforms = gpu.create_buffer({.size = 4, .usage = BufferUsage::Uniform});
    const Sampler sampler = gpu.create_sampler({});
    const TextureView view = picture.create_view();
    picture.reset();  // the view holds the texture
    const BindGroupEntry uniform_group_entries[] = {{.binding = 0, .buffer = &uniforms}};
    const BindGroupEntry sampler_group_entries[] = {{.binding = 0, .sampler = &sampler}};
    const BindGroupEntry texture_group_entries[] = {{.binding = 0, .texture_view = &view}};
    uniform_group =
        gpu.create_bind_group({.layout = &uniform_layout, .entries = uniform_group_entries});
    sampler_group =
        gpu.create_bind_group({.layout = &sampler_layout, .entries = sampler_group_entries});
    texture_group =
        gpu.create_bind_group({.layout = &texture_layout, .entries = texture_group_entries});

    const std::vector<uint32_t> vertex_words =
        spirv_words(mv_shader_blit_vert, mv_shader_blit_vert_size);
    const std::vector<uint32_t> fragment_words =
        spirv_words(mv_shader_blit_frag, mv_shader_blit_frag_size);
    const ShaderModule vertex_module = gpu.create_shader_module({.code = vertex_words});
    const ShaderModule fragment_module = gpu.create_shader_module({.code = fragment_words});
    // The position in this array fixes the set index: uniforms are set 0, the sampler set 1 and
    // the texture set 2. The set_bind_group calls below have to use the same numbers.
    const BindGroupLayout* set_layouts[] = {&uniform_layout, &sampler_layout, &texture_layout};
    const PipelineLayout layout = gpu.create_pipeline_layout({.bind_group_layouts = set_layouts});
    const ColorTargetState targets[] = {{.format = TextureFormat::Rgba8Unorm}};
    // No vertex buffer layout is given, and the draw below binds no vertex buffer: the vertex
    // shader makes the three corners of its triangle itself.
    pipeline = gpu.create_render_pipeline({
        .layout = &layout,
        .vertex = {.module = &vertex_module},
        .fragment = FragmentState{.module = &fragment_module, .targets = targets},
    });
  }

  Texture target = gpu.create_texture(
      {.width = 4, .height = 4, .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  const TextureView target_view = target.create_view();
  CommandEncoder encoder = gpu.create_command_encoder();
  {
    const RenderPassColorAttachment attachments[] = {{.view = &target_view}};
    // The braces around the pass end its lifetime before encoder.finish() is called; a pass still
    // open at that point would leave the recording incomplete.
    RenderPass pass = encoder.begin_render_pass({.color_attachments = attachments});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, uniform_group);
    pass.set_bind_group(1, sampler_group);
    pass.set_bind_group(2, texture_group);
    pass.draw(3);
  }
  // Dropped while recorded and before the batch ran.
  pipeline.reset();
  texture_group.reset();
  gpu.queue().submit(encoder.finish());
  // Texel (3, 3) is the corner farthest from the origin of the 4 × 4 target, so red there shows
  // that the triangle reaches across the whole target as well as that the picture survived.
  EXPECT_EQ(texel(read_texture(gpu, target), 4, 3, 3), (Rgba{255, 0, 0, 255}));
}

// A triangle in the ImGui pipeline's terms, drawn over a 16 × 16 target with `samples`
// samples: corners (0, 0), (16, 0), (0, 16) in pixels, white.
std::vector<uint8_t> draw_half_triangle(Device& device, uint32_t samples) {
  const uint32_t size = 16;
  const std::vector<uint32_t> vertex_words =
      spirv_words(mv_shader_imgui_vert, mv_shader_imgui_vert_size);
  const std::vector<uint32_t> fragment_words =
      spirv_words(mv_shader_imgui_frag, mv_shader_imgui_frag_size);
  const ShaderModule vertex_module = device.create_shader_module({.code = vertex_words});
  const ShaderModule fragment_module = device.create_shader_module({.code = fragment_words});

  const BindGroupLayoutEntry uniform_entries[] = {
      {.binding = 0, .visibility = ShaderStage::Vertex, .type = BindingType::UniformBuffer}};
  const BindGroupLayout uniform_layout =
      device.create_bind_group_layout({.entries = uniform_entries});
  const BindGroupLayoutEntry texture_entries[] = {
      {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::Texture},
      {.binding = 1, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler}};
  const BindGroupLayout texture_layout =
      device.create_bind_group_layout({.entries = texture_entries});
  const BindGroupLayout* set_layouts[] = {&uniform_layout, &texture_layout};
  const PipelineLayout layout = device.create_pipeline_layout({.bind_group_layouts = set_layouts});

  // The offsets must match the Vertex struct further down: two floats of position at 0, two of
  // texture coordinate at 8 and the packed colour at 16, which makes a stride of 20 bytes.
  const VertexAttribute attributes[] = {
      {.format = VertexFormat::Float32x2, .offset = 0, .shader_location = 0},
      {.format = VertexFormat::Float32x2, .offset = 8, .shader_location = 1},
      {.format = VertexFormat::Uint32, .offset = 16, .shader_location = 2}};
  const VertexBufferLayout buffers[] = {{.array_stride = 20, .attributes = attributes}};
  const ColorTargetState targets[] = {
      {.format = TextureFormat::Rgba8Unorm, .blend = alpha_blending}};
  const RenderPipeline pipeline = device.create_render_pipeline({
      .layout = &layout,
      .vertex = {.module = &vertex_module, .buffers = buffers},
      .multisample = {.count = samples},
      .fragment = FragmentState{.module = &fragment_module, .targets = targets},
  });

  // Uniforms: translate (-1, -1), scale (2 / 16, 2 / 16).
  Buffer uniforms =
      device.create_buffer({.size = 16, .usage = BufferUsage::Uniform, .mapped_at_creation = true});
  // The shader scales a pixel position and then translates it to clip space. Pixel 0 goes to -1
  // and pixel 16 to 16 * 2 / 16 - 1 = 1, so the corners of the target land on the corners of clip
  // space.
  const float uniform_values[] = {-1.0f, -1.0f, 2.0f / size, 2.0f / size};
  std::memcpy(uniforms.mapped_range().data(), uniform_values, 16);
  uniforms.unmap();
  const BindGroupEntry uniform_group_entries[] = {{.binding = 0, .buffer = &uniforms}};
  const BindGroup uniform_group =
      device.create_bind_group({.layout = &uniform_layout, .entries = uniform_group_entries});

  Texture white = device.create_texture(
      {.width = 1, .height = 1, .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
  Buffer white_bytes =
      device.create_buffer({.size = 4, .usage = BufferUsage::CopySrc, .mapped_at_creation = true});
  // All bytes are 255, which makes the texel opaque white. Together with white vertex colours it
  // leaves coverage as the only thing that can change a pixel's brightness.
  std::memset(white_bytes.mapped_range().data(), 255, 4);
  white_bytes.unmap();
  const TextureView white_view = white.create_view();
  const Sampler sampler = device.create_sampler({});
  const BindGroupEntry texture_group_entries[] = {{.binding = 0, .texture_view = &white_view},
                                                  {.binding = 1, .sampler = &sampler}};
  const BindGroup texture_group =
      device.create_bind_group({.layout = &texture_layout, .entries = texture_group_entries});

  struct Vertex {
    float x, y, u, v;
    uint32_t color;
  };
  // All three corners share texture coordinate (0, 0), which is enough for a texture of one texel.
  // A colour of ~0u sets all four channels to 255.
  const Vertex vertices[] = {{0, 0, 0, 0, ~0u}, {16, 0, 0, 0, ~0u}, {0, 16, 0, 0, ~0u}};
  Buffer vertex_buffer = device.create_buffer(
      {.size = sizeof vertices, .usage = BufferUsage::Vertex, .mapped_at_creation = true});
  std::memcpy(vertex_buffer.mapped_range().data(), vertices, sizeof vertices);
  vertex_buffer.unmap();

  Texture resolved =
      device.create_texture({.width = size,
                             .height = size,
                             .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  const TextureView resolved_view = resolved.create_view();
  // Both handles stay empty for one sample. They are declared outside the if because the
  // attachment in the pass below points at the view.
  Texture multisampled;
  TextureView multisampled_view;
  if (samples > 1) {
    // This texture needs no CopySrc usage: its samples are resolved into the single-sample
    // texture, and only that one is read back.
    multisampled = device.create_texture({.width = size,
                                          .height = size,
                                          .sample_count = samples,
                                          .usage = TextureUsage::RenderAttachment});
    multisampled_view = multisampled.create_view();
  }

  CommandEncoder encoder = device.create_command_encoder();
  // The copy is recorded ahead of the pass in the same encoder, so the white texel is in place
  // when the draw samples it.
  encoder.copy_buffer_to_texture({.buffer = &white_bytes, .bytes_per_row = 4}, {.texture = &white},
                                 {1, 1, 1});
  {
    // With several samples, the draw goes to the multisampled view and the pass averages it into
    // the resolved view. With one sample there is nothing to resolve, and the pass draws straight
    // into the texture that is read.
    const RenderPassColorAttachment attachments[] = {
        samples > 1
            ? RenderPassColorAttachment{.view = &multisampled_view,
                                        .resolve_target = &resolved_view,
                                        .clear_value = {0, 0, 0, 1}}
            : RenderPassColorAttachment{.view = &resolved_view, .clear_value = {0, 0, 0, 1}}};
    RenderPass pass = encoder.begin_render_pass({.color_attachments = attachments});
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, uniform_group);
    pass.set_bind_group(1, texture_group);
    pass.set_vertex_buffer(0, vertex_buffer);
    pass.draw(3);
  }
  device.queue().submit(encoder.finish());
  return read_texture(device, resolved);
}

TEST_F(GpuDevice, MultisampledPassResolvesEdgesToPartialCoverage) {
  ASSERT_TRUE(device().supports_sample_count(4));
  for (uint32_t samples : {1u, 4u}) {
    SCOPED_TRACE(samples);
    const std::vector<uint8_t> bytes = draw_half_triangle(device(), samples);
    // Top-left corner inside, bottom-right corner outside.
    EXPECT_EQ(texel(bytes, 16, 1, 1), (Rgba{255, 255, 255, 255}));
    // The slanted edge runs along x + y = 16. The centre of texel (1, 1) sums to 3 and lies
    // inside, that of (14, 14) sums to 29 and lies outside; both are far enough from the edge to
    // be the same at either sample count.
    EXPECT_EQ(texel(bytes, 16, 14, 14), (Rgba{0, 0, 0, 255}));
    int partial = 0;
    for (uint32_t i = 0; i < 16 * 16; ++i) {
      const uint8_t red = bytes[i * 4];
      // Counts texels whose red is neither empty nor full. With one sample a texel is covered or
      // not, so none qualify. With four, the edge crosses texels such as (8, 7) and leaves some of
      // their samples outside.
      partial += red != 0 && red != 255;
    }
    if (samples == 1) {
      EXPECT_EQ(partial, 0);
    } else {
      EXPECT_GT(partial, 0);  // the diagonal is averaged
    }
  }
}

TEST_F(GpuDevice, DepthOnlyPassWithBiasFeedsAComparisonSampler) {
  const uint32_t size = 16;
  Device& gpu = device();
  // Depth: the top-left quarter at depth 0.5 (clip y = -1 is the top row), the rest cleared
  // to 1.
  Texture depth = gpu.create_texture({.width = size,
                                      .height = size,
                                      .format = TextureFormat::Depth32Float,
                                      .usage = TextureUsage::RenderAttachment |
                                               TextureUsage::TextureBinding | TextureUsage::CopySrc,
                                      .label = "shadow map"});
  const TextureView depth_view = depth.create_view();
  // Two triangles of four floats per vertex cover clip x and y from -1 to 0, which is texels 0 to
  // 7 on both axes of the 16 × 16 target. With w = 1, the z of 0.5 is stored as depth unchanged.
  const float quad[] = {-1, -1, 0.5f, 1, 0, -1, 0.5f, 1, -1, 0, 0.5f, 1,
                        0,  -1, 0.5f, 1, 0, 0,  0.5f, 1, -1, 0, 0.5f, 1};
  Buffer quad_buffer = gpu.create_buffer(
      {.size = sizeof quad, .usage = BufferUsage::Vertex, .mapped_at_creation = true});
  std::memcpy(quad_buffer.mapped_range().data(), quad, sizeof quad);
  quad_buffer.unmap();

  const std::vector<uint32_t> depth_words =
      spirv_words(mv_test_shader_depth_only_vert, mv_test_shader_depth_only_vert_size);
  const ShaderModule depth_module = gpu.create_shader_module({.code = depth_words});
  const PipelineLayout empty_layout = gpu.create_pipeline_layout({});
  const VertexAttribute position[] = {{.format = VertexFormat::Float32x4}};
  const VertexBufferLayout buffers[] = {{.array_stride = 16, .attributes = position}};
  // Bias is part of the pipeline's fixed state, so each case builds its own pipeline. Leaving out
  // the fragment stage makes it write depth only. The lambda refers to the module and layouts
  // above, which must outlive its calls.
  const auto depth_pipeline = [&](DepthBiasState bias) {
    return gpu.create_render_pipeline({
        .layout = &empty_layout,
        .vertex = {.module = &depth_module, .buffers = buffers},
        .depth_stencil = DepthStencilState{.format = TextureFormat::Depth32Float,
                                           .depth_write_enabled = true,
                                           .depth_compare = CompareFunction::Less,
                                           .bias = bias},
    });
  };

  // Colour: white where reference 0.75 is greater than the stored depth.
  const std::vector<uint32_t> blit_words =
      spirv_words(mv_shader_blit_vert, mv_shader_blit_vert_size);
  const std::vector<uint32_t> compare_words =
      spirv_words(mv_test_shader_shadow_compare_frag, mv_test_shader_shadow_compare_frag_size);
  const ShaderModule blit_module = gpu.create_shader_module({.code = blit_words});
  const ShaderModule compare_module = gpu.create_shader_module({.code = compare_words});
  // An empty layout holds set 0, so that the sampler keeps set 1 and the depth texture set 2.
  const BindGroupLayout unused_layout = gpu.create_bind_group_layout({});
  const BindGroupLayoutEntry sampler_entries[] = {
      {.binding = 0, .visibility = ShaderStage::Fragment, .type = BindingType::Sampler}};
  const BindGroupLayout sampler_layout = gpu.create_bind_group_layout({.entries = sampler_entries});
  // The sample type has to say Depth, because a comparison sampler reads depth and not ordinary
  // filterable colour.
  const BindGroupLayoutEntry depth_entries[] = {{.binding = 0,
                                                 .visibility = ShaderStage::Fragment,
                                                 .type = BindingType::Texture,
                                                 .texture_sample_type = TextureSampleType::Depth}};
  const BindGroupLayout depth_layout = gpu.create_bind_group_layout({.entries = depth_entries});
  const BindGroupLayout* set_layouts[] = {&unused_layout, &sampler_layout, &depth_layout};
  const PipelineLayout compare_layout =
      gpu.create_pipeline_layout({.bind_group_layouts = set_layouts});
  const ColorTargetState targets[] = {{.format = TextureFormat::Rgba8Unorm}};
  const RenderPipeline compare_pipeline = gpu.create_render_pipeline({
      .layout = &compare_layout,
      .vertex = {.module = &blit_module},
      .fragment = FragmentState{.module = &compare_module, .targets = targets},
  });
  // Greater yields 1 when the reference exceeds the stored depth: 0.75 > 0.5 gives white inside
  // the quad, and 0.75 > 1 is false and gives black elsewhere.
  const Sampler compare_sampler = gpu.create_sampler({.mag_filter = FilterMode::Linear,
                                                      .min_filter = FilterMode::Linear,
                                                      .lod_min_clamp = -100.0f,
                                                      .lod_max_clamp = 100.0f,
                                                      .compare = CompareFunction::Greater});
  EXPECT_TRUE(compare_sampler.is_comparison());
  const BindGroup unused_group = gpu.create_bind_group({.layout = &unused_layout});
  const BindGroupEntry sampler_group_entries[] = {{.binding = 0, .sampler = &compare_sampler}};
  const BindGroup sampler_group =
      gpu.create_bind_group({.layout = &sampler_layout, .entries = sampler_group_entries});
  const BindGroupEntry depth_group_entries[] = {{.binding = 0, .texture_view = &depth_view}};
  const BindGroup depth_group =
      gpu.create_bind_group({.layout = &depth_layout, .entries = depth_group_entries});

  Texture color =
      gpu.create_texture({.width = size,
                          .height = size,
                          .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  const TextureView color_view = color.create_view();

  struct Case {
    const char* name;
    DepthBiasState bias;
    bool biased;
  };
  // The quad faces the viewer squarely, so its depth slope is 0 and the slope term adds nothing;
  // the constant term alone moves the depth. A clamp of 0 means that the bias is not limited.
  const Case cases[] = {
      {"no bias", {}, false},
      {"constant 5, slope 5", {.constant = 5, .slope_scale = 5.0f, .clamp = 0.0f}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RenderPipeline pipeline = depth_pipeline(c.bias);
    CommandEncoder encoder = gpu.create_command_encoder();
    {
      // Each case starts by clearing the depth again. Without that, the slightly raised depth of
      // the second case would fail the Less test against the 0.5 left by the first.
      RenderPass pass = encoder.begin_render_pass(
          {.depth_stencil_attachment = RenderPassDepthAttachment{.view = &depth_view}});
      pass.set_pipeline(pipeline);
      pass.set_vertex_buffer(0, quad_buffer);
      pass.draw(6);
    }
    {
      const RenderPassColorAttachment attachments[] = {{.view = &color_view}};
      // Recorded after the depth pass in the same encoder, so this pass samples the depth just
      // written. The depth texture changes here from attachment to sampled texture between two
      // passes of one batch.
      RenderPass pass = encoder.begin_render_pass({.color_attachments = attachments});
      pass.set_pipeline(compare_pipeline);
      pass.set_bind_group(0, unused_group);
      pass.set_bind_group(1, sampler_group);
      pass.set_bind_group(2, depth_group);
      pass.draw(3);
    }
    gpu.queue().submit(encoder.finish());

    const std::vector<uint8_t> depth_bytes = read_texture(gpu, depth);
    // Depth32Float takes four bytes per texel, so the offset is found as for a colour texel: (13,
    // 2) starts at (2 * 16 + 13) * 4 = 180. The bytes are copied into a float because a cast
    // pointer would break the aliasing rules.
    const auto depth_at = [&](uint32_t x, uint32_t y) {
      float value = 0.0f;
      std::memcpy(&value, &depth_bytes[(y * size + x) * 4], 4);
      return value;
    };
    // One probe lies to the right of the quad and one below it. A flipped y axis would put the
    // quad at the bottom left, and the second probe would then read 0.5.
    EXPECT_EQ(depth_at(13, 2), 1.0f);
    EXPECT_EQ(depth_at(2, 13), 1.0f);
    if (c.biased) {
      EXPECT_GT(depth_at(2, 2), 0.5f);
      // For a float format, Vulkan scales the constant by 2^(e - 23), where e is the exponent of
      // the depth. At 0.5 that unit is 2^-24, so five of them add about 0.0000003, far below the
      // upper bound.
      EXPECT_LT(depth_at(2, 2), 0.5001f);
    } else {
      EXPECT_EQ(depth_at(2, 2), 0.5f);
    }

    // The full-screen triangle maps texture coordinate (0, 0) to the top-left corner.
    const std::vector<uint8_t> bytes = read_texture(gpu, color);
    // The same colours hold for both cases, as the bias is tiny beside the gap between 0.5 and
    // 0.75. The probes keep clear of the quad's border at texels 7 and 8, where linear filtering
    // could blend passing and failing comparisons.
    EXPECT_EQ(texel(bytes, size, 2, 2), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(texel(bytes, size, 13, 2), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(texel(bytes, size, 2, 13), (Rgba{0, 0, 0, 255}));
  }
}

}  // namespace
}  // namespace morvex::renderer::gpu
