/*
 * Concatenates meshes into one by appending their vertices, normals and faces in input order,
 * shifting face indices to match the new positions. Both public overloads share one template,
 * which needs only arrow access to each mesh.
 */
#include "mesh/join_meshes.h"

#include "base/u32.h"

#include <vector>

namespace morvex::mesh {

namespace {

template <typename MeshRef>
Mesh join(std::span<const MeshRef> meshes) {
  // Totals are summed first so that each list is allocated once and never regrows while appending.
  std::size_t face_total = 0;
  std::size_t vertex_total = 0;
  std::size_t normal_total = 0;
  for (const MeshRef& mesh : meshes) {
    face_total += mesh->faces().size();
    vertex_total += mesh->vertices().size();
    normal_total += mesh->normals().size();
  }
  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
  faces.reserve(face_total);
  vertices.reserve(vertex_total);
  normals.reserve(normal_total);

  for (const MeshRef& mesh : meshes) {
    // Read before this mesh's data is appended, so the offsets count only earlier meshes. The two
    // can differ: after a mesh with 4 vertices and 1 normal, corner 0 becomes vertex 4 and normal
    // 1.
    const uint32_t vertex_offset = to_u32(vertices.size());
    const uint32_t normal_offset = to_u32(normals.size());
    vertices.insert(vertices.end(), mesh->vertices().begin(), mesh->vertices().end());
    normals.insert(normals.end(), mesh->normals().begin(), mesh->normals().end());
    // Nothing precedes this mesh's vertices or normals, so its indices already hold and the faces
    // are copied in bulk.
    if (vertex_offset == 0 && normal_offset == 0) {
      faces.insert(faces.end(), mesh->faces().begin(), mesh->faces().end());
      continue;
    }
    // Adding one offset to all three corners keeps the smallest corner first, so the shifted
    // face is already canonical.
    for (const TriangleFace& face : mesh->faces()) {
      const auto& v = face.vertices;
      const auto& n = face.normals;
      faces.push_back(
          TriangleFace{{v[0] + vertex_offset, v[1] + vertex_offset, v[2] + vertex_offset},
                       {n[0] + normal_offset, n[1] + normal_offset, n[2] + normal_offset}});
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), std::move(vertices),
                                                             std::move(normals));
}

}  // namespace

Mesh join_meshes(std::span<const Mesh* const> meshes) {
  return join(meshes);
}

Mesh join_meshes(std::span<const SharedMesh> meshes) {
  return join(meshes);
}

}  // namespace morvex::mesh
