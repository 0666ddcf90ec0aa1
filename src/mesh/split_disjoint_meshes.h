#pragma once
// Split: one mesh per edge-connected part.

#include "mesh/mesh.h"

#include <vector>

namespace morvex::mesh {

// Parts in the order found (not defined), each compacted to the vertices and normals it uses.
std::vector<Mesh> split_disjoint_meshes(const Mesh& mesh);

}  // namespace morvex::mesh
