// The six voxel operations on small boxes: shapes, volume ranges, meshing modes, booleans and
// the morph.

#include "mesh/bounding_box.h"
#include "mesh/split_disjoint_meshes.h"

#include "voxel_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::Value;
using ::testing::ElementsAre;
using namespace testing;

constexpr glm::vec3 quarter{0.25f, 0.25f, 0.25f};
constexpr glm::vec3 half{0.5f, 0.5f, 0.5f};

void expect_box(const mesh::Mesh& mesh, glm::vec3 min, glm::vec3 max) {
  const mesh::BoundingBoxF box = mesh::bounding_box(mesh);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(box.min[axis], min[axis], 1e-5f) << "axis " << axis;
    EXPECT_NEAR(box.max[axis], max[axis], 1e-5f) << "axis " << axis;
  }
}

bool has_vertex_near(const mesh::Mesh& mesh, glm::vec3 p) {
  return std::any_of(mesh.vertices().begin(), mesh.vertices().end(), [&](glm::vec3 v) {
    return std::abs(v.x - p.x) < 1e-5f && std::abs(v.y - p.y) < 1e-5f &&
           std::abs(v.z - p.z) < 1e-5f;
  });
}

// The lines of the detailed analysis after the count line, for a blocky or marching-cubes
// mesh: counts, orphans, the closed-surface flags and the genus.
std::vector<std::string> detailed_lines(const FuncCall& c) {
  std::vector<std::string> lines = texts(c.lines);
  lines.erase(lines.begin());
  return lines;
}

// --- Voxelize Mesh ---

TEST_F(VoxelTest, VoxelizedBoxIsOneWatertightSolidHalfAVoxelOutside) {
  // The unit box at voxel size 0.25: a 5 x 5 x 5 grid, all of it volume (surface and the
  // filled inside), meshed half a voxel beyond the outer voxel centres.
  for (const bool marching_cubes : {true, false}) {
    SCOPED_TRACE(marching_cubes ? "marching cubes" : "blocky");
    const FuncCall c = run(voxelize_ident, {{"Mesh", box({0, 0, 0}, {1, 1, 1})},
                                            voxel_size(quarter),
                                            {"Marching Cubes", Value::make_boolean(marching_cubes)},
                                            no_box_report(),
                                            detailed_report()});
    ASSERT_TRUE(c.ok());
    expect_box(c.mesh(), {-0.125f, -0.125f, -0.125f}, {1.125f, 1.125f, 1.125f});
    const std::vector<std::string> lines = detailed_lines(c);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Triangulated mesh properties:");
    EXPECT_EQ(lines[2], "No orphan vertices, no orphan normals");
    EXPECT_EQ(lines[3], "Is watertight, is manifold, is orientable");
    EXPECT_EQ(lines[4], "Genus 0 (number of topological holes)");
    EXPECT_EQ(mesh::split_disjoint_meshes(c.mesh()).size(), 1u);
  }
}

TEST_F(VoxelTest, BlockyBoxIsMadeOfAxisAlignedSquares) {
  // 6 sides of 5 x 5 squares: 300 triangles; the welded corners of a 6 x 6 x 6 lattice
  // surface, 6^3 - 4^3 = 152 vertices, each with its averaged normal.
  const FuncCall c = run(voxelize_ident, {{"Mesh", box({0, 0, 0}, {1, 1, 1})},
                                          voxel_size(quarter),
                                          blocky(),
                                          no_box_report(),
                                          detailed_report()});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(detailed_lines(c)[1], "152 vertices, 152 normals, 300 faces, 450 edges");
  for (const glm::vec3 v : c.mesh().vertices()) {
    for (int axis = 0; axis < 3; ++axis) {
      const float steps = (v[axis] + 0.125f) / 0.25f;
      EXPECT_NEAR(steps, std::round(steps), 1e-4f) << "vertex off the voxel lattice";
    }
  }
}

TEST_F(VoxelTest, FillClosedVolumesOffLeavesAnOuterAndAnInnerShell) {
  // Without filling, only the 98 surface voxels are volume: the 3 x 3 x 3 inside stays void,
  // so the mesh has an outer surface of 150 squares and an inner one of 54.
  const FuncCall filled =
      run(voxelize_ident,
          {{"Mesh", box({0, 0, 0}, {1, 1, 1})}, voxel_size(quarter), blocky(), no_box_report()});
  const FuncCall shell = run(voxelize_ident, {{"Mesh", box({0, 0, 0}, {1, 1, 1})},
                                              voxel_size(quarter),
                                              blocky(),
                                              {"Fill Closed Volumes", Value::make_boolean(false)},
                                              no_box_report(),
                                              detailed_report()});
  ASSERT_TRUE(filled.ok());
  ASSERT_TRUE(shell.ok());
  EXPECT_EQ(filled.mesh().faces().size(), 300u);
  EXPECT_EQ(shell.mesh().faces().size(), 408u);
  EXPECT_EQ(mesh::split_disjoint_meshes(shell.mesh()).size(), 2u);
  EXPECT_EQ(detailed_lines(shell)[3], "Is watertight, is manifold, is orientable");
  // The inner surface lies half a voxel inside the surface voxels.
  EXPECT_TRUE(has_vertex_near(shell.mesh(), {0.125f, 0.125f, 0.125f}));
  EXPECT_FALSE(has_vertex_near(filled.mesh(), {0.125f, 0.125f, 0.125f}));
}

TEST_F(VoxelTest, GrowAddsLayersAroundTheSurface) {
  struct Case {
    const char* name;
    bool fill;
    uint32_t grow;
    float outer;  // the mesh box reaches from -outer to 1 + outer
    size_t parts;
  };
  const Case cases[] = {
      {"filled, grow 1", true, 1, 0.375f, 1},
      {"filled, grow 2", true, 2, 0.625f, 1},
      // A shell one step thick on each side fills the inside but for its centre voxel, two
      // steps from the surface: an inner surface around it remains.
      {"shell, grow 1", false, 1, 0.375f, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FuncCall result =
        run(voxelize_ident, {{"Mesh", box({0, 0, 0}, {1, 1, 1})},
                             voxel_size(quarter),
                             {"Grow", Value::make_uint(c.grow)},
                             {"Fill Closed Volumes", Value::make_boolean(c.fill)},
                             blocky(),
                             no_box_report()});
    ASSERT_TRUE(result.ok());
    EXPECT_THAT(texts(result.lines), ElementsAre("Voxel count = 125"));
    expect_box(result.mesh(), glm::vec3(-c.outer), glm::vec3(1 + c.outer));
    EXPECT_EQ(mesh::split_disjoint_meshes(result.mesh()).size(), c.parts);
  }
}

TEST_F(VoxelTest, OpenSurfaceVoxelizesToAShell) {
  // A plane has no inside: filling changes nothing, the voxels of its surface are the volume.
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill);
    const FuncCall c = run(voxelize_ident, {{"Mesh", plane()},
                                            voxel_size(quarter),
                                            blocky(),
                                            {"Fill Closed Volumes", Value::make_boolean(fill)},
                                            no_box_report()});
    ASSERT_TRUE(c.ok());
    // Voxel centres from -0.5 to 0.5 in X and Y, one layer at z = 0.
    expect_box(c.mesh(), {-0.625f, -0.625f, -0.125f}, {0.625f, 0.625f, 0.125f});
    EXPECT_EQ(c.mesh().faces().size(), 2u * (2 * 25 + 4 * 5));
  }
}

TEST_F(VoxelTest, ResultsAreSharedFreshMeshesAndRepeatable) {
  const Value input = box({0, 0, 0}, {1, 1, 1});
  const FuncCall first = run(voxelize_ident, {{"Mesh", input}, voxel_size(quarter)});
  const FuncCall second = run(voxelize_ident, {{"Mesh", input}, voxel_size(quarter)});
  ASSERT_TRUE(first.ok());
  EXPECT_NE(first.shared_mesh(), input.get_shared_mesh());
  EXPECT_TRUE(mesh::meshes_eq(std::vector{first.shared_mesh()}, std::vector{second.shared_mesh()}));
  EXPECT_EQ(texts(first.lines), texts(second.lines));
}

// --- Booleans ---

TEST_F(VoxelTest, BooleansOfTwoOverlappingBoxes) {
  // A = [0, 2]^3 and B = [1, 3]^3 at voxel size 0.5: each 5 x 5 x 5 voxels, overlapping in
  // the 3 x 3 x 3 voxels from 1 to 2.
  const Value a = box({0, 0, 0}, {2, 2, 2});
  const Value b = box({1, 1, 1}, {3, 3, 3});
  struct Case {
    const char* name;
    uint64_t ident;
    glm::vec3 min;
    glm::vec3 max;
    size_t faces;  // blocky
  };
  const Case cases[] = {
      {"intersection", intersection_ident, {0.75f, 0.75f, 0.75f}, {2.25f, 2.25f, 2.25f}, 108},
      // 2 * 150 squares less the 3 * 9 hidden on each cube, plus nothing new.
      {"union", union_ident, {-0.25f, -0.25f, -0.25f}, {3.25f, 3.25f, 3.25f}, 2 * 246},
      // A corner notch keeps the surface area: 150 squares.
      {"difference", difference_ident, {-0.25f, -0.25f, -0.25f}, {2.25f, 2.25f, 2.25f}, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FuncCall result = run(c.ident, {{"Mesh 1", a},
                                          {"Mesh 2", b},
                                          voxel_size(half),
                                          blocky(),
                                          no_box_report(),
                                          detailed_report()});
    ASSERT_TRUE(result.ok());
    expect_box(result.mesh(), c.min, c.max);
    EXPECT_EQ(result.mesh().faces().size(), c.faces);
    EXPECT_EQ(detailed_lines(result)[3], "Is watertight, is manifold, is orientable");
  }
  // The notch of the difference: its inner corner is there, the corner of A is gone.
  const FuncCall difference =
      run(difference_ident, {{"Mesh 1", a}, {"Mesh 2", b}, voxel_size(half), blocky()});
  EXPECT_TRUE(has_vertex_near(difference.mesh(), {0.75f, 0.75f, 0.75f}));
  EXPECT_FALSE(has_vertex_near(difference.mesh(), {2.25f, 2.25f, 2.25f}));
}

TEST_F(VoxelTest, BooleansOfDisjointAndEqualMeshes) {
  const Value a = box({0, 0, 0}, {1, 1, 1});
  const Value apart = box({3, 0, 0}, {4, 1, 1});
  struct Case {
    const char* name;
    uint64_t ident;
    Value second;
    const char* error;  // empty for success
    size_t parts;
  };
  const Case cases[] = {
      {"intersection of disjoint boxes", intersection_ident, apart,
       "Error: The resulting scalar field is empty", 0},
      {"union of disjoint boxes", union_ident, apart, "", 2},
      {"difference of disjoint boxes", difference_ident, apart, "", 1},
      {"difference with itself", difference_ident, a, "Error: The resulting scalar field is empty",
       0},
      {"intersection with itself", intersection_ident, a, "", 1},
      {"union with itself", union_ident, a, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FuncCall result =
        run(c.ident, {{"Mesh 1", a}, {"Mesh 2", c.second}, voxel_size(quarter), detailed_report()});
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(mesh::split_disjoint_meshes(result.mesh()).size(), c.parts);
    } else {
      ASSERT_FALSE(result.ok());
      ASSERT_EQ(result.lines.size(), 2u);
      EXPECT_EQ(result.lines[1], error(c.error));
    }
  }
}

TEST_F(VoxelTest, UnionKeepsBothVolumesWithTheirOwnBoxes) {
  const FuncCall c = run(union_ident, {{"Mesh 1", box({0, 0, 0}, {1, 1, 1})},
                                       {"Mesh 2", box({3, 0, 0}, {4, 1, 1})},
                                       voxel_size(quarter),
                                       blocky(),
                                       no_box_report()});
  ASSERT_TRUE(c.ok());
  expect_box(c.mesh(), {-0.125f, -0.125f, -0.125f}, {4.125f, 1.125f, 1.125f});
  EXPECT_EQ(c.mesh().faces().size(), 600u);
}

// --- Voxel Morph ---

TEST_F(VoxelTest, MorphFactorMovesFromTheFirstShapeToTheSecond) {
  // A = [0, 2]^3 and B = [1, 3]^3 at voxel size 0.5. Values exist only within B's grid, B's
  // box grown by one voxel (voxel centres 0.5 to 3.5).
  const Value a = box({0, 0, 0}, {2, 2, 2});
  const Value b = box({1, 1, 1}, {3, 3, 3});
  struct Case {
    float factor;
    glm::vec3 min;
    glm::vec3 max;
  };
  const Case cases[] = {
      // A cut to B's grid: voxel centres 0.5 to 2.
      {0.0f, {0.25f, 0.25f, 0.25f}, {2.25f, 2.25f, 2.25f}},
      // Halfway, distances averaged: at (0.5, 1.5, 1.5) A's -1 and B's +1 still make volume.
      {0.5f, {0.25f, 0.25f, 0.25f}, {2.75f, 2.75f, 2.75f}},
      // B itself: voxel centres 1 to 3.
      {1.0f, {0.75f, 0.75f, 0.75f}, {3.25f, 3.25f, 3.25f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.factor);
    const FuncCall result = run(morph_ident, {{"Mesh 1", a},
                                              {"Mesh 2", b},
                                              voxel_size(half),
                                              {"Factor", Value::make_float(c.factor)},
                                              blocky(),
                                              no_box_report(),
                                              detailed_report()});
    ASSERT_TRUE(result.ok());
    expect_box(result.mesh(), c.min, c.max);
    EXPECT_EQ(detailed_lines(result)[3], "Is watertight, is manifold, is orientable");
  }
}

TEST_F(VoxelTest, MorphAtFactorOneIsTheSecondMeshVoxelized) {
  const Value a = box({0, 0, 0}, {2, 2, 2});
  const Value b = box({1, 1, 1}, {3, 3, 3});
  for (const bool fill : {true, false}) {
    SCOPED_TRACE(fill);
    const FuncCall morph = run(morph_ident, {{"Mesh 1", a},
                                             {"Mesh 2", b},
                                             voxel_size(half),
                                             {"Fill Closed Volumes", Value::make_boolean(fill)},
                                             {"Factor", Value::make_float(1.0f)}});
    const FuncCall voxelized =
        run(voxelize_ident,
            {{"Mesh", b}, voxel_size(half), {"Fill Closed Volumes", Value::make_boolean(fill)}});
    ASSERT_TRUE(morph.ok());
    ASSERT_TRUE(voxelized.ok());
    EXPECT_EQ(morph.mesh().faces().size(), voxelized.mesh().faces().size());
    EXPECT_EQ(mesh::bounding_box(morph.mesh()), mesh::bounding_box(voxelized.mesh()));
  }
}

TEST_F(VoxelTest, MorphOfDisjointMeshesAtFactorZeroIsEmpty) {
  // The first box lies outside the second cloud's grid, so no voxel keeps a value.
  const FuncCall c = run(morph_ident, {{"Mesh 1", box({0, 0, 0}, {1, 1, 1})},
                                       {"Mesh 2", box({5, 0, 0}, {6, 1, 1})},
                                       voxel_size(half),
                                       {"Factor", Value::make_float(0.0f)}});
  ASSERT_FALSE(c.ok());
  EXPECT_THAT(c.lines,
              ElementsAre(info("Voxel count = 117"),
                          error("Error: Scalar field from input meshes or the resulting mesh is "
                                "empty")));
}

// --- Voxel Noise ---

TEST_F(VoxelTest, NoiseDefaultsGiveAMeshInsideTheBlock) {
  const FuncCall c = run(noise_ident, {detailed_report()});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.lines[0], info("Voxel count = 9261"));
  EXPECT_EQ(c.lines[1].message, "Bounding box properties:");
  const mesh::BoundingBoxF box = mesh::bounding_box(c.mesh());
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_GE(box.min[axis], -1.1f);
    EXPECT_LE(box.max[axis], 1.1f);
  }
  // The same arguments give the same mesh.
  const FuncCall again = run(noise_ident, {detailed_report()});
  EXPECT_TRUE(mesh::meshes_eq(std::vector{c.shared_mesh()}, std::vector{again.shared_mesh()}));
}

TEST_F(VoxelTest, NoiseVolumeRangeSelectsTheVoxels) {
  // Noise lies within [-1, 1]: the whole range fills the block (21 voxels per axis), an
  // inverted one selects nothing.
  const FuncCall full =
      run(noise_ident, {{"Volume range", Value::make_float2({-1, 1})}, blocky(), no_box_report()});
  ASSERT_TRUE(full.ok());
  expect_box(full.mesh(), {-1.05f, -1.05f, -1.05f}, {1.05f, 1.05f, 1.05f});
  EXPECT_EQ(full.mesh().faces().size(), 2u * 6 * 21 * 21);

  const FuncCall inverted = run(noise_ident, {{"Volume range", Value::make_float2({0.5f, -0.5f})}});
  EXPECT_THAT(inverted.lines, ElementsAre(info("Voxel count = 9261"),
                                          error("Error: The resulting scalar field is empty")));
}

TEST_F(VoxelTest, NoiseTimeOffsetChangesTheShape) {
  const FuncCall a = run(noise_ident, {no_box_report()});
  const FuncCall b = run(noise_ident, {{"Time offset", Value::make_float(2.0f)}, no_box_report()});
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_FALSE(mesh::meshes_eq(std::vector{a.shared_mesh()}, std::vector{b.shared_mesh()}));
}

}  // namespace
}  // namespace morvex::interpreter_funcs
