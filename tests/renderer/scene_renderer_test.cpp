#include "renderer/scene_renderer.h"

#include "mesh/primitive.h"
#include "plane/plane.h"
#include "renderer/gpu_test.h"
#include "renderer/matcap.h"
#include "renderer/renderer.h"
#include "support/stop.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace morvex::renderer {
namespace {

using testing::GpuTest;
using testing::ImguiContext;
using testing::Rgba;

constexpr uint32_t width = 256;
constexpr uint32_t height = 192;
constexpr std::array<double, 4> clear_color = {0.85, 0.55, 0.35, 1.0};
constexpr Rgba clear_rgba = {217, 140, 89, 255};
constexpr Rgba edge_rgba = {61, 78, 102, 255};  // (0.239, 0.306, 0.4)
constexpr std::array<double, 4> ground_color = {0.8, 0.8, 0.7, 1.0};
constexpr Rgba ground_rgba = {204, 204, 179, 255};
constexpr double transparent_opacity = 0.5;

// --- Pictures ---

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;

  Rgba at(int x, int y) const { return testing::texel(rgba, width, x, y); }
};

int colour_distance(Rgba a, Rgba b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance) {
  for (int channel = 0; channel < 4; ++channel) {
    if (std::abs(actual[channel] - expected[channel]) > tolerance) {
      return ::testing::AssertionFailure()
             << "(" << int{actual[0]} << ", " << int{actual[1]} << ", " << int{actual[2]} << ", "
             << int{actual[3]} << ") is not within " << tolerance << " of (" << int{expected[0]}
             << ", " << int{expected[1]} << ", " << int{expected[2]} << ", " << int{expected[3]}
             << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// The smallest RGB distance to `colour` among the pixels whose centres lie within `radius`
// of the point (x, y) (in pixels from the top-left corner).
int nearest_colour_distance(const Picture& picture, glm::vec2 point, float radius, Rgba colour) {
  int best = std::numeric_limits<int>::max();
  for (int y = static_cast<int>(point.y - radius); y <= static_cast<int>(point.y + radius); ++y) {
    for (int x = static_cast<int>(point.x - radius); x <= static_cast<int>(point.x + radius); ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(picture.width) ||
          y >= static_cast<int>(picture.height))
        continue;
      if (glm::length(glm::vec2(x + 0.5f, y + 0.5f) - point) > radius)
        continue;
      best = std::min(best, colour_distance(picture.at(x, y), colour));
    }
  }
  return best;
}

// The largest RGB distance between `a` and `b` among the pixels within `radius` of `point`.
int largest_difference(const Picture& a, const Picture& b, glm::vec2 point, float radius) {
  int best = 0;
  for (int y = static_cast<int>(point.y - radius); y <= static_cast<int>(point.y + radius); ++y) {
    for (int x = static_cast<int>(point.x - radius); x <= static_cast<int>(point.x + radius); ++x) {
      if (x < 0 || y < 0 || x >= static_cast<int>(a.width) || y >= static_cast<int>(a.height))
        continue;
      if (glm::length(glm::vec2(x + 0.5f, y + 0.5f) - point) <= radius)
        best = std::max(best, colour_distance(a.at(x, y), b.at(x, y)));
    }
  }
  return best;
}

// Edge lines are about a pixel and a half wide: the best pixel near an edge point is mostly,
// not always exactly, the edge colour.
constexpr int edge_tolerance = 40;

// Saves `picture` as build/<dir>/tests/artifacts/<name>.png for a person to look at.
void save_artifact(const Picture& picture, const std::string& name) {
  std::error_code error;
  std::filesystem::create_directories(MV_TEST_ARTIFACT_DIR, error);
  const std::string path = std::string(MV_TEST_ARTIFACT_DIR) + "/" + name + ".png";
  EXPECT_NE(stbi_write_png(path.c_str(), static_cast<int>(picture.width),
                           static_cast<int>(picture.height), 4, picture.rgba.data(),
                           static_cast<int>(picture.width * 4)),
            0)
      << path;
}

// --- Camera and scene ---

struct Camera {
  glm::mat4 projection;
  glm::mat4 view;
  glm::vec3 eye;

  // The shell's camera: right-handed, Z up, clip depth -w … w.
  static Camera looking(glm::vec3 eye, glm::vec3 target) {
    return {
        glm::perspectiveRH_NO(glm::radians(45.0f), float(width) / float(height), 0.01f, 1000.0f),
        glm::lookAtRH(eye, target, glm::vec3(0, 0, 1)), eye};
  }

  // Where `point` lands in the picture, in pixels from its top-left corner.
  glm::vec2 project(glm::vec3 point) const {
    const glm::vec4 clip = projection * view * glm::vec4(point, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {(ndc.x + 1.0f) * 0.5f * width, (1.0f - ndc.y) * 0.5f * height};
  }

  // The matcap coordinate of a surface with `normal`.
  glm::vec2 matcap_coordinate(glm::vec3 normal) const {
    const glm::vec3 n = glm::vec3(view * glm::vec4(glm::normalize(normal), 0.0f));
    return (glm::vec2(n) + 1.0f) * 0.5f;
  }
};

// A light from the upper left front, so that a box's shadow falls beside it, towards +X.
constexpr DirectionalLight side_light = {.position = {-3.0f, -1.5f, 3.0f},
                                         .direction = {1.0f, 0.5f, -1.0f},
                                         .near = 0.1f,
                                         .far = 10.0f,
                                         .width = 8.0f};

// The unit cube [-0.5, 0.5]² × [0, 1] standing on the ground, moved by `offset`.
mesh::Mesh unit_box(glm::vec3 offset = {0, 0, 0}) {
  return mesh::create_mesh_box(offset + glm::vec3(0, 0, 0.5f), glm::mat3(1.0f), {1, 1, 1});
}

mesh::Mesh ground(float side) {
  return mesh::create_mesh_plane(
      mesh::Plane::from_origin_and_vectors({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {side, side});
}

// A triangle of a mesh in world space, with its face normal.
struct Triangle {
  std::array<glm::vec3, 3> corners;
  glm::vec3 normal;

  glm::vec3 point(float a, float b, float c) const {
    return a * corners[0] + b * corners[1] + c * corners[2];
  }
};

std::vector<Triangle> triangles(const mesh::Mesh& mesh) {
  std::vector<Triangle> result;
  for (const mesh::TriangleFace& face : mesh.faces()) {
    result.push_back({{mesh.vertices()[face.vertices[0]], mesh.vertices()[face.vertices[1]],
                       mesh.vertices()[face.vertices[2]]},
                      mesh.normals()[face.normals[0]]});
  }
  return result;
}

// Whether the projection of `triangle` covers the picture point `p`.
bool covers(const Camera& camera, const Triangle& triangle, glm::vec2 p) {
  const glm::vec2 a = camera.project(triangle.corners[0]);
  const glm::vec2 b = camera.project(triangle.corners[1]);
  const glm::vec2 c = camera.project(triangle.corners[2]);
  const auto side = [](glm::vec2 u, glm::vec2 v, glm::vec2 w) {
    return (v.x - u.x) * (w.y - u.y) - (v.y - u.y) * (w.x - u.x);
  };
  const float s0 = side(a, b, p);
  const float s1 = side(b, c, p);
  const float s2 = side(c, a, p);
  return (s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0);
}

bool faces_camera(const Triangle& triangle, const Camera& camera) {
  return glm::dot(triangle.normal, camera.eye - triangle.corners[0]) > 0.0f;
}

float distance_to_segment(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
  const glm::vec2 ab = b - a;
  const float t = glm::clamp(glm::dot(p - a, ab) / glm::dot(ab, ab), 0.0f, 1.0f);
  return glm::length(p - (a + t * ab));
}

// The pixel distance from `point` to the nearest projected edge of any of `all`.
float distance_to_edges(const Camera& camera, glm::vec2 point, std::span<const Triangle> all) {
  float best = std::numeric_limits<float>::max();
  for (const Triangle& triangle : all) {
    for (int k = 0; k < 3; ++k) {
      best = std::min(best, distance_to_segment(point, camera.project(triangle.corners[k]),
                                                camera.project(triangle.corners[(k + 1) % 3])));
    }
  }
  return best;
}

// Points inside the camera-facing triangles at least 3 pixels from every projected edge of
// `all`, with the triangle they lie on.
std::vector<std::pair<glm::vec3, Triangle>> interior_points(const Camera& camera,
                                                            std::span<const Triangle> facing,
                                                            std::span<const Triangle> all) {
  std::vector<std::pair<glm::vec3, Triangle>> points;
  const glm::vec3 weights[] = {
      {1 / 3.0f, 1 / 3.0f, 1 / 3.0f}, {0.6f, 0.2f, 0.2f}, {0.2f, 0.6f, 0.2f}, {0.2f, 0.2f, 0.6f}};
  for (const Triangle& triangle : facing) {
    for (const glm::vec3& w : weights) {
      const glm::vec3 point = triangle.point(w.x, w.y, w.z);
      if (distance_to_edges(camera, camera.project(point), all) > 3.0f)
        points.emplace_back(point, triangle);
    }
  }
  return points;
}

// Ray from the eye to `point` against the axis-aligned box [lo, hi] before the point.
bool hidden_by_box(glm::vec3 eye, glm::vec3 point, glm::vec3 lo, glm::vec3 hi) {
  const glm::vec3 direction = point - eye;
  float enter = 0.0f;
  float leave = 0.999f;
  for (int axis = 0; axis < 3; ++axis) {
    const float t0 = (lo[axis] - eye[axis]) / direction[axis];
    const float t1 = (hi[axis] - eye[axis]) / direction[axis];
    enter = std::max(enter, std::min(t0, t1));
    leave = std::min(leave, std::max(t0, t1));
  }
  return enter < leave;
}

// The matcap picture sampled like the scene's clamping linear sampler.
class MatcapLookup {
 public:
  MatcapLookup() : picture_(decode_matcap(builtin_matcap_png())) {}

  Rgba at(glm::vec2 coordinate) const {
    const float x = glm::clamp(coordinate.x * picture_.width - 0.5f, 0.0f, picture_.width - 1.0f);
    const float y = glm::clamp(coordinate.y * picture_.height - 0.5f, 0.0f, picture_.height - 1.0f);
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    const int x1 = std::min<int>(x0 + 1, picture_.width - 1);
    const int y1 = std::min<int>(y0 + 1, picture_.height - 1);
    const float fx = x - x0;
    const float fy = y - y0;
    Rgba result{};
    for (int channel = 0; channel < 3; ++channel) {
      const auto value = [&](int px, int py) {
        return float(testing::texel(picture_.rgba, picture_.width, px, py)[channel]);
      };
      const float top = value(x0, y0) * (1 - fx) + value(x1, y0) * fx;
      const float bottom = value(x0, y1) * (1 - fx) + value(x1, y1) * fx;
      result[channel] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
    result[3] = 255;
    return result;
  }

 private:
  MatcapPicture picture_;
};

// --- Fixture ---

enum class Mode { Shaded, ShadedWithEdges, Wireframe, XrayEdges, ShadedThenXray };

class SceneRendererTest : public GpuTest {
 protected:
  void TearDown() override {
    renderer_.reset();
    GpuTest::TearDown();
  }

  Renderer& renderer(Msaa msaa = Msaa::X4) {
    if (!renderer_) {
      renderer_ = std::make_unique<Renderer>(nullptr, width, height, ui_.get(),
                                             RendererOptions{
                                                 .ground_plane_color = ground_color,
                                                 .transparent_opacity = transparent_opacity,
                                                 .msaa = msaa,
                                             });
    }
    return *renderer_;
  }

  GpuMeshId add(const mesh::Mesh& mesh) {
    Result<GpuMeshId, AddMeshError> id = renderer().add_scene_mesh(GpuMeshData::from_mesh(mesh));
    EXPECT_TRUE(id);
    return id ? *id : GpuMeshId{};
  }

  Picture read(OffscreenRenderTargetId target) {
    Picture picture;
    renderer().read_offscreen_render_target(
        target, [&](std::span<const uint8_t> rgba, uint32_t w, uint32_t h) {
          picture = {w, h, std::vector<uint8_t>(rgba.begin(), rgba.end())};
        });
    return picture;
  }

  void draw_to_target(RendererCommandBuffer& frame, OffscreenRenderTargetId target, Mode mode,
                      std::span<const SceneGpuMesh> meshes, bool draw_used) {
    switch (mode) {
      case Mode::Shaded:
        frame.draw_shaded_to_target(target, meshes, draw_used);
        break;
      case Mode::ShadedWithEdges:
        frame.draw_shaded_with_edges_to_target(target, meshes, draw_used);
        break;
      case Mode::Wireframe:
        frame.draw_wireframe_to_target(target, meshes, draw_used);
        break;
      case Mode::XrayEdges:
        frame.draw_xray_edges_to_target(target, meshes);
        break;
      case Mode::ShadedThenXray:
        frame.draw_shaded_to_target(target, meshes, draw_used);
        frame.draw_xray_edges_to_target(target, meshes);
        break;
    }
  }

  // One frame of the scene in `mode` into an offscreen target, read back.
  Picture render(Mode mode, std::span<const SceneGpuMesh> meshes, const Camera& camera,
                 bool draw_used = true, const DirectionalLight& light = side_light) {
    const OffscreenRenderTargetId target = renderer().add_offscreen_render_target(width, height);
    RendererCommandBuffer frame = renderer().begin_frame(clear_color);
    frame.set_light(light);
    frame.set_camera_matrices(camera.projection, camera.view);
    draw_to_target(frame, target, mode, meshes, draw_used);
    frame.submit();
    Picture picture = read(target);
    renderer().remove_offscreen_render_target(target);
    return picture;
  }

  // One frame into the window-size targets as the shell records it: the routine of `mode`,
  // the ground plane and the blit, read back through the window image (BGRA) as RGBA.
  Picture render_window(Mode mode, std::span<const SceneGpuMesh> meshes,
                        std::optional<GpuMeshId> ground_plane, const Camera& camera, bool draw_used,
                        const DirectionalLight& light = side_light) {
    const OffscreenRenderTargetId target = renderer().add_offscreen_render_target(width, height);
    RendererCommandBuffer frame = renderer().begin_frame(clear_color);
    frame.set_light(light);
    frame.set_camera_matrices(camera.projection, camera.view);
    switch (mode) {
      case Mode::Shaded:
        frame.draw_shaded(meshes, draw_used);
        break;
      case Mode::ShadedWithEdges:
        frame.draw_shaded_with_edges(meshes, draw_used);
        break;
      case Mode::Wireframe:
        frame.draw_wireframe(meshes, draw_used);
        break;
      case Mode::XrayEdges:
        frame.draw_xray_edges(meshes);
        break;
      case Mode::ShadedThenXray:
        frame.draw_shaded(meshes, draw_used);
        frame.draw_xray_edges(meshes);
        break;
    }
    frame.draw_ground_plane(ground_plane);
    frame.blit();
    frame.copy_window_image_to_target(target);
    frame.submit();
    Picture picture = read(target);
    renderer().remove_offscreen_render_target(target);
    for (size_t i = 0; i < picture.rgba.size(); i += 4)
      std::swap(picture.rgba[i], picture.rgba[i + 2]);
    return picture;
  }

  ImguiContext ui_;
  std::unique_ptr<Renderer> renderer_;
  MatcapLookup matcap_;
};

// Three faces of the box in view: front (-Y), right (+X) and top.
const Camera box_camera = Camera::looking({2.2f, -3.0f, 2.0f}, {0, 0, 0.5f});

// --- The viewport modes ---

TEST_F(SceneRendererTest, ShadedShowsTheMatcapWhereTheBoxIsAndTheClearColourElsewhere) {
  for (Msaa msaa : {Msaa::Disabled, Msaa::X4}) {
    SCOPED_TRACE(to_string(msaa));
    renderer_.reset();
    renderer(msaa);
    const mesh::Mesh box = unit_box();
    const SceneGpuMesh meshes[] = {{false, add(box)}};
    const Picture picture = render(Mode::Shaded, meshes, box_camera);
    save_artifact(picture, msaa == Msaa::X4 ? "shaded" : "shaded_no_msaa");

    const std::vector<Triangle> all = triangles(box);
    std::vector<Triangle> facing;
    for (const Triangle& triangle : all) {
      if (faces_camera(triangle, box_camera))
        facing.push_back(triangle);
    }
    ASSERT_EQ(facing.size(), 6u);  // three faces
    // Inside the faces, even on their diagonals: the matcap at the face's view-space normal.
    for (const Triangle& triangle : facing) {
      int diagonal = 0;
      for (int k = 1; k < 3; ++k) {
        if (glm::length(triangle.corners[(k + 1) % 3] - triangle.corners[k]) >
            glm::length(triangle.corners[(diagonal + 1) % 3] - triangle.corners[diagonal]))
          diagonal = k;
      }
      const glm::vec3 middle =
          0.5f * (triangle.corners[diagonal] + triangle.corners[(diagonal + 1) % 3]);
      for (const glm::vec3& point : {triangle.point(1 / 3.0f, 1 / 3.0f, 1 / 3.0f), middle}) {
        const glm::vec2 pixel = box_camera.project(point);
        const Rgba expected = matcap_.at(box_camera.matcap_coordinate(triangle.normal));
        EXPECT_TRUE(near(picture.at(int(pixel.x), int(pixel.y)), expected, 3))
            << "at " << pixel.x << ", " << pixel.y;
      }
    }
    // The faces differ from each other: the matcap follows the normal.
    const Rgba front = picture.at(int(box_camera.project({0, -0.5f, 0.3f}).x),
                                  int(box_camera.project({0, -0.5f, 0.3f}).y));
    const Rgba top = picture.at(int(box_camera.project({0.1f, 0.1f, 1}).x),
                                int(box_camera.project({0.1f, 0.1f, 1}).y));
    EXPECT_GT(colour_distance(front, top), 20);
    // Away from the box: the clear colour.
    for (const auto& [x, y] : {std::pair{0, 0}, {255, 0}, {0, 191}, {255, 191}, {20, 96}}) {
      EXPECT_EQ(picture.at(x, y), clear_rgba) << x << ", " << y;
    }
  }
}

TEST_F(SceneRendererTest, ShadedWithEdgesDrawsSilhouetteAndDiagonalEdges) {
  const mesh::Mesh box = unit_box();
  const SceneGpuMesh meshes[] = {{false, add(box)}};
  const Picture with_edges = render(Mode::ShadedWithEdges, meshes, box_camera);
  const Picture shaded = render(Mode::Shaded, meshes, box_camera);
  save_artifact(with_edges, "shaded_with_edges");

  const std::vector<Triangle> all = triangles(box);
  std::vector<Triangle> facing;
  for (const Triangle& triangle : all) {
    if (faces_camera(triangle, box_camera))
      facing.push_back(triangle);
  }
  // Every edge of the visible triangles (silhouette, face borders, face diagonals) carries
  // the edge colour along its middle; the shaded picture has none there. An edge of two
  // visible triangles has lines on both sides; a silhouette edge only a thin one inside,
  // blended with the background (and near the dark face's own colour), so there only the
  // change is checked.
  const auto shared_by = [&](glm::vec3 a, glm::vec3 b) {
    int count = 0;
    for (const Triangle& t : facing) {
      for (int k = 0; k < 3; ++k) {
        const glm::vec3 p = t.corners[k];
        const glm::vec3 q = t.corners[(k + 1) % 3];
        count += (p == a && q == b) || (p == b && q == a) ? 1 : 0;
      }
    }
    return count;
  };
  int diagonal_count = 0;
  int silhouette_count = 0;
  for (const Triangle& triangle : facing) {
    for (int k = 0; k < 3; ++k) {
      const glm::vec3 a = triangle.corners[k];
      const glm::vec3 b = triangle.corners[(k + 1) % 3];
      const bool diagonal = glm::length(a - b) > 1.1f;
      const bool silhouette = shared_by(a, b) == 1;
      diagonal_count += diagonal ? 1 : 0;
      silhouette_count += silhouette ? 1 : 0;
      for (float t : {0.3f, 0.5f, 0.7f}) {
        const glm::vec2 pixel = box_camera.project(a + t * (b - a));
        SCOPED_TRACE(::testing::Message()
                     << "edge point at " << pixel.x << ", " << pixel.y
                     << (diagonal ? " (diagonal)" : "") << (silhouette ? " (silhouette)" : ""));
        if (!silhouette) {
          EXPECT_LE(nearest_colour_distance(with_edges, pixel, 2.0f, edge_rgba), edge_tolerance);
        }
        EXPECT_GT(largest_difference(with_edges, shaded, pixel, 2.0f), 20);
      }
    }
  }
  EXPECT_EQ(silhouette_count, 6);
  EXPECT_EQ(diagonal_count, 6);  // one per triangle, shared by the face's two
  // Inside the triangles the matcap shows unchanged.
  const auto points = interior_points(box_camera, facing, facing);
  ASSERT_GE(points.size(), 6u);
  for (const auto& [point, triangle] : points) {
    const glm::vec2 pixel = box_camera.project(point);
    EXPECT_EQ(with_edges.at(int(pixel.x), int(pixel.y)), shaded.at(int(pixel.x), int(pixel.y)));
  }
}

TEST_F(SceneRendererTest, WireframeDrawsEveryEdgeOverTheClearColour) {
  const mesh::Mesh box = unit_box();
  const SceneGpuMesh meshes[] = {{false, add(box)}};
  const Picture picture = render(Mode::Wireframe, meshes, box_camera);
  save_artifact(picture, "wireframe");

  const std::vector<Triangle> all = triangles(box);
  // Front and back edges alike: nothing fills the faces.
  for (const Triangle& triangle : all) {
    for (int k = 0; k < 3; ++k) {
      const glm::vec2 pixel =
          box_camera.project(0.5f * (triangle.corners[k] + triangle.corners[(k + 1) % 3]));
      EXPECT_LE(nearest_colour_distance(picture, pixel, 2.0f, edge_rgba), edge_tolerance)
          << "edge middle at " << pixel.x << ", " << pixel.y;
    }
  }
  // Inside the faces, away from every edge: the clear colour, blended with nothing.
  std::vector<Triangle> facing;
  for (const Triangle& triangle : all) {
    if (faces_camera(triangle, box_camera))
      facing.push_back(triangle);
  }
  const auto points = interior_points(box_camera, facing, all);
  ASSERT_GE(points.size(), 3u);
  for (const auto& [point, triangle] : points) {
    const glm::vec2 pixel = box_camera.project(point);
    EXPECT_TRUE(near(picture.at(int(pixel.x), int(pixel.y)), clear_rgba, 1))
        << "at " << pixel.x << ", " << pixel.y;
  }
}

TEST_F(SceneRendererTest, XrayEdgesShowThroughAnOccludingBox) {
  // The near box hides the middle of the far box's front face.
  const mesh::Mesh near_box = unit_box({0, -1.5f, 0});
  const mesh::Mesh far_box = unit_box({0, 1.5f, 0});
  const SceneGpuMesh meshes[] = {{false, add(near_box)}, {false, add(far_box)}};
  const Camera camera = Camera::looking({0.6f, -6.0f, 1.2f}, {0, 0, 0.5f});
  const Picture shaded = render(Mode::Shaded, meshes, camera);
  const Picture xray = render(Mode::ShadedThenXray, meshes, camera);
  save_artifact(xray, "xray_edges");

  const std::vector<Triangle> near_triangles = triangles(near_box);
  int hidden_checked = 0;
  for (const Triangle& triangle : triangles(far_box)) {
    for (int k = 0; k < 3; ++k) {
      const glm::vec3 a = triangle.corners[k];
      const glm::vec3 b = triangle.corners[(k + 1) % 3];
      for (float t : {0.25f, 0.5f, 0.75f}) {
        const glm::vec3 point = a + t * (b - a);
        const glm::vec2 pixel = camera.project(point);
        // Only points behind the near box and clear of its own edges.
        if (!hidden_by_box(camera.eye, point, {-0.5f, -2.0f, 0.0f}, {0.5f, -1.0f, 1.0f}) ||
            distance_to_edges(camera, pixel, near_triangles) < 3.0f)
          continue;
        SCOPED_TRACE(::testing::Message() << "hidden edge point at " << pixel.x << ", " << pixel.y);
        EXPECT_LE(nearest_colour_distance(xray, pixel, 2.0f, edge_rgba), edge_tolerance);
        EXPECT_GT(largest_difference(xray, shaded, pixel, 2.0f), 20);
        ++hidden_checked;
      }
    }
  }
  EXPECT_GE(hidden_checked, 4);
  // The x-ray routine alone, after the shaded one, keeps the shaded picture between edges.
  const auto points = interior_points(camera, near_triangles, near_triangles);
  for (const auto& [point, triangle] : points) {
    if (!faces_camera(triangle, camera))
      continue;
    const glm::vec2 pixel = camera.project(point);
    if (distance_to_edges(camera, pixel, triangles(far_box)) < 3.0f)
      continue;
    EXPECT_EQ(xray.at(int(pixel.x), int(pixel.y)), shaded.at(int(pixel.x), int(pixel.y)));
  }
}

// --- Used meshes ---

TEST_F(SceneRendererTest, UsedMeshesAreBlendedWithTheTransparentOpacityOrLeftOut) {
  const mesh::Mesh box = unit_box();
  const GpuMeshId id = add(box);
  const SceneGpuMesh used[] = {{true, id}};
  for (Mode mode : {Mode::Shaded, Mode::ShadedWithEdges, Mode::Wireframe}) {
    SCOPED_TRACE(static_cast<int>(mode));
    const Picture drawn = render(mode, used, box_camera, true);
    const Picture left_out = render(mode, used, box_camera, false);
    if (mode == Mode::Shaded) {
      save_artifact(drawn, "shaded_used_drawn");
    }

    std::vector<Triangle> facing;
    for (const Triangle& triangle : triangles(box)) {
      if (faces_camera(triangle, box_camera))
        facing.push_back(triangle);
    }
    // TransparentShaded outputs (o × matcap, o), blended by its alpha o over what lies
    // behind, once per triangle covering the pixel (back faces too: nothing is culled), in
    // the mesh's face order: o² × matcap + (1 - o) × below.
    const std::vector<Triangle> all = triangles(box);
    const auto points = interior_points(box_camera, facing, all);
    ASSERT_GE(points.size(), 3u);
    const double o = transparent_opacity;
    for (const auto& [point, triangle] : points) {
      const glm::vec2 pixel = box_camera.project(point);
      const glm::vec2 centre(int(pixel.x) + 0.5f, int(pixel.y) + 0.5f);
      std::array<double, 4> expected = {double(clear_rgba[0]), double(clear_rgba[1]),
                                        double(clear_rgba[2]), 255.0};
      int layers = 0;
      for (const Triangle& layer : all) {
        if (!covers(box_camera, layer, centre))
          continue;
        ++layers;
        const Rgba m = matcap_.at(box_camera.matcap_coordinate(layer.normal));
        for (int c = 0; c < 3; ++c)
          expected[c] = o * o * m[c] + (1 - o) * expected[c];
        expected[3] = o * o * 255.0 + (1 - o) * expected[3];
      }
      EXPECT_EQ(layers, 2);  // a front face and a back face
      const Rgba expected_rgba = {static_cast<uint8_t>(std::lround(expected[0])),
                                  static_cast<uint8_t>(std::lround(expected[1])),
                                  static_cast<uint8_t>(std::lround(expected[2])),
                                  static_cast<uint8_t>(std::lround(expected[3]))};
      EXPECT_TRUE(near(drawn.at(int(pixel.x), int(pixel.y)), expected_rgba, 3))
          << "at " << pixel.x << ", " << pixel.y;
    }
    // Draw-used off: nothing but the clear colour.
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x)
        ASSERT_EQ(left_out.at(x, y), clear_rgba) << x << ", " << y;
    }
  }
}

TEST_F(SceneRendererTest, MeshesOfTwoMaterialsInOneListEachKeepTheirOwn) {
  // In the wireframe routine a used mesh is blended shaded and an unused one drawn as edges,
  // both from the back-to-front list. Four boxes apart on the screen, deeper to the right,
  // used and unused in turn: the list switches material at every mesh. Together they must
  // look as each does alone. No shadow, so that one box cannot darken another.
  const Camera camera = Camera::looking({0.0f, -12.0f, 4.0f}, {0.0f, 0.0f, 0.5f});
  const DirectionalLight no_shadow = {.position = {-3.0f, -1.5f, 3.0f},
                                      .direction = {1.0f, 0.5f, -1.0f},
                                      .near = 0.1f,
                                      .far = 10.0f,
                                      .width = 0.0f};
  std::vector<SceneGpuMesh> meshes;
  for (int i = 0; i < 4; ++i)
    meshes.push_back({i % 2 == 0, add(unit_box({2.0f * i - 3.0f, 2.0f * i - 2.0f, 0.0f}))});
  const Picture together = render(Mode::Wireframe, meshes, camera, true, no_shadow);
  save_artifact(together, "wireframe_used_and_unused");
  std::vector<Picture> alone;
  for (const SceneGpuMesh& mesh : meshes)
    alone.push_back(render(Mode::Wireframe, {&mesh, 1}, camera, true, no_shadow));

  std::vector<int> covered(meshes.size(), 0);
  int wrong = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      Rgba expected = clear_rgba;
      for (size_t i = 0; i < alone.size(); ++i) {
        if (alone[i].at(x, y) == clear_rgba)
          continue;
        ASSERT_EQ(expected, clear_rgba) << "boxes overlap at " << x << ", " << y;
        expected = alone[i].at(x, y);
        ++covered[i];
      }
      if (!near(together.at(x, y), expected, 1) && wrong++ < 5)
        ADD_FAILURE() << "at " << x << ", " << y << ": "
                      << near(together.at(x, y), expected, 1).message();
    }
  }
  EXPECT_EQ(wrong, 0);
  for (size_t i = 0; i < covered.size(); ++i)
    EXPECT_GT(covered[i], 50) << "box " << i << " is hardly in the picture";
}

// --- Ground plane and shadows ---

// Looks down at the box and the ground on its +X side, where the side light's shadow falls.
const Camera ground_camera = Camera::looking({0.0f, -6.0f, 8.0f}, {0.5f, 0.0f, 0.0f});
// The middle of the shadow of the box's top: (0, 0, 1) along (1, 0.5, -1) onto the ground.
constexpr glm::vec3 shadowed_point = {1.0f, 0.5f, 0.0f};
constexpr glm::vec3 lit_point = {-2.0f, -2.0f, 0.0f};

TEST_F(SceneRendererTest, GroundPlaneIsDarkenedByThreeTenthsInTheBoxShadow) {
  const GpuMeshId box = add(unit_box());
  const GpuMeshId plane = add(ground(20.0f));
  struct Case {
    const char* name;
    Mode mode;
    bool used;
    bool draw_used;
    bool shadowed;
  };
  const Case cases[] = {
      {"shaded", Mode::Shaded, false, true, true},
      {"shaded with edges", Mode::ShadedWithEdges, false, true, true},
      {"wireframe: edges only, still a shadow", Mode::Wireframe, false, true, true},
      {"shaded then x-ray", Mode::ShadedThenXray, false, true, true},
      {"x-ray edges first: no shadow caster", Mode::XrayEdges, false, true, false},
      {"used, drawn", Mode::Shaded, true, true, false},
      {"used, left out", Mode::Shaded, true, false, false},
  };
  const glm::vec2 shadow_pixel = ground_camera.project(shadowed_point);
  const glm::vec2 lit_pixel = ground_camera.project(lit_point);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SceneGpuMesh meshes[] = {{c.used, box}};
    const Picture picture = render_window(c.mode, meshes, plane, ground_camera, c.draw_used);
    if (c.mode == Mode::Shaded && !c.used)
      save_artifact(picture, "ground_plane_shadow");
    if (c.mode == Mode::Wireframe)
      save_artifact(picture, "ground_plane_wireframe");
    const Rgba lit = picture.at(int(lit_pixel.x), int(lit_pixel.y));
    const Rgba shadow = picture.at(int(shadow_pixel.x), int(shadow_pixel.y));
    EXPECT_TRUE(near(lit, ground_rgba, 1));
    if (c.shadowed) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(shadow[channel], 0.7 * lit[channel], 1.5) << "channel " << channel;
      }
      EXPECT_EQ(shadow[3], 255);
    } else {
      EXPECT_TRUE(near(shadow, ground_rgba, 1));
    }
    // Nowhere is the ground darker than 0.7 of its colour: every pixel is the ground between
    // 0.7 and 1 of its colour, or something else (the box, its edges).
    int darkest_ground = 255;
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const Rgba p = picture.at(x, y);
        const double k = p[0] / 204.0;
        if (std::abs(p[1] - k * 204) <= 2 && std::abs(p[2] - k * 179) <= 2)
          darkest_ground = std::min<int>(darkest_ground, p[0]);
      }
    }
    EXPECT_GE(darkest_ground, 142);
  }
}

TEST_F(SceneRendererTest, DegenerateLightsCastNoShadowAndDoNotStop) {
  const GpuMeshId box = add(unit_box());
  const GpuMeshId plane = add(ground(20.0f));
  const SceneGpuMesh meshes[] = {{false, box}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    DirectionalLight light;
  };
  const Case cases[] = {
      {"width 0",
       {.position = {0, 0, 0},
        .direction = {nan, nan, nan},
        .near = 0.1f,
        .far = 0.0f,
        .width = 0.0f}},
      {"no width",
       {.position = {-3, -1.5f, 3},
        .direction = {1, 0.5f, -1},
        .near = 0.1f,
        .far = 10.0f,
        .width = 0.0f}},
      {"near equals far",
       {.position = {-3, -1.5f, 3},
        .direction = {1, 0.5f, -1},
        .near = 2.0f,
        .far = 2.0f,
        .width = 8.0f}},
      {"straight down",
       {.position = {0, 0, 5}, .direction = {0, 0, -1}, .near = 0.1f, .far = 10.0f, .width = 8.0f}},
      {"no direction",
       {.position = {0, 0, 5}, .direction = {0, 0, 0}, .near = 0.1f, .far = 10.0f, .width = 8.0f}},
  };
  const glm::vec2 shadow_pixel = ground_camera.project(shadowed_point);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good light first: the degenerate one must not keep its shadow either.
    render_window(Mode::Shaded, meshes, plane, ground_camera, true);
    const Picture picture =
        render_window(Mode::Shaded, meshes, plane, ground_camera, true, c.light);
    EXPECT_TRUE(near(picture.at(int(shadow_pixel.x), int(shadow_pixel.y)), ground_rgba, 1));
  }
}

// --- Clearing ---

TEST_F(SceneRendererTest, FirstDrawOfAFrameClearsAndLaterDrawsKeep) {
  const mesh::Mesh box = unit_box();
  const SceneGpuMesh first[] = {{false, add(box)}};
  const SceneGpuMesh second[] = {{false, add(unit_box({1.6f, 0.6f, 0}))}};
  const GpuMeshId plane = add(ground(20.0f));
  const Camera camera = Camera::looking({1.0f, -6.0f, 3.0f}, {0.8f, 0.3f, 0.5f});
  const glm::vec2 first_face = camera.project({-0.2f, -0.5f, 0.3f});
  // The middle of the second box's front face, on its diagonal.
  const glm::vec2 second_edge = camera.project({1.6f, 0.6f - 0.5f, 0.5f});
  const glm::vec2 sky = {2.0f, 2.0f};

  // Two draws into one offscreen target in one frame: the second keeps the first.
  const OffscreenRenderTargetId target = renderer().add_offscreen_render_target(width, height);
  {
    RendererCommandBuffer frame = renderer().begin_frame(clear_color);
    frame.set_camera_matrices(camera.projection, camera.view);
    frame.set_light(side_light);
    frame.draw_shaded_to_target(target, first, true);
    frame.draw_xray_edges_to_target(target, second);
    frame.submit();
  }
  const Picture both = read(target);
  save_artifact(both, "two_draws_one_target");
  EXPECT_NE(both.at(int(first_face.x), int(first_face.y)), clear_rgba);
  EXPECT_LE(nearest_colour_distance(both, second_edge, 2.0f, edge_rgba), edge_tolerance);
  EXPECT_EQ(both.at(int(sky.x), int(sky.y)), clear_rgba);
  // The next frame's first draw clears again.
  {
    RendererCommandBuffer frame = renderer().begin_frame(clear_color);
    frame.set_camera_matrices(camera.projection, camera.view);
    frame.draw_wireframe_to_target(target, second, true);
    frame.submit();
  }
  const Picture next = read(target);
  EXPECT_EQ(next.at(int(first_face.x), int(first_face.y)), clear_rgba);
  EXPECT_LE(nearest_colour_distance(next, second_edge, 2.0f, edge_rgba), edge_tolerance);

  // In the window targets: the ground plane draws over the shaded pass, which cleared.
  const Picture window = render_window(Mode::Shaded, first, plane, camera, true);
  EXPECT_EQ(window.at(int(first_face.x), int(first_face.y)),
            both.at(int(first_face.x), int(first_face.y)));
  EXPECT_EQ(window.at(int(sky.x), int(sky.y)), clear_rgba);
  // An empty frame clears the shadow map too: the ground is unshadowed.
  const Picture empty = render_window(Mode::Shaded, {}, plane, ground_camera, true);
  const glm::vec2 shadow_pixel = ground_camera.project(shadowed_point);
  EXPECT_TRUE(near(empty.at(int(shadow_pixel.x), int(shadow_pixel.y)), ground_rgba, 1));
  // And with nothing at all, only the clear colour.
  const Picture nothing = render_window(Mode::Shaded, {}, std::nullopt, ground_camera, true);
  EXPECT_EQ(nothing.at(int(shadow_pixel.x), int(shadow_pixel.y)), clear_rgba);
}

// --- Render lists ---

// A scene renderer of its own, for what only its lists show.
class RenderListTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    device_ = gpu::Device::create({.required_bind_groups = 6, .label = "render list test"});
    ASSERT_TRUE(device_);
    scene_ = std::make_unique<SceneRenderer>(*device_, device_->queue(), SceneRendererOptions{});
    const gpu::Texture color = device_->create_texture(
        {.width = 8, .height = 8, .usage = gpu::TextureUsage::RenderAttachment});
    const gpu::Texture depth =
        device_->create_texture({.width = 8,
                                 .height = 8,
                                 .format = gpu::TextureFormat::Depth32Float,
                                 .usage = gpu::TextureUsage::RenderAttachment});
    color_view_ = color.create_view();
    depth_view_ = depth.create_view();
  }
  void TearDown() override {
    scene_.reset();
    color_view_.reset();
    depth_view_.reset();
    device_.reset();
    GpuTest::TearDown();
  }

  // A one-triangle mesh whose centroid lies at depth `z` (the view is the identity).
  GpuMeshId add_at_depth(float z) {
    GpuMeshData data{.indices = {0, 1, 2},
                     .vertices = {{{0, 0, z, 1}, {0, 0, 1, 0}, 1},
                                  {{1, 0, z, 1}, {0, 0, 1, 0}, 2},
                                  {{0, 1, z, 1}, {0, 0, 1, 0}, 4}},
                     .centroid = {0, 0, z}};
    return *scene_->add_mesh(*device_, std::move(data));
  }

  SceneTargets targets() const { return {nullptr, &color_view_, &depth_view_}; }

  std::optional<gpu::Device> device_;
  std::unique_ptr<SceneRenderer> scene_;
  gpu::TextureView color_view_;
  gpu::TextureView depth_view_;
};

struct ListEntry {
  uint64_t id;
  Material material;
  friend bool operator==(const ListEntry&, const ListEntry&) = default;
  friend std::ostream& operator<<(std::ostream& out, const ListEntry& e) {
    return out << "{" << e.id << ", " << static_cast<int>(e.material) << "}";
  }
};

std::vector<ListEntry> entries(std::span<const RenderListItem> list) {
  std::vector<ListEntry> result;
  for (const RenderListItem& item : list)
    result.push_back({item.gpu_mesh_id.value, item.material});
  return result;
}

TEST_F(RenderListTest, RoutinesPickMaterialsAndSortTheirLists) {
  // Ids 0 to 3 at depths -3, -1, -2, -4 (nearer is larger); 1 and 3 are used.
  const GpuMeshId a = add_at_depth(-3);
  const GpuMeshId b = add_at_depth(-1);
  const GpuMeshId c = add_at_depth(-2);
  const GpuMeshId d = add_at_depth(-4);
  const SceneGpuMesh meshes[] = {{false, a}, {true, b}, {false, c}, {true, d}};
  using M = Material;
  enum class R { ShadedWithEdges, Shaded, Wireframe, XrayEdges };
  struct Case {
    const char* name;
    R routine;
    bool draw_used;
    std::vector<ListEntry> opaque;
    std::vector<ListEntry> transparent;
    std::vector<ListEntry> xray;
  };
  const Case cases[] = {
      {"shaded with edges",
       R::ShadedWithEdges,
       true,
       {{2, M::ShadedWithEdges}, {0, M::ShadedWithEdges}},
       {{3, M::TransparentShaded}, {1, M::TransparentShaded}},
       {}},
      {"shaded with edges, used off",
       R::ShadedWithEdges,
       false,
       {{2, M::ShadedWithEdges}, {0, M::ShadedWithEdges}},
       {},
       {}},
      {"shaded",
       R::Shaded,
       true,
       {{2, M::Shaded}, {0, M::Shaded}},
       {{3, M::TransparentShaded}, {1, M::TransparentShaded}},
       {}},
      {"wireframe: everything transparent, back to front",
       R::Wireframe,
       true,
       {},
       {{3, M::TransparentShaded}, {0, M::Wireframe}, {2, M::Wireframe}, {1, M::TransparentShaded}},
       {}},
      {"wireframe, used off", R::Wireframe, false, {}, {{0, M::Wireframe}, {2, M::Wireframe}}, {}},
      {"x-ray edges: unused only",
       R::XrayEdges,
       true,
       {},
       {},
       {{0, M::WireframeXray}, {2, M::WireframeXray}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    gpu::CommandEncoder encoder = device_->create_command_encoder();
    switch (test_case.routine) {
      case R::ShadedWithEdges:
        scene_->draw_shaded_with_edges(true, clear_color, encoder, targets(), meshes,
                                       test_case.draw_used);
        break;
      case R::Shaded:
        scene_->draw_shaded(true, clear_color, encoder, targets(), meshes, test_case.draw_used);
        break;
      case R::Wireframe:
        scene_->draw_wireframe(true, clear_color, encoder, targets(), meshes, test_case.draw_used);
        break;
      case R::XrayEdges:
        scene_->draw_xray_edges(true, clear_color, encoder, targets(), meshes);
        break;
    }
    device_->queue().submit(encoder.finish());
    EXPECT_EQ(entries(scene_->opaque_list()), test_case.opaque);
    EXPECT_EQ(entries(scene_->transparent_list()), test_case.transparent);
    EXPECT_EQ(entries(scene_->xray_list()), test_case.xray);
  }
  // The ground plane routine: its one mesh, flat with shadows; none without an id.
  gpu::CommandEncoder encoder = device_->create_command_encoder();
  scene_->draw_ground_plane(false, clear_color, encoder, targets(), c);
  EXPECT_EQ(entries(scene_->transparent_list()), (std::vector<ListEntry>{{2, M::FlatWithShadows}}));
  EXPECT_TRUE(scene_->opaque_list().empty());
  scene_->draw_ground_plane(false, clear_color, encoder, targets(), std::nullopt);
  EXPECT_TRUE(scene_->transparent_list().empty());
  device_->queue().submit(encoder.finish());
  device_->poll(gpu::PollMode::Wait);
}

TEST_F(RenderListTest, SortKeysFollowTheLastCameraView) {
  const GpuMeshId near_id = add_at_depth(-1);
  const GpuMeshId far_id = add_at_depth(-5);
  const SceneGpuMesh meshes[] = {{false, near_id}, {false, far_id}};
  gpu::CommandEncoder encoder = device_->create_command_encoder();
  // Turned round: the camera now looks down +z of the world, so the far mesh is nearer.
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(180.0f), glm::vec3(0, 1, 0));
  scene_->set_camera_matrices(*device_, encoder, glm::mat4(1.0f), turned);
  scene_->draw_shaded(true, clear_color, encoder, targets(), meshes, true);
  EXPECT_EQ(entries(scene_->opaque_list()),
            (std::vector<ListEntry>{{far_id.value, Material::Shaded},
                                    {near_id.value, Material::Shaded}}));
  device_->queue().submit(encoder.finish());
  device_->poll(gpu::PollMode::Wait);
}

TEST_F(RenderListTest, UnknownMeshIdStops) {
  const GpuMeshId id = add_at_depth(-1);
  scene_->remove_mesh(id);
  scene_->remove_mesh(id);             // twice: nothing
  scene_->remove_mesh(GpuMeshId{77});  // never issued: nothing
  EXPECT_FALSE(scene_->has_mesh(id));
  const SceneGpuMesh meshes[] = {{false, id}};
  gpu::CommandEncoder encoder = device_->create_command_encoder();
  MV_EXPECT_STOP(scene_->draw_shaded(true, clear_color, encoder, targets(), meshes, true),
                 "Scene mesh id is not held by the scene renderer");
  MV_EXPECT_STOP(scene_->draw_ground_plane(true, clear_color, encoder, targets(), id),
                 "Scene mesh id is not held by the scene renderer");
}

TEST(RenderListSort, KeysThatAreNotNumbersComeLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto item = [](uint64_t id, float z) {
    return RenderListItem{GpuMeshId{id}, Material::Shaded, {0, 0, z}};
  };
  const auto ids = [](std::span<const RenderListItem> items) {
    std::vector<uint64_t> result;
    for (const RenderListItem& i : items)
      result.push_back(i.gpu_mesh_id.value);
    return result;
  };
  const std::vector<RenderListItem> items = {item(0, nan), item(1, 1), item(2, nan),
                                             item(3, 3),   item(4, 2), item(5, -1)};
  for (bool front_to_back : {true, false}) {
    SCOPED_TRACE(front_to_back);
    std::vector<RenderListItem> sorted = items;
    sort_render_list(sorted, glm::mat4(1.0f), front_to_back);
    const std::vector<uint64_t> order = ids(sorted);
    const std::vector<uint64_t> numbers(order.begin(), order.begin() + 4);
    EXPECT_EQ(numbers, front_to_back ? (std::vector<uint64_t>{3, 4, 1, 5})
                                     : (std::vector<uint64_t>{5, 1, 4, 3}));
    EXPECT_TRUE((order[4] == 0 && order[5] == 2) || (order[4] == 2 && order[5] == 0));
  }
  // A thousand shuffled keys with NaNs among them sort without trouble.
  std::vector<RenderListItem> many;
  for (uint64_t i = 0; i < 1000; ++i)
    many.push_back(item(i, i % 7 == 0 ? nan : float((i * 7919) % 1000)));
  sort_render_list(many, glm::mat4(1.0f), false);
  for (size_t i = 1; i < many.size(); ++i) {
    const float previous = many[i - 1].centroid.z;
    const float current = many[i].centroid.z;
    ASSERT_TRUE(std::isnan(current) || (!std::isnan(previous) && previous <= current)) << i;
  }
}

TEST(RenderListSort, KeyIsTheViewSpaceDepthDividedByW) {
  EXPECT_EQ(render_list_sort_key(glm::mat4(1.0f), {1, 2, -3}), -3.0f);
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -10));
  EXPECT_EQ(render_list_sort_key(moved, {1, 2, -3}), -13.0f);
  glm::mat4 projective(1.0f);
  projective[3][3] = 2.0f;  // w = 2
  EXPECT_EQ(render_list_sort_key(projective, {0, 0, -3}), -1.5f);
  glm::mat4 zero_w(1.0f);
  zero_w[3][3] = 0.0f;  // w = 0: no division
  EXPECT_EQ(render_list_sort_key(zero_w, {0, 0, -3}), -3.0f);
}

}  // namespace
}  // namespace morvex::renderer
