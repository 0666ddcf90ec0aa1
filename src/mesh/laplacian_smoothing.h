#pragma once
// Laplacian relaxation: every vertex moves to the mean of its edge neighbours' previous
// positions (a simultaneous update).

#include "mesh/adjacency.h"
#include "mesh/mesh.h"

#include <cstdint>
#include <span>

namespace morvex::mesh {

struct LaplacianSmoothingResult {
  Mesh mesh;
  uint32_t iterations = 0;  // iterations performed
  bool stable = false;      // stable flag of the last iteration
};

// `vertex_to_vertex` from compute_vertex_to_vertex_topology of the same mesh. Vertices in
// `fixed_vertices` and vertices without neighbours never move. With 0 iterations the input
// is returned as it is; otherwise normals are recomputed by `strategy`.
LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh,
                                             std::span<const IndexList> vertex_to_vertex,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy);

// The same over the compact table (compute_vertex_to_vertex_table), on every core with the
// same result. `vertex_to_face`, when given, is compute_vertex_to_face_table of the mesh and
// spares the Smooth normals building it again.
LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh,
                                             const CompactAdjacency& vertex_to_vertex,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy,
                                             const CompactAdjacency* vertex_to_face = nullptr);

}  // namespace morvex::mesh
