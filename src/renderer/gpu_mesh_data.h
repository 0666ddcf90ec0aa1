#pragma once
// The GPU form of a mesh: vertices with their triangle corner id, three indices per face and
// the centroid that orders the mesh among the scene's draws.

#include "mesh/mesh.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

namespace morvex::renderer {

// One GPU vertex, 36 bytes tightly packed: position (x, y, z, 1) at location 0, normal
// (nx, ny, nz, 0) at location 1 and the corner id 1, 2 or 4 of its triangle corner at
// location 2.
struct GpuVertex {
  glm::vec4 position;
  glm::vec4 normal;
  uint32_t corner_id = 0;
};
static_assert(sizeof(GpuVertex) == 36, "GpuVertex must be tightly packed");

// CPU side of one mesh's GPU copy.
struct GpuMeshData {
  std::vector<uint32_t> indices;    // 3 per face, in face order
  std::vector<GpuVertex> vertices;  // numbered by first use
  glm::vec3 centroid{0.0f};         // mean of the mesh's vertex positions

  // One GPU vertex per distinct (vertex, normal, corner slot) of `mesh`'s corners, in order of
  // first use, so the three corners of every triangle carry the ids 1, 2 and 4 that the edge
  // shading reads. The centroid counts every vertex position, used by a face or not.
  static GpuMeshData from_mesh(const mesh::Mesh& mesh);
};

}  // namespace morvex::renderer
