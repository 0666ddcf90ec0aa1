#pragma once
// The immutable triangle mesh and its constructors.
//
// Every Mesh in the program is built by one of the constructors below, which check the
// invariants while they build:
//   1. at least one face;
//   2. vertex and normal counts fit uint32_t;
//   3. every vertex index < vertex count, every normal index < normal count;
//   4. every face is canonical (smallest vertex index first) with distinct vertex indices;
//   5. orphan vertices and normals are allowed;
//   6. normals have unit length, or are all-NaN where the length was zero.
// A broken invariant stops the calling thread (InvariantError). Constructors are not the
// validation of outside data: callers reading files check their input first.
//
// A built mesh is never changed; it is shared as SharedMesh between the value cache, the
// interpreter's answers, the session and the scene.

#include "base/invariant.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace morvex::mesh {

// One triangle: three vertex indices, then three normal indices; corner k pairs vertices[k]
// with normals[k]. Winding v0 -> v1 -> v2. Always stored in canonical rotation.
struct TriangleFace {
  std::array<uint32_t, 3> vertices;
  std::array<uint32_t, 3> normals;

  // The canonical face of the given corners; stops with "One or more face edges consists of
  // the same vertex" when two vertex indices are equal.
  static TriangleFace new_separate(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t n0,
                                   uint32_t n1, uint32_t n2) {
    if (v0 == v1 || v1 == v2 || v0 == v2) [[unlikely]] {
      stop("One or more face edges consists of the same vertex");
    }
    if (v0 < v1 && v0 < v2) return TriangleFace{{v0, v1, v2}, {n0, n1, n2}};
    if (v1 < v0 && v1 < v2) return TriangleFace{{v1, v2, v0}, {n1, n2, n0}};
    return TriangleFace{{v2, v0, v1}, {n2, n0, n1}};
  }
  // new_separate with normal indices equal to the vertex indices.
  static TriangleFace new_face(uint32_t v0, uint32_t v1, uint32_t v2) {
    return new_separate(v0, v1, v2, v0, v1, v2);
  }

  friend bool operator==(const TriangleFace&, const TriangleFace&) = default;
};

// The face with reversed winding (v2, v1, v0 | n2, n1, n0), in canonical rotation.
TriangleFace revert_face(const TriangleFace& face);

enum class NormalStrategy : uint8_t {
  Flat = 0,    // one normal per face; face i uses normal i at all three corners
  Smooth = 1,  // one normal per vertex; normal indices equal vertex indices
};

using VertexTriple = std::array<uint32_t, 3>;
using SmallVertexTriple = std::array<uint8_t, 3>;

struct CompactAdjacency;  // adjacency.h

class Mesh {
 public:
  // Faces already canonical, stored as given; normals are scaled to unit length.
  // Stops: "Empty (faceless) meshes are not supported." (checked first), "Expected N to fit
  // in u32", then per face in order "Faces reference out of bounds position data" /
  // "Faces reference out of bounds normal data".
  static Mesh from_triangle_faces_with_vertices_and_normals(std::vector<TriangleFace> faces,
                                                            std::vector<glm::vec3> vertices,
                                                            std::vector<glm::vec3> normals);
  // The same for normals that are already results of normalize_or_nan (kernel passes that
  // normalise them while they write them): stored as given, which saves a pass over them.
  static Mesh from_triangle_faces_with_vertices_and_unit_normals(std::vector<TriangleFace> faces,
                                                                 std::vector<glm::vec3> vertices,
                                                                 std::vector<glm::vec3> normals);

  // Faces from vertex triples, normals computed by `strategy`.
  // Stops: "One or more face edges consists of the same vertex", "Expected N to fit in u32",
  // "Faces reference out of bounds position data", and last "Empty (faceless) meshes are not
  // supported" (no full stop).
  static Mesh from_triangle_faces_with_vertices_and_computed_normals(
      std::span<const VertexTriple> triples, std::vector<glm::vec3> vertices,
      NormalStrategy strategy);
  // The same, taking only the vertex indices of existing faces. `vertex_to_face`, when given,
  // is compute_vertex_to_face_table of these faces over `vertices`; Smooth then uses it
  // instead of building its own.
  static Mesh from_triangle_faces_with_vertices_and_computed_normals(
      std::span<const TriangleFace> faces, std::vector<glm::vec3> vertices,
      NormalStrategy strategy, const CompactAdjacency* vertex_to_face = nullptr);
  // The same again, rewriting the given faces in place into the result's faces, so that a
  // large face list is not copied.
  static Mesh from_reused_faces_with_vertices_and_computed_normals(
      std::vector<TriangleFace> faces, std::vector<glm::vec3> vertices, NormalStrategy strategy,
      const CompactAdjacency* vertex_to_face = nullptr);

  // The same again for faces already as those constructors make them for `strategy`: in
  // canonical rotation, with distinct vertex indices and the normal indices equal to the vertex
  // indices (Smooth) or to the face's own index three times (Flat). For kernel passes that write
  // their faces in that form, which saves the pass that rewrites them; vertex indices are still
  // checked.
  static Mesh from_final_faces_with_vertices_and_computed_normals(
      std::vector<TriangleFace> faces, std::vector<glm::vec3> vertices, NormalStrategy strategy,
      const CompactAdjacency* vertex_to_face = nullptr);

  // Compacts vertices and normals by first use (remove_orphans), then builds with explicit
  // normals.
  static Mesh from_triangle_faces_with_vertices_and_normals_remove_orphans(
      std::span<const TriangleFace> faces, std::span<const glm::vec3> vertices,
      std::span<const glm::vec3> normals);

  // Widens 8-bit triples, compacts the vertices, then builds with computed normals.
  static Mesh from_triangle_faces_with_vertices_and_computed_normals_remove_orphans(
      std::span<const SmallVertexTriple> triples, std::span<const glm::vec3> vertices,
      NormalStrategy strategy);

  const std::vector<TriangleFace>& faces() const { return faces_; }
  const std::vector<glm::vec3>& vertices() const { return vertices_; }
  const std::vector<glm::vec3>& normals() const { return normals_; }

  // True when the faces use every vertex (every normal).
  bool has_no_orphan_vertices() const;
  bool has_no_orphan_normals() const;

  // Content equality: faces, then vertices, then normals; floats by IEEE equality, so a mesh
  // holding a NaN is not equal to itself.
  friend bool operator==(const Mesh& a, const Mesh& b);

 private:
  Mesh(std::vector<TriangleFace> faces, std::vector<glm::vec3> vertices,
       std::vector<glm::vec3> normals)
      : faces_(std::move(faces)), vertices_(std::move(vertices)), normals_(std::move(normals)) {}

  std::vector<TriangleFace> faces_;
  std::vector<glm::vec3> vertices_;
  std::vector<glm::vec3> normals_;
};

using SharedMesh = std::shared_ptr<const Mesh>;

inline SharedMesh share(Mesh mesh) { return std::make_shared<const Mesh>(std::move(mesh)); }

// Equality of two lists of meshes: same length and equal contents at every position.
bool meshes_eq(std::span<const SharedMesh> a, std::span<const SharedMesh> b);

// normalize((b - a) x (c - a)); a zero-area triangle gives NaN components.
glm::vec3 compute_triangle_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c);

// (v.x / divisor, v.y / divisor, v.z / divisor), each quotient correctly rounded.
inline glm::vec3 divide_components(glm::vec3 v, float divisor) {
#if defined(__GNUC__) || defined(__clang__)
  // One vector division instead of three: each lane is the same correctly rounded quotient.
  using Float4 = float __attribute__((vector_size(16)));
  const Float4 quotient = Float4{v.x, v.y, v.z, 1.0f} / divisor;
  return glm::vec3(quotient[0], quotient[1], quotient[2]);
#else
  return glm::vec3(v.x / divisor, v.y / divisor, v.z / divisor);
#endif
}

// v divided by its Euclidean length; a zero vector gives NaN components. Divided by the length
// rather than multiplied by an inverse square root, so that the result is the correctly rounded
// quotient and a zero vector becomes 0/0 = NaN. Inline, so that the passes that normalise
// millions of vectors are not a call each.
inline glm::vec3 normalize_or_nan(glm::vec3 v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return divide_components(v, length);
}

// One normal per vertex: the normalised sum of the unit normals of the faces using it, added
// in ascending face order. A vertex without faces gets NaN. Stops with "Faces reference out
// of bounds position data" for a face index beyond `vertices`.
std::vector<glm::vec3> compute_smooth_vertex_normals(std::span<const glm::vec3> vertices,
                                                     std::span<const TriangleFace> faces);
// The same over the vertex-to-face table of these faces (compute_vertex_to_face_table, one
// entry per vertex), which the passes on several threads read; one thread needs no table.
std::vector<glm::vec3> compute_smooth_vertex_normals(std::span<const glm::vec3> vertices,
                                                     std::span<const TriangleFace> faces,
                                                     const CompactAdjacency& vertex_to_face);

// Compaction by first use. Triple form: returns the renumbered triples (not rotated) and the
// surviving vertices in first-use order.
struct CompactedTriples {
  std::vector<VertexTriple> triples;
  std::vector<glm::vec3> vertices;
};
CompactedTriples remove_orphans(std::span<const VertexTriple> triples,
                                std::span<const glm::vec3> vertices);

// Full-face form: faces renumbered through TriangleFace::new_separate (so rotated again),
// vertices and normals in first-use order.
struct CompactedFaces {
  std::vector<TriangleFace> faces;
  std::vector<glm::vec3> vertices;
  std::vector<glm::vec3> normals;
};
CompactedFaces remove_orphans(std::span<const TriangleFace> faces,
                              std::span<const glm::vec3> vertices,
                              std::span<const glm::vec3> normals);

// a*w.x + b*w.y + c*w.z.
glm::vec3 barycentric_to_cartesian(glm::vec3 weights, glm::vec3 a, glm::vec3 b, glm::vec3 c);

// --- Transforms ---
// A position maps as a point: (A*p + t) / w with w from the bottom row, the division skipped
// only when w is exactly 0. A normal maps as a direction: divided by the bottom row's w'
// (unless exactly 0), then multiplied by A; no translation and no inverse transpose.
glm::vec3 transform_point(const glm::mat4& transform, glm::vec3 point);
glm::vec3 transform_direction(const glm::mat4& transform, glm::vec3 direction);

// A copy sharing the faces of `mesh`, each position mapped through `position_transforms` in
// order (as points) and each normal through `normal_transforms` in order (as directions).
// Normals are rescaled to unit length by the constructor.
//   moved copy:       ({M}, {})
//   transformed copy: ({M}, {M})
//   in steps:         ({A, B, C}, {A, B, C})
Mesh transformed_copy(const Mesh& mesh, std::span<const glm::mat4> position_transforms,
                      std::span<const glm::mat4> normal_transforms);

}  // namespace morvex::mesh
