#pragma once
// Small meshes for kernel tests. Each is built through the computed-normals constructor
// (Flat unless asked otherwise), so face i carries normal i with Flat. Faces are listed as
// given; the constructor rotates them into canonical form. Larger meshes come from the
// primitives.

#include "mesh/mesh.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex::shapes {

using mesh::Mesh;
using mesh::NormalStrategy;

// One triangle in the XY plane, wound counter-clockwise seen from +Z.
//   2
//   |`.
//   0--1
Mesh one_triangle(NormalStrategy strategy = NormalStrategy::Flat);

// The unit square as two triangles sharing the edge 0-2: (0, 1, 2), (0, 2, 3).
//   3--2
//   | /|
//   |/ |
//   0--1
Mesh two_triangles(NormalStrategy strategy = NormalStrategy::Flat);

// The same square with the second face flipped: (0, 1, 2), (0, 3, 2). Both faces run 0->2,
// so the mesh is not orientable.
Mesh quad_with_flipped_face(NormalStrategy strategy = NormalStrategy::Flat);

// A closed tetrahedron on the axes, wound outward: (0, 2, 1), (0, 1, 3), (0, 3, 2), (1, 2, 3).
//   3 (0, 0, 1)
//   |
//   0----1 (1, 0, 0)
//   /
//  2 (0, 1, 0)
Mesh tetrahedron(NormalStrategy strategy = NormalStrategy::Flat);

// The unit cube [0, 1]^3: 8 vertices, 12 faces wound outward.
//      7-------6
//     /|      /|
//    4-------5 |      z
//    | 3-----|-2      | y
//    |/      |/       |/
//    0-------1        +--x
Mesh closed_box(NormalStrategy strategy = NormalStrategy::Flat);

// closed_box without its top (faces on 4-5-6-7): 10 faces, one border loop 4-5-6-7.
Mesh open_box(NormalStrategy strategy = NormalStrategy::Flat);

// Two triangles that touch only at vertex 2 (a non-manifold vertex, manifold edges).
//   1       4
//   | \   / |
//   |   2   |
//   | /   \ |
//   0       3
Mesh bow_tie(NormalStrategy strategy = NormalStrategy::Flat);

// The triangle of one_triangle twice, with the same winding: edges used twice in one
// direction.
Mesh duplicate_faces(NormalStrategy strategy = NormalStrategy::Flat);

// A good triangle (0, 1, 2) and a zero-area one (1, 3, 2) whose vertex 3 lies on vertex 1;
// its flat normal is NaN.
//   2
//   |`.
//   0--1=3
Mesh degenerate_faces(NormalStrategy strategy = NormalStrategy::Flat);

// Two triangles far apart: (0, 1, 2) near the origin, (3, 4, 5) around x = 5.
//   2        5
//   |`.      |`.
//   0--1     3--4
Mesh two_separate_triangles(NormalStrategy strategy = NormalStrategy::Flat);

// Two closed_box cubes in one mesh, the second moved by (3, 0, 0): Euler characteristic 4.
Mesh two_boxes(NormalStrategy strategy = NormalStrategy::Flat);

// Three triangles on the edge 0-1 with apexes 2 (+Y), 3 (-Y) and 4 (+Z):
// (0, 1, 2), (1, 0, 3), (0, 1, 4). Every other edge is a border edge.
//      4
//   2  |  (3 below)
//    \ |
//     0------1
Mesh three_faces_on_one_edge(NormalStrategy strategy = NormalStrategy::Flat);

// A closed torus around Z (genus 1), wound outward: `rings` steps around Z, `segments`
// around the tube (both at least 3); rings * segments vertices, 2 * rings * segments faces.
// Vertex i * segments + j is ring i, segment j; each quad is split along a -> c:
//   ring i+1   b---c
//              | / |     (tube radius 0.5 around a circle of radius 2)
//   ring i     a---d
//        segment j  j+1
Mesh torus(uint32_t rings = 8, uint32_t segments = 6,
           NormalStrategy strategy = NormalStrategy::Flat);

// A cylinder of radius 1 along Z without caps, wound outward: `rings` + 1 circles of
// `segments` vertices (segments at least 3) at z = 0 .. rings, 2 * rings * segments faces and
// two border loops. Vertex k * segments + j is circle k, segment j; each quad is split along
// a -> c:
//   circle k+1   d---c
//                | / |
//   circle k     a---b
//          segment j  j+1
Mesh open_tube(uint32_t segments = 8, uint32_t rings = 1,
               NormalStrategy strategy = NormalStrategy::Flat);

struct NamedShape {
  std::string name;
  Mesh mesh;
};

// Every small shape above with its name (torus and tube at their defaults), for tests that
// must hold for any mesh.
std::vector<NamedShape> small_shapes(NormalStrategy strategy = NormalStrategy::Flat);

}  // namespace morvex::shapes
