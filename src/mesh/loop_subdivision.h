#pragma once
// One step of Loop subdivision: every triangle becomes four.

#include "mesh/adjacency.h"
#include "mesh/mesh.h"

#include <optional>
#include <span>

namespace morvex::mesh {

// Tables from compute_vertex_to_vertex_topology and compute_face_to_face_topology of the
// same mesh. Old vertices keep their indices; edge points follow in creation order; border
// edges get midpoints. None when a face shares an edge with a neighbour that has the same
// three vertices (a doubled triangle).
std::optional<Mesh> loop_subdivision(const Mesh& mesh, std::span<const IndexList> vertex_to_vertex,
                                     std::span<const IndexList> face_to_face,
                                     NormalStrategy strategy);

// The same over the compact tables (compute_vertex_to_vertex_table and
// compute_face_to_face_table), on every core with the same result. `vertex_to_face`, when
// given, is compute_vertex_to_face_table of the mesh; with Smooth on several threads the
// result's own table then follows from it instead of being built from the new faces.
std::optional<Mesh> loop_subdivision(const Mesh& mesh, const CompactAdjacency& vertex_to_vertex,
                                     const CompactAdjacency& face_to_face, NormalStrategy strategy,
                                     const CompactAdjacency* vertex_to_face = nullptr);

// The same step without a face-to-face table: the neighbour across each face edge is found
// through `vertex_to_face` (compute_vertex_to_face_table of the mesh) as the smallest other
// face on that edge, which is the one the face-to-face table lists first. With Smooth on
// several threads the result's own table follows from `vertex_to_face`.
std::optional<Mesh> loop_subdivision_over_vertex_to_face(const Mesh& mesh,
                                                         const CompactAdjacency& vertex_to_vertex,
                                                         const CompactAdjacency& vertex_to_face,
                                                         NormalStrategy strategy);

}  // namespace morvex::mesh
