#include "mesh/weld.h"

#include "base/u32.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace morvex::mesh {

std::string_view to_string(WeldError error) {
  switch (error) {
    case WeldError::AllFacesDegenerate:
      return "All faces remained degenerate after welding";
  }
  return "";
}

std::string_view debug_name(WeldError error) {
  switch (error) {
    case WeldError::AllFacesDegenerate:
      return "AllFacesDegenerate";
  }
  return "";
}

namespace {

constexpr uint32_t empty_slot = ~0u;

struct CellKey {
  int64_t x;
  int64_t y;
  int64_t z;

  friend bool operator==(const CellKey&, const CellKey&) = default;
};

// round(q) with halves away from zero, as a signed 64-bit integer; a NaN quotient or one
// outside the signed 64-bit range gives INT64_MIN.
int64_t cell_coordinate(float quotient) {
  // Written so that NaN fails the test.
  if (!(quotient >= -0x1p63f && quotient < 0x1p63f))
    return std::numeric_limits<int64_t>::min();
  // A float has at most 24 significant bits, so q + 0.5 is exact in double wherever q has a
  // fractional part; the truncating conversion then rounds halves away from zero without a
  // call into libm.
  const double q = quotient;
  return static_cast<int64_t>(q + std::copysign(0.5, q));
}

CellKey cell_key(glm::vec3 p, float tolerance) {
  return CellKey{cell_coordinate(p.x / tolerance), cell_coordinate(p.y / tolerance),
                 cell_coordinate(p.z / tolerance)};
}

uint64_t hash_key(const CellKey& key) {
  uint64_t h = static_cast<uint64_t>(key.x) * 0x9e3779b97f4a7c15ull;
  h ^= static_cast<uint64_t>(key.y) * 0xc2b2ae3d27d4eb4full;
  h ^= static_cast<uint64_t>(key.z) * 0x165667b19e3779f9ull;
  // Murmur3 finaliser: spreads small grid coordinates over all bits.
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

// Assigns every vertex its cluster. Clusters are numbered by their lowest member, so the
// numbering depends only on the input, never on the hash. One open-addressing table of
// cluster numbers (power-of-two size, triangular probing) holds the cells seen so far.
struct Clusters {
  std::vector<uint32_t> remap;          // old vertex -> cluster
  std::vector<uint32_t> member_counts;  // per cluster
};

Clusters cluster_vertices(std::span<const glm::vec3> positions, float tolerance) {
  const std::size_t vertex_count = positions.size();
  std::size_t capacity = 16;
  while (capacity < vertex_count + vertex_count / 4)
    capacity *= 2;
  const std::size_t mask = capacity - 1;
  std::vector<uint32_t> table(capacity, empty_slot);
  std::vector<CellKey> cluster_keys;
  cluster_keys.reserve(vertex_count);

  Clusters clusters;
  clusters.remap.resize(vertex_count);
  clusters.member_counts.reserve(vertex_count);

  // Vertices go in blocks: the keys and home slots of a whole block are computed and their
  // slots prefetched first, so that the table's cache misses overlap instead of queueing.
  constexpr std::size_t block_size = 32;
  CellKey keys[block_size];
  std::size_t homes[block_size];
  for (std::size_t block = 0; block < vertex_count; block += block_size) {
    const std::size_t count = std::min(block_size, vertex_count - block);
    for (std::size_t i = 0; i < count; ++i) {
      keys[i] = cell_key(positions[block + i], tolerance);
      homes[i] = hash_key(keys[i]) & mask;
      __builtin_prefetch(table.data() + homes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const CellKey& key = keys[i];
      std::size_t slot = homes[i];
      for (std::size_t probe = 1;; ++probe) {
        const uint32_t cluster = table[slot];
        if (cluster == empty_slot) {
          const uint32_t created = static_cast<uint32_t>(cluster_keys.size());
          table[slot] = created;
          cluster_keys.push_back(key);
          clusters.member_counts.push_back(1);
          clusters.remap[block + i] = created;
          break;
        }
        if (cluster_keys[cluster] == key) {
          ++clusters.member_counts[cluster];
          clusters.remap[block + i] = cluster;
          break;
        }
        slot = (slot + probe) & mask;
      }
    }
  }
  return clusters;
}

// The face through the old-to-new table, canonical, normal indices equal to its vertex
// indices; nothing when two corners land in one cluster.
std::optional<TriangleFace> remap_face(const TriangleFace& face, std::span<const uint32_t> remap) {
  const uint32_t a = remap[face.vertices[0]];
  const uint32_t b = remap[face.vertices[1]];
  const uint32_t c = remap[face.vertices[2]];
  if (a == b || b == c || a == c)
    return std::nullopt;
  return TriangleFace::new_face(a, b, c);
}

}  // namespace

int64_t weld_cell_coordinate(float value, float tolerance) {
  return cell_coordinate(value / tolerance);
}

Result<Mesh, WeldError> weld(const Mesh& mesh, float tolerance) {
  const std::span<const glm::vec3> positions = mesh.vertices();
  const std::span<const glm::vec3> normals = mesh.normals();
  const std::span<const TriangleFace> faces = mesh.faces();
  const std::size_t vertex_count = positions.size();

  // --- Cells and clusters ---
  const Clusters clusters = cluster_vertices(positions, tolerance);
  const std::size_t cluster_count = clusters.member_counts.size();

  // --- Faces ---
  // Done before the averaging so that an all-degenerate weld builds nothing more.
  std::vector<TriangleFace> welded_faces;
  welded_faces.reserve(faces.size());
  for (const TriangleFace& face : faces) {
    if (const std::optional<TriangleFace> welded = remap_face(face, clusters.remap)) {
      welded_faces.push_back(*welded);
    }
  }
  if (welded_faces.empty())
    return Err{WeldError::AllFacesDegenerate};

  // --- Per-vertex corner normals (CSR) ---
  // Each vertex's list holds the normal indices of its corners, faces in order and corners in
  // order within a face.
  (void)to_u32(3 * static_cast<uint64_t>(faces.size()));
  std::vector<uint32_t> corner_offsets(vertex_count + 1, 0);
  for (const TriangleFace& face : faces) {
    for (uint32_t v : face.vertices)
      ++corner_offsets[v + 1];
  }
  for (std::size_t v = 0; v < vertex_count; ++v)
    corner_offsets[v + 1] += corner_offsets[v];
  std::vector<uint32_t> corner_normals(corner_offsets[vertex_count]);
  {
    std::vector<uint32_t> cursor(corner_offsets.begin(), corner_offsets.end() - 1);
    for (const TriangleFace& face : faces) {
      for (int k = 0; k < 3; ++k)
        corner_normals[cursor[face.vertices[k]]++] = face.normals[k];
    }
  }

  // --- Centroids and mean normals ---
  // Visiting the old vertices in ascending order adds each cluster's members in ascending
  // order and, per member, its corners in face order: the summation order that defines the
  // results bit for bit.
  std::vector<glm::vec3> centroids(cluster_count, glm::vec3(0.0f));
  std::vector<glm::vec3> cluster_normals(cluster_count, glm::vec3(0.0f));
  std::vector<uint32_t> corner_counts(cluster_count, 0);
  for (std::size_t v = 0; v < vertex_count; ++v) {
    const uint32_t cluster = clusters.remap[v];
    centroids[cluster] += positions[v];
    glm::vec3 sum = cluster_normals[cluster];
    for (uint32_t i = corner_offsets[v]; i < corner_offsets[v + 1]; ++i) {
      sum += normals[corner_normals[i]];
    }
    cluster_normals[cluster] = sum;
    corner_counts[cluster] += corner_offsets[v + 1] - corner_offsets[v];
  }
  for (std::size_t c = 0; c < cluster_count; ++c) {
    centroids[c] /= static_cast<float>(clusters.member_counts[c]);
    // A cluster without corners keeps (0, 0, 0), which the constructor turns into NaN.
    if (corner_counts[c] != 0)
      cluster_normals[c] /= static_cast<float>(corner_counts[c]);
  }

  return Mesh::from_triangle_faces_with_vertices_and_normals(
      std::move(welded_faces), std::move(centroids), std::move(cluster_normals));
}

}  // namespace morvex::mesh
