#pragma once
// Winding repair: a breadth-first walk over shared edges gives every face the winding of
// the lowest-index face of its part.

#include "mesh/mesh.h"
#include "mesh/topology.h"

#include <span>

namespace morvex::mesh {

// `face_to_face` from compute_face_to_face_topology of the same mesh. Faces come out part by
// part in visiting order; vertices and normals unchanged.
Mesh synchronize_mesh_winding(const Mesh& mesh, std::span<const IndexList> face_to_face);

}  // namespace morvex::mesh
