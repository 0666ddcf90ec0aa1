#pragma once
// Generated meshes: plane, box and UV sphere.

#include "mesh/mesh.h"
#include "plane/plane.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>

namespace morvex::mesh {

// A rectangle of `size` (extent along x_axis, along y_axis) centred on the plane's origin:
// 4 vertices, one normal x_axis x y_axis, faces (0,1,2) and (0,2,3).
Mesh create_mesh_plane(const Plane& plane, glm::vec2 size);

// The unit cube centred at the origin through T(position) * R * S(scale): 8 vertices, the six
// axis normals (not rotated), 12 outward faces.
Mesh create_mesh_box(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale);

// A sphere of diameter 1 through T(position) * R * S(scale), `parallels` rings and
// `meridians` segments: parallels * meridians + 2 vertices, 2 * parallels * meridians faces.
// Stops with "Need at least 2 parallels" / "Need at least 3 meridians" (callers refuse such
// values first) and "Expected N to fit in u32".
Mesh create_uv_sphere(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale,
                      uint32_t parallels, uint32_t meridians, NormalStrategy strategy);

}  // namespace morvex::mesh
