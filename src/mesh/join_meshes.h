#pragma once
// Join: one mesh holding the faces, vertices and normals of several meshes, in order.

#include "mesh/mesh.h"

#include <span>

namespace morvex::mesh {

// The first mesh's lists come first and unchanged; later faces are offset by the vertex and
// normal counts before them. Requires at least one mesh.
Mesh join_meshes(std::span<const Mesh* const> meshes);
Mesh join_meshes(std::span<const SharedMesh> meshes);

}  // namespace morvex::mesh
