// Voxelization on all threads against one pass over the faces in order.

#include "base/parallel.h"
#include "mesh/primitive.h"
#include "mesh/voxel_cloud.h"
#include "support/thread_counts.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

// The surface samples of every face, in order, each marking its voxel.
ScalarField reference_voxelization(const Mesh& mesh, V voxel, float value, uint32_t growth) {
  // The field built from the mesh lends only its block start and dimensions. The samples go into a
  // separate new block, so no voxel value written by the code under test can reach the reference.
  ScalarField field = *ScalarField::from_mesh(mesh, voxel, value, growth);
  ScalarField out = *ScalarField::new_block(field.block_start(), field.block_dimensions(), voxel);
  const glm::ivec3 start = out.block_start();
  const glm::uvec3 dims = out.block_dimensions();
  const float smallest = std::min({voxel.x, voxel.y, voxel.z});
  for (const TriangleFace& face : mesh.faces()) {
    const V p0 = mesh.vertices()[face.vertices[0]];
    const V p1 = mesh.vertices()[face.vertices[1]];
    const V p2 = mesh.vertices()[face.vertices[2]];
    const float l01 = glm::dot(p1 - p0, p1 - p0), l12 = glm::dot(p2 - p1, p2 - p1),
                l20 = glm::dot(p0 - p2, p0 - p2);
    // One NaN corner makes the two edges that meet there NaN, and the sum carries it. Skipping
    // here also keeps a NaN from reaching the conversion to int further down, which would be
    // undefined.
    if (std::isnan(l01 + l12 + l20))
      continue;
    const float longest = std::max({l01, l12, l20});
    // The longest edge is cut into steps no longer than the smallest voxel side. For the large
    // face below, the longest edge is sqrt(15.69) = 3.96, and 3.96 / 0.01 rounds up to 397.
    const float steps = std::ceil(std::sqrt(longest) / smallest);
    // A face shrunk to a point gives 0 steps and is skipped; otherwise d would be 0 and the
    // weights would divide by it.
    if (!(steps >= 1.0f))
      continue;
    const auto d = uint64_t(steps);
    for (uint64_t f = 0; f <= d; ++f) {
      for (uint64_t i = 0; i <= d; ++i) {
        // The weight w1 is what the other two leave, and a row ends once it turns negative. With d
        // = 4 and f = 1, i = 0 to 3 give 0.75, 0.5, 0.25 and 0, and i = 4 gives -0.25.
        const float w0 = float(f) / float(d), w2 = float(i) / float(d), w1 = 1.0f - w0 - w2;
        if (!(w1 >= 0.0f))
          break;
        const V p = barycentric_to_cartesian(V(w0, w1, w2), p0, p1, p2);
        glm::ivec3 relative;
        for (int axis = 0; axis < 3; ++axis) {
          // Voxel centres lie at whole multiples of the voxel size, so rounding picks the nearest
          // one. At size 0.05, a coordinate of 0.12 gives 2.4 and so voxel 2; with a block start
          // of -3 its relative index is 5.
          const float q = std::round(p[axis] / voxel[axis]);
          relative[axis] = std::clamp(int(q) - start[axis], 0, int(dims[axis]) - 1);
        }
        out.set_voxel(uint32_t(linear_voxel_index(relative.x, relative.y, relative.z, dims)),
                      value);
      }
    }
  }
  return out;
}

struct Case {
  std::string name;
  Mesh mesh;
  V voxel;
  uint32_t growth;
};

std::vector<Case> cases() {
  std::vector<Case> all;
  all.push_back({"fine sphere",
                 create_uv_sphere(V(0.1f, -0.2f, 0.3f), glm::mat3(1.0f), V(2.0f), 40, 60,
                                  NormalStrategy::Flat),
                 V(0.03f), 1});
  all.push_back({"tall box, anisotropic voxels",
                 create_mesh_box(V(0.0f), glm::mat3(1.0f), V(0.3f, 0.3f, 1.2f)),
                 V(0.05f, 0.07f, 0.015f), 2});
  {
    // Long slanted triangles across many slabs, far from the origin, and a face with a NaN
    // corner, which samples nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<V> vertices = {{1000.0f, 2000.0f, -500.0f},
                               {1003.0f, 2000.5f, -497.0f},
                               {1000.2f, 2001.0f, -496.0f},
                               {1001.0f, 2001.0f, nan}};
    // Vertex 3 is in every face but the first, so only face 0 adds samples.
    const std::vector<VertexTriple> faces = {{0, 1, 2}, {0, 2, 3}, {1, 3, 2}, {0, 3, 1}};
    all.push_back({"slanted, far, with a NaN corner",
                   Mesh::from_triangle_faces_with_vertices_and_computed_normals(
                       faces, std::move(vertices), NormalStrategy::Flat),
                   V(0.03f), 0});
  }
  {
    // One face of about 80,000 samples (D = 397): its rows are cut between many chunks of
    // samples, mid-row as well as at row ends.
    //
    //   (0.2, 0.4, 3)
    //        |  \_
    //        |     \_
    //   (0, 0, 0) ---- (3, 0.3, 0.2)
    std::vector<V> vertices = {{0.0f, 0.0f, 0.0f}, {3.0f, 0.3f, 0.2f}, {0.2f, 0.4f, 3.0f}};
    const std::vector<VertexTriple> faces = {{0, 1, 2}};
    all.push_back({"one large face",
                   Mesh::from_triangle_faces_with_vertices_and_computed_normals(
                       faces, std::move(vertices), NormalStrategy::Flat),
                   V(0.01f, 0.05f, 0.04f), 0});
  }
  return all;
}

class VoxelizeParallel : public testing_support::AtThreadCount {};

TEST_P(VoxelizeParallel, MarksTheVoxelsOfEverySampleInOrder) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const ScalarField field = *ScalarField::from_mesh(c.mesh, c.voxel, 0.5f, c.growth);
    EXPECT_EQ(field, reference_voxelization(c.mesh, c.voxel, 0.5f, c.growth));
    // Guards the cases themselves: a mesh reduced to a few z layers could still compare equal
    // while leaving little to divide along z.
    EXPECT_GT(field.block_dimensions().z, 60u);
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, VoxelizeParallel,
                         ::testing::ValuesIn(testing_support::thread_counts),
                         ::testing::PrintToStringParamName());

}  // namespace
}  // namespace morvex::mesh
