#pragma once
// Align: moves and uniformly scales a mesh onto another mesh's bounding box.

#include "mesh/mesh.h"

namespace morvex::mesh {

// Every vertex p becomes (p - c_mesh) * s + c_target with s = |d_target| / |d_mesh| (box
// centres c, diagonals d); normals are scaled by s and renormalised.
Mesh align_mesh(const Mesh& mesh, const Mesh& target);

}  // namespace morvex::mesh
