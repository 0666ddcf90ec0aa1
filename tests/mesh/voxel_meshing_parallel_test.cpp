// The welded meshings built per grid edge and per grid corner, on all threads, against welding
// the joined cell meshes and squares: the same mesh bit for bit, numbering included.

#include "base/parallel.h"
#include "mesh/blocky_mesh.h"
#include "mesh/marching_cubes.h"
#include "mesh/voxel_cloud.h"
#include "mesh/weld.h"
#include "voxel_meshing_support.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace morvex::mesh {
namespace {

// Bit patterns, so that NaN normals (where the copies' normals cancel) compare too.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

void expect_same_mesh(const Mesh& actual, const Mesh& expected) {
  EXPECT_EQ(actual.faces().size(), expected.faces().size());
  EXPECT_TRUE(actual.faces() == expected.faces()) << "faces differ";
  EXPECT_TRUE(same_bits(actual.vertices(), expected.vertices())) << "positions differ";
  EXPECT_TRUE(same_bits(actual.normals(), expected.normals())) << "normals differ";
}

// Random occupancy of a block, half the voxels volume.
ScalarField random_block(glm::ivec3 start, glm::uvec3 dims, glm::vec3 size, uint32_t seed) {
  std::mt19937 rng(seed);
  ScalarField f = *ScalarField::new_block(start, dims, size);
  for (uint32_t i = 0; i < f.voxel_count(); ++i) {
    if (rng() % 2)
      f.set_voxel(i, 0.0f);
  }
  return f;
}

// The meshing fields, and fields of several slabs: thick enough along Z that the layers are
// cut into slabs, with voxel sizes whose corner copies differ in the last bit, and far from
// the origin, where float spacing makes distinct edge midpoints or corners share a weld cell.
std::vector<NamedField> parallel_fields() {
  std::vector<NamedField> fields = meshing_fields();
  fields.push_back({"sphere shell, many layers", sphere_distance_field(3.0f, 0.1f),
                    ValueRange::closed(-1.0f, 1.0f)});
  fields.push_back(
      {"random occupancy, voxel 0.3",
       random_block(glm::ivec3(-7, 3, -20), glm::uvec3(13, 11, 41), glm::vec3(0.3f, 0.7f, 0.3f), 9),
       zero_range});
  {
    ScalarField f = *ScalarField::new_block(glm::ivec3(-10, -9, -30), glm::uvec3(20, 18, 60),
                                            glm::vec3(0.013f, 0.011f, 0.017f));
    f.fill_with_noise(0.21f, 1.5f);
    fields.push_back({"noise, many slabs", std::move(f), ValueRange::closed(-0.05f, 0.3f)});
  }
  fields.push_back(
      {"random occupancy, far from the origin",
       random_block(glm::ivec3(16777200, -4, 3), glm::uvec3(30, 5, 23), glm::vec3(1), 11),
       zero_range});
  fields.push_back({"random occupancy, at 2^22",
                    random_block(glm::ivec3(4194290, 4194290, -4194310), glm::uvec3(25, 6, 21),
                                 glm::vec3(1), 13),
                    zero_range});
  return fields;
}

float weld_tolerance(const ScalarField& field) {
  const glm::vec3 v = field.voxel_dimensions();
  return std::min({v.x, v.y, v.z}) * 0.25f;
}

class VoxelMeshingParallel : public testing_support::AtThreadCount {};

TEST_P(VoxelMeshingParallel, MarchingCubesEqualsWeldingTheCellMeshes) {
  for (const NamedField& c : parallel_fields()) {
    SCOPED_TRACE(c.name);
    const std::optional<Mesh> cells = march_cubes(c.field, c.range);
    ASSERT_TRUE(cells.has_value());
    const Result<Mesh, WeldError> welded = weld(*cells, weld_tolerance(c.field));
    ASSERT_TRUE(welded.has_value());
    const std::optional<Mesh> mesh = c.field.to_marching_cubes_mesh(c.range);
    ASSERT_TRUE(mesh.has_value());
    expect_same_mesh(*mesh, *welded);
    EXPECT_EQ(count_marching_cubes_faces(c.field, c.range), cells->faces().size());
  }
}

TEST_P(VoxelMeshingParallel, BlockyMeshEqualsWeldingTheSquares) {
  for (const NamedField& c : parallel_fields()) {
    SCOPED_TRACE(c.name);
    const std::optional<Mesh> squares = build_block_faces(c.field, c.range);
    ASSERT_TRUE(squares.has_value());
    const Result<Mesh, WeldError> welded = weld(*squares, weld_tolerance(c.field));
    ASSERT_TRUE(welded.has_value());
    const std::optional<Mesh> mesh = c.field.to_blocky_mesh(c.range);
    ASSERT_TRUE(mesh.has_value());
    expect_same_mesh(*mesh, *welded);
    EXPECT_EQ(count_blocky_faces(c.field, c.range), squares->faces().size());
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, VoxelMeshingParallel, ::testing::ValuesIn(testing_support::thread_counts),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace morvex::mesh
