#include "mesh/loop_subdivision.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <algorithm>
#include <cassert>
#include <memory>
#include <utility>
#include <vector>

// Loop, "Smooth Subdivision Surfaces Based on Triangles" (1987): vertex weights with
// beta = 3 / (8n) for valence n > 3 (Warren's simplification), 3/16 for n = 3, and edge
// points 3/8 (u + v) + 1/8 (o_i + o_g) inside, midpoints on the border.

namespace morvex::mesh {

namespace {

constexpr uint32_t none = ~0u;

// Which corners of `face` (bit k for corner k) the face `other` also uses.
uint32_t shared_corners(const TriangleFace& face, const TriangleFace& other) {
  uint32_t mask = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t v = face.vertices[k];
    if (other.vertices[0] == v || other.vertices[1] == v || other.vertices[2] == v) {
      mask |= 1u << k;
    }
  }
  return mask;
}

// Bits of the two corners of edge k (corner k -> corner k + 1).
constexpr uint32_t edge_corners[3] = {0b011, 0b110, 0b101};

// The corner of `face` that is neither u nor v.
uint32_t opposite_vertex(const TriangleFace& face, uint32_t u, uint32_t v) {
  for (uint32_t w : face.vertices) {
    if (w != u && w != v)
      return w;
  }
  return face.vertices[0];
}

// The edge of `face` (0, 1, 2) that joins u and v in either direction.
int edge_between(const TriangleFace& face, uint32_t u, uint32_t v) {
  for (int k = 0; k < 3; ++k) {
    const uint32_t a = face.vertices[k];
    const uint32_t b = face.vertices[(k + 1) % 3];
    if ((a == u && b == v) || (a == v && b == u))
      return k;
  }
  return 0;
}

glm::vec3 smoothed_vertex(std::span<const glm::vec3> p, uint32_t v,
                          std::span<const uint32_t> ring) {
  const glm::vec3 own = p[v];
  switch (ring.size()) {
    case 0:
    case 1:
      return own;
    case 2:
      return (3.0f * own) * 0.25f + p[ring[0]] * 0.125f + p[ring[1]] * 0.125f;
    case 3:
      return own * 0.4375f + p[ring[0]] * 0.1875f + p[ring[1]] * 0.1875f + p[ring[2]] * 0.1875f;
    default: {
      const float n = static_cast<float>(ring.size());
      const float beta = 3.0f / (n * 8.0f);
      glm::vec3 sum = own * (1.0f - n * beta);
      for (uint32_t q : ring)
        sum += p[q] * beta;
      return sum;
    }
  }
}

// --- Neighbours across the edges of a face, from the vertex-to-face table ---
// The face-to-face entry of face f = (a, b, c) lists the faces of a that also hold b or c in
// ascending order, then the other faces of b that hold c. The first face in it that holds
// both ends of an edge is therefore the smallest face but f on that edge: for a-b and c-a
// every such face is among the first ones, and a face on b-c among them also holds a, which
// makes it a doubled triangle and the whole step none.

// The smallest member of both ascending lists but `skip`, or none.
uint32_t first_common(std::span<const uint32_t> x, std::span<const uint32_t> y, uint32_t skip) {
  uint32_t first = none;
  find_common_ascending(x, y, skip, [&first](uint32_t g) {
    first = g;
    return true;
  });
  return first;
}

// Whether a face but `skip` is in all three ascending lists.
bool has_common_of_three(std::span<const uint32_t> x, std::span<const uint32_t> y,
                         std::span<const uint32_t> z, uint32_t skip) {
  return find_common_ascending(x, y, skip, [z](uint32_t g) { return holds_ascending(z, g); });
}

// Faces or vertices per chunk of the parallel passes.
constexpr std::size_t grain = 16384;

// Per face edge (3 * face + k, edge k from corner k to corner k + 1): the neighbour face across
// it, the first in the face's face-to-face entry that holds both ends, or none.
struct EdgeNeighbours {
  std::unique_ptr<uint32_t[]> faces;
  bool has_doubled_triangle = false;  // a neighbour with the same three vertices
};

EdgeNeighbours edge_neighbours_from_face_to_face(std::span<const TriangleFace> faces,
                                                 const CompactAdjacency& face_to_face) {
  const std::size_t face_count = faces.size();
  const std::size_t chunks = parallel::chunk_count(face_count, grain);
  EdgeNeighbours result{scratch_array<uint32_t>(3 * face_count)};
  uint32_t* const edge_neighbours = result.faces.get();
  std::vector<uint8_t> chunk_has_doubled(chunks, 0);
  parallel::for_chunks(face_count, grain, [&](std::size_t begin, std::size_t end) {
    for (std::size_t f = begin; f < end; ++f) {
      const TriangleFace& face = faces[f];
      uint32_t found[3] = {none, none, none};
      uint32_t found_masks[3] = {0, 0, 0};
      for (uint32_t g : face_to_face[f]) {
        MV_ENSURE(g < face_count, "Face-to-face table refers to a missing face");
        const uint32_t mask = shared_corners(face, faces[g]);
        for (int k = 0; k < 3; ++k) {
          if (found[k] == none && (mask & edge_corners[k]) == edge_corners[k]) {
            found[k] = g;
            found_masks[k] = mask;
          }
        }
      }
      for (int k = 0; k < 3; ++k) {
        edge_neighbours[3 * f + k] = found[k];
        if (found_masks[k] == 0b111)
          chunk_has_doubled[begin / grain] = 1;
      }
    }
  });
  for (uint8_t doubled : chunk_has_doubled) {
    if (doubled != 0)
      result.has_doubled_triangle = true;
  }
  return result;
}

// The same neighbours from the vertex-to-face table (see first_common above).
EdgeNeighbours edge_neighbours_from_vertex_to_face(std::span<const TriangleFace> faces,
                                                   const CompactAdjacency& vertex_to_face) {
  const std::size_t face_count = faces.size();
  const std::size_t chunks = parallel::chunk_count(face_count, grain);
  EdgeNeighbours result{scratch_array<uint32_t>(3 * face_count)};
  uint32_t* const edge_neighbours = result.faces.get();
  std::vector<uint8_t> chunk_has_doubled(chunks, 0);
  parallel::for_chunks(face_count, grain, [&](std::size_t begin, std::size_t end) {
    bool doubled = false;
    for (std::size_t f = begin; f < end; ++f) {
      const auto& v = faces[f].vertices;
      const std::span<const uint32_t> fa = vertex_to_face[v[0]];
      const std::span<const uint32_t> fb = vertex_to_face[v[1]];
      const std::span<const uint32_t> fc = vertex_to_face[v[2]];
      const uint32_t self = uint32_t(f);
      const uint32_t found[3] = {first_common(fa, fb, self), first_common(fb, fc, self),
                                 first_common(fc, fa, self)};
      for (int k = 0; k < 3; ++k) {
        MV_ENSURE(found[k] == none || found[k] < face_count,
                  "Vertex-to-face table refers to a missing face");
        edge_neighbours[3 * f + k] = found[k];
      }
      if (found[0] != none && has_common_of_three(fa, fb, fc, self))
        doubled = true;
    }
    chunk_has_doubled[begin / grain] = doubled ? 1 : 0;
  });
  for (uint8_t doubled : chunk_has_doubled) {
    if (doubled != 0)
      result.has_doubled_triangle = true;
  }
  return result;
}

// One step over the edge neighbours found by either of the above.
std::optional<Mesh> subdivide(const Mesh& mesh, const CompactAdjacency& vertex_to_vertex,
                              const uint32_t* edge_neighbours, NormalStrategy strategy,
                              const CompactAdjacency* vertex_to_face) {
  const std::span<const TriangleFace> faces = mesh.faces();
  const std::span<const glm::vec3> positions = mesh.vertices();
  const std::size_t vertex_count = positions.size();
  const std::size_t face_count = faces.size();
  const std::size_t chunks = parallel::chunk_count(face_count, grain);

  // --- Edge point numbers ---
  // An interior edge's point is made by the first of its two faces in face order and reused
  // by the second exactly when each face finds the other as the first neighbour across that
  // edge; that is the face-pair map's rule without the map (a pair of distinct faces shares
  // at most one edge, or it is a doubled triangle, which ended the step above). Points are
  // numbered in the order the face walk makes them: ranks within each chunk first, then the
  // chunks' counts summed in chunk order.
  // Per making edge, the rank of its point among those its chunk makes; per reusing edge, the
  // making edge (3 * face + k, which fits 32 bits).
  (void)to_u32(3 * uint64_t(face_count));
  const std::unique_ptr<uint32_t[]> edge_links = scratch_array<uint32_t>(3 * face_count);
  const auto partner_edge = [&](std::size_t f, int k) -> std::size_t {
    const uint32_t g = edge_neighbours[3 * f + k];
    if (g == none || g >= f)
      return std::size_t(-1);
    const TriangleFace& face = faces[f];
    const std::size_t their_edge =
        3 * std::size_t(g) + edge_between(faces[g], face.vertices[k], face.vertices[(k + 1) % 3]);
    return edge_neighbours[their_edge] == f ? their_edge : std::size_t(-1);
  };
  // The edge that takes over the point made by edge k of face f, if any.
  const auto reuser_edge = [&](std::size_t f, int k) -> std::size_t {
    const uint32_t g = edge_neighbours[3 * f + k];
    if (g == none || g <= f)
      return std::size_t(-1);
    const TriangleFace& face = faces[f];
    const std::size_t their_edge =
        3 * std::size_t(g) + edge_between(faces[g], face.vertices[k], face.vertices[(k + 1) % 3]);
    return edge_neighbours[their_edge] == f ? their_edge : std::size_t(-1);
  };
  // Per face edge: whether it makes its point, and whether another edge takes that point over.
  enum EdgeKind : uint8_t { makes = 0, makes_shared = 1, reuses = 2 };
  const std::unique_ptr<uint8_t[]> edge_kinds = scratch_array<uint8_t>(3 * face_count);
  std::vector<uint64_t> chunk_points(chunks + 1, 0);
  std::vector<uint64_t> chunk_point_uses(chunks + 1, 0);
  parallel::for_chunks(face_count, grain, [&](std::size_t begin, std::size_t end) {
    uint32_t made = 0;
    uint64_t uses = 0;
    for (std::size_t f = begin; f < end; ++f) {
      for (int k = 0; k < 3; ++k) {
        const std::size_t e = 3 * f + k;
        const std::size_t partner = partner_edge(f, k);
        if (partner != std::size_t(-1)) {
          edge_kinds[e] = reuses;
          edge_links[e] = uint32_t(partner);
          continue;
        }
        const bool shared = reuser_edge(f, k) != std::size_t(-1);
        edge_kinds[e] = shared ? makes_shared : makes;
        edge_links[e] = made++;
        uses += shared ? 6 : 3;
      }
    }
    chunk_points[begin / grain + 1] = made;
    chunk_point_uses[begin / grain + 1] = uses;
  });
  chunk_points[0] = vertex_count;
  for (std::size_t c = 0; c < chunks; ++c)
    chunk_points[c + 1] += chunk_points[c];
  const uint64_t point_count = chunk_points[chunks];
  if (point_count > (uint64_t(1) << 32)) [[unlikely]] {
    // The first point number beyond 32 bits.
    (void)to_u32(uint64_t(1) << 32);
  }
  // A point's number: the maker's rank in its chunk after the points of the chunks before.
  const auto point_of = [&](std::size_t f, int k) -> uint32_t {
    std::size_t maker = 3 * f + k;
    if (edge_kinds[maker] == reuses)
      maker = edge_links[maker];
    return uint32_t(chunk_points[(maker / 3) / grain] + edge_links[maker]);
  };

  // --- The result's vertex-to-face table, for its smooth normals ---
  // Old vertex a is in the corner face 4f + k of every face f that has it at corner k, so its
  // entry follows the input's. The point of edge k of face f is in 4f + k, 4f + (k + 1) % 3
  // and the middle face 4f + 3, and a point shared by two faces is in those of the maker's
  // face first (the smaller) and then those of the other's.
  // One thread computes smooth normals without the table (compute_smooth_vertex_normals).
  const bool builds_vertex_to_face = vertex_to_face != nullptr &&
                                     strategy == NormalStrategy::Smooth &&
                                     parallel::thread_count() > 1;
  CompactAdjacency result_vertex_to_face;
  if (builds_vertex_to_face) {
    chunk_point_uses[0] = vertex_to_face->offsets[vertex_count];
    for (std::size_t c = 0; c < chunks; ++c)
      chunk_point_uses[c + 1] += chunk_point_uses[c];
    // Every offset and member is written below.
    result_vertex_to_face.offsets = uninitialized_vector<uint32_t>(point_count + 1);
    result_vertex_to_face.data = uninitialized_vector<uint32_t>(to_u32(chunk_point_uses[chunks]));
    result_vertex_to_face.offsets[point_count] = uint32_t(chunk_point_uses[chunks]);
    parallel::for_chunks(vertex_count, grain, [&](std::size_t begin, std::size_t end) {
      for (std::size_t a = begin; a < end; ++a) {
        uint32_t offset = vertex_to_face->offsets[a];
        result_vertex_to_face.offsets[a] = offset;
        for (uint32_t f : (*vertex_to_face)[a]) {
          const auto& v = faces[f].vertices;
          const uint32_t k = v[0] == a ? 0 : v[1] == a ? 1 : 2;
          result_vertex_to_face.data[offset++] = 4 * f + k;
        }
      }
    });
  }
  // The three faces of edge k's point in ascending order, relative to 4f.
  constexpr uint32_t point_faces[3][3] = {{0, 1, 3}, {1, 2, 3}, {0, 2, 3}};

  // --- Positions: old vertices first, then edge points in creation order ---
  // --- Edge point positions and faces ---
  // The faces are written in their final form (canonical rotation, the strategy's normal
  // indices): the corner faces start with their old vertex, the smallest index; the middle one
  // is rotated here.
  const bool flat = strategy == NormalStrategy::Flat;
  if (flat && 4 * uint64_t(face_count) > (uint64_t(1) << 32)) {
    // The first face index beyond 32 bits.
    (void)to_u32(uint64_t(1) << 32);
  }
  const auto final_face = [flat](uint32_t a, uint32_t b, uint32_t c, std::size_t index) {
    const uint32_t n = uint32_t(index);
    return flat ? TriangleFace::new_separate(a, b, c, n, n, n) : TriangleFace::new_face(a, b, c);
  };
  // Face f's edge points (put_point(point, position) for each it makes, in making order) and
  // its four faces (put_faces(first of four)).
  const auto subdivide_face = [&](std::size_t f, uint32_t& uses_offset, const auto& put_point,
                                  const auto& put_faces) {
    const TriangleFace& face = faces[f];
    for (int k = 0; k < 3; ++k) {
      const EdgeKind kind = EdgeKind(edge_kinds[3 * f + k]);
      if (kind == reuses)
        continue;
      const uint32_t point = point_of(f, k);
      if (builds_vertex_to_face) {
        result_vertex_to_face.offsets[point] = uses_offset;
        uint32_t* const out = result_vertex_to_face.data.data() + uses_offset;
        for (int i = 0; i < 3; ++i)
          out[i] = 4 * uint32_t(f) + point_faces[k][i];
        uses_offset += 3;
        if (kind == makes_shared) {
          const std::size_t reuser = reuser_edge(f, k);
          const uint32_t g = uint32_t(reuser / 3);
          const int their_k = int(reuser % 3);
          for (int i = 0; i < 3; ++i)
            out[3 + i] = 4 * g + point_faces[their_k][i];
          uses_offset += 3;
        }
      }
      const uint32_t g = edge_neighbours[3 * f + k];
      const uint32_t u = face.vertices[k];
      const uint32_t v = face.vertices[(k + 1) % 3];
      const glm::vec3 pu = positions[u];
      const glm::vec3 pv = positions[v];
      if (g == none) {
        put_point(point, (pu + pv) * 0.5f);
      } else {
        const glm::vec3 own_opposite = positions[opposite_vertex(face, u, v)];
        const glm::vec3 their_opposite = positions[opposite_vertex(faces[g], u, v)];
        put_point(point, own_opposite * 0.125f + their_opposite * 0.125f + (3.0f * pu) * 0.125f +
                             (3.0f * pv) * 0.125f);
      }
    }
    // Three corner triangles and the middle one.
    const auto& c = face.vertices;
    const uint32_t e_ab = point_of(f, 0);
    const uint32_t e_bc = point_of(f, 1);
    const uint32_t e_ca = point_of(f, 2);
    const TriangleFace four[4] = {
        final_face(c[0], e_ab, e_ca, 4 * f), final_face(c[1], e_bc, e_ab, 4 * f + 1),
        final_face(c[2], e_ca, e_bc, 4 * f + 2), final_face(e_ab, e_bc, e_ca, 4 * f + 3)};
    put_faces(four);
  };

  std::vector<glm::vec3> new_positions;
  std::vector<TriangleFace> new_faces;
  if (parallel::thread_count() == 1) {
    // Points and faces come in ascending order from a walk in face order: appended, each is
    // written once, without the zero-filling of a sized list.
    new_positions = reserved_vector<glm::vec3>(point_count);
    new_faces = reserved_vector<TriangleFace>(4 * face_count);
    for (std::size_t v = 0; v < vertex_count; ++v)
      new_positions.push_back(smoothed_vertex(positions, uint32_t(v), vertex_to_vertex[v]));
    uint32_t uses_offset = 0;
    const auto append_point = [&new_positions](uint32_t point, glm::vec3 position) {
      assert(point == new_positions.size());
      (void)point;
      new_positions.push_back(position);
    };
    const auto append_faces = [&new_faces](const TriangleFace* four) {
      new_faces.insert(new_faces.end(), four, four + 4);
    };
    for (std::size_t f = 0; f < face_count; ++f)
      subdivide_face(f, uses_offset, append_point, append_faces);
  } else {
    new_positions = sized_vector<glm::vec3>(point_count);
    parallel::for_each_index(vertex_count, grain, [&](std::size_t v) {
      new_positions[v] = smoothed_vertex(positions, static_cast<uint32_t>(v), vertex_to_vertex[v]);
    });
    new_faces = sized_vector<TriangleFace>(4 * face_count);
    const auto store_point = [&new_positions](uint32_t point, glm::vec3 position) {
      new_positions[point] = position;
    };
    parallel::for_chunks(face_count, grain, [&](std::size_t begin, std::size_t end) {
      uint32_t uses_offset = uint32_t(chunk_point_uses[begin / grain]);
      for (std::size_t f = begin; f < end; ++f) {
        subdivide_face(f, uses_offset, store_point, [&new_faces, f](const TriangleFace* four) {
          std::copy(four, four + 4, new_faces.data() + 4 * f);
        });
      }
    });
  }
  return Mesh::from_final_faces_with_vertices_and_computed_normals(
      std::move(new_faces), std::move(new_positions), strategy,
      builds_vertex_to_face ? &result_vertex_to_face : nullptr);
}

}  // namespace

std::optional<Mesh> loop_subdivision(const Mesh& mesh, std::span<const IndexList> vertex_to_vertex,
                                     std::span<const IndexList> face_to_face,
                                     NormalStrategy strategy) {
  return loop_subdivision(mesh, to_compact(vertex_to_vertex), to_compact(face_to_face), strategy);
}

std::optional<Mesh> loop_subdivision(const Mesh& mesh, const CompactAdjacency& vertex_to_vertex,
                                     const CompactAdjacency& face_to_face, NormalStrategy strategy,
                                     const CompactAdjacency* vertex_to_face) {
  const std::size_t vertex_count = mesh.vertices().size();
  MV_ENSURE(vertex_to_vertex.size() == vertex_count,
            "Vertex-to-vertex table must have one entry per vertex");
  MV_ENSURE(face_to_face.size() == mesh.faces().size(),
            "Face-to-face table must have one entry per face");
  MV_ENSURE(vertex_to_face == nullptr || vertex_to_face->size() == vertex_count,
            "Vertex-to-face table must have one entry per vertex");
  const EdgeNeighbours neighbours = edge_neighbours_from_face_to_face(mesh.faces(), face_to_face);
  if (neighbours.has_doubled_triangle)
    return std::nullopt;
  return subdivide(mesh, vertex_to_vertex, neighbours.faces.get(), strategy, vertex_to_face);
}

std::optional<Mesh> loop_subdivision_over_vertex_to_face(const Mesh& mesh,
                                                         const CompactAdjacency& vertex_to_vertex,
                                                         const CompactAdjacency& vertex_to_face,
                                                         NormalStrategy strategy) {
  const std::size_t vertex_count = mesh.vertices().size();
  MV_ENSURE(vertex_to_vertex.size() == vertex_count,
            "Vertex-to-vertex table must have one entry per vertex");
  MV_ENSURE(vertex_to_face.size() == vertex_count,
            "Vertex-to-face table must have one entry per vertex");
  const EdgeNeighbours neighbours =
      edge_neighbours_from_vertex_to_face(mesh.faces(), vertex_to_face);
  if (neighbours.has_doubled_triangle)
    return std::nullopt;
  return subdivide(mesh, vertex_to_vertex, neighbours.faces.get(), strategy, &vertex_to_face);
}

}  // namespace morvex::mesh
