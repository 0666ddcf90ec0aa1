/*
 * Keeps uploaded meshes by id and records them into a caller's command encoder, each draw as a
 * shadow map pass followed by a colour pass. The constructor builds everything that stays fixed:
 * material, sampler and texture bind groups and the four pipelines. The light and camera setters
 * record uniform writes, so they must come before the draws that depend on them; the camera setter
 * also keeps the view matrix that later draws sort by. The public draw methods differ only in the
 * routine they pass to one shared draw(), which gives each mesh a material, sorts three lists and
 * records the passes. The single shadow map outlives a draw, so one that does not clear still sees
 * the shadows of earlier draws.
 */
#include "renderer/scene_renderer.h"

#include "base/invariant.h"
#include "renderer/common.h"
#include "renderer/gpu/spirv.h"
#include "renderer/matcap.h"

#include <fmt/format.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// Each shader is an array of bytes with its size in bytes; read_shader turns the pair into the
// 32-bit words a shader module takes.
extern const unsigned char mv_shader_scene_vert[];
extern const std::size_t mv_shader_scene_vert_size;
extern const unsigned char mv_shader_scene_frag[];
extern const std::size_t mv_shader_scene_frag_size;
extern const unsigned char mv_shader_shadow_vert[];
extern const std::size_t mv_shader_shadow_vert_size;

namespace morvex::renderer {
namespace {

// Width and height of the square shadow map in texels. It does not depend on the window or target
// size, so one map serves them all.
constexpr uint32_t shadow_map_size = 2048;

// --- Uniform layouts (std140, as the scene shaders declare them) ---

// scene.vert set 0 (camera_buffer). The projection is already corrected to the GPU's clip
// space.
struct CameraUniforms {
  glm::mat4 projection;
  glm::mat4 view;
};
static_assert(sizeof(CameraUniforms) == 128);

// scene.vert set 5 and shadow.vert set 0 (light_buffer): clip depth -1 … 1, y up.
struct LightUniforms {
  // Both the shadow pass and the scene's shadow lookup read this one matrix, which keeps the
  // depths that are stored and the depths that are compared in the same space.
  glm::mat4 view_projection;
};
static_assert(sizeof(LightUniforms) == 64);

// Single bits, joined with OR: ShadedWithEdges carries MATCAP | EDGES = 2 | 4 = 6, and
// FlatWithShadows carries 1 | 8 = 9.
enum MaterialFlags : uint32_t {
  BASE_COLOR = 1,  // add `color`
  MATCAP = 2,      // blend in the matcap colour by `blend`
  EDGES = 4,       // blend in `edge_color` along triangle edges
  SHADOWS = 8,     // darken by the shadow map
};

// scene.frag set 4: one per material bind group.
struct MaterialUniforms {
  // The order of the fields is part of the layout: a std140 vec3 starts on a 16-byte boundary but
  // fills only 12 bytes, so edge_color takes 16 to 27 and the float after it fits into 28 to 31.
  glm::vec4 color;
  glm::vec3 edge_color;
  float blend = 1.0f;
  uint32_t flags = 0;
};
// The struct is copied to the GPU byte for byte, so a moved field would be misread by the shader
// without an error. These checks turn that into a build failure.
static_assert(sizeof(MaterialUniforms) == 36);
static_assert(offsetof(MaterialUniforms, edge_color) == 16);
static_assert(offsetof(MaterialUniforms, blend) == 28);
static_assert(offsetof(MaterialUniforms, flags) == 32);

constexpr glm::vec3 edge_color = {0.239f, 0.306f, 0.4f};

// The position of each material's bind group in material_bind_groups_; the two wireframe
// materials share the first.
size_t material_slot(Material material) {
  // The numbers must follow the order of the materials array in the constructor. Without a default
  // label, compilers can warn when a new material has no case.
  switch (material) {
    case Material::Wireframe:
    case Material::WireframeXray:
      return 0;
    case Material::Shaded:
      return 1;
    case Material::TransparentShaded:
      return 2;
    case Material::ShadedWithEdges:
      return 3;
    case Material::FlatWithShadows:
      return 4;
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

// A light matrix that puts every point beyond the far plane: the shadow pass clips
// everything and the scene's lookups find no shadow. Used until the first light and for
// lights that give no projection.
constexpr glm::mat4 no_shadow_light = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 2, 1}};

// One infinite or NaN element is enough to fail. set_light uses this as its last test, so that bad
// input may run through the matrix functions first.
bool is_finite(const glm::mat4& m) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      if (!std::isfinite(m[column][row]))
        return false;
    }
  }
  return true;
}

// Stops the program with `message` when the bytes do not parse as SPIR-V, so the constructor goes
// on only with usable words.
std::vector<uint32_t> read_shader(const unsigned char* bytes, size_t size, const char* message) {
  auto words = gpu::read_spirv({bytes, size});
  MV_ENSURE(words, message);
  return std::move(*words);
}

// Creates the buffer already mapped, so the first contents go in without a queue or an encoder.
// CopyDst is what lets upload() overwrite the camera and light buffers later. `bytes` must hold at
// least `size` bytes.
gpu::Buffer uniform_buffer(gpu::Device& device, const void* bytes, uint64_t size,
                           const char* label) {
  gpu::Buffer buffer =
      device.create_buffer({.size = size,
                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
                            .mapped_at_creation = true,
                            .label = label});
  // The copy has to come before unmap(), which ends the CPU's access to the range and hands the
  // buffer to the GPU.
  std::memcpy(buffer.mapped_range().data(), bytes, size);
  buffer.unmap();
  return buffer;
}

}  // namespace

// Gives for example "TooManyVertices(4294967296)", with the count that was refused.
std::string to_string(const AddMeshError& error) {
  return fmt::format(
      "{}({})",
      error.kind == AddMeshError::Kind::TooManyVertices ? "TooManyVertices" : "TooManyIndices",
      error.count);
}

// --- Render lists ---

float render_list_sort_key(const glm::mat4& view_matrix, glm::vec3 centroid) {
  // The key is the centroid's z in view space. The camera looks along -z there, so a nearer mesh
  // has the larger key: -2 is nearer than -10. A w of 0 would make the division infinite or NaN,
  // so z is used as it is.
  const glm::vec4 p = view_matrix * glm::vec4(centroid, 1.0f);
  return p.w == 0.0f ? p.z : p.z / p.w;
}

void sort_render_list(std::span<RenderListItem> items, const glm::mat4& view_matrix,
                      bool front_to_back) {
  // A strict weak order in which every key that is not a number follows all the others.
  std::sort(items.begin(), items.end(), [&](const RenderListItem& a, const RenderListItem& b) {
    const float ka = render_list_sort_key(view_matrix, a.centroid);
    const float kb = render_list_sort_key(view_matrix, b.centroid);
    // Without these two tests a NaN key would count as equal to every number while the numbers
    // still differ among themselves, and std::sort has undefined behaviour with such an order. Two
    // NaN keys return false both ways and so count as equal.
    if (std::isnan(ka))
      return false;
    if (std::isnan(kb))
      return true;
    // With keys -2 and -10, front to back puts -2 first and back to front puts -10 first. Items
    // with equal keys may come out in either order, since std::sort is not stable.
    return front_to_back ? ka > kb : ka < kb;
  });
}

// --- Set-up ---

SceneRenderer::SceneRenderer(gpu::Device& device, gpu::Queue& queue,
                             const SceneRendererOptions& options) {
  // --- Shaders ---
  const std::vector<uint32_t> scene_vert_words = read_shader(
      mv_shader_scene_vert, mv_shader_scene_vert_size, "Couldn't read pre-built SPIR-V");
  const std::vector<uint32_t> scene_frag_words = read_shader(
      mv_shader_scene_frag, mv_shader_scene_frag_size, "Couldn't read pre-built SPIR-V");
  const std::vector<uint32_t> shadow_vert_words = read_shader(
      mv_shader_shadow_vert, mv_shader_shadow_vert_size, "Couldn't read pre-build SPIR-V");
  const gpu::ShaderModule scene_vert =
      device.create_shader_module({.code = scene_vert_words, .label = "scene vertex"});
  const gpu::ShaderModule scene_frag =
      device.create_shader_module({.code = scene_frag_words, .label = "scene fragment"});
  const gpu::ShaderModule shadow_vert =
      device.create_shader_module({.code = shadow_vert_words, .label = "shadow vertex"});

  // --- Camera ---
  const CameraUniforms camera{glm::mat4(1.0f), glm::mat4(1.0f)};
  // Identity matrices stand in until set_camera_matrices records the first real ones.
  camera_buffer_ = uniform_buffer(device, &camera, sizeof camera, "camera uniforms");
  // One uniform block at binding 0 for the vertex stage. The light layout further down reuses
  // these entries because its block has the same shape.
  const gpu::BindGroupLayoutEntry camera_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Vertex},
  };
  const gpu::BindGroupLayout camera_layout =
      device.create_bind_group_layout({.entries = camera_entries, .label = "camera"});
  const gpu::BindGroupEntry camera_group_entries[] = {
      {.binding = 0, .buffer = &camera_buffer_, .size = sizeof(CameraUniforms)},
  };
  camera_bind_group_ = device.create_bind_group(
      {.layout = &camera_layout, .entries = camera_group_entries, .label = "camera"});

  // --- Materials, in the order of material_slot ---
  const glm::vec4 ground_color(options.ground_plane_color[0], options.ground_plane_color[1],
                               options.ground_plane_color[2], options.ground_plane_color[3]);
  const float opacity = static_cast<float>(options.transparent_opacity);
  // The index of each row is the number material_slot returns for it, so the two must change
  // together. The transparent opacity reaches the shader as the `blend` of row 2; rows without
  // BASE_COLOR leave `color` at zero.
  const MaterialUniforms materials[5] = {
      {glm::vec4(0.0f), edge_color, 1.0f, EDGES},                   // Wireframe, WireframeXray
      {glm::vec4(0.0f), glm::vec3(0.0f), 1.0f, MATCAP},             // Shaded
      {glm::vec4(0.0f), glm::vec3(0.0f), opacity, MATCAP},          // TransparentShaded
      {glm::vec4(0.0f), edge_color, 1.0f, MATCAP | EDGES},          // ShadedWithEdges
      {ground_color, glm::vec3(0.0f), 1.0f, BASE_COLOR | SHADOWS},  // FlatWithShadows
  };
  // These buffers are locals and no member keeps them, so the ground colour and the opacity are
  // fixed once the constructor has run.
  gpu::Buffer material_buffers[5];
  for (size_t i = 0; i < 5; ++i) {
    material_buffers[i] =
        uniform_buffer(device, &materials[i], sizeof(MaterialUniforms), "material uniforms");
  }
  const gpu::BindGroupLayoutEntry material_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment},
  };
  const gpu::BindGroupLayout material_layout =
      device.create_bind_group_layout({.entries = material_entries, .label = "material"});
  for (size_t i = 0; i < 5; ++i) {
    const gpu::BindGroupEntry entries[] = {
        {.binding = 0, .buffer = &material_buffers[i], .size = sizeof(MaterialUniforms)},
    };
    material_bind_groups_[i] = device.create_bind_group(
        {.layout = &material_layout, .entries = entries, .label = "material"});
  }

  // --- Matcap picture ---
  const MatcapPicture matcap = decode_matcap(builtin_matcap_png());
  // CopyDst is for the upload below and TextureBinding for sampling in the scene's fragment
  // shader.
  const gpu::Texture matcap_texture = device.create_texture(
      {.width = matcap.width,
       .height = matcap.height,
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding,
       .label = "matcap"});
  const gpu::TextureView matcap_view = matcap_texture.create_view();

  // --- Samplers and the layouts the blit shares ---
  const gpu::Sampler linear = device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                                     .min_filter = gpu::FilterMode::Linear,
                                                     .mipmap_filter = gpu::FilterMode::Nearest,
                                                     .lod_min_clamp = -100.0f,
                                                     .lod_max_clamp = 100.0f,
                                                     .label = "scene linear sampler"});
  // A lookup passes where the reference depth is greater than the stored one, which means the
  // point lies behind the surface nearest to the light. Linear filtering blends the results of
  // neighbouring texels and so softens the shadow's edge.
  const gpu::Sampler comparison = device.create_sampler({.mag_filter = gpu::FilterMode::Linear,
                                                         .min_filter = gpu::FilterMode::Linear,
                                                         .mipmap_filter = gpu::FilterMode::Nearest,
                                                         .lod_min_clamp = -100.0f,
                                                         .lod_max_clamp = 100.0f,
                                                         .compare = gpu::CompareFunction::Greater,
                                                         .label = "shadow comparison sampler"});
  const gpu::BindGroupLayoutEntry sampler_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
      {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Sampler},
  };
  // This layout and texture_layout_ are members because they are used outside the constructor; the
  // other layouts are locals that serve only to build bind groups and pipelines.
  sampler_layout_ =
      device.create_bind_group_layout({.entries = sampler_entries, .label = "scene samplers"});
  const gpu::BindGroupLayoutEntry texture_entries[] = {
      {.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::BindingType::Texture},
  };
  texture_layout_ =
      device.create_bind_group_layout({.entries = texture_entries, .label = "scene texture"});
  const gpu::BindGroupEntry sampler_group_entries[] = {
      {.binding = 0, .sampler = &linear},
      {.binding = 1, .sampler = &comparison},
  };
  sampler_bind_group_ = device.create_bind_group(
      {.layout = &sampler_layout_, .entries = sampler_group_entries, .label = "scene samplers"});
  const gpu::BindGroupEntry matcap_entries[] = {{.binding = 0, .texture_view = &matcap_view}};
  matcap_bind_group_ = device.create_bind_group(
      {.layout = &texture_layout_, .entries = matcap_entries, .label = "matcap"});
  // The bind group made above refers to the texture and not to its contents, so filling it
  // afterwards is fine as long as it happens before the first draw.
  upload_texture_data(device, queue, matcap_texture, matcap.width, matcap.height, matcap.rgba);

  // --- Light and shadow map ---
  const LightUniforms light{no_shadow_light};
  light_buffer_ = uniform_buffer(device, &light, sizeof light, "light uniforms");
  // Needs both usages: each draw first renders depth into it as an attachment and then samples it
  // in the colour pass.
  const gpu::Texture shadow_map = device.create_texture(
      {.width = shadow_map_size,
       .height = shadow_map_size,
       .format = options.depth_format,
       .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::TextureBinding,
       .label = "shadow map"});
  shadow_map_view_ = shadow_map.create_view();
  // The texture layout's twin for a depth texture: the GPU layer tells depth from colour
  // textures in its layouts.
  const gpu::BindGroupLayoutEntry shadow_map_entries[] = {
      {.binding = 0,
       .visibility = gpu::ShaderStage::Fragment,
       .type = gpu::BindingType::Texture,
       .texture_sample_type = gpu::TextureSampleType::Depth},
  };
  const gpu::BindGroupLayout shadow_map_layout =
      device.create_bind_group_layout({.entries = shadow_map_entries, .label = "shadow map"});
  const gpu::BindGroupEntry shadow_map_group_entries[] = {
      {.binding = 0, .texture_view = &shadow_map_view_},
  };
  shadow_map_bind_group_ = device.create_bind_group(
      {.layout = &shadow_map_layout, .entries = shadow_map_group_entries, .label = "shadow map"});
  const gpu::BindGroupLayout light_layout =
      device.create_bind_group_layout({.entries = camera_entries, .label = "light"});
  const gpu::BindGroupEntry light_group_entries[] = {
      {.binding = 0, .buffer = &light_buffer_, .size = sizeof(LightUniforms)},
  };
  // Bound in two places under different numbers: as set 0 of the shadow pipeline and as set 5 of
  // the scene pipelines.
  light_bind_group_ = device.create_bind_group(
      {.layout = &light_layout, .entries = light_group_entries, .label = "light"});

  // --- Colour pipelines ---
  const gpu::BindGroupLayout* scene_sets[] = {&camera_layout,   &sampler_layout_,
                                              &texture_layout_, &shadow_map_layout,
                                              &material_layout, &light_layout};
  // The position in scene_sets is the set number: camera 0, samplers 1, matcap 2, shadow map 3,
  // material 4, light 5. The set_bind_group calls in draw() use the same numbers and must follow a
  // change here.
  const gpu::PipelineLayout scene_layout =
      device.create_pipeline_layout({.bind_group_layouts = scene_sets, .label = "scene"});
  // The offsets must match the fields of GpuVertex: two four-float vectors at 0 and 16, then a
  // 32-bit integer at 32. A change to that struct has to be repeated here.
  const gpu::VertexAttribute vertex_attributes[] = {
      {.format = gpu::VertexFormat::Float32x4, .offset = 0, .shader_location = 0},
      {.format = gpu::VertexFormat::Float32x4, .offset = 16, .shader_location = 1},
      {.format = gpu::VertexFormat::Uint32, .offset = 32, .shader_location = 2},
  };
  const gpu::VertexBufferLayout vertex_buffers[] = {
      {.array_stride = sizeof(GpuVertex), .attributes = vertex_attributes},
  };
  // The three colour pipelines share shaders, layout and formats and differ only in depth writing,
  // depth test and blending. Formats and sample count are fixed here, so the targets given to a
  // draw must have the same ones.
  const auto colour_pipeline = [&](bool depth_write, gpu::CompareFunction compare,
                                   const gpu::BlendState& blend, const char* label) {
    const gpu::ColorTargetState targets[] = {{.format = options.color_format, .blend = blend}};
    return device.create_render_pipeline({
        .layout = &scene_layout,
        .vertex = {.module = &scene_vert, .buffers = vertex_buffers},
        .depth_stencil = gpu::DepthStencilState{.format = options.depth_format,
                                                .depth_write_enabled = depth_write,
                                                .depth_compare = compare},
        .multisample = {.count = options.sample_count},
        .fragment = gpu::FragmentState{.module = &scene_frag, .targets = targets},
        .label = label,
    });
  };
  // Writes depth, so the nearest surface wins whatever the order. Drawing front to back then only
  // saves work, since hidden fragments fail the Less test.
  opaque_pipeline_ =
      colour_pipeline(true, gpu::CompareFunction::Less, gpu::replace_blending, "opaque pipeline");
  // Tests against the opaque depth but writes none, so transparent surfaces do not cut each other
  // away. Their correct blending rests on the back to front sort instead.
  transparent_pipeline_ = colour_pipeline(false, gpu::CompareFunction::Less, gpu::alpha_blending,
                                          "transparent pipeline");
  // Compare Always ignores the depth buffer, which makes these edges show through whatever is in
  // front of them.
  xray_pipeline_ =
      colour_pipeline(false, gpu::CompareFunction::Always, gpu::alpha_blending, "x-ray pipeline");

  // --- Shadow pipeline ---
  const gpu::BindGroupLayout* shadow_sets[] = {&light_layout};
  const gpu::PipelineLayout shadow_layout =
      device.create_pipeline_layout({.bind_group_layouts = shadow_sets, .label = "shadow"});
  // Only the position is read, but with the full GpuVertex stride, so the shadow pass can use the
  // same vertex buffers as the colour pass.
  const gpu::VertexAttribute position_attribute[] = {
      {.format = gpu::VertexFormat::Float32x4, .offset = 0, .shader_location = 0},
  };
  const gpu::VertexBufferLayout position_buffers[] = {
      {.array_stride = sizeof(GpuVertex), .attributes = position_attribute},
  };
  // There is no fragment stage because only depth is wanted. Without culling, both sides of a
  // triangle cast a shadow, so open meshes work too. The bias pushes the stored depth away from
  // the light, more on steep slopes; otherwise surfaces would shadow themselves in stripes. The
  // sample count stays 1 whatever the scene targets use.
  shadow_pipeline_ = device.create_render_pipeline({
      .layout = &shadow_layout,
      .vertex = {.module = &shadow_vert, .buffers = position_buffers},
      .primitive = {.front_face = gpu::FrontFace::Ccw, .cull_mode = gpu::CullMode::None},
      .depth_stencil =
          gpu::DepthStencilState{.format = options.depth_format,
                                 .depth_write_enabled = true,
                                 .depth_compare = gpu::CompareFunction::Less,
                                 .bias = {.constant = 5, .slope_scale = 5.0f, .clamp = 0.0f}},
      .multisample = {.count = 1},
      .label = "shadow pipeline",
  });
}

// --- Meshes ---

Result<GpuMeshId, AddMeshError> SceneRenderer::add_mesh(gpu::Device& device, GpuMeshData&& data) {
  // Counts are kept and drawn as 32-bit numbers, so 4294967295 is accepted and 4294967296 refused.
  // Vertices are tested first, so a mesh over both limits reports its vertices. A refused mesh
  // creates no buffer and uses up no id.
  constexpr uint64_t max_count = std::numeric_limits<uint32_t>::max();
  if (data.vertices.size() > max_count) {
    return Err{AddMeshError{AddMeshError::Kind::TooManyVertices, data.vertices.size()}};
  }
  if (data.indices.size() > max_count) {
    return Err{AddMeshError{AddMeshError::Kind::TooManyIndices, data.indices.size()}};
  }
  GpuMesh mesh;
  mesh.vertex_count = static_cast<uint32_t>(data.vertices.size());
  mesh.index_count = static_cast<uint32_t>(data.indices.size());
  mesh.centroid = data.centroid;
  // Widened to 64 bits before multiplying, because a count that fits 32 bits can give a size that
  // does not: 1500000000 indices of 4 bytes are 6000000000 bytes.
  const uint64_t vertex_bytes = sizeof(GpuVertex) * uint64_t{mesh.vertex_count};
  // An empty mesh still gets a one-byte buffer, so the buffer can be mapped and bound like any
  // other; its index count of 0 then draws nothing.
  mesh.vertex_buffer = device.create_buffer({.size = std::max<uint64_t>(vertex_bytes, 1),
                                             .usage = gpu::BufferUsage::Vertex,
                                             .mapped_at_creation = true,
                                             .label = "scene mesh vertices"});
  // Skipped for an empty vector, whose data() may be null, which memcpy does not allow even for 0
  // bytes.
  if (vertex_bytes > 0) {
    std::memcpy(mesh.vertex_buffer.mapped_range().data(), data.vertices.data(), vertex_bytes);
  }
  mesh.vertex_buffer.unmap();
  const uint64_t index_bytes = sizeof(uint32_t) * uint64_t{mesh.index_count};
  mesh.index_buffer = device.create_buffer({.size = std::max<uint64_t>(index_bytes, 1),
                                            .usage = gpu::BufferUsage::Index,
                                            .mapped_at_creation = true,
                                            .label = "scene mesh indices"});
  if (index_bytes > 0) {
    std::memcpy(mesh.index_buffer.mapped_range().data(), data.indices.data(), index_bytes);
  }
  mesh.index_buffer.unmap();

  // The counter only goes up and removal does not turn it back, so the id of a removed mesh is not
  // handed to a later one.
  const GpuMeshId id{next_mesh_id_++};
  meshes_.emplace(id, std::move(mesh));
  return id;
}

// An id that is not held does nothing. A removed mesh must also leave the lists given to the draw
// methods, because drawing it would stop the program in mesh().
void SceneRenderer::remove_mesh(GpuMeshId id) {
  meshes_.erase(id);
}

bool SceneRenderer::has_mesh(GpuMeshId id) const {
  return meshes_.contains(id);
}

// Stops the program for an id that is not held, so the draw code needs no check of its own. The
// reference must not be used after the mesh is removed.
const SceneRenderer::GpuMesh& SceneRenderer::mesh(GpuMeshId id) const {
  const auto it = meshes_.find(id);
  MV_ENSURE(it != meshes_.end(), "Scene mesh id is not held by the scene renderer");
  return it->second;
}

// --- Uploads ---

void SceneRenderer::upload(gpu::CommandEncoder& encoder, const gpu::Buffer& destination,
                           const void* bytes, uint64_t size) {
  // The write goes into the encoder and not straight to the queue, so it takes its place among the
  // recorded passes. Passes recorded earlier keep the old values, and one frame can use several
  // cameras or lights.
  encoder.write_buffer(destination, 0, {static_cast<const uint8_t*>(bytes), size});
}

void SceneRenderer::set_light([[maybe_unused]] gpu::Device& device, gpu::CommandEncoder& encoder,
                              const DirectionalLight& light) {
  // Begins with the shadowless matrix and replaces it only when all tests pass. That matrix turns
  // any position (x, y, z, 1) into (0, 0, 2, 1), a depth of 2 where the far plane is at 1.
  LightUniforms uniforms{no_shadow_light};
  // Half the width, since the box is centred on the light: a width of 10 spans -5 to 5. The test
  // below fails for 0 because -0 equals 0, while a NaN passes it and is caught later by is_finite.
  const float h = light.width * 0.5f;
  // A width of 0 or equal near and far planes give no orthographic projection (a scene
  // collapsed to one point gives such a light); neither do a direction along Z or values
  // that are not numbers, which make the look-at or the box infinite. Such a light casts no
  // shadow rather than stopping the program.
  if (-h != h && light.near != light.far) {
    const glm::mat4 projection = glm::orthoRH_NO(-h, h, -h, h, light.near, light.far);
    // Only the direction from the position to this point matters to the look-at, not the distance.
    // A zero direction or a far plane of 0 makes the view NaN, which also ends as no shadow.
    const glm::vec3 target = light.position + light.far * glm::normalize(light.direction);
    const glm::mat4 view = glm::lookAtRH(light.position, target, glm::vec3(0.0f, 0.0f, 1.0f));
    const glm::mat4 view_projection = projection * view;
    if (is_finite(view_projection))
      uniforms.view_projection = view_projection;
  }
  // Recorded for a rejected light as well; otherwise the matrix of the previous light would stay
  // in the buffer and keep casting its shadows.
  upload(encoder, light_buffer_, &uniforms, sizeof uniforms);
}

void SceneRenderer::set_camera_matrices([[maybe_unused]] gpu::Device& device,
                                        gpu::CommandEncoder& encoder, const glm::mat4& projection,
                                        const glm::mat4& view) {
  // Clip depth -w … w with y up becomes 0 … 1 with y = -1 at the top row:
  // (x, y, z, w) -> (x, -y, (z + w) / 2, w).
  const glm::mat4 correction = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0.5f, 1}};
  // Only the projection is corrected. A clip point (0, 1, -1, 1), top centre on the near plane,
  // becomes (0, -1, 0, 1), and a z of 1 on the far plane stays 1.
  const CameraUniforms uniforms{correction * projection, view};
  upload(encoder, camera_buffer_, &uniforms, sizeof uniforms);
  // draw() sorts on the CPU and needs the view there. Because this is set while recording, each
  // draw sorts by the camera most recently recorded before it.
  view_matrix_ = view;
}

// --- Draw routines ---

void SceneRenderer::draw(Routine routine, bool clear, const std::array<double, 4>& clear_color,
                         gpu::CommandEncoder& encoder, const SceneTargets& targets,
                         std::span<const SceneGpuMesh> meshes, bool draw_used) {
  // --- Render lists ---
  opaque_list_.clear();
  transparent_list_.clear();
  xray_list_.clear();
  // Chooses a mesh's material, or nothing to leave it out. A used mesh becomes transparent in the
  // shaded and wireframe routines if draw_used is set, and is left out of the x-ray routine in any
  // case. The ground plane is decided first and ignores both flags.
  const auto material_of = [&](const SceneGpuMesh& mesh) -> std::optional<Material> {
    if (routine == Routine::GroundPlane)
      return Material::FlatWithShadows;
    if (mesh.used) {
      if (routine == Routine::XrayEdges || !draw_used)
        return std::nullopt;
      return Material::TransparentShaded;
    }
    switch (routine) {
      case Routine::ShadedWithEdges:
        return Material::ShadedWithEdges;
      case Routine::Shaded:
        return Material::Shaded;
      case Routine::Wireframe:
        return Material::Wireframe;
      case Routine::XrayEdges:
        return Material::WireframeXray;
      // Cannot be reached, as the ground plane has returned above; it is listed so that the switch
      // names every routine.
      case Routine::GroundPlane:
        break;
    }
    return std::nullopt;
  };
  for (const SceneGpuMesh& scene_mesh : meshes) {
    const std::optional<Material> material = material_of(scene_mesh);
    if (!material)
      continue;
    // The lookup stops the program for an id that is not held. Meshes left out above are not
    // looked up, so their ids are not checked.
    const RenderListItem item{scene_mesh.id, *material, mesh(scene_mesh.id).centroid};
    // The list decides the pipeline. Wireframe and the ground plane go with the transparent meshes
    // because they are alpha blended and must not write depth.
    switch (*material) {
      case Material::Shaded:
      case Material::ShadedWithEdges:
        opaque_list_.push_back(item);
        break;
      case Material::Wireframe:
      case Material::TransparentShaded:
      case Material::FlatWithShadows:
        transparent_list_.push_back(item);
        break;
      case Material::WireframeXray:
        xray_list_.push_back(item);
        break;
    }
  }
  // Opaque meshes go nearest first to save hidden fragments, the blended lists farthest first so
  // that nearer surfaces blend over farther ones. The order is by centroid, so it is per mesh and
  // not per triangle.
  sort_render_list(opaque_list_, view_matrix_, true);
  sort_render_list(transparent_list_, view_matrix_, false);
  sort_render_list(xray_list_, view_matrix_, false);

  // One choice for the shadow map, the colour and the depth. With Load, a ground plane drawn after
  // the shaded meshes finds their depths still in the shadow map and receives their shadows; with
  // Clear it would find none.
  const gpu::LoadOp load = clear ? gpu::LoadOp::Clear : gpu::LoadOp::Load;

  // --- Shadow pass ---
  // Only the unused meshes of the shaded and wireframe routines cast shadows.
  const bool casts_shadows = routine == Routine::ShadedWithEdges || routine == Routine::Shaded ||
                             routine == Routine::Wireframe;
  {
    // Recorded even when nothing casts a shadow, because a clearing draw must still wipe the
    // shadows left by an earlier frame or target.
    gpu::RenderPass pass = encoder.begin_render_pass({
        .depth_stencil_attachment =
            gpu::RenderPassDepthAttachment{.view = &shadow_map_view_, .depth_load_op = load},
        .label = "shadow map",
    });
    pass.set_pipeline(shadow_pipeline_);
    pass.set_bind_group(0, light_bind_group_);
    if (casts_shadows) {
      // The casters need no sorting, since the depth test alone keeps the surface nearest to the
      // light.
      for (const SceneGpuMesh& scene_mesh : meshes) {
        if (scene_mesh.used)
          continue;
        const GpuMesh& caster = mesh(scene_mesh.id);
        pass.set_vertex_buffer(0, caster.vertex_buffer);
        pass.set_index_buffer(caster.index_buffer, gpu::IndexFormat::Uint32);
        pass.draw_indexed(caster.index_count, 1, 0, 0, 0);
      }
    }
    // The pass must end before the colour pass begins: the map is written as an attachment here
    // and sampled as a texture there.
    pass.end();
  }

  // --- Colour pass ---
  const gpu::Color color{clear_color[0], clear_color[1], clear_color[2], clear_color[3]};
  // With multisampling the meshes are drawn into the multisampled texture and resolved into
  // color_view when the pass ends. A later draw with Load goes on from the multisampled texture,
  // so that one must keep its contents between draws. The clear value has no effect with Load.
  const gpu::RenderPassColorAttachment colors[] = {
      targets.msaa_color_view != nullptr
          ? gpu::RenderPassColorAttachment{.view = targets.msaa_color_view,
                                           .resolve_target = targets.color_view,
                                           .load_op = load,
                                           .clear_value = color}
          : gpu::RenderPassColorAttachment{
                .view = targets.color_view, .load_op = load, .clear_value = color}};
  gpu::RenderPass pass = encoder.begin_render_pass({
      .color_attachments = colors,
      .depth_stencil_attachment =
          gpu::RenderPassDepthAttachment{.view = targets.depth_view, .depth_load_op = load},
      .label = "scene",
  });
  // Draws one sorted list with one pipeline. `takes` says which materials belong to it, so a
  // material put in the wrong list stops the program instead of being drawn with the wrong
  // blending or depth test.
  const auto draw_list = [&](std::span<const RenderListItem> list,
                             const gpu::RenderPipeline& pipeline, auto takes,
                             const char* wrong_material) {
    if (list.empty())
      return;
    // Bindings hold from one draw to the next: only the material's group changes between
    // meshes, and a list of many meshes records a few commands per mesh, not ten.
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, camera_bind_group_);
    pass.set_bind_group(1, sampler_bind_group_);
    pass.set_bind_group(2, matcap_bind_group_);
    pass.set_bind_group(3, shadow_map_bind_group_);
    pass.set_bind_group(5, light_bind_group_);
    // Starts one past the last slot, which no material has, so the first mesh binds its group.
    // After that only a change binds again: slots 2, 2, 0 bind twice.
    size_t bound_material = material_bind_groups_.size();
    for (const RenderListItem& item : list) {
      MV_ENSURE(takes(item.material), wrong_material);
      if (const size_t slot = material_slot(item.material); slot != bound_material) {
        pass.set_bind_group(4, material_bind_groups_[slot]);
        bound_material = slot;
      }
      const GpuMesh& drawn = mesh(item.gpu_mesh_id);
      pass.set_vertex_buffer(0, drawn.vertex_buffer);
      pass.set_index_buffer(drawn.index_buffer, gpu::IndexFormat::Uint32);
      pass.draw_indexed(drawn.index_count, 1, 0, 0, 0);
    }
  };
  // The opaque list comes first because the transparent pipeline tests against the depth it leaves
  // but writes none itself; in the other order opaque surfaces would paint over the transparent
  // ones in front of them.
  draw_list(
      opaque_list_, opaque_pipeline_,
      [](Material m) { return m == Material::Shaded || m == Material::ShadedWithEdges; },
      "Incorrect material found in opaque render list");
  draw_list(
      transparent_list_, transparent_pipeline_,
      [](Material m) {
        return m == Material::Wireframe || m == Material::TransparentShaded ||
               m == Material::FlatWithShadows;
      },
      "Incorrect material found in transparent render list");
  // Ignores depth, so it has to come last to stay on top. Only the x-ray routine fills this list,
  // and that routine leaves the other two empty.
  draw_list(
      xray_list_, xray_pipeline_, [](Material m) { return m == Material::WireframeXray; },
      "Incorrect material found in xray render list");
  pass.end();
}

void SceneRenderer::draw_shaded_with_edges(bool clear, const std::array<double, 4>& clear_color,
                                           gpu::CommandEncoder& encoder,
                                           const SceneTargets& targets,
                                           std::span<const SceneGpuMesh> meshes, bool draw_used) {
  draw(Routine::ShadedWithEdges, clear, clear_color, encoder, targets, meshes, draw_used);
}

void SceneRenderer::draw_shaded(bool clear, const std::array<double, 4>& clear_color,
                                gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                std::span<const SceneGpuMesh> meshes, bool draw_used) {
  draw(Routine::Shaded, clear, clear_color, encoder, targets, meshes, draw_used);
}

void SceneRenderer::draw_wireframe(bool clear, const std::array<double, 4>& clear_color,
                                   gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                   std::span<const SceneGpuMesh> meshes, bool draw_used) {
  draw(Routine::Wireframe, clear, clear_color, encoder, targets, meshes, draw_used);
}

void SceneRenderer::draw_xray_edges(bool clear, const std::array<double, 4>& clear_color,
                                    gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                    std::span<const SceneGpuMesh> meshes) {
  // The draw_used value has no effect here, since the x-ray routine leaves used meshes out before
  // looking at it.
  draw(Routine::XrayEdges, clear, clear_color, encoder, targets, meshes, false);
}

void SceneRenderer::draw_ground_plane(bool clear, const std::array<double, 4>& clear_color,
                                      gpu::CommandEncoder& encoder, const SceneTargets& targets,
                                      std::optional<GpuMeshId> ground_plane) {
  // Without a ground plane the entry holds a default id that is not looked up, because the span
  // passed below is then empty. The draw is still made, so a requested clear takes place.
  const SceneGpuMesh plane[] = {{false, ground_plane.value_or(GpuMeshId{})}};
  draw(Routine::GroundPlane, clear, clear_color, encoder, targets,
       ground_plane ? std::span<const SceneGpuMesh>(plane) : std::span<const SceneGpuMesh>(),
       false);
}

}  // namespace morvex::renderer
