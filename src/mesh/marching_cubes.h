#pragma once
// Marching cubes over the lattice of voxel centres (W. E. Lorensen and H. E. Cline,
// "Marching cubes: a high resolution 3D surface construction algorithm", SIGGRAPH 1987),
// with the triangle table as published by Paul Bourke ("Polygonising a scalar field", 1994).
//
// A cell is the cube whose lowest corner is the absolute voxel (X, Y, Z). Its corners, as
// offsets from that voxel, and its edges:
//
//        c4-----e4-----c5          corner  offset     edge  corners
//       /|            /|           c0      (0, 1, 0)  e0..e3   c0-c1, c1-c2, c2-c3, c3-c0
//     e7 e8         e5 e9          c1      (1, 1, 0)  e4..e7   c4-c5, c5-c6, c6-c7, c7-c4
//     /  |          /  |           c2      (1, 0, 0)  e8..e11  c0-c4, c1-c5, c2-c6, c3-c7
//   c7-----e6-----c6   |           c3      (0, 0, 0)
//    |   c0-----e0-|---c1          c4..c7  as c0..c3 with z = 1
//   e11 /        e10  /
//    | e3          | e1       y z
//    |/            |/         |/
//   c3-----e2-----c2          +-- x
//
// The cube index has bit k set when corner ck is volume; its table row lists the triangles
// (edge triples) of that case, wound so that their normals point out of the volume.

#include "mesh/mesh.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <array>
#include <cstdint>
#include <optional>

namespace morvex::mesh {

// Corner offsets c0..c7 from a cell's lowest voxel.
inline constexpr std::array<std::array<uint8_t, 3>, 8> marching_cubes_corner_offsets = {{
    {0, 1, 0},
    {1, 1, 0},
    {1, 0, 0},
    {0, 0, 0},
    {0, 1, 1},
    {1, 1, 1},
    {1, 0, 1},
    {0, 0, 1},
}};

// The two corners of each edge e0..e11.
inline constexpr std::array<std::array<uint8_t, 2>, 12> marching_cubes_edge_corners = {{
    {0, 1},
    {1, 2},
    {2, 3},
    {3, 0},
    {4, 5},
    {5, 6},
    {6, 7},
    {7, 4},
    {0, 4},
    {1, 5},
    {2, 6},
    {3, 7},
}};

// One row per cube index: the triangle count (0 to 5), then that many edge triples.
using MarchingCubesRow = std::array<uint8_t, 16>;
const std::array<MarchingCubesRow, 256>& marching_cubes_triangle_table();

// The cell meshes of `field` joined in visiting order (Z outermost, then Y, then X, each from
// start - 1 to start + dimension - 1), before welding: per cell the used edge midpoints in
// order of first use and one flat normal per triangle, exactly as joining one
// Mesh::from_triangle_faces_with_vertices_and_computed_normals_remove_orphans per cell
// would give. None when a dimension is 0 or no cell has a triangle.
std::optional<Mesh> march_cubes(const ScalarField& field, const ValueRange& range);

// The number of triangles march_cubes would make, counted without building anything.
uint64_t count_marching_cubes_faces(const ScalarField& field, const ValueRange& range);

}  // namespace morvex::mesh
