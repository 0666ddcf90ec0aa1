#pragma once
// The kernel's mesh passes written plainly, one rule at a time, to check the fast and parallel
// ones against. Slow on purpose: nested lists, linear searches, one thread.

#include "mesh/mesh.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace morvex::references {

using Lists = std::vector<std::vector<uint32_t>>;

// Per vertex, the faces that use it in face order.
Lists vertex_to_face(std::span<const mesh::TriangleFace> faces, std::size_t vertex_count);

// Per face f = (a, b, c): the faces of a (but f) that also hold b or c, then the faces of b that
// also hold c, each once.
Lists face_to_face(std::span<const mesh::TriangleFace> faces, const Lists& vertex_to_face);

// Per vertex, for every face in order and its corners in order: the next corner's vertex, then
// the previous one's, each once.
Lists vertex_to_vertex(std::span<const mesh::TriangleFace> faces, std::size_t vertex_count);

// Per vertex, the unit normals of its faces added in face order from (0, 0, 0), normalised.
std::vector<glm::vec3> smooth_normals(std::span<const glm::vec3> vertices,
                                      std::span<const mesh::TriangleFace> faces);

// Jacobi relaxation over `neighbours`, with the fixed list searched per vertex and the stable
// test of every moved vertex.
struct Relaxed {
  std::vector<glm::vec3> positions;
  uint32_t iterations = 0;
  bool stable = false;
};
Relaxed relax(std::span<const glm::vec3> positions, const Lists& neighbours, uint32_t iterations,
              std::span<const uint32_t> fixed, bool stop_when_stable);

// One Loop step with edge points through a map keyed by the pair of faces, as the algorithm is
// usually stated: the new positions and the four vertex triples per face, or none for a doubled
// triangle.
std::optional<std::pair<std::vector<glm::vec3>, std::vector<mesh::VertexTriple>>> loop_step(
    const mesh::Mesh& mesh);

}  // namespace morvex::references
