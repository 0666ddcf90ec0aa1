/*
 * Builds indexed triangle meshes from faces, positions and normals, then queries, compares and
 * transforms them. Normals are either supplied by the caller, with the face indices checked
 * against both lists, or derived from the positions: flat gives one per face, smooth one per
 * vertex. Derivation has two routes, chunked passes for several threads and a single serial pass
 * for one, which add in the same face order and report errors in the same sequence, so a change to
 * one needs its match in the other. The orphan-removing factories first renumber the indices into
 * compact lists and then go through the ordinary factories. An empty face list is refused before a
 * Mesh is constructed.
 */
#include "mesh/mesh.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"
#include "mesh/adjacency.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace morvex::mesh {

namespace {

// Marks a remap slot whose old index has not been given a new one yet.
constexpr uint32_t unassigned = ~0u;

// Called for the range check inside to_u32 alone; the converted value is dropped.
void check_count_fits_u32(std::size_t count) {
  (void)to_u32(count);
}

// Faces, vertices or normals per chunk of the parallel passes.
constexpr std::size_t element_grain = 16384;

// Rescales every normal to unit length in place.
void normalize_all(std::vector<glm::vec3>& normals) {
  // Chunks cover separate index ranges and each element depends only on itself, so the threads
  // need no locking.
  parallel::for_chunks(normals.size(), element_grain, [&normals](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      normals[i] = normalize_or_nan(normals[i]);
  });
}

// Remap slot of an old index; an index past the old list is a broken invariant.
uint32_t& remap_slot(std::vector<uint32_t>& remap, uint32_t index, const char* message) {
  // The test has to come before the subscript, because operator[] on a vector does not check its
  // range.
  if (index >= remap.size()) [[unlikely]] {
    stop(message);
  }
  // Returned by reference so that the caller can both read the slot and store the new index in it.
  return remap[index];
}

// Shared by the serial and the chunked paths, so the same bad index gives the same message on
// either.
constexpr const char* position_out_of_bounds = "Faces reference out of bounds position data";
constexpr const char* normal_out_of_bounds = "Faces reference out of bounds normal data";

// Whether every vertex index is below vertex_count and every normal index below normal_count,
// tested on every core (the largest index per chunk, without branches).
bool face_indices_in_range(std::span<const TriangleFace> faces, std::size_t vertex_count,
                           std::size_t normal_count) {
  // One flag per chunk, in bytes rather than vector<bool>: packed bits share a word, and two
  // threads setting neighbouring bits would race.
  std::vector<uint8_t> out_of_range(parallel::chunk_count(faces.size(), element_grain), 0);
  parallel::for_chunks(faces.size(), element_grain, [&](size_t begin, size_t end) {
    // Zero is a sound start even for an empty list: with a vertex_count of 0, a chunk that has
    // faces yields 0 >= 0 and is reported as out of range.
    uint32_t largest_vertex = 0, largest_normal = 0;
    for (size_t f = begin; f < end; ++f) {
      for (int k = 0; k < 3; ++k) {
        largest_vertex = std::max(largest_vertex, faces[f].vertices[k]);
        largest_normal = std::max(largest_normal, faces[f].normals[k]);
      }
    }
    // Chunks start at multiples of the grain, so the division gives the chunk number: begin =
    // 32768 sets flag 2. The grain here must be the one passed to for_chunks and chunk_count.
    out_of_range[begin / element_grain] =
        largest_vertex >= vertex_count || largest_normal >= normal_count;
  });
  return std::find(out_of_range.begin(), out_of_range.end(), uint8_t(1)) == out_of_range.end();
}

// normals[f] = the unit normal of face f, on every core; a vertex index beyond `vertices`
// stops.
void write_face_normals(std::span<const glm::vec3> vertices, std::span<const TriangleFace> faces,
                        glm::vec3* normals) {
  // The output must have room for faces.size() normals. Each face writes only its own element,
  // which keeps the chunks independent.
  const std::size_t vertex_count = vertices.size();
  parallel::for_chunks(faces.size(), element_grain, [&](size_t begin, size_t end) {
    for (size_t f = begin; f < end; ++f) {
      const auto& v = faces[f].vertices;
      if (v[0] >= vertex_count || v[1] >= vertex_count || v[2] >= vertex_count) [[unlikely]] {
        stop(position_out_of_bounds);
      }
      normals[f] = compute_triangle_normal(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
    }
  });
}

// Smooth normals by one pass over the faces, each adding its unit normal to its three
// vertices: every vertex sees its faces' normals in ascending face order from (0, 0, 0), the
// sums of the table-driven pass. One thread only (the adds of neighbouring faces meet), but no
// table and no list of face normals.
std::vector<glm::vec3> scattered_smooth_normals(std::span<const glm::vec3> vertices,
                                                std::span<const TriangleFace> faces) {
  const std::size_t vertex_count = vertices.size();
  // The additions below read these elements before anything else is stored in them, so they must
  // start at zero.
  std::vector<glm::vec3> sums = sized_vector<glm::vec3>(vertex_count);
  for (const TriangleFace& face : faces) {
    const auto& v = face.vertices;
    if (v[0] >= vertex_count || v[1] >= vertex_count || v[2] >= vertex_count) [[unlikely]] {
      stop(position_out_of_bounds);
    }
    // The normal is scaled to unit length before it is added, so a large and a small triangle
    // weigh the same at a shared vertex. A NaN normal would turn the sums of all three vertices
    // into NaN.
    const glm::vec3 normal =
        compute_triangle_normal(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
    sums[v[0]] += normal;
    sums[v[1]] += normal;
    sums[v[2]] += normal;
  }
  // Scaling waits until the last face has been added. A vertex that no face uses still holds a
  // zero sum here and goes through normalize_or_nan like the rest.
  normalize_all(sums);
  return sums;
}

}  // namespace

// --- Faces ---

TriangleFace revert_face(const TriangleFace& face) {
  // Swapping the first and last corner reverses the winding, so the computed normal of the face
  // changes sign. The normal indices are swapped in step to keep each corner with its own normal;
  // the stored normal vectors are not negated.
  const auto& v = face.vertices;
  const auto& n = face.normals;
  return TriangleFace::new_separate(v[2], v[1], v[0], n[2], n[1], n[0]);
}

// --- Helpers ---

glm::vec3 compute_triangle_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  // Takes the cross product of the two edges leaving a, so counter-clockwise corners give a normal
  // facing the viewer: a = (0,0,0), b = (1,0,0), c = (0,1,0) gives (0,0,1). Collinear or
  // coinciding corners give a zero cross product, which is left to normalize_or_nan.
  const glm::vec3 u = b - a;
  const glm::vec3 w = c - a;
  const glm::vec3 cross(u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x);
  return normalize_or_nan(cross);
}

// The weights are used as given, neither checked nor rescaled; they must add up to 1 for the
// result to lie in the plane of the triangle. Weights (0.5, 0.5, 0) give the midpoint of a and b.
glm::vec3 barycentric_to_cartesian(glm::vec3 weights, glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  return a * weights.x + b * weights.y + c * weights.z;
}

// The vertex-to-face table is built only when several threads will use it; it is a temporary that
// lives until the call returns.
std::vector<glm::vec3> compute_smooth_vertex_normals(std::span<const glm::vec3> vertices,
                                                     std::span<const TriangleFace> faces) {
  if (parallel::thread_count() == 1)
    return scattered_smooth_normals(vertices, faces);
  return compute_smooth_vertex_normals(vertices, faces,
                                       compute_vertex_to_face_table(faces, vertices.size()));
}

// Gathers instead of scattering: each vertex collects from its own table entry, so no two threads
// add to the same sum. The face indices in the table must be below faces.size(), as they subscript
// the face normals without a test.
std::vector<glm::vec3> compute_smooth_vertex_normals(std::span<const glm::vec3> vertices,
                                                     std::span<const TriangleFace> faces,
                                                     const CompactAdjacency& vertex_to_face) {
  MV_ENSURE(vertex_to_face.size() == vertices.size(),
            "Vertex-to-face table must have one entry per vertex");
  // On one thread a pass over the faces is quicker than the two over faces and table.
  if (parallel::thread_count() == 1)
    return scattered_smooth_normals(vertices, faces);
  const std::size_t vertex_count = vertices.size();
  // Uninitialised contents would do no harm here, since write_face_normals fills each element
  // before the vertex pass reads it.
  const std::unique_ptr<glm::vec3[]> face_normals = scratch_array<glm::vec3>(faces.size());
  // This pass has to finish before the next one starts, because a vertex may need normals of faces
  // from any chunk.
  write_face_normals(vertices, faces, face_normals.get());
  // Each vertex adds its faces' normals in ascending face order, from (0, 0, 0): the sums do
  // not depend on how the vertices are split between threads.
  std::vector<glm::vec3> normals = sized_vector<glm::vec3>(vertex_count);
  parallel::for_chunks(vertex_count, element_grain, [&](size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      glm::vec3 sum(0.0f);
      for (uint32_t f : vertex_to_face[v])
        sum += face_normals[f];
      normals[v] = normalize_or_nan(sum);
    }
  });
  return normals;
}

// Numbers the vertices in order of first use and drops those no triple mentions. Triples (5,2,7)
// and (2,5,9) become (0,1,2) and (1,0,3), with old vertices 5, 2, 7 and 9 kept in that order.
// Vertices are told apart by index only, so equal positions under different indices stay separate.
CompactedTriples remove_orphans(std::span<const VertexTriple> triples,
                                std::span<const glm::vec3> vertices) {
  CompactedTriples out;
  std::vector<uint32_t> remap(vertices.size(), unassigned);
  // The old count is an upper bound, as each old vertex is copied at most once.
  out.vertices.reserve(vertices.size());
  out.triples.reserve(triples.size());
  for (const VertexTriple& triple : triples) {
    VertexTriple renumbered;
    for (int k = 0; k < 3; ++k) {
      // The reference stays valid through the loop body because remap is not resized after its
      // construction.
      uint32_t& slot = remap_slot(remap, triple[k], position_out_of_bounds);
      if (slot == unassigned) {
        // The size is read before the push, so it is the index at which the vertex is about to
        // land.
        slot = to_u32(out.vertices.size());
        out.vertices.push_back(vertices[triple[k]]);
      }
      renumbered[k] = slot;
    }
    out.triples.push_back(renumbered);
  }
  // The reservation was for the full old list, so the unused part is offered back; the triples map
  // one to one and have no such excess.
  out.vertices.shrink_to_fit();
  return out;
}

// Same first-use numbering as for triples, but positions and normals are compacted independently,
// each with its own remap, since a corner may pair any vertex with any normal.
CompactedFaces remove_orphans(std::span<const TriangleFace> faces,
                              std::span<const glm::vec3> vertices,
                              std::span<const glm::vec3> normals) {
  CompactedFaces out;
  std::vector<uint32_t> vertex_remap(vertices.size(), unassigned);
  std::vector<uint32_t> normal_remap(normals.size(), unassigned);
  out.vertices.reserve(vertices.size());
  out.normals.reserve(normals.size());
  out.faces.reserve(faces.size());
  for (const TriangleFace& face : faces) {
    uint32_t v[3];
    uint32_t n[3];
    for (int k = 0; k < 3; ++k) {
      // All three positions of a face are resolved before its normals, so a face that is wrong in
      // both stops with the position message.
      uint32_t& slot = remap_slot(vertex_remap, face.vertices[k], position_out_of_bounds);
      if (slot == unassigned) {
        slot = to_u32(out.vertices.size());
        out.vertices.push_back(vertices[face.vertices[k]]);
      }
      v[k] = slot;
    }
    for (int k = 0; k < 3; ++k) {
      uint32_t& slot = remap_slot(normal_remap, face.normals[k], normal_out_of_bounds);
      if (slot == unassigned) {
        slot = to_u32(out.normals.size());
        out.normals.push_back(normals[face.normals[k]]);
      }
      n[k] = slot;
    }
    out.faces.push_back(TriangleFace::new_separate(v[0], v[1], v[2], n[0], n[1], n[2]));
  }
  out.vertices.shrink_to_fit();
  out.normals.shrink_to_fit();
  return out;
}

// --- Constructors ---

Mesh Mesh::from_triangle_faces_with_vertices_and_normals(std::vector<TriangleFace> faces,
                                                         std::vector<glm::vec3> vertices,
                                                         std::vector<glm::vec3> normals) {
  // Tested before the normals are rescaled. The factory called below repeats the test because it
  // can also be called directly.
  if (faces.empty())
    stop("Empty (faceless) meshes are not supported.");
  normalize_all(normals);
  return from_triangle_faces_with_vertices_and_unit_normals(std::move(faces), std::move(vertices),
                                                            std::move(normals));
}

// The caller vouches for the unit length of the normals; only the counts and the indices are
// checked here.
Mesh Mesh::from_triangle_faces_with_vertices_and_unit_normals(std::vector<TriangleFace> faces,
                                                              std::vector<glm::vec3> vertices,
                                                              std::vector<glm::vec3> normals) {
  if (faces.empty())
    stop("Empty (faceless) meshes are not supported.");
  check_count_fits_u32(vertices.size());
  check_count_fits_u32(normals.size());
  const std::size_t vertex_count = vertices.size();
  const std::size_t normal_count = normals.size();
  // Checked on every core; only a mesh that fails is walked in order, for the first face's
  // message.
  if (!face_indices_in_range(faces, vertex_count, normal_count)) {
    // Vertices are tested before normals within a face, so the message belongs to the first bad
    // index in reading order, whatever chunk raised the flag.
    for (const TriangleFace& face : faces) {
      for (uint32_t v : face.vertices) {
        if (v >= vertex_count) [[unlikely]] {
          stop(position_out_of_bounds);
        }
      }
      for (uint32_t n : face.normals) {
        if (n >= normal_count) [[unlikely]] {
          stop(normal_out_of_bounds);
        }
      }
    }
  }
  return Mesh(std::move(faces), std::move(vertices), std::move(normals));
}

namespace {

// The face of triple t at face index i, as make_computed_faces writes it.
TriangleFace computed_face(const VertexTriple& t, NormalStrategy strategy, std::size_t i) {
  // Flat normals are stored one per face in face order, so all corners share the face's own index:
  // the triple (4,1,9) at i = 7 gets normal indices 7, 7, 7.
  if (strategy == NormalStrategy::Flat) {
    // The cast would wrap for i of 2^32 or more; the callers rule this out by checking the face
    // count first.
    const uint32_t face_index = uint32_t(i);
    return TriangleFace::new_separate(t[0], t[1], t[2], face_index, face_index, face_index);
  }
  // Smooth normals are stored one per vertex at that vertex's index, so the position of the face
  // in the list plays no part.
  return TriangleFace::new_face(t[0], t[1], t[2]);
}

// Writes face i from triple_of(i), in canonical rotation, with the normal indices of
// `strategy`. triple_of(i) may read faces[i] itself: it is read before face i is written.
template <typename TripleOf>
void make_computed_faces(std::span<TriangleFace> faces, NormalStrategy strategy,
                         const TripleOf& triple_of) {
  // Exactly 2^32 faces are still accepted, since the last index is then 4294967295. One face more
  // would need the index 4294967296, which is the value handed to to_u32.
  if (strategy == NormalStrategy::Flat && uint64_t(faces.size()) > (uint64_t(1) << 32)) {
    // The first face index beyond 32 bits.
    (void)to_u32(uint64_t(1) << 32);
  }
  parallel::for_chunks(faces.size(), element_grain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      faces[i] = computed_face(triple_of(i), strategy, i);
  });
}

// The normals of faces made by make_computed_faces, checking the counts and indices first.
std::vector<glm::vec3> computed_normals(std::span<const TriangleFace> faces,
                                        std::span<const glm::vec3> vertices,
                                        NormalStrategy strategy,
                                        const CompactAdjacency* vertex_to_face) {
  check_count_fits_u32(vertices.size());
  // The vertex-to-face table is not consulted for flat normals. Writing them in face order is what
  // makes the indices set by computed_face match.
  if (strategy == NormalStrategy::Flat) {
    std::vector<glm::vec3> normals = sized_vector<glm::vec3>(faces.size());
    write_face_normals(vertices, faces, normals.data());
    return normals;
  }
  // The largest face index is what must fit, hence the count minus one; the empty case is split
  // off because 0 - 1 would wrap to the largest size_t.
  check_count_fits_u32(faces.empty() ? 0 : faces.size() - 1);
  return vertex_to_face != nullptr ? compute_smooth_vertex_normals(vertices, faces, *vertex_to_face)
                                   : compute_smooth_vertex_normals(vertices, faces);
}

// The normal indices in faces refer to this normals list, so the two must stay together and in
// order.
struct FacesAndNormals {
  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> normals;
};

// `count` new faces from triple_of(i), as make_computed_faces writes them, and their normals.
// On one thread a single pass appends each face and adds its normal, so every face is written
// once and read no more; the errors come in the order of the passes on several threads (face
// errors, then counts, then indices beyond `vertices`).
template <typename TripleOf>
FacesAndNormals computed_faces_and_normals(std::size_t count, std::span<const glm::vec3> vertices,
                                           NormalStrategy strategy,
                                           const CompactAdjacency* vertex_to_face,
                                           const TripleOf& triple_of) {
  FacesAndNormals out;
  const std::size_t vertex_count = vertices.size();
  // Too many vertices for 32 bits also takes this route, even on one thread, so that
  // computed_normals reports the count after the faces have been made.
  if (parallel::thread_count() > 1 || uint64_t(vertex_count) > ~uint32_t(0)) {
    out.faces = sized_vector<TriangleFace>(count);
    make_computed_faces(out.faces, strategy, triple_of);
    out.normals = computed_normals(out.faces, vertices, strategy, vertex_to_face);
    return out;
  }
  const bool flat = strategy == NormalStrategy::Flat;
  // The same limit as in make_computed_faces, tested before any memory is reserved.
  if (flat && uint64_t(count) > (uint64_t(1) << 32))
    (void)to_u32(uint64_t(1) << 32);
  out.faces = reserved_vector<TriangleFace>(count);
  // Smooth: per vertex the sum of its faces' normals in ascending face order, as the passes
  // over the vertex-to-face table add them.
  out.normals = flat ? reserved_vector<glm::vec3>(count) : sized_vector<glm::vec3>(vertex_count);
  // A bad index is only noted during the loop. Stopping at once would let it overtake an error
  // from a later face or from the count check.
  bool out_of_bounds = false;
  for (std::size_t i = 0; i < count; ++i) {
    // The face is appended even when its indices turn out to be bad, and the loop goes on, so the
    // remaining triples still pass through computed_face.
    const TriangleFace& face = out.faces.emplace_back(computed_face(triple_of(i), strategy, i));
    const auto& v = face.vertices;
    if (v[0] >= vertex_count || v[1] >= vertex_count || v[2] >= vertex_count) [[unlikely]] {
      out_of_bounds = true;
      // Skipping leaves the flat normals one short of the faces, which does not matter because the
      // stop after the loop discards the result.
      continue;
    }
    const glm::vec3 normal =
        compute_triangle_normal(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
    if (flat) {
      // Pushing once per face keeps normal i with face i, as the flat indices require.
      out.normals.push_back(normal);
    } else {
      out.normals[v[0]] += normal;
      out.normals[v[1]] += normal;
      out.normals[v[2]] += normal;
    }
  }
  // Follows the loop because the chunked route checks this count only once the faces exist.
  if (!flat)
    check_count_fits_u32(count == 0 ? 0 : count - 1);
  if (out_of_bounds)
    stop(position_out_of_bounds);
  if (!flat)
    normalize_all(out.normals);
  return out;
}

}  // namespace

Mesh Mesh::from_triangle_faces_with_vertices_and_computed_normals(
    std::span<const VertexTriple> triples, std::vector<glm::vec3> vertices,
    NormalStrategy strategy) {
  // The vertices are only viewed here and are moved into the mesh afterwards; moving them earlier
  // would leave the computation with an empty list.
  FacesAndNormals built = computed_faces_and_normals(triples.size(), vertices, strategy, nullptr,
                                                     [triples](size_t i) { return triples[i]; });
  if (built.faces.empty())
    stop("Empty (faceless) meshes are not supported");
  return Mesh(std::move(built.faces), std::move(vertices), std::move(built.normals));
}

// Only the vertex indices of the source faces are read; their normal indices are replaced to suit
// the strategy. A null table is allowed.
Mesh Mesh::from_triangle_faces_with_vertices_and_computed_normals(
    std::span<const TriangleFace> source_faces, std::vector<glm::vec3> vertices,
    NormalStrategy strategy, const CompactAdjacency* vertex_to_face) {
  FacesAndNormals built =
      computed_faces_and_normals(source_faces.size(), vertices, strategy, vertex_to_face,
                                 [source_faces](size_t i) { return source_faces[i].vertices; });
  if (built.faces.empty())
    stop("Empty (faceless) meshes are not supported");
  return Mesh(std::move(built.faces), std::move(vertices), std::move(built.normals));
}

Mesh Mesh::from_reused_faces_with_vertices_and_computed_normals(
    std::vector<TriangleFace> faces, std::vector<glm::vec3> vertices, NormalStrategy strategy,
    const CompactAdjacency* vertex_to_face) {
  // Rewrites the list in place: the lambda reads the same element that is about to be overwritten,
  // and no face looks at another, so no second list is needed.
  make_computed_faces(faces, strategy, [&faces](size_t i) { return faces[i].vertices; });
  std::vector<glm::vec3> normals = computed_normals(faces, vertices, strategy, vertex_to_face);
  if (faces.empty())
    stop("Empty (faceless) meshes are not supported");
  return Mesh(std::move(faces), std::move(vertices), std::move(normals));
}

// The faces are taken as they are, so the caller must already have put them in the form
// computed_face would give, including normal indices i, i, i for face i under the flat strategy.
Mesh Mesh::from_final_faces_with_vertices_and_computed_normals(
    std::vector<TriangleFace> faces, std::vector<glm::vec3> vertices, NormalStrategy strategy,
    const CompactAdjacency* vertex_to_face) {
  // Repeated here because this path does not go through make_computed_faces, which holds the same
  // limit.
  if (strategy == NormalStrategy::Flat && uint64_t(faces.size()) > (uint64_t(1) << 32))
    (void)to_u32(uint64_t(1) << 32);
#ifndef NDEBUG
  // Rebuilds each face from its own vertex indices and expects no change. Builds with NDEBUG leave
  // this loop out.
  for (std::size_t i = 0; i < faces.size(); ++i)
    assert(faces[i] == computed_face(faces[i].vertices, strategy, i) && "face not in final form");
#endif
  std::vector<glm::vec3> normals = computed_normals(faces, vertices, strategy, vertex_to_face);
  if (faces.empty())
    stop("Empty (faceless) meshes are not supported");
  return Mesh(std::move(faces), std::move(vertices), std::move(normals));
}

Mesh Mesh::from_triangle_faces_with_vertices_and_normals_remove_orphans(
    std::span<const TriangleFace> faces, std::span<const glm::vec3> vertices,
    std::span<const glm::vec3> normals) {
  // Works on views and fills new lists, so the caller's data stays untouched and the compacted
  // lists can be moved on.
  CompactedFaces compacted = remove_orphans(faces, vertices, normals);
  return from_triangle_faces_with_vertices_and_normals(
      std::move(compacted.faces), std::move(compacted.vertices), std::move(compacted.normals));
}

Mesh Mesh::from_triangle_faces_with_vertices_and_computed_normals_remove_orphans(
    std::span<const SmallVertexTriple> small_triples, std::span<const glm::vec3> vertices,
    NormalStrategy strategy) {
  // Widens the small indices first, so that one remove_orphans serves both index types.
  std::vector<VertexTriple> triples;
  triples.reserve(small_triples.size());
  for (const SmallVertexTriple& t : small_triples)
    triples.push_back({t[0], t[1], t[2]});
  // Orphans go before the normals are computed, so under the smooth strategy each remaining vertex
  // has at least one face adding to its sum.
  CompactedTriples compacted = remove_orphans(triples, vertices);
  return from_triangle_faces_with_vertices_and_computed_normals(
      compacted.triples, std::move(compacted.vertices), strategy);
}

// --- Queries ---

namespace {

// Counts the distinct indices and compares the number with count. With count 4, the faces (0,1,2)
// and (2,1,0) reach only 3, so the answer is false. Indices must be below count, as the subscript
// is not checked.
bool uses_every_index(const std::vector<TriangleFace>& faces, std::size_t count,
                      bool vertex_indices) {
  std::vector<bool> used(count, false);
  std::size_t used_count = 0;
  for (const TriangleFace& face : faces) {
    for (uint32_t index : vertex_indices ? face.vertices : face.normals) {
      // An index counts on first sight only; repeats from shared corners would otherwise inflate
      // the total.
      if (!used[index]) {
        used[index] = true;
        ++used_count;
      }
    }
  }
  return used_count == count;
}

}  // namespace

bool Mesh::has_no_orphan_vertices() const {
  return uses_every_index(faces_, vertices_.size(), true);
}

bool Mesh::has_no_orphan_normals() const {
  return uses_every_index(faces_, normals_.size(), false);
}

// Compares exactly and in order: the same shape with its vertices or faces listed differently is
// unequal. A mesh holding a NaN is not even equal to itself.
bool operator==(const Mesh& a, const Mesh& b) {
  return a.faces_ == b.faces_ && a.vertices_ == b.vertices_ && a.normals_ == b.normals_;
}

// Compares the meshes pointed to, position by position, not the pointers. The pointers are
// dereferenced without a test, so each must refer to a mesh.
bool meshes_eq(std::span<const SharedMesh> a, std::span<const SharedMesh> b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(*a[i] == *b[i]))
      return false;
  }
  return true;
}

// --- Transforms ---

glm::vec3 transform_point(const glm::mat4& m, glm::vec3 p) {
  // glm is column-major: m[column][row].
  glm::vec3 q(m[0][0] * p.x + m[1][0] * p.y + m[2][0] * p.z + m[3][0],
              m[0][1] * p.x + m[1][1] * p.y + m[2][1] * p.z + m[3][1],
              m[0][2] * p.x + m[1][2] * p.y + m[2][2] * p.z + m[3][2]);
  // The homogeneous coordinate is 1 for an affine matrix, whose bottom row is (0,0,0,1), so the
  // division matters only for projective or scaled ones. With the bottom row (0,0,0,2) the result
  // is halved; with w = 0 it is left undivided.
  const float w = m[0][3] * p.x + m[1][3] * p.y + m[2][3] * p.z + m[3][3];
  if (w != 0.0f)
    q /= w;
  return q;
}

// The translation column m[3] is left out, so moving a mesh does not change its directions. The
// result is not rescaled: a uniform scale by 2 doubles its length.
glm::vec3 transform_direction(const glm::mat4& m, glm::vec3 d) {
  // Zero for an affine matrix, which skips the division. Dividing d beforehand equals dividing the
  // result, apart from rounding, because the rest is linear.
  const float w = m[0][3] * d.x + m[1][3] * d.y + m[2][3] * d.z;
  if (w != 0.0f)
    d /= w;
  return glm::vec3(m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z,
                   m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
                   m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z);
}

// Matrices apply in list order. Moving by (1,0,0) and then scaling by 2 takes the origin to
// (2,0,0); the other order gives (1,0,0). An empty list leaves the values as they are. Normals
// have their own list because a non-uniform scale needs the inverse transpose for them.
Mesh transformed_copy(const Mesh& mesh, std::span<const glm::mat4> position_transforms,
                      std::span<const glm::mat4> normal_transforms) {
  std::vector<glm::vec3> vertices;
  vertices.reserve(mesh.vertices().size());
  for (glm::vec3 p : mesh.vertices()) {
    for (const glm::mat4& m : position_transforms)
      p = transform_point(m, p);
    vertices.push_back(p);
  }
  std::vector<glm::vec3> normals;
  normals.reserve(mesh.normals().size());
  for (glm::vec3 n : mesh.normals()) {
    for (const glm::mat4& m : normal_transforms)
      n = transform_direction(m, n);
    normals.push_back(n);
  }
  // This factory brings the normals back to unit length after the transforms. The faces are passed
  // on unchanged, so a mirroring matrix does not reverse their corner order.
  return Mesh::from_triangle_faces_with_vertices_and_normals(mesh.faces(), std::move(vertices),
                                                             std::move(normals));
}

}  // namespace morvex::mesh
