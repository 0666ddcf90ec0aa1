#include "renderer/gpu_mesh_data.h"

#include "base/invariant.h"
#include "base/u32.h"

#include <algorithm>
#include <memory>

namespace morvex::renderer {
namespace {

constexpr uint32_t corner_ids[3] = {1, 2, 4};
constexpr uint32_t empty_slot = ~0u;

// Open-addressing buckets for `count` keys: a power of two at least 1.25 × count, so the
// load stays below 0.8.
size_t bucket_count(size_t count) {
  size_t buckets = 1;
  while (buckets < count + count / 4)
    buckets *= 2;
  return buckets;
}

uint32_t hash_corner(uint32_t vertex, uint32_t normal, uint32_t slot) {
  // The mixing step of MurmurHash3's 32-bit finaliser over a combination of the three parts.
  uint32_t h = vertex * 0x9e3779b1u ^ normal * 0x85ebca77u ^ slot * 0xc2b2ae3du;
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

}  // namespace

GpuMeshData GpuMeshData::from_mesh(const mesh::Mesh& mesh) {
  const std::vector<mesh::TriangleFace>& faces = mesh.faces();
  const uint32_t corner_count = to_u32(uint64_t{3} * faces.size());
  GpuMeshData data;
  data.indices.resize(corner_count);

  // Pass 1: number the distinct corner keys by first use. The table holds the corner that
  // used a key first (meshoptimizer's hashLookup shape: the key is read back from the faces),
  // so it is one allocation of 4 bytes per bucket.
  const size_t buckets = bucket_count(corner_count);
  const std::unique_ptr<uint32_t[]> table(new uint32_t[buckets]);
  std::fill_n(table.get(), buckets, empty_slot);
  const size_t mask = buckets - 1;
  uint32_t vertex_count = 0;
  for (uint32_t corner = 0; corner < corner_count; ++corner) {
    const mesh::TriangleFace& face = faces[corner / 3];
    const uint32_t slot = corner % 3;
    const uint32_t vertex = face.vertices[slot];
    const uint32_t normal = face.normals[slot];
    // Quadratic probing over a power-of-two table visits every bucket.
    size_t bucket = hash_corner(vertex, normal, slot) & mask;
    for (size_t probe = 1;; ++probe) {
      const uint32_t seen = table[bucket];
      if (seen == empty_slot) {
        table[bucket] = corner;
        data.indices[corner] = vertex_count++;
        break;
      }
      const mesh::TriangleFace& seen_face = faces[seen / 3];
      if (seen % 3 == slot && seen_face.vertices[slot] == vertex &&
          seen_face.normals[slot] == normal) {
        data.indices[corner] = data.indices[seen];
        break;
      }
      bucket = (bucket + probe) & mask;
    }
  }
  MV_ENSURE(data.indices.size() == size_t{3} * faces.size(),
            "Number of indices does not match estimate");

  // Pass 2: the vertices. A corner is its key's first use exactly when its index is the next
  // new number, since reused numbers are always smaller.
  const std::vector<glm::vec3>& positions = mesh.vertices();
  const std::vector<glm::vec3>& normals = mesh.normals();
  data.vertices.resize(vertex_count);
  uint32_t next = 0;
  for (uint32_t corner = 0; corner < corner_count && next < vertex_count; ++corner) {
    if (data.indices[corner] != next)
      continue;
    const mesh::TriangleFace& face = faces[corner / 3];
    const uint32_t slot = corner % 3;
    data.vertices[next++] = {glm::vec4(positions[face.vertices[slot]], 1.0f),
                             glm::vec4(normals[face.normals[slot]], 0.0f), corner_ids[slot]};
  }

  // Single-precision sums in vertex order.
  glm::vec3 sum(0.0f);
  for (const glm::vec3& p : positions)
    sum += p;
  data.centroid = sum / static_cast<float>(positions.size());
  return data;
}

}  // namespace morvex::renderer
