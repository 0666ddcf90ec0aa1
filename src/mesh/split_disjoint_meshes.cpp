#include "mesh/split_disjoint_meshes.h"

#include "base/u32.h"
#include "mesh/topology.h"

#include <algorithm>

namespace morvex::mesh {

namespace {

constexpr uint32_t unassigned = ~0u;

// Per face, the number of its edge-connected part. Parts are numbered in the order of their
// lowest face, each found by a depth-first walk over the face-to-face table.
struct Parts {
  std::vector<uint32_t> part_of;
  uint32_t count = 0;
};

Parts label_parts(std::span<const IndexList> face_to_face) {
  const std::size_t face_count = face_to_face.size();
  Parts parts;
  parts.part_of.assign(face_count, unassigned);
  std::vector<uint32_t> stack;
  stack.reserve(std::min<std::size_t>(face_count, 1024));
  for (std::size_t root = 0; root < face_count; ++root) {
    if (parts.part_of[root] != unassigned)
      continue;
    const uint32_t part = parts.count++;
    parts.part_of[root] = part;
    stack.push_back(static_cast<uint32_t>(root));
    while (!stack.empty()) {
      const uint32_t face = stack.back();
      stack.pop_back();
      for (uint32_t neighbour : face_to_face[face]) {
        MV_ENSURE(neighbour < face_count, "Face-to-face table refers to a missing face");
        if (parts.part_of[neighbour] != unassigned)
          continue;
        parts.part_of[neighbour] = part;
        stack.push_back(neighbour);
      }
    }
  }
  return parts;
}

}  // namespace

std::vector<Mesh> split_disjoint_meshes(const Mesh& mesh) {
  const std::span<const TriangleFace> faces = mesh.faces();
  const std::span<const glm::vec3> vertices = mesh.vertices();
  const std::span<const glm::vec3> normals = mesh.normals();
  (void)to_u32(vertices.size());
  (void)to_u32(faces.size());

  const AdjacencyTable vertex_to_face = compute_vertex_to_face_topology(faces, vertices.size());
  const AdjacencyTable face_to_face = compute_face_to_face_topology(mesh, vertex_to_face);
  const Parts parts = label_parts(face_to_face);

  // --- Faces of each part, in input order (counting sort by part) ---
  std::vector<uint32_t> part_offsets(parts.count + 1, 0);
  for (uint32_t part : parts.part_of)
    ++part_offsets[part + 1];
  for (uint32_t p = 0; p < parts.count; ++p)
    part_offsets[p + 1] += part_offsets[p];
  std::vector<uint32_t> part_faces(faces.size());
  {
    std::vector<uint32_t> cursor(part_offsets.begin(), part_offsets.end() - 1);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      part_faces[cursor[parts.part_of[f]]++] = static_cast<uint32_t>(f);
    }
  }

  // --- One compacted mesh per part ---
  // The same renumbering by first use as the remove-orphans constructor (per face: its
  // three vertices, then its three normals), but with one pair of remap tables for all parts;
  // after each part only the slots it used are reset, so the cost stays linear in the mesh.
  std::vector<uint32_t> vertex_remap(vertices.size(), unassigned);
  std::vector<uint32_t> normal_remap(normals.size(), unassigned);
  std::vector<uint32_t> used_vertices;
  std::vector<uint32_t> used_normals;
  std::vector<Mesh> result;
  result.reserve(parts.count);
  for (uint32_t p = 0; p < parts.count; ++p) {
    const uint32_t begin = part_offsets[p];
    const uint32_t end = part_offsets[p + 1];
    used_vertices.clear();
    used_normals.clear();
    std::vector<TriangleFace> part_mesh_faces;
    part_mesh_faces.reserve(end - begin);
    for (uint32_t i = begin; i < end; ++i) {
      const TriangleFace& face = faces[part_faces[i]];
      uint32_t v[3];
      uint32_t n[3];
      for (int k = 0; k < 3; ++k) {
        uint32_t& slot = vertex_remap[face.vertices[k]];
        if (slot == unassigned) {
          slot = static_cast<uint32_t>(used_vertices.size());
          used_vertices.push_back(face.vertices[k]);
        }
        v[k] = slot;
      }
      for (int k = 0; k < 3; ++k) {
        uint32_t& slot = normal_remap[face.normals[k]];
        if (slot == unassigned) {
          slot = static_cast<uint32_t>(used_normals.size());
          used_normals.push_back(face.normals[k]);
        }
        n[k] = slot;
      }
      part_mesh_faces.push_back(TriangleFace::new_separate(v[0], v[1], v[2], n[0], n[1], n[2]));
    }
    std::vector<glm::vec3> part_vertices;
    part_vertices.reserve(used_vertices.size());
    for (uint32_t old : used_vertices) {
      part_vertices.push_back(vertices[old]);
      vertex_remap[old] = unassigned;
    }
    std::vector<glm::vec3> part_normals;
    part_normals.reserve(used_normals.size());
    for (uint32_t old : used_normals) {
      part_normals.push_back(normals[old]);
      normal_remap[old] = unassigned;
    }
    result.push_back(Mesh::from_triangle_faces_with_vertices_and_normals(
        std::move(part_mesh_faces), std::move(part_vertices), std::move(part_normals)));
  }
  return result;
}

}  // namespace morvex::mesh
