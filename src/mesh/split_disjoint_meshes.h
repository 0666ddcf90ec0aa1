#pragma once
// Split: one mesh per edge-connected part.

#include "mesh/mesh.h"

#include <vector>

namespace morvex::mesh {

// One mesh per edge-connected part (faces sharing only a vertex are apart), each compacted
// to the vertices and normals it uses, numbered by first use. Callers must not rely on the
// order of the parts or of the faces in a part; both are deterministic all the same: parts in
// the order of their lowest face, faces in input order.
std::vector<Mesh> split_disjoint_meshes(const Mesh& mesh);

}  // namespace morvex::mesh
