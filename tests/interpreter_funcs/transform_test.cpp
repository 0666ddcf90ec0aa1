/*
 * Checks three mesh operations, looked up by ident in a function table: transforming, aligning to
 * another mesh, and moving to the origin or the ground. A test builds its input meshes, hands the
 * fixture just the parameters it changes, and reads the mesh or the log lines from the returned
 * call. Positions are compared exactly where the arithmetic leaves them untouched or exact in
 * binary, and within a tolerance where a shift, a turn or a fit may round. Tests share no state,
 * since the fixture builds a fresh table for each.
 */
#include "interpreter_funcs/func_call.h"
#include "mesh/bounding_box.h"
#include "mesh/primitive.h"
#include "support/shapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using mesh::Mesh;
using mesh::SharedMesh;
using testing::args_with;
using testing::call;
using testing::FuncCall;

// These idents must match the ones registered by build_func_table, or op() cannot reach the
// intended function.
constexpr uint64_t transform = 4000;
constexpr uint64_t align = 4001;
constexpr uint64_t snap_to_ground = 4002;

// The tolerance is absolute and applies per component. Near 30, the height of turned_box,
// neighbouring floats lie about 1.9e-6 apart, so 1e-5 leaves room for about five rounding steps.
void expect_near(glm::vec3 actual, glm::vec3 expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A box away from the origin, turned so that no coordinate is round.
SharedMesh turned_box() {
  // The columns (0.6, 0.8, 0) and (-0.8, 0.6, 0) have unit length and are perpendicular, so the
  // box is turned but not sheared. The last argument holds full edge lengths: 0.7 around z = 30
  // puts the underside at 29.65.
  return mesh::share(mesh::create_mesh_box(
      {10, -20, 30},
      glm::mat3(glm::vec3(0.6f, 0.8f, 0), glm::vec3(-0.8f, 0.6f, 0), glm::vec3(0, 0, 1)),
      {1.5f, 2.5f, 0.7f}));
}

// One triangle with the explicit normal (1, 1, 1) / sqrt(3).
//   z
//   2
//   | .
//   0 -- 1 y      (0 on the X axis)
SharedMesh slanted_triangle() {
  // All three corners refer to normal 0, so the mesh holds a single normal, which the scale test
  // counts on.
  return mesh::share(Mesh::from_triangle_faces_with_vertices_and_normals(
      {mesh::TriangleFace{{0, 1, 2}, {0, 0, 0}}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 1, 1}}));
}

class TransformTest : public ::testing::Test {
 protected:
  interpreter::Func& op(uint64_t ident) { return testing::func(table, ident); }
  FuncCall run(uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes) {
    // A parameter missing from changes keeps its default, so a test that leaves one out also
    // depends on that default.
    return call(op(ident), args_with(op(ident), std::move(changes)));
  }

  interpreter::FuncTable table = build_func_table();
};

// --- Transform ---

TEST_F(TransformTest, DefaultsAroundTheCenterKeepPositionsUpToRounding) {
  const SharedMesh input = turned_box();
  const FuncCall c = run(transform, {{"Mesh", Value::make_mesh(input)}});
  // Shifting to the centre and back may round, so positions need only be near. The count is
  // asserted first because the loop indexes the result with the input's indices.
  ASSERT_EQ(c.mesh().vertices().size(), input->vertices().size());
  for (size_t i = 0; i < input->vertices().size(); ++i)
    expect_near(c.mesh().vertices()[i], input->vertices()[i]);
  EXPECT_EQ(c.mesh().faces(), input->faces());
  EXPECT_EQ(c.mesh().normals(), input->normals());
}

TEST_F(TransformTest, DefaultsAroundTheOriginKeepPositionsExactly) {
  const SharedMesh input = turned_box();
  const FuncCall c =
      run(transform, {{"Mesh", Value::make_mesh(input)},
                      {"Transform around object center", Value::make_boolean(false)}});
  // With no shift to the centre and back nothing rounds, so the whole mesh must compare equal.
  EXPECT_EQ(c.mesh(), *input);
  // A new mesh, not the input passed through.
  EXPECT_NE(c.shared_mesh().get(), input.get());
}

TEST_F(TransformTest, ScaleStretchesPositionsAndNormalsAlike) {
  const FuncCall c =
      run(transform, {{"Mesh", Value::make_mesh(slanted_triangle())},
                      {"Scale", Value::make_float3({2, 1, 1})},
                      {"Transform around object center", Value::make_boolean(false)}});
  EXPECT_THAT(c.mesh().vertices(),
              ::testing::ElementsAre(glm::vec3(2, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)));
  // (1, 1, 1) stretched to (2, 1, 1), then normalised; no inverse transpose.
  ASSERT_EQ(c.mesh().normals().size(), 1u);
  // (2, 1, 1) has length sqrt(4 + 1 + 1). An inverse transpose would give (0.5, 1, 1), normalised
  // (1/3, 2/3, 2/3), far outside the tolerance.
  const float r = 1.0f / std::sqrt(6.0f);
  expect_near(c.mesh().normals()[0], {2 * r, r, r}, 1e-6f);
}

TEST_F(TransformTest, ScaleAroundTheCenter) {
  // The centre of the triangle's box is (0.5, 0.5, 0.5); X doubles around it.
  const FuncCall c = run(transform, {{"Mesh", Value::make_mesh(slanted_triangle())},
                                     {"Scale", Value::make_float3({2, 1, 1})}});
  // x becomes 0.5 + 2 * (x - 0.5), so 1 goes to 1.5 and 0 to -0.5. These values are exact in
  // binary, which allows an exact comparison.
  EXPECT_THAT(c.mesh().vertices(),
              ::testing::ElementsAre(glm::vec3(1.5f, 0, 0), glm::vec3(-0.5f, 1, 0),
                                     glm::vec3(-0.5f, 0, 1)));
}

TEST_F(TransformTest, MoveAndHalfTurnAroundTheCenter) {
  // Tetrahedron (0,0,0), (1,0,0), (0,1,0), (0,0,1); box centre c = (0.5, 0.5, 0.5).
  const SharedMesh input = mesh::share(shapes::tetrahedron());
  const FuncCall c = run(transform, {{"Mesh", Value::make_mesh(input)},
                                     {"Move", Value::make_float3({1, 2, 3})},
                                     {"Rotate (deg)", Value::make_float3({0, 0, 180})}});
  const mesh::BoundingBoxF in_box = mesh::bounding_box(*input);
  const mesh::BoundingBoxF out_box = mesh::bounding_box(c.mesh());
  // A half turn about the centre maps the box onto itself, so its centre changes by the move
  // alone.
  expect_near(out_box.center(), in_box.center() + glm::vec3(1, 2, 3));
  // Turned by half about Z through the centre: (x, y, z) -> (1 - x, 1 - y, z) + move.
  for (size_t i = 0; i < input->vertices().size(); ++i) {
    const glm::vec3 p = input->vertices()[i];
    // For example (1, 0, 0) turns to (0, 1, 0) and lands at (1, 3, 3).
    expect_near(c.mesh().vertices()[i], glm::vec3(1 - p.x, 1 - p.y, p.z) + glm::vec3(1, 2, 3));
  }
}

TEST_F(TransformTest, MoveRotateScaleAroundTheOrigin) {
  // T(move) * R * S: scale first, then turn 90 degrees about Z, then move.
  const FuncCall c =
      run(transform, {{"Mesh", Value::make_mesh(slanted_triangle())},
                      {"Move", Value::make_float3({0, 0, 5})},
                      {"Rotate (deg)", Value::make_float3({0, 0, 90})},
                      {"Scale", Value::make_float3({3, 1, 1})},
                      {"Transform around object center", Value::make_boolean(false)}});
  const std::vector<glm::vec3>& v = c.mesh().vertices();
  // (1, 0, 0) goes to (3, 0, 0), then (0, 3, 0), then (0, 3, 5). Turning before scaling would
  // leave it at (0, 1, 5) instead.
  expect_near(v[0], {0, 3, 5});
  expect_near(v[1], {-1, 0, 5});
  expect_near(v[2], {0, 0, 6});
}

// --- Align ---

TEST_F(TransformTest, AlignToItselfGivesAnEqualMesh) {
  const SharedMesh input = turned_box();
  const FuncCall c = run(align, {{"Mesh to align", Value::make_mesh(input)},
                                 {"Align to mesh", Value::make_mesh(input)}});
  ASSERT_EQ(c.mesh().vertices().size(), input->vertices().size());
  for (size_t i = 0; i < input->vertices().size(); ++i)
    expect_near(c.mesh().vertices()[i], input->vertices()[i]);
  EXPECT_EQ(c.mesh().faces(), input->faces());
}

TEST_F(TransformTest, AlignMovesAndScalesOntoTheTarget) {
  const SharedMesh small = mesh::share(shapes::closed_box());
  const SharedMesh target =
      mesh::share(mesh::create_mesh_box({5, 5, 5}, glm::mat3(1.0f), {4, 4, 4}));
  const FuncCall c = run(align, {{"Mesh to align", Value::make_mesh(small)},
                                 {"Align to mesh", Value::make_mesh(target)}});
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  // The target reaches 2 to each side of 5. Checking both corners covers position and size
  // together.
  expect_near(box.min, {3, 3, 3});
  expect_near(box.max, {7, 7, 7});
}

// --- Snap To Ground ---

TEST_F(TransformTest, SnapWithBothFlagsOffPassesTheInputThrough) {
  const SharedMesh input = turned_box();
  const FuncCall c = run(snap_to_ground, {{"Mesh", Value::make_mesh(input)},
                                          {"Move to origin", Value::make_boolean(false)},
                                          {"Snap to ground", Value::make_boolean(false)}});
  // Comparing pointers shows that the very same mesh comes back, whereas Transform makes a new one
  // even when nothing changes.
  EXPECT_EQ(c.shared_mesh().get(), input.get());
  // The reports still run.
  ASSERT_EQ(c.lines.size(), 4u);
  EXPECT_EQ(c.lines[0], testing::info("Bounding box properties:"));
}

TEST_F(TransformTest, SnapToGroundOnly) {
  const SharedMesh input = turned_box();
  const FuncCall c = run(snap_to_ground, {{"Mesh", Value::make_mesh(input)},
                                          {"Move to origin", Value::make_boolean(false)}});
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  // The shift is about -29.65 and along z alone, so x and y below must match exactly.
  EXPECT_NEAR(box.min.z, 0, 1e-5f);
  for (size_t i = 0; i < input->vertices().size(); ++i) {
    EXPECT_EQ(c.mesh().vertices()[i].x, input->vertices()[i].x);
    EXPECT_EQ(c.mesh().vertices()[i].y, input->vertices()[i].y);
  }
  EXPECT_EQ(c.mesh().faces(), input->faces());
  EXPECT_EQ(c.mesh().normals(), input->normals());
}

TEST_F(TransformTest, SnapToOriginOnly) {
  const FuncCall c = run(snap_to_ground, {{"Mesh", Value::make_mesh(turned_box())},
                                          {"Snap to ground", Value::make_boolean(false)}});
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  expect_near(box.center(), {0, 0, 0});
  // Half of the 0.7 thickness lies below the centre.
  EXPECT_NEAR(box.min.z, -0.35f, 1e-5f);
}

TEST_F(TransformTest, SnapToOriginAndGround) {
  const FuncCall c = run(snap_to_ground, {{"Mesh", Value::make_mesh(turned_box())}});
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  // The centre's z is left out: resting on the ground puts it at 0.35, not 0.
  EXPECT_NEAR(box.center().x, 0, 1e-5f);
  EXPECT_NEAR(box.center().y, 0, 1e-5f);
  EXPECT_NEAR(box.min.z, 0, 1e-5f);
}

}  // namespace
}  // namespace morvex::interpreter_funcs
