#pragma once
// One step of Loop subdivision: every triangle becomes four.

#include "mesh/mesh.h"
#include "mesh/topology.h"

#include <optional>
#include <span>

namespace morvex::mesh {

// Tables from compute_vertex_to_vertex_topology and compute_face_to_face_topology of the
// same mesh. Old vertices keep their indices; edge points follow in creation order; border
// edges get midpoints. None when a face shares an edge with a neighbour that has the same
// three vertices (a doubled triangle).
std::optional<Mesh> loop_subdivision(const Mesh& mesh,
                                     std::span<const IndexList> vertex_to_vertex,
                                     std::span<const IndexList> face_to_face,
                                     NormalStrategy strategy);

}  // namespace morvex::mesh
