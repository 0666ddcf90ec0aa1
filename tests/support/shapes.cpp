/*
 * Builds small meshes whose connectivity and winding are known by hand, from literal index triples
 * and positions or, for the torus and tube, from loops over a grid. Every shape ends in the same
 * helper, which hands faces, vertices and the normal strategy to the mesh constructor. The square
 * and cube tables are shared between shapes and are filled by dynamic initialisation, so no shape
 * may be built from another translation unit's static initialiser. The last function gathers all
 * shapes under their names.
 */
#include "support/shapes.h"

#include <cassert>
#include <cmath>

namespace morvex::shapes {

namespace {

using mesh::VertexTriple;
using V = glm::vec3;

// Takes the vertices by value: a caller passing a shared table gets a copy and the table stays
// intact, while a local vector can be moved in.
Mesh build(const std::vector<VertexTriple>& triples, std::vector<V> vertices,
           NormalStrategy strategy) {
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, std::move(vertices),
                                                                      strategy);
}

const std::vector<V> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

const std::vector<V> cube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                             {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

// Bottom, front, back, left, right, then the top last so that open_box can drop it.
const std::vector<VertexTriple> cube_faces = {
    {0, 2, 1}, {0, 3, 2}, {0, 1, 5}, {0, 5, 4}, {3, 7, 6}, {3, 6, 2},
    {0, 4, 7}, {0, 7, 3}, {1, 2, 6}, {1, 6, 5}, {4, 5, 6}, {4, 6, 7},
};

}  // namespace

Mesh one_triangle(NormalStrategy strategy) {
  return build({{0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, strategy);
}

// The shared edge runs 2->0 in the first face and 0->2 in the second, as consistent winding
// requires.
Mesh two_triangles(NormalStrategy strategy) {
  return build({{0, 1, 2}, {0, 2, 3}}, square, strategy);
}

// Here both faces run 2->0 along the diagonal, so no edge pairing with opposite directions exists
// there.
Mesh quad_with_flipped_face(NormalStrategy strategy) {
  return build({{0, 1, 2}, {0, 3, 2}}, square, strategy);
}

// Three faces lie in the coordinate planes; (1, 2, 3) is the slanted one, its normal along (1, 1,
// 1).
Mesh tetrahedron(NormalStrategy strategy) {
  return build({{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}},
               {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, strategy);
}

Mesh closed_box(NormalStrategy strategy) {
  return build(cube_faces, cube, strategy);
}

Mesh open_box(NormalStrategy strategy) {
  // Depends on the top being the last two entries of the table. All 8 vertices stay in use, since
  // the side faces still hold 4 to 7.
  const std::vector<VertexTriple> faces(cube_faces.begin(), cube_faces.end() - 2);
  return build(faces, cube, strategy);
}

// Both triangles are counter-clockwise seen from +Z, so only the shared vertex is unusual, not the
// winding.
Mesh bow_tie(NormalStrategy strategy) {
  return build({{0, 2, 1}, {2, 3, 4}}, {{0, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0, 0}, {2, 2, 0}},
               strategy);
}

Mesh duplicate_faces(NormalStrategy strategy) {
  return build({{0, 1, 2}, {0, 1, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, strategy);
}

// Vertices 1 and 3 have equal positions but separate indices, so by index this is still an
// ordinary pair of faces sharing edge 1-2.
Mesh degenerate_faces(NormalStrategy strategy) {
  return build({{0, 1, 2}, {1, 3, 2}}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, strategy);
}

Mesh two_separate_triangles(NormalStrategy strategy) {
  return build({{0, 1, 2}, {3, 4, 5}},
               {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, strategy);
}

Mesh two_boxes(NormalStrategy strategy) {
  std::vector<V> vertices = cube;
  for (const V& p : cube)
    vertices.push_back(p + V(3, 0, 0));
  std::vector<VertexTriple> faces = cube_faces;
  // The offset 8 is the vertex count of one cube: face (4, 5, 6) becomes (12, 13, 14). The boxes
  // share no index and leave a gap from x = 1 to x = 3.
  for (const VertexTriple& t : cube_faces)
    faces.push_back({t[0] + 8, t[1] + 8, t[2] + 8});
  return build(faces, std::move(vertices), strategy);
}

// Faces 0 and 2 run 0->1 and face 1 runs 1->0, so the edge has too many users whatever the
// winding.
Mesh three_faces_on_one_edge(NormalStrategy strategy) {
  return build({{0, 1, 2}, {1, 0, 3}, {0, 1, 4}},
               {{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0.5f, -1, 0}, {0.5f, 0, 1}}, strategy);
}

Mesh torus(uint32_t rings, uint32_t segments, NormalStrategy strategy) {
  assert(rings >= 3 && segments >= 3);
  constexpr float major_radius = 2.0f;
  constexpr float minor_radius = 0.5f;
  const float two_pi = 6.2831855f;
  std::vector<V> vertices;
  for (uint32_t i = 0; i < rings; ++i) {
    const float u = two_pi * float(i) / float(rings);
    for (uint32_t j = 0; j < segments; ++j) {
      const float v = two_pi * float(j) / float(segments);
      const float r = major_radius + minor_radius * std::cos(v);
      vertices.push_back(V(r * std::cos(u), r * std::sin(u), minor_radius * std::sin(v)));
    }
  }
  // Around Z, then around the tube: (d/du x d/dv) points outward.
  std::vector<VertexTriple> faces;
  for (uint32_t i = 0; i < rings; ++i) {
    // The modulo joins the last ring to the first without duplicate vertices. With 8 rings and 6
    // segments, i = 7 and j = 5 give a = 47, b = 5, c = 0, d = 42.
    const uint32_t i_next = (i + 1) % rings;
    for (uint32_t j = 0; j < segments; ++j) {
      const uint32_t j_next = (j + 1) % segments;
      const uint32_t a = i * segments + j;
      const uint32_t b = i_next * segments + j;
      const uint32_t c = i_next * segments + j_next;
      const uint32_t d = i * segments + j_next;
      faces.push_back({a, b, c});
      faces.push_back({a, c, d});
    }
  }
  return build(faces, std::move(vertices), strategy);
}

// The counts come in the opposite order to torus: segments first, then rings.
Mesh open_tube(uint32_t segments, uint32_t rings, NormalStrategy strategy) {
  assert(segments >= 3 && rings >= 1);
  const float two_pi = 6.2831855f;
  std::vector<V> vertices;
  // One more circle than rings, because each ring of quads needs a lower and an upper circle.
  for (uint32_t k = 0; k <= rings; ++k) {
    for (uint32_t j = 0; j < segments; ++j) {
      const float phi = two_pi * float(j) / float(segments);
      vertices.push_back(V(std::cos(phi), std::sin(phi), float(k)));
    }
  }
  std::vector<VertexTriple> faces;
  for (uint32_t k = 0; k < rings; ++k) {
    for (uint32_t j = 0; j < segments; ++j) {
      // Only the angle wraps; k + 1 does not, which leaves both ends open. With 8 segments, k = 0
      // and j = 7 give a = 7, b = 0, c = 8, d = 15.
      const uint32_t j_next = (j + 1) % segments;
      const uint32_t a = k * segments + j;
      const uint32_t b = k * segments + j_next;
      const uint32_t c = (k + 1) * segments + j_next;
      const uint32_t d = (k + 1) * segments + j;
      faces.push_back({a, b, c});
      faces.push_back({a, c, d});
    }
  }
  return build(faces, std::move(vertices), strategy);
}

std::vector<NamedShape> small_shapes(NormalStrategy strategy) {
  std::vector<NamedShape> shapes;
  shapes.push_back({"one_triangle", one_triangle(strategy)});
  shapes.push_back({"two_triangles", two_triangles(strategy)});
  shapes.push_back({"quad_with_flipped_face", quad_with_flipped_face(strategy)});
  shapes.push_back({"tetrahedron", tetrahedron(strategy)});
  shapes.push_back({"closed_box", closed_box(strategy)});
  shapes.push_back({"open_box", open_box(strategy)});
  shapes.push_back({"bow_tie", bow_tie(strategy)});
  shapes.push_back({"duplicate_faces", duplicate_faces(strategy)});
  shapes.push_back({"degenerate_faces", degenerate_faces(strategy)});
  shapes.push_back({"two_separate_triangles", two_separate_triangles(strategy)});
  shapes.push_back({"two_boxes", two_boxes(strategy)});
  shapes.push_back({"three_faces_on_one_edge", three_faces_on_one_edge(strategy)});
  // The counts are spelled out because strategy is the last parameter; they must follow the
  // defaults in the header if those change.
  shapes.push_back({"torus", torus(8, 6, strategy)});
  shapes.push_back({"open_tube", open_tube(8, 1, strategy)});
  return shapes;
}

}  // namespace morvex::shapes
