#include "renderer/gpu_mesh_data.h"

#include "base/invariant.h"
#include "base/u32.h"

#include <algorithm>
#include <memory>
#include <span>

namespace morvex::renderer {
namespace {

constexpr uint32_t corner_ids[3] = {1, 2, 4};

// A corner in its vertex's bucket: the corner's normal and its index (face × 3 + slot).
struct BucketEntry {
  uint32_t normal;
  uint32_t corner;
};

// Buckets longer than this are sorted instead of scanned pairwise.
constexpr uint32_t scan_limit = 32;

// Writes into `first_use[c]` the first corner of each bucket entry's key (its normal and
// slot; the vertex is the bucket's). Entries arrive in corner order.
void find_first_uses(std::span<BucketEntry> bucket, std::span<uint32_t> first_use) {
  if (bucket.size() <= scan_limit) {
    for (size_t i = 0; i < bucket.size(); ++i) {
      uint32_t first = bucket[i].corner;
      for (size_t j = 0; j < i; ++j) {
        if (bucket[j].normal == bucket[i].normal && bucket[j].corner % 3 == first % 3) {
          first = bucket[j].corner;
          break;
        }
      }
      first_use[bucket[i].corner] = first;
    }
    return;
  }
  // A vertex of high valence (a pole, a fan): sort by key, then corner.
  std::sort(bucket.begin(), bucket.end(), [](const BucketEntry& a, const BucketEntry& b) {
    if (a.normal != b.normal)
      return a.normal < b.normal;
    if (a.corner % 3 != b.corner % 3)
      return a.corner % 3 < b.corner % 3;
    return a.corner < b.corner;
  });
  uint32_t first = bucket[0].corner;
  for (size_t i = 0; i < bucket.size(); ++i) {
    if (i > 0 && (bucket[i].normal != bucket[i - 1].normal ||
                  bucket[i].corner % 3 != bucket[i - 1].corner % 3))
      first = bucket[i].corner;
    first_use[bucket[i].corner] = first;
  }
}

}  // namespace

GpuMeshData GpuMeshData::from_mesh(const mesh::Mesh& mesh) {
  const std::vector<mesh::TriangleFace>& faces = mesh.faces();
  const std::vector<glm::vec3>& positions = mesh.vertices();
  const std::vector<glm::vec3>& normals = mesh.normals();
  const uint32_t corner_count = to_u32(uint64_t{3} * faces.size());
  const uint32_t position_count = to_u32(positions.size());
  GpuMeshData data;
  data.indices.resize(corner_count);

  // Corners bucketed by vertex (CSR: count, prefix sum, fill in corner order), so equal keys
  // are found among the few corners of one vertex instead of through a hash table.
  std::vector<uint32_t> offsets(size_t{position_count} + 1, 0);
  for (const mesh::TriangleFace& face : faces) {
    for (uint32_t vertex : face.vertices)
      ++offsets[vertex + 1];
  }
  for (uint32_t v = 0; v < position_count; ++v)
    offsets[v + 1] += offsets[v];
  // Scratch of one allocation, left uninitialised: every entry is written below.
  const std::unique_ptr<BucketEntry[]> buckets(new BucketEntry[corner_count]);
  {
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    for (uint32_t corner = 0; corner < corner_count; ++corner) {
      const mesh::TriangleFace& face = faces[corner / 3];
      buckets[fill[face.vertices[corner % 3]]++] = {face.normals[corner % 3], corner};
    }
  }

  // The first corner of every key, written into the indices for now.
  std::span<uint32_t> first_use(data.indices);
  for (uint32_t v = 0; v < position_count; ++v) {
    find_first_uses({buckets.get() + offsets[v], offsets[v + 1] - offsets[v]}, first_use);
  }

  // Number the keys by first use. A first use is its own first corner; any other corner's
  // first corner comes earlier and is numbered already.
  uint32_t vertex_count = 0;
  for (uint32_t corner = 0; corner < corner_count; ++corner) {
    const uint32_t first = first_use[corner];
    data.indices[corner] = first == corner ? vertex_count++ : data.indices[first];
  }
  MV_ENSURE(data.indices.size() == size_t{3} * faces.size(),
            "Number of indices does not match estimate");

  // The vertices. A corner is its key's first use exactly when its index is the next new
  // number, since reused numbers are always smaller.
  data.vertices.reserve(vertex_count);
  for (uint32_t corner = 0; corner < corner_count && data.vertices.size() < vertex_count;
       ++corner) {
    if (data.indices[corner] != data.vertices.size())
      continue;
    const mesh::TriangleFace& face = faces[corner / 3];
    const uint32_t slot = corner % 3;
    data.vertices.push_back({glm::vec4(positions[face.vertices[slot]], 1.0f),
                             glm::vec4(normals[face.normals[slot]], 0.0f), corner_ids[slot]});
  }

  // Single-precision sums in vertex order.
  glm::vec3 sum(0.0f);
  for (const glm::vec3& p : positions)
    sum += p;
  data.centroid = sum / static_cast<float>(positions.size());
  return data;
}

}  // namespace morvex::renderer
