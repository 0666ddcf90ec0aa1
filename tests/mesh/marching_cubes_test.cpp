/*
 * Checks the marching cubes case table first and then the meshes made from voxel fields with it.
 * The table tests use corner and edge lists written out here, so a slip in the header's numbering
 * cannot hide by being used on both sides. The meshing tests set march_cubes against a plain build
 * that makes one mesh per cell and joins them, then weld that build and set it against
 * to_marching_cubes_mesh. The last tests use fields small enough for the expected vertices, bounds
 * or lack of a mesh to be stated outright.
 */
#include "mesh/marching_cubes.h"

#include "mesh/join_meshes.h"
#include "mesh/topology.h"
#include "mesh/voxel_cloud.h"
#include "mesh/weld.h"
#include "support/shapes.h"
#include "voxel_meshing_support.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;
using IV = glm::ivec3;
using UV = glm::uvec3;

// --- The table and its numbering ---

// Corner positions of the unit cell in the stated numbering, written out independently of the
// header's table.
const V corners[8] = {{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0},
                      {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
// Edges 0 to 3 run round the z = 0 corners, 4 to 7 round the z = 1 corners, and 8 to 11 join each
// lower corner to the one above it. Table rows name edges by these indices, so the order matters
// as much as the pairs.
const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

TEST(MarchingCubesTable, NumberingMatchesTheStatedCornersAndEdges) {
  for (int k = 0; k < 8; ++k) {
    const auto& o = marching_cubes_corner_offsets[k];
    EXPECT_EQ(V(o[0], o[1], o[2]), corners[k]) << k;
  }
  for (int e = 0; e < 12; ++e) {
    EXPECT_EQ(marching_cubes_edge_corners[e][0], edges[e][0]) << e;
    EXPECT_EQ(marching_cubes_edge_corners[e][1], edges[e][1]) << e;
  }
}

TEST(MarchingCubesTable, PublishedRows) {
  const auto& table = marching_cubes_triangle_table();
  EXPECT_EQ(table[0][0], 0);
  EXPECT_EQ(table[255][0], 0);
  // A row holds its triangle count, then three edge indices per triangle. Case 1 has only corner 0
  // in the volume, so its triangle cuts the edges 0, 8 and 3 that meet there. Case 254 is the
  // complement: the same three edges, wound the other way.
  EXPECT_EQ(table[1], (MarchingCubesRow{1, 0, 8, 3}));
  EXPECT_EQ(table[254], (MarchingCubesRow{1, 0, 3, 8}));
  EXPECT_EQ(table[3], (MarchingCubesRow{2, 1, 8, 3, 9, 8, 1}));
  EXPECT_EQ(table[23], (MarchingCubesRow{4, 2, 10, 9, 2, 9, 7, 2, 7, 3, 7, 9, 4}));
  EXPECT_EQ(table[60], (MarchingCubesRow{4, 9, 5, 8, 8, 5, 7, 10, 1, 3, 10, 3, 11}));
  EXPECT_EQ(table[61], (MarchingCubesRow{5, 5, 7, 0, 5, 0, 9, 7, 11, 0, 1, 0, 10, 11, 10, 0}));
  EXPECT_EQ(table[128], (MarchingCubesRow{1, 7, 6, 11}));
}

// Every row cuts exactly the edges whose corners differ, its triangles face out of the volume
// (against the gradient of the corner values, interpolated trilinearly), and its open edges
// lie on the cube's faces, where the neighbouring cells continue the surface.
TEST(MarchingCubesTable, EveryCaseCutsTheRightEdgesFacingOutward) {
  const auto& table = marching_cubes_triangle_table();
  V midpoints[12];
  for (int e = 0; e < 12; ++e)
    midpoints[e] = (corners[edges[e][0]] + corners[edges[e][1]]) * 0.5f;
  for (int cube = 0; cube < 256; ++cube) {
    SCOPED_TRACE(cube);
    const auto& row = table[cube];
    // This has to stop the test before the count is used to index the row: five triangles take up
    // entries 1 to 15.
    ASSERT_LE(row[0], 5);
    std::set<int> cut;
    for (int e = 0; e < 12; ++e) {
      // Bit k of the case number says whether corner k is volume, so an edge is cut when its two
      // bits differ. For cube 1 that gives edges 0, 3 and 8.
      if (((cube >> edges[e][0]) & 1) != ((cube >> edges[e][1]) & 1))
        cut.insert(e);
    }
    // With a count of zero the range is empty, which matches the empty cut set of cases 0 and 255.
    std::set<int> used(row.begin() + 1, row.begin() + 1 + 3 * row[0]);
    EXPECT_EQ(used, cut);

    std::set<std::pair<int, int>> directed;
    for (int t = 0; t < row[0]; ++t) {
      const int a = row[1 + 3 * t], b = row[2 + 3 * t], c = row[3 + 3 * t];
      const V n = glm::cross(midpoints[b] - midpoints[a], midpoints[c] - midpoints[a]);
      const V centre = (midpoints[a] + midpoints[b] + midpoints[c]) / 3.0f;
      // Gradient of the trilinear interpolation of +1 (volume) / -1 at the corners.
      V gradient(0);
      for (int k = 0; k < 8; ++k) {
        const float f = (cube >> k) & 1 ? 1.0f : -1.0f;
        // For each axis, w is the corner's share of the trilinear weight at the triangle's centre
        // and s is that share's derivative. Each gradient component therefore swaps one factor of
        // w for s.
        const V w(corners[k].x ? centre.x : 1 - centre.x, corners[k].y ? centre.y : 1 - centre.y,
                  corners[k].z ? centre.z : 1 - centre.z);
        const V s(corners[k].x ? 1 : -1, corners[k].y ? 1 : -1, corners[k].z ? 1 : -1);
        gradient += f * V(s.x * w.y * w.z, w.x * s.y * w.z, w.x * w.y * s.z);
      }
      // Corner values rise towards the volume, so the gradient points inward and an outward normal
      // has a negative product with it. The strict comparison also rejects a triangle of zero
      // area.
      EXPECT_LT(glm::dot(n, gradient), 0.0f) << "triangle " << t;
      for (auto [u, v] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}}) {
        // Two neighbouring triangles with the same winding cross their shared edge in opposite
        // directions, so a repeated direction means that one of them is flipped.
        EXPECT_TRUE(directed.insert({u, v}).second) << "edge used twice in one direction";
      }
    }
    for (auto [u, v] : directed) {
      // An edge also present in reverse lies between two triangles of this cell; only the others
      // form the rim of the patch.
      if (directed.count({v, u}))
        continue;
      const V p = midpoints[u], q = midpoints[v];
      // Midpoint coordinates are exactly 0, 0.5 or 1, so comparing with == is sound here. Both
      // ends must share a 0 or a 1 on the same axis.
      const bool on_face = (p.x == q.x && (p.x == 0 || p.x == 1)) ||
                           (p.y == q.y && (p.y == 0 || p.y == 1)) ||
                           (p.z == q.z && (p.z == 0 || p.z == 1));
      EXPECT_TRUE(on_face) << u << "-" << v;
    }
  }
}

// --- Meshing ---

// The construction one cell at a time: a mesh per cell through the orphan-removing
// computed-normals constructor, joined in visiting order.
std::optional<Mesh> reference_cells(const ScalarField& field, const ValueRange& range) {
  const IV start = field.block_start();
  const UV dims = field.block_dimensions();
  const V v = field.voxel_dimensions();
  const auto& table = marching_cubes_triangle_table();
  std::vector<Mesh> cells;
  // Cells start one before the block and end at its last voxel, giving one more cell than voxels
  // on each axis. The casts keep the sums signed, since adding an unsigned dimension to a negative
  // start would wrap.
  for (int z = start.z - 1; z <= start.z + int(dims.z) - 1; ++z) {
    for (int y = start.y - 1; y <= start.y + int(dims.y) - 1; ++y) {
      for (int x = start.x - 1; x <= start.x + int(dims.x) - 1; ++x) {
        int cube = 0;
        V corner[8];
        for (int k = 0; k < 8; ++k) {
          const IV voxel = IV(x, y, z) + IV(corners[k]);
          // A corner outside the block has no index and counts as empty, which is what closes the
          // surface at the border.
          const auto index = ScalarField::absolute_voxel_to_index(voxel, start, dims);
          if (index && field.is_volume(*index, range))
            cube |= 1 << k;
          corner[k] = V(float(voxel.x) * v.x, float(voxel.y) * v.y, float(voxel.z) * v.z);
        }
        const auto& row = table[cube];
        if (row[0] == 0)
          continue;
        std::vector<V> midpoints;
        for (int e = 0; e < 12; ++e) {
          // All twelve midpoints are made whatever the case; the constructor below drops those
          // that no triangle uses and renumbers the rest by first use.
          midpoints.push_back(corner[edges[e][0]] * 0.5f + corner[edges[e][1]] * 0.5f);
        }
        std::vector<SmallVertexTriple> triples;
        for (int t = 0; t < row[0]; ++t) {
          triples.push_back({row[1 + 3 * t], row[2 + 3 * t], row[3 + 3 * t]});
        }
        cells.push_back(Mesh::from_triangle_faces_with_vertices_and_computed_normals_remove_orphans(
            triples, midpoints, NormalStrategy::Flat));
      }
    }
  }
  // join_meshes stops on an empty list, so a field without any surface has to leave here.
  if (cells.empty())
    return std::nullopt;
  // Pointers are taken only once cells is complete, because growing the vector could move the
  // meshes they point to.
  std::vector<const Mesh*> parts;
  for (const Mesh& cell : cells)
    parts.push_back(&cell);
  return join_meshes(parts);
}

TEST(MarchingCubes, MatchesTheCellByCellConstruction) {
  for (const NamedField& c : meshing_fields()) {
    SCOPED_TRACE(c.name);
    const std::optional<Mesh> joined = march_cubes(c.field, c.range);
    const std::optional<Mesh> reference = reference_cells(c.field, c.range);
    ASSERT_EQ(joined.has_value(), reference.has_value());
    if (!joined)
      continue;
    // Before the weld the two agree exactly, numbering included.
    EXPECT_EQ(*joined, *reference);

    const V v = c.field.voxel_dimensions();
    // A quarter of the smallest voxel side merges the copies made by neighbouring cells without
    // joining different midpoints. With unit voxels the tolerance is 0.25, while the nearest
    // distinct midpoints are about 0.71 apart.
    const Result<Mesh, WeldError> welded_reference =
        weld(*reference, std::min({v.x, v.y, v.z}) * 0.25f);
    const std::optional<Mesh> welded = c.field.to_marching_cubes_mesh(c.range);
    ASSERT_TRUE(welded_reference.has_value());
    ASSERT_TRUE(welded.has_value());
    EXPECT_EQ(canonical_triangles(*welded), canonical_triangles(*welded_reference));
    EXPECT_EQ(canonical_vertex_normals(*welded), canonical_vertex_normals(*welded_reference));
  }
}

// Each of the eight cells round the voxel has it as one corner and yields one triangle. Welding
// brings their 24 separate corners down to the six points half a voxel from the centre.
TEST(MarchingCubes, SingleVoxelGivesAClosedOctahedron) {
  struct Case {
    const char* name;
    IV voxel;
    V size;
  };
  const Case cases[] = {
      {"unit voxel at the origin", IV(0), V(1)},
      {"anisotropic voxel away from it", IV(2, -3, 4), V(0.5f, 1.0f, 2.0f)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScalarField field = *ScalarField::new_block(c.voxel, UV(1), c.size);
    field.set_voxel(0, 0.0f);
    const std::optional<Mesh> joined = march_cubes(field, zero_range);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->faces().size(), 8u);  // 8 cells, one triangle each

    const std::optional<Mesh> mesh = field.to_marching_cubes_mesh(zero_range);
    ASSERT_TRUE(mesh.has_value());
    EXPECT_EQ(mesh->vertices().size(), 6u);
    EXPECT_EQ(mesh->faces().size(), 8u);
    // Voxel centres lie at index times size. The second case has its centre at (1, -3, 8) and its
    // vertices 0.25, 0.5 and 1 away along x, y and z.
    const V centre = V(c.voxel) * c.size;
    std::vector<V> expected;
    for (int axis = 0; axis < 3; ++axis) {
      for (float sign : {-1.0f, 1.0f}) {
        V p = centre;
        p[axis] += sign * c.size[axis] * 0.5f;
        expected.push_back(p);
      }
    }
    EXPECT_EQ(sorted_positions(*mesh), sorted(expected));
    const EdgeUseMap edges = EdgeUseMap::from_oriented_edges(oriented_edges(*mesh));
    EXPECT_TRUE(edges.is_watertight());
    EXPECT_TRUE(edges.is_orientable());
    for (const TriangleFace& face : mesh->faces()) {
      const auto& p = mesh->vertices();
      const V a = p[face.vertices[0]], b = p[face.vertices[1]], d = p[face.vertices[2]];
      EXPECT_GT(glm::dot(glm::cross(b - a, d - a), (a + b + d) / 3.0f - centre), 0.0f);
    }
    // Every vertex normal points away from the centre along its axis.
    for (std::size_t i = 0; i < mesh->vertices().size(); ++i) {
      const V out = glm::normalize(mesh->vertices()[i] - centre);
      // The four faces at a vertex mirror each other across its axis, so the sideways parts of
      // their normals cancel. Reading both lists with i relies on one normal per vertex in the
      // same order.
      EXPECT_NEAR(glm::dot(mesh->normals()[i], out), 1.0f, 1e-6f);
    }
  }
}

TEST(MarchingCubes, VoxelsOnTheBorderAreClosedByTheOuterCells) {
  // Every voxel of a 3x2x2 grid is volume: the outer layer of cells closes the surface.
  ScalarField field = *ScalarField::new_block(IV(0), UV(3, 2, 2), V(1));
  for (uint32_t i = 0; i < field.voxel_count(); ++i)
    field.set_voxel(i, 0.0f);
  const std::optional<Mesh> mesh = field.to_marching_cubes_mesh(zero_range);
  ASSERT_TRUE(mesh.has_value());
  const EdgeUseMap edges = EdgeUseMap::from_oriented_edges(oriented_edges(*mesh));
  EXPECT_TRUE(edges.is_watertight());
  EXPECT_TRUE(edges.is_manifold());
  EXPECT_TRUE(edges.is_orientable());
  // The surface reaches half a voxel beyond the outer voxel centres.
  const BoundingBoxF box = bounding_box(*mesh);
  EXPECT_EQ(box.min, V(-0.5f));
  // The last voxel centre is at (2, 1, 1), and half a voxel more gives this corner.
  EXPECT_EQ(box.max, V(2.5f, 1.5f, 1.5f));
}

TEST(MarchingCubes, NothingForZeroDimensionsOrNoVolume) {
  // A block with a zero dimension can still be created; it just has no voxels to mesh.
  ScalarField flat = *ScalarField::new_block(IV(0), UV(0, 3, 3), V(1));
  EXPECT_EQ(flat.to_marching_cubes_mesh(zero_range), std::nullopt);
  ScalarField empty = *ScalarField::new_block(IV(0), UV(3), V(1));
  empty.set_voxel(0, 5.0f);  // a value outside the range
  EXPECT_EQ(empty.to_marching_cubes_mesh(zero_range), std::nullopt);
  EXPECT_EQ(march_cubes(empty, zero_range), std::nullopt);
}

}  // namespace
}  // namespace morvex::mesh
