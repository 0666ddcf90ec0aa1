/*
 * Runs the group, join, weld, winding and smoothing operations through the function table, as a
 * caller would, and checks the result together with the log lines. The fixture looks an operation
 * up by ident, fills in its default arguments, applies the changes a test names and calls it.
 * Failure cases mostly switch the analysis reports on first, to show that a failed call writes its
 * error line and nothing else. Several tests compare shared pointers instead of mesh contents,
 * because whether an operation hands back its input or builds a new mesh is part of what they pin
 * down.
 */
#include "mesh/topology.h"
#include "interpreter_funcs/func_call.h"
#include "interpreter_funcs/topology_common.h"
#include "mesh/laplacian_smoothing.h"
#include "mesh/primitive.h"
#include "support/shapes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <glm/mat3x3.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::MeshArray;
using interpreter::Value;
using testing::args_with;
using testing::call;
using testing::error;
using testing::FuncCall;
using testing::info;

// Keys into the function table; the fixture's op() turns them into the operation to call.
constexpr uint64_t extract = 2001;
constexpr uint64_t extract_largest = 2002;
constexpr uint64_t relax = 6000;
constexpr uint64_t smoothen = 6001;
constexpr uint64_t disjoint_mesh = 12000;
constexpr uint64_t join_meshes = 12001;
constexpr uint64_t join_group = 12002;
constexpr uint64_t weld = 12003;
constexpr uint64_t revert_faces = 12004;
constexpr uint64_t synchronize_faces = 12005;

// Takes the mesh by value, so passing a named mesh copies it and leaves the original usable for
// later comparison.
Value mesh_value(mesh::Mesh m) {
  return Value::make_mesh(mesh::share(std::move(m)));
}

// The members go in as shared pointers, not as copies of the meshes, which lets tests check that
// an operation returned the very member it was given.
Value group_value(std::vector<mesh::SharedMesh> members) {
  return Value::make_mesh_array(std::make_shared<const MeshArray>(std::move(members)));
}

// The unit cube with face 0 wound the other way.
mesh::Mesh box_with_one_face_flipped() {
  const mesh::Mesh box = shapes::closed_box();
  std::vector<mesh::TriangleFace> faces = box.faces();
  // Face 0 now runs along its three edges in the same direction as its neighbours do, which is the
  // inconsistency Synchronize Faces has to repair.
  faces[0] = mesh::revert_face(faces[0]);
  return mesh::Mesh::from_triangle_faces_with_vertices_and_normals(faces, box.vertices(),
                                                                   box.normals());
}

// Two faces that agree in winding run along their shared edge in opposite directions; one flipped
// face is enough to make this false.
bool is_orientable(const mesh::Mesh& m) {
  return mesh::EdgeUseMap::from_oriented_edges(mesh::oriented_edges(m)).is_orientable();
}

// Centred on the origin with unit scale and no rotation. Both counts have the same type, so
// swapping them compiles without a warning: parallels come first.
mesh::Mesh sphere(uint32_t parallels, uint32_t meridians) {
  return mesh::create_uv_sphere(glm::vec3(0), glm::mat3(1.0f), glm::vec3(1), parallels, meridians,
                                mesh::NormalStrategy::Smooth);
}

// GoogleTest builds a new fixture for each test, so no test sees a function table that another one
// has used.
class TopologyTest : public ::testing::Test {
 protected:
  interpreter::Func& op(uint64_t ident) { return testing::func(table, ident); }
  // Changes are matched by the parameter's displayed name; parameters that are not named keep
  // their defaults.
  FuncCall run(uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes) {
    return call(op(ident), args_with(op(ident), std::move(changes)));
  }
  // With every analysis flag the operation has switched on.
  FuncCall run_analysed(uint64_t ident, std::vector<std::pair<std::string_view, Value>> changes) {
    // The names must match the operation's labels exactly. If a label changes, its flag silently
    // stays at the default and the log checks that rely on it lose their force.
    for (const interpreter::ParamInfo& p : op(ident).param_info()) {
      if (p.name == "Bounding Box Analysis" || p.name == "Detailed Mesh Analysis" ||
          p.name == "Analyze resulting group")
        changes.emplace_back(p.name, Value::make_boolean(true));
    }
    return run(ident, std::move(changes));
  }

  interpreter::FuncTable table = build_func_table();
};

// --- Extract from Group, Extract Largest ---

TEST_F(TopologyTest, ExtractBeyondTheGroupFails) {
  const Value group =
      group_value({mesh::share(shapes::closed_box()), mesh::share(shapes::tetrahedron())});
  // Index 2 is the first one past the end of a group of two, so this catches an off-by-one in the
  // bounds check.
  const FuncCall c = run_analysed(extract, {{"Group", group}, {"Index", Value::make_uint(2)}});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.result.error().message(), "Can't extract mesh on index 2 from group of 2 meshes");
  EXPECT_THAT(c.lines, ::testing::ElementsAre(
                           error("Error: Can't extract mesh on index 2 from group of 2 meshes")));
  EXPECT_EQ(debug_string(ExtractError::index_out_of_bounds(2, 2)), "IndexOutOfBounds(2, 2)");
}

TEST_F(TopologyTest, ExtractReturnsTheMemberItself) {
  const Value group =
      group_value({mesh::share(shapes::closed_box()), mesh::share(shapes::tetrahedron())});
  const FuncCall c = run(extract, {{"Group", group}, {"Index", Value::make_uint(1)}});
  // Compares pointers: the mesh in the result is the group's own member, not an equal copy.
  EXPECT_EQ(c.shared_mesh(), group.get_mesh_array()[1]);
  // The default flags: the bounding box report only.
  EXPECT_THAT(c.lines, ::testing::ElementsAre(info("Bounding box properties:"),
                                              info("Center = [0.50, 0.50, 0.50]"),
                                              info("Dimensions = [1.00, 1.00, 1.00]"),
                                              info("Diagonal length = 1.73")));
}

TEST_F(TopologyTest, ExtractFromAnEmptyGroupFails) {
  // Extract keeps its default index here, and the expected line shows that an empty group is
  // reported as such rather than as an index out of bounds.
  for (uint64_t ident : {extract, extract_largest}) {
    SCOPED_TRACE(ident);
    const FuncCall c = run_analysed(ident, {{"Group", group_value({})}});
    ASSERT_FALSE(c.ok());
    EXPECT_THAT(c.lines,
                ::testing::ElementsAre(error("Error: No mesh geometry contained in group")));
  }
  EXPECT_EQ(debug_string(ExtractError::empty()), "Empty");
  EXPECT_EQ(debug_string(ExtractLargestError::Empty), "Empty");
}

TEST_F(TopologyTest, ExtractLargestTakesTheFirstOfTheMostFaces) {
  const std::vector<mesh::SharedMesh> members = {
      mesh::share(shapes::closed_box()),     // 12 faces
      mesh::share(shapes::torus(4, 5)),      // 40
      mesh::share(shapes::torus(5, 4)),      // 40
      mesh::share(shapes::open_tube(4, 1)),  // 8
  };
  // Confirms the tie the test depends on: with different face counts at 1 and 2, the result would
  // not show which of two equals wins.
  ASSERT_EQ(members[1]->faces().size(), 40u);
  ASSERT_EQ(members[2]->faces().size(), 40u);
  ASSERT_EQ(members[3]->faces().size(), 8u);
  const FuncCall c = run(extract_largest, {{"Group", group_value(members)}});
  // Member 2 has as many faces but comes later, so a comparison that accepts equal counts would
  // wrongly return it.
  EXPECT_EQ(c.shared_mesh(), members[1]);
}

// --- Disjoint Mesh, Join Meshes, Join Group ---

TEST_F(TopologyTest, DisjointSplitsTwoBoxesAndReportsTheGroup) {
  const FuncCall c = run(disjoint_mesh, {{"Mesh", mesh_value(shapes::two_boxes())}});
  ASSERT_TRUE(c.ok());
  const MeshArray& parts = c.result->get_mesh_array();
  ASSERT_EQ(parts.size(), 2u);
  for (const mesh::SharedMesh& part : parts) {
    EXPECT_EQ(part->faces().size(), 12u);
    EXPECT_EQ(part->vertices().size(), 8u);
  }
  // The two boxes together span x from 0 to 4 and one unit in y and z: centre x is 2 and the
  // diagonal is sqrt(16 + 1 + 1) = 4.24.
  EXPECT_THAT(c.lines, ::testing::ElementsAre(info("The group contains 2 meshes"),
                                              info("Union bounding box properties:"),
                                              info("Center = [2.00, 0.50, 0.50]"),
                                              info("Dimensions = [4.00, 1.00, 1.00]"),
                                              info("Diagonal length = 4.24")));

  // A connected mesh still comes back as a group, with one member, and turning the flag off
  // removes all the report lines.
  const FuncCall quiet =
      run(disjoint_mesh, {{"Mesh", mesh_value(shapes::closed_box())},
                          {"Analyze resulting group", Value::make_boolean(false)}});
  ASSERT_TRUE(quiet.ok());
  EXPECT_EQ(quiet.result->get_mesh_array().size(), 1u);
  EXPECT_TRUE(quiet.lines.empty());
}

TEST_F(TopologyTest, JoinsKeepTheFirstMeshFirst) {
  const mesh::SharedMesh box = mesh::share(shapes::closed_box());
  const mesh::SharedMesh tetrahedron = mesh::share(shapes::tetrahedron());
  const FuncCall pair = run(
      join_meshes, {{"Mesh 1", Value::make_mesh(tetrahedron)}, {"Mesh 2", Value::make_mesh(box)}});
  // The tetrahedron is passed twice to show that repeated members are kept: 4 + 12 + 4 = 20 faces
  // and 4 + 8 + 4 = 16 vertices, with nothing merged.
  const FuncCall group = run(join_group, {{"Group", group_value({tetrahedron, box, tetrahedron})}});
  const mesh::Mesh& joined = pair.mesh();
  EXPECT_EQ(joined.faces().size(), 16u);
  // Fatal because std::equal below is given no end for the joined vertices and would read past
  // them if there were too few.
  ASSERT_EQ(joined.vertices().size(), 12u);
  EXPECT_TRUE(std::equal(tetrahedron->vertices().begin(), tetrahedron->vertices().end(),
                         joined.vertices().begin()));
  EXPECT_EQ(joined.faces()[4].vertices[0], 4u);  // the box's faces follow, offset by 4
  EXPECT_EQ(group.mesh().faces().size(), 20u);
  EXPECT_EQ(group.mesh().vertices().size(), 16u);
}

// --- Weld ---

TEST_F(TopologyTest, WeldJoinsTheSeparateCornersOfABox) {
  // Every face with corners of its own: 36 vertices that weld back to 8.
  const mesh::Mesh box = shapes::closed_box();
  std::vector<glm::vec3> vertices;
  std::vector<mesh::VertexTriple> triples;
  for (const mesh::TriangleFace& f : box.faces()) {
    // Taken before the three corners are added, so face k gets vertices 3k, 3k + 1 and 3k + 2 and
    // shares none with another face.
    const uint32_t base = static_cast<uint32_t>(vertices.size());
    for (uint32_t v : f.vertices)
      vertices.push_back(box.vertices()[v]);
    triples.push_back({base, base + 1, base + 2});
  }
  const FuncCall c = run(
      weld, {{"Mesh", mesh_value(mesh::Mesh::from_triangle_faces_with_vertices_and_computed_normals(
                          triples, vertices, mesh::NormalStrategy::Flat))}});
  EXPECT_EQ(c.mesh().vertices().size(), 8u);
  EXPECT_EQ(c.mesh().faces().size(), 12u);
}

TEST_F(TopologyTest, WeldThatCollapsesEveryFaceFails) {
  // A tolerance of 1000 dwarfs the unit cube, so all corners fall together and no face keeps three
  // distinct vertices.
  const FuncCall c = run_analysed(weld, {{"Mesh", mesh_value(shapes::closed_box())},
                                         {"Tolerance", Value::make_float(1000.0f)}});
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.result.error().message(), "All faces remained degenerate after welding");
  EXPECT_THAT(c.lines,
              ::testing::ElementsAre(error("Error: All faces remained degenerate after welding")));
}

TEST_F(TopologyTest, WeldTakesAnyToleranceWithoutStopping) {
  const float tolerances[] = {0.0f,
                              -0.001f,
                              -1000.0f,
                              std::numeric_limits<float>::denorm_min(),
                              std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN()};
  for (float tolerance : tolerances) {
    SCOPED_TRACE(tolerance);
    const FuncCall c = run_analysed(weld, {{"Mesh", mesh_value(shapes::two_boxes())},
                                           {"Tolerance", Value::make_float(tolerance)}});
    // Success and failure are both accepted, since the point is that the call returns at all; only
    // the wording of a failure is fixed.
    if (!c.ok()) {
      EXPECT_THAT(c.lines, ::testing::ElementsAre(
                               error("Error: All faces remained degenerate after welding")));
    }
  }
  // A tiny negative tolerance welds like its positive twin.
  const FuncCall negative = run(
      weld, {{"Mesh", mesh_value(shapes::two_boxes())}, {"Tolerance", Value::make_float(-0.001f)}});
  // Both boxes keep their 12 faces, so the negative value neither collapses anything nor makes the
  // operation fail.
  EXPECT_EQ(negative.mesh().faces().size(), 24u);
}

// --- Revert Faces, Synchronize Faces ---

TEST_F(TopologyTest, RevertTurnsEveryFaceAndTwiceGivesTheInputFaces) {
  const mesh::Mesh box = shapes::closed_box();
  const FuncCall once = run(revert_faces, {{"Mesh", mesh_value(box)}});
  const mesh::Mesh& reverted = once.mesh();
  ASSERT_EQ(reverted.faces().size(), box.faces().size());
  for (size_t i = 0; i < box.faces().size(); ++i)
    EXPECT_EQ(reverted.faces()[i], mesh::revert_face(box.faces()[i]));
  // Only the faces change; the vertex and normal lists keep their contents and order.
  EXPECT_EQ(reverted.vertices(), box.vertices());
  EXPECT_EQ(reverted.normals(), box.normals());

  // The first result is fed straight back in, which shows that reverting is its own inverse down
  // to the order of the corners.
  const FuncCall twice = run(revert_faces, {{"Mesh", once.result.value()}});
  EXPECT_EQ(twice.mesh().faces(), box.faces());
}

TEST_F(TopologyTest, SynchronizeRefusesAnEdgeOfThreeFaces) {
  // No winding can satisfy such an edge: it has two directions, so at least two of the three faces
  // must run along it the same way.
  const FuncCall c =
      run_analysed(synchronize_faces, {{"Mesh", mesh_value(shapes::three_faces_on_one_edge())}});
  ASSERT_FALSE(c.ok());
  EXPECT_THAT(
      c.lines,
      ::testing::ElementsAre(
          error("Error: The mesh is non-manifold. Some edges are shared by more than two faces.")));
  EXPECT_EQ(debug_string(SynchronizeMeshFacesError::NonManifold), "NonManifold");
}

TEST_F(TopologyTest, SynchronizeReturnsAConsistentMeshItself) {
  // The list's elements are const, so the loop variable is a copy, and moving from it below leaves
  // the list untouched.
  for (mesh::Mesh m :
       {shapes::closed_box(), shapes::open_box(), shapes::bow_tie(), shapes::torus()}) {
    const Value input = mesh_value(std::move(m));
    const FuncCall c = run(synchronize_faces, {{"Mesh", input}});
    // Same pointer, so a mesh that needs no repair is passed through without a copy; the open box
    // shows that border edges do not count as inconsistent.
    EXPECT_EQ(c.shared_mesh(), input.get_shared_mesh());
  }
}

TEST_F(TopologyTest, SynchronizeRewindsAFlippedFace) {
  for (mesh::Mesh m : {box_with_one_face_flipped(), shapes::quad_with_flipped_face()}) {
    // Guards the premise, and must come before m is moved into the input value.
    ASSERT_FALSE(is_orientable(m));
    const Value input = mesh_value(std::move(m));
    const FuncCall c = run(synchronize_faces, {{"Mesh", input}});
    // A repair has to build a new mesh, as the input may be shared with other values.
    EXPECT_NE(c.shared_mesh(), input.get_shared_mesh());
    EXPECT_TRUE(is_orientable(c.mesh()));
    EXPECT_EQ(c.mesh().faces().size(), input.get_mesh().faces().size());
    EXPECT_EQ(c.mesh().vertices(), input.get_mesh().vertices());
  }
}

// --- Relax ---

TEST_F(TopologyTest, RelaxCapsItsIterationsAt255) {
  // A sphere this fine is far from converged after 255 iterations, so every further
  // iteration still moves vertices.
  const mesh::Mesh ball = sphere(24, 24);
  const mesh::AdjacencyTable vertex_to_vertex = mesh::compute_vertex_to_vertex_topology(ball);
  // Calls the smoothing function directly to get the reference result, which the operation must
  // match exactly rather than within a tolerance.
  const auto relaxed = [&](uint32_t iterations) {
    return mesh::laplacian_smoothing(ball, vertex_to_vertex, iterations, {}, false,
                                     mesh::NormalStrategy::Smooth)
        .mesh;
  };
  // 1000 also tells a cap from a cut to eight bits: the latter would give 1000 - 3 * 256 = 232
  // iterations.
  const FuncCall c =
      run(relax, {{"Mesh", mesh_value(ball)}, {"Iterations", Value::make_uint(1000)}});
  EXPECT_EQ(c.mesh(), relaxed(255));
  EXPECT_FALSE(c.mesh() == relaxed(256));
  // The largest count guards against overflow, but an eight-bit cut would turn it into 255 as
  // well, so it cannot replace the case above.
  const FuncCall most =
      run(relax, {{"Mesh", mesh_value(ball)},
                  {"Iterations", Value::make_uint(std::numeric_limits<uint32_t>::max())}});
  EXPECT_EQ(most.mesh(), relaxed(255));
}

TEST_F(TopologyTest, RelaxWithZeroIterationsGivesAnEqualNewMesh) {
  for (bool smooth : {true, false}) {
    const Value input = mesh_value(shapes::closed_box(mesh::NormalStrategy::Flat));
    const FuncCall c = run(relax, {{"Mesh", input},
                                   {"Iterations", Value::make_uint(0)},
                                   {"Smooth normals", Value::make_boolean(smooth)}});
    EXPECT_EQ(c.mesh(), input.get_mesh());
    // Equal in value but a different object, unlike Smoothen, which returns its input when given
    // zero iterations.
    EXPECT_NE(c.shared_mesh(), input.get_shared_mesh());
  }
}

// --- Smoothen ---

TEST_F(TopologyTest, SmoothenWithZeroIterationsWritesOneLineAndReturnsTheInput) {
  const Value input = mesh_value(shapes::closed_box());
  // The analysis flags are on, yet the expected log has only the notice, so the early return also
  // skips the reports.
  const FuncCall c = run_analysed(smoothen, {{"Mesh", input}, {"Iterations", Value::make_uint(0)}});
  EXPECT_EQ(c.shared_mesh(), input.get_shared_mesh());
  EXPECT_THAT(c.lines, ::testing::ElementsAre(info("Zero iterations, the mesh hasn't changed")));
}

TEST_F(TopologyTest, SmoothenRunsAtMostThreeSteps) {
  struct Case {
    uint32_t iterations;
    size_t faces;
  };
  // A step splits a triangle into four, so the box's 12 faces become 48, 192 and 768; counts of 7
  // and above stop at the third step.
  for (Case k : {Case{1, 48}, Case{2, 192}, Case{3, 768}, Case{7, 768},
                 Case{std::numeric_limits<uint32_t>::max(), 768}}) {
    SCOPED_TRACE(k.iterations);
    const FuncCall c = run(smoothen, {{"Mesh", mesh_value(shapes::closed_box())},
                                      {"Iterations", Value::make_uint(k.iterations)}});
    EXPECT_EQ(c.mesh().faces().size(), k.faces);
  }
}

TEST_F(TopologyTest, SmoothenSubdividesAnOpenMesh) {
  const FuncCall c = run(
      smoothen, {{"Mesh", mesh_value(shapes::open_box())}, {"Iterations", Value::make_uint(2)}});
  // Border faces are split like the others: two steps turn 10 faces into 10 * 4 * 4 = 160.
  EXPECT_EQ(c.mesh().faces().size(), 10u * 16);
}

TEST_F(TopologyTest, SmoothenFailsOnADoubledTriangle) {
  const FuncCall c = run_analysed(smoothen, {{"Mesh", mesh_value(shapes::duplicate_faces())},
                                             {"Iterations", Value::make_uint(1)}});
  ASSERT_FALSE(c.ok());
  EXPECT_THAT(c.lines, ::testing::ElementsAre(error(
                           "Error: The mesh is either not triangulated, watertight or manifold.")));
  EXPECT_EQ(debug_string(LoopSubdivisionError::invalid_mesh()), "InvalidMesh");
}

TEST_F(TopologyTest, SmoothenRefusesToMakeMoreThanTheFaceLimit) {
  // 1025 * 512 * 2 = 1049600 faces; three steps would make 64 times as many.
  const Value input = mesh_value(sphere(512, 1025));
  const FuncCall c = run_analysed(smoothen, {{"Mesh", input}, {"Iterations", Value::make_uint(3)}});
  ASSERT_FALSE(c.ok());
  // The number reported is the total after all three steps, 1049600 * 64 = 67174400; two steps
  // would make 16793600 faces and stay below the limit.
  EXPECT_THAT(c.lines, ::testing::ElementsAre(error(
                           "Error: Smoothen would make 67174400 faces, more than the limit of "
                           "67108864 faces")));
  EXPECT_EQ(debug_string(LoopSubdivisionError::too_many_faces(67174400)),
            "TooManyFaces { face_count: 67174400 }");
}

}  // namespace
}  // namespace morvex::interpreter_funcs
