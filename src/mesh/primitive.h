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
// vertices O -/+ (sx/2)X -/+ (sy/2)Y counter-clockwise from (-, -), one normal
// x_axis x y_axis, faces (0,1,2) and (0,2,3).
Mesh create_mesh_plane(const Plane& plane, glm::vec2 size);

// The unit cube centred at the origin through T(position) * R * S(scale): 8 vertices, the six
// axis normals (not rotated), 12 outward faces.
Mesh create_mesh_box(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale);

// --- UV sphere ---

// Vertex and face counts of a UV sphere as 64-bit numbers (they can exceed 32 bits).
struct UvSphereCounts {
  uint64_t vertex_count = 0;  // parallels * meridians + 2
  uint64_t face_count = 0;    // 2 * parallels * meridians, saturating at UINT64_MAX
};
UvSphereCounts uv_sphere_counts(uint32_t parallels, uint32_t meridians);

// The largest sphere the program builds, in faces (67,108,864; for example 4096 parallels by
// 8192 meridians). It keeps a sphere, its temporary face list and its normals within a few
// gigabytes, well below the 32-bit count limit (2 * parallels * meridians <= 4294967295).
inline constexpr uint64_t max_uv_sphere_face_count = uint64_t(1) << 26;

// True when create_uv_sphere builds the sphere: at least 2 parallels, at least 3 meridians,
// and at most max_uv_sphere_face_count faces. Computes the counts only: allocates nothing and
// never stops, so a caller holding user input asks this first and reports its own error.
bool can_create_uv_sphere(uint32_t parallels, uint32_t meridians);

// A sphere of diameter 1 through T(position) * R * S(scale), `parallels` rings from +Z and
// `meridians` segments: parallels * meridians + 2 vertices (the poles last), 2 * parallels *
// meridians faces, wound outward, normals by `strategy`.
// Stops with "Need at least 2 parallels", then "Need at least 3 meridians", then with
// "Expected N to fit in u32" when the ring vertex count, the vertex count or the face count
// does not fit 32 bits; these checks run before anything is allocated. Sizes up to the 32-bit
// limit are built even above max_uv_sphere_face_count: the limit is for callers with user
// input (see can_create_uv_sphere).
Mesh create_uv_sphere(glm::vec3 position, const glm::mat3& rotation, glm::vec3 scale,
                      uint32_t parallels, uint32_t meridians, NormalStrategy strategy);

}  // namespace morvex::mesh
