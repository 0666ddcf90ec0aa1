// The detailed analysis of voxel-meshed solids and shells: what "Voxelize Mesh" hands to its
// report.

#include "mesh/analytics.h"
#include "mesh/primitive.h"
#include "mesh/voxel_cloud.h"
#include "support/log_lines.h"
#include "voxel_meshing_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

constexpr LogMessageLevel info = LogMessageLevel::Info;
constexpr LogMessageLevel warning = LogMessageLevel::Warning;

// Gathers the report in the order it is emitted, which the tests rely on when they index the
// lines. A closed mesh gives five lines, the last being the genus; a broken one gives border loops
// and non-manifold edges there instead.
std::vector<LogMessage> analyse(const Mesh& mesh) {
  std::vector<LogMessage> lines;
  report_detailed_mesh_analysis(mesh, collect_into(lines));
  return lines;
}

// The mesh's surface voxels (value 0) as a distance field.
ScalarField distance_field(const Mesh& mesh, float voxel, uint32_t growth) {
  // The result is dereferenced unchecked, so the mesh and voxel size must be ones that from_mesh
  // accepts.
  ScalarField field = *ScalarField::from_mesh(mesh, glm::vec3(voxel), 0.0f, growth);
  field.compute_distance_field(zero_range);
  return field;
}

// The ranges of "Voxelize Mesh" for "Grow" g: filled, or a shell of g steps on both sides.
ValueRange filled(uint32_t g) {
  // Having no lower bound takes in the interior, whose distances are negative, however deep the
  // body is.
  return {RangeBound::unbounded(), RangeBound::included(float(g))};
}
ValueRange shell(uint32_t g) {
  // The conversion to float must come before the minus: negating the unsigned 1 directly would
  // wrap to 4294967295. With g = 0 the range shrinks to exactly 0, the surface voxels alone.
  return ValueRange::closed(-float(g), float(g));
}

const LogMessage closed_surface{"Is watertight, is manifold, is orientable", info};
const LogMessage genus_zero{"Genus 0 (number of topological holes)", info};
// Two separate closed spheres have an Euler characteristic of 2 + 2 = 4, and 2 - 2g = 4 gives g =
// -1.
const LogMessage genus_minus_one{"Genus -1 (number of topological holes)", info};
const LogMessage clean{"No orphan vertices, no orphan normals", info};
const LogMessage broken{"Not watertight, non-manifold, not orientable", warning};

Mesh box() {
  return create_mesh_box(glm::vec3(0.05f, 0, 0), glm::mat3(1.0f), glm::vec3(2.0f, 1.5f, 1.0f));
}

Mesh sphere() {
  return create_uv_sphere(glm::vec3(0.013f, -0.013f, 0.026f), glm::mat3(1.0f), glm::vec3(2.0f), 24,
                          36, NormalStrategy::Flat);
}

TEST(VoxelMeshingAnalysis, FilledBoxIsAClosedGenusZeroSurfaceInBothModes) {
  for (float voxel : {0.1f, 0.13f}) {
    const ScalarField field = distance_field(box(), voxel, 1);
    for (bool marching_cubes : {false, true}) {
      SCOPED_TRACE(std::to_string(voxel) + (marching_cubes ? " marching cubes" : " blocky"));
      const std::optional<Mesh> mesh = marching_cubes ? field.to_marching_cubes_mesh(filled(1))
                                                      : field.to_blocky_mesh(filled(1));
      ASSERT_TRUE(mesh.has_value());
      const std::vector<LogMessage> lines = analyse(*mesh);
      // Stops the test before the indexing below could run past the end; the exact count also
      // rules out extra lines about borders or non-manifold edges.
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[2], clean);
      EXPECT_EQ(lines[3], closed_surface);
      EXPECT_EQ(lines[4], genus_zero);
    }
  }
}

TEST(VoxelMeshingAnalysis, FilledSphereIsAClosedGenusZeroSurfaceInBothModes) {
  for (uint32_t growth : {0u, 1u, 2u}) {
    // The same growth goes to the field and to the range, so the upper bound moves out together
    // with the margin requested around the sphere.
    const ScalarField field = distance_field(sphere(), 0.09f, growth);
    for (bool marching_cubes : {false, true}) {
      SCOPED_TRACE(std::to_string(growth) + (marching_cubes ? " marching cubes" : " blocky"));
      const std::optional<Mesh> mesh = marching_cubes ? field.to_marching_cubes_mesh(filled(growth))
                                                      : field.to_blocky_mesh(filled(growth));
      ASSERT_TRUE(mesh.has_value());
      const std::vector<LogMessage> lines = analyse(*mesh);
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[2], clean);
      EXPECT_EQ(lines[3], closed_surface);
      EXPECT_EQ(lines[4], genus_zero);
    }
  }
}

TEST(VoxelMeshingAnalysis, SphereShellsAreTwoClosedSurfaces) {
  // A shell of one step or more: an outer and an inner closed surface, genus -1.
  const ScalarField field = distance_field(sphere(), 0.09f, 1);
  for (bool marching_cubes : {false, true}) {
    SCOPED_TRACE(marching_cubes ? "marching cubes" : "blocky");
    const std::optional<Mesh> mesh =
        marching_cubes ? field.to_marching_cubes_mesh(shell(1)) : field.to_blocky_mesh(shell(1));
    ASSERT_TRUE(mesh.has_value());
    const std::vector<LogMessage> lines = analyse(*mesh);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], closed_surface);
    EXPECT_EQ(lines[4], genus_minus_one);
  }
}

TEST(VoxelMeshingAnalysis, SurfaceLayerAloneIsNonManifoldWhenBlocky) {
  // "Grow" 0 without filling keeps only the voxelized surface. That layer holds voxels that
  // touch only along an edge; blocky meshing gives such an edge four faces. Marching cubes
  // separates them through its table and stays closed.
  const ScalarField field = distance_field(sphere(), 0.09f, 0);
  const std::optional<Mesh> blocky = field.to_blocky_mesh(shell(0));
  ASSERT_TRUE(blocky.has_value());
  const std::vector<LogMessage> blocky_lines = analyse(*blocky);
  ASSERT_EQ(blocky_lines.size(), 6u);
  EXPECT_EQ(blocky_lines[3], broken);
  // The extra parentheses keep the macro from splitting its argument at the comma inside the
  // braces. Zero border loops fits a mesh that is not watertight here, because its bad edges have
  // too many faces rather than one.
  EXPECT_EQ(blocky_lines[4], (LogMessage{"Has 0 naked border loops", info}));
  EXPECT_EQ(blocky_lines[5].level, warning);
  // Only the ending is compared, so the number of such edges, which depends on how the sphere
  // falls on the grid, is left open.
  EXPECT_TRUE(blocky_lines[5].message.ends_with(" non-manifold edges"));

  const std::optional<Mesh> cubes = field.to_marching_cubes_mesh(shell(0));
  ASSERT_TRUE(cubes.has_value());
  EXPECT_EQ(analyse(*cubes)[3], closed_surface);
}

TEST(VoxelMeshingAnalysis, VoxelsSharingOnlyAnEdgeGiveFourFacesOnIt) {
  // Two voxels diagonal in the XY plane:
  //   . #
  //   # .
  ScalarField field = *ScalarField::new_block(glm::ivec3(0), glm::uvec3(2, 2, 1), glm::vec3(1));
  // In a 2 x 2 x 1 block, indices 0 and 3 are opposite corners whether X or Y runs fastest. The
  // other two voxels are left unset and stay outside the range.
  field.set_voxel(0, 0.0f);
  field.set_voxel(3, 0.0f);
  const std::optional<Mesh> blocky = field.to_blocky_mesh(zero_range);
  ASSERT_TRUE(blocky.has_value());
  const std::vector<LogMessage> lines = analyse(*blocky);
  // Two cubes of 8 corners share 2, leaving 14 vertices. Twelve squares make 24 triangles. Each
  // cube has 12 edges plus 6 diagonals, so 36 less the shared one is 35. The 72 triangle sides
  // check out as 34 x 2 + 4, with four on the shared edge.
  EXPECT_EQ(lines, (std::vector<LogMessage>{
                       {"Triangulated mesh properties:", info},
                       {"14 vertices, 14 normals, 24 faces, 35 edges", info},
                       clean,
                       broken,
                       {"Has 0 naked border loops", info},
                       {"Has 4 non-manifold edges", warning},
                   }));
  const std::optional<Mesh> cubes = field.to_marching_cubes_mesh(zero_range);
  ASSERT_TRUE(cubes.has_value());
  EXPECT_EQ(analyse(*cubes)[3], closed_surface);
}

}  // namespace
}  // namespace morvex::mesh
