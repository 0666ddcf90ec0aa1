#include "mesh/synchronize_mesh_winding.h"

#include <vector>

namespace morvex::mesh {

namespace {

// A face waiting in the walk, with the directed edge it must contain to agree with the face
// that discovered it.
struct Pending {
  uint32_t face;
  uint32_t from;
  uint32_t to;
};

bool has_directed_edge(const TriangleFace& face, uint32_t from, uint32_t to) {
  const auto& v = face.vertices;
  return (v[0] == from && v[1] == to) || (v[1] == from && v[2] == to) ||
         (v[2] == from && v[0] == to);
}

bool uses_vertex(const TriangleFace& face, uint32_t v) {
  return face.vertices[0] == v || face.vertices[1] == v || face.vertices[2] == v;
}

}  // namespace

Mesh synchronize_mesh_winding(const Mesh& mesh, std::span<const IndexList> face_to_face) {
  const std::span<const TriangleFace> faces = mesh.faces();
  const std::size_t face_count = faces.size();
  MV_ENSURE(face_to_face.size() == face_count, "Face-to-face table must have one entry per face");

  std::vector<uint8_t> discovered(face_count, 0);
  // Every face enters the queue once, when it is discovered, so one list of face_count
  // entries with a read and a write position is the whole double-ended queue: a root is
  // only queued while the queue is empty, where front and back coincide.
  std::vector<Pending> queue(face_count);
  std::size_t head = 0;
  std::size_t tail = 0;
  std::vector<TriangleFace> output;
  output.reserve(face_count);

  std::size_t next_root = 0;
  while (output.size() < face_count) {
    while (next_root < face_count && discovered[next_root])
      ++next_root;
    MV_ENSURE(next_root < face_count, "All faces already discovered");
    const TriangleFace& root = faces[next_root];
    queue[tail++] = Pending{static_cast<uint32_t>(next_root), root.vertices[0], root.vertices[1]};
    discovered[next_root] = 1;

    while (head < tail) {
      const Pending entry = queue[head++];
      const TriangleFace& face = faces[entry.face];
      const TriangleFace placed =
          has_directed_edge(face, entry.from, entry.to) ? face : revert_face(face);
      output.push_back(placed);

      // The neighbours must run over the shared edge the other way: q->p, r->q, p->r.
      const uint32_t p = placed.vertices[0];
      const uint32_t q = placed.vertices[1];
      const uint32_t r = placed.vertices[2];
      const uint32_t reversed[3][2] = {{q, p}, {r, q}, {p, r}};
      for (uint32_t g : face_to_face[entry.face]) {
        MV_ENSURE(g < face_count, "Face-to-face table refers to a missing face");
        if (discovered[g])
          continue;
        const TriangleFace& neighbour = faces[g];
        int edge = 0;
        while (edge < 3 && !(uses_vertex(neighbour, reversed[edge][0]) &&
                             uses_vertex(neighbour, reversed[edge][1]))) {
          ++edge;
        }
        MV_ENSURE(edge < 3, "Face-to-face table lists a face that shares no edge");
        queue[tail++] = Pending{g, reversed[edge][0], reversed[edge][1]};
        discovered[g] = 1;
      }
    }
  }
  return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(output), mesh.vertices(),
                                                             mesh.normals());
}

}  // namespace morvex::mesh
