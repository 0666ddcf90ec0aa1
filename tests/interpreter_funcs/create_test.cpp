/*
 * Runs the plane, box and UV sphere operations through the function table and checks the meshes,
 * error texts and log lines that come back. The fixture gives each of its tests a new table; run()
 * looks up an operation by ident, overrides default arguments by name and returns the call with
 * its result and lines. Successful calls are judged by vertices, normals and bounds, failing ones
 * by a message that appears in the error and, prefixed, in the log.
 */
#include "interpreter_funcs/create_uv_sphere.h"
#include "interpreter_funcs/func_call.h"
#include "mesh/bounding_box.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using testing::args_with;
using testing::call;
using testing::default_args;
using testing::FuncCall;

constexpr uint64_t create_plane = 0;
constexpr uint64_t create_box = 1;
constexpr uint64_t create_uv_sphere = 2;

// Compares each component by absolute difference. A 90 degree turn in float can leave residues of
// about 4e-8 where a zero is expected, so exact comparison could fail.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-6f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class CreateTest : public ::testing::Test {
 protected:
  interpreter::Func& op(uint64_t ident) { return testing::func(table, ident); }
  FuncCall run(uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes = {}) {
    return call(op(ident), args_with(op(ident), std::move(changes)));
  }

  interpreter::FuncTable table = build_func_table();
};

// --- Create Plane ---

TEST_F(CreateTest, PlaneDefaultsIsAUnitSquareInXYFacingUp) {
  const FuncCall c = run(create_plane);
  const mesh::Mesh& plane = c.mesh();
  EXPECT_EQ(plane.faces().size(), 2u);
  // Exact comparison works as no turn is applied and 0.5 has an exact float form. The order
  // matters too: it runs counter-clockwise seen from +Z, and the tests below take vertices 1 and 3
  // as the neighbours of vertex 0 along the two axes.
  EXPECT_THAT(plane.vertices(),
              ::testing::ElementsAre(glm::vec3(-0.5f, -0.5f, 0), glm::vec3(0.5f, -0.5f, 0),
                                     glm::vec3(0.5f, 0.5f, 0), glm::vec3(-0.5f, 0.5f, 0)));
  EXPECT_THAT(plane.normals(), ::testing::ElementsAre(glm::vec3(0, 0, 1)));
}

TEST_F(CreateTest, PlaneTurnedAboutZHasItsFirstAxisAlongY) {
  const FuncCall c = run(create_plane, {{"Rotate (deg)", Value::make_float3({0, 0, 90})}});
  const std::vector<glm::vec3>& v = c.mesh().vertices();
  // Vertex 1 - vertex 0 is the first axis times the first size.
  expect_near(v[1] - v[0], {0, 1, 0});
  expect_near(v[3] - v[0], {-1, 0, 0});
  expect_near(c.mesh().normals()[0], {0, 0, 1});
}

TEST_F(CreateTest, PlaneTurnedAboutXThenZ) {
  const FuncCall c = run(create_plane, {{"Rotate (deg)", Value::make_float3({90, 0, 90})}});
  const std::vector<glm::vec3>& v = c.mesh().vertices();
  // X stays put in the turn about X and then goes to Y. Y goes to Z and stays there; the normal
  // goes from Z to -Y and then to X. In the opposite order the first difference would be (0, 0,
  // 1).
  expect_near(v[1] - v[0], {0, 1, 0});
  expect_near(v[3] - v[0], {0, 0, 1});
  expect_near(c.mesh().normals()[0], {1, 0, 0});
}

TEST_F(CreateTest, PlaneCenterAndScale) {
  const FuncCall c = run(create_plane, {{"Center", Value::make_float3({1, 2, 3})},
                                        {"Scale", Value::make_float2({4, 2})}});
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  EXPECT_EQ(box.min, glm::vec3(-1, 1, 3));
  EXPECT_EQ(box.max, glm::vec3(3, 3, 3));
}

// --- Create Box ---

TEST_F(CreateTest, BoxDefaultsIsTheUnitCube) {
  const FuncCall c = run(create_box);
  const mesh::Mesh& box = c.mesh();
  EXPECT_EQ(box.faces().size(), 12u);
  EXPECT_EQ(box.vertices().size(), 8u);
  const mesh::BoundingBoxF bounds = mesh::bounding_box(box);
  EXPECT_EQ(bounds.min, glm::vec3(-0.5f));
  EXPECT_EQ(bounds.max, glm::vec3(0.5f));
}

TEST_F(CreateTest, BoxIsScaledThenRotatedThenMoved) {
  // Scale (2, 1, 1), then 90 degrees about Z: the long side lies along Y.
  const FuncCall c = run(create_box, {{"Center", Value::make_float3({10, 0, 0})},
                                      {"Rotate (deg)", Value::make_float3({0, 0, 90})},
                                      {"Scale", Value::make_float3({2, 1, 1})}});
  const mesh::BoundingBoxF bounds = mesh::bounding_box(c.mesh());
  // Moving before turning would put the centre at (0, 10, 0), and turning before scaling would
  // give 9 to 11 in X. Near 10 neighbouring floats are about 1e-6 apart, so the default tolerance
  // allows roughly one step.
  expect_near(bounds.min, {9.5f, -1, -0.5f});
  expect_near(bounds.max, {10.5f, 1, 0.5f});
}

// --- Create UV Sphere ---

TEST_F(CreateTest, SphereCountsBelowTheMinimumFail) {
  struct Case {
    uint32_t parallels;
    uint32_t meridians;
    std::string text;
  };
  // The first row breaks both minimums and expects the parallels to be reported, which fixes the
  // order of the checks.
  const Case cases[] = {
      {1, 2, "Create UV Sphere requires at least 2 parallels, but only 1 provided"},
      {0, 8, "Create UV Sphere requires at least 2 parallels, but only 0 provided"},
      {2, 2, "Create UV Sphere requires at least 3 meridians, but only 2 provided"},
      {8, 0, "Create UV Sphere requires at least 3 meridians, but only 0 provided"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const FuncCall c = run(create_uv_sphere, {{"Parallels", Value::make_uint(k.parallels)},
                                              {"Meridians", Value::make_uint(k.meridians)}});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.result.error().message(), k.text);
    EXPECT_THAT(c.lines, ::testing::ElementsAre(testing::error("Error: " + k.text)));
  }
}

TEST_F(CreateTest, SphereAtTheMinimumCounts) {
  const FuncCall c = run(create_uv_sphere,
                         {{"Parallels", Value::make_uint(2)}, {"Meridians", Value::make_uint(3)}});
  // Two poles plus 2 * 3 ring vertices make 8; the faces number 2 * 2 * 3 = 12.
  EXPECT_EQ(c.mesh().vertices().size(), 8u);
  EXPECT_EQ(c.mesh().faces().size(), 12u);
}

TEST_F(CreateTest, SphereNormalsFollowTheFlag) {
  const FuncCall smooth = run(create_uv_sphere);
  EXPECT_EQ(smooth.mesh().vertices().size(), 66u);
  EXPECT_EQ(smooth.mesh().faces().size(), 128u);
  // Smooth shading has one normal per vertex, flat shading one per face, so 66 against 128.
  EXPECT_EQ(smooth.mesh().normals().size(), 66u);
  const FuncCall flat = run(create_uv_sphere, {{"Smooth normals", Value::make_boolean(false)}});
  EXPECT_EQ(flat.mesh().normals().size(), 128u);
}

TEST_F(CreateTest, SphereCenterRotationAndScale) {
  // The poles lie on the sphere's own Z axis; 90 degrees about X lays it along -Y.
  const FuncCall c = run(create_uv_sphere, {{"Center", Value::make_float3({0, 0, 5})},
                                            {"Rotate (deg)", Value::make_float3({90, 0, 0})},
                                            {"Scale", Value::make_float3({1, 1, 4})}});
  const mesh::BoundingBoxF bounds = mesh::bounding_box(c.mesh());
  // Scaled to a length of 4, the poles reach 2 to either side of the centre.
  EXPECT_NEAR(bounds.min.y, -2, 1e-5f);
  EXPECT_NEAR(bounds.max.y, 2, 1e-5f);
  // The sum is twice the centre, 2 * 5, whatever the width of the sphere in Z.
  EXPECT_NEAR(bounds.min.z + bounds.max.z, 10, 1e-5f);
}

TEST_F(CreateTest, SphereTooLargeToBuildFails) {
  struct Case {
    uint32_t parallels;
    uint32_t meridians;
    std::string text;
  };
  const uint32_t max = std::numeric_limits<uint32_t>::max();
  // Faces number 2 * parallels * meridians, so 4096 by 8192 would meet the limit exactly and 4097
  // goes over it by 16384. The row with both counts at the maximum also catches overflow: in 32
  // bits their product wraps to 1, which would pass as 2 faces.
  const Case cases[] = {
      {4097, 8192,
       "Create UV Sphere with 4097 parallels and 8192 meridians would exceed the limit of "
       "67108864 faces"},
      {max, max,
       "Create UV Sphere with 4294967295 parallels and 4294967295 meridians would exceed the "
       "limit of 67108864 faces"},
      {max, 3,
       "Create UV Sphere with 4294967295 parallels and 3 meridians would exceed the limit of "
       "67108864 faces"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    const FuncCall c =
        run(create_uv_sphere, {{"Parallels", Value::make_uint(k.parallels)},
                               {"Meridians", Value::make_uint(k.meridians)},
                               {"Detailed Mesh Analysis", Value::make_boolean(true)}});
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.result.error().message(), k.text);
    EXPECT_THAT(c.lines, ::testing::ElementsAre(testing::error("Error: " + k.text)));
  }
}

TEST(CreateUvSphereError, DebugForms) {
  EXPECT_EQ(debug_string(CreateUvSphereError::too_few_parallels(1)),
            "TooFewParallels { parallels_provided: 1 }");
  EXPECT_EQ(debug_string(CreateUvSphereError::too_few_meridians(2)),
            "TooFewMeridians { meridians_provided: 2 }");
  // The two counts differ by one, so swapped fields would show up in the text.
  EXPECT_EQ(debug_string(CreateUvSphereError::too_many_segments(8193, 8192)),
            "TooManySegments { parallels_provided: 8193, meridians_provided: 8192 }");
}

}  // namespace
}  // namespace morvex::interpreter_funcs
