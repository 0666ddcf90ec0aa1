#pragma once
// The adjacency tables of a mesh in two forms with the same entries in the same order:
//   - AdjacencyTable: one small list per entry (up to 8 indices inline), for callers that
//     walk a few entries;
//   - CompactAdjacency: compressed rows (CSR), one offsets and one data array, built on every
//     core; what the smoothing passes read.
// topology.h builds the list form (compute_*_topology) from the compact one.

#include "base/large_buffers.h"
#include "base/small_vector.h"
#include "mesh/mesh.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::mesh {

// One entry per vertex or face, up to 8 indices inline.
using IndexList = SmallVector<uint32_t, 8>;
using AdjacencyTable = std::vector<IndexList>;

// Entry i is data[offsets[i] .. offsets[i + 1]).
struct CompactAdjacency {
  DefaultInitVector<uint32_t> offsets;  // entry count + 1 ascending positions, the first 0
  DefaultInitVector<uint32_t> data;

  std::size_t size() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  std::span<const uint32_t> operator[](std::size_t index) const {
    assert(index < size());
    return {data.data() + offsets[index], data.data() + offsets[index + 1]};
  }

  friend bool operator==(const CompactAdjacency&, const CompactAdjacency&) = default;
};

// Per vertex (vertex_count entries), the faces that use it, ascending, each once. Stops with
// "Expected N to fit in u32" for a face index beyond 32 bits (or more than 2^32 - 1 face
// corners) and with "Faces reference out of bounds position data" for a vertex index not
// below `vertex_count`.
CompactAdjacency compute_vertex_to_face_table(std::span<const TriangleFace> faces,
                                              std::size_t vertex_count);

// Per face, the faces sharing at least two of its vertices: first those found through v0
// (across v0-v1 and v2-v0), ascending, then the rest found through v1 (across v1-v2),
// ascending. `vertex_to_face` is compute_vertex_to_face_table of the same faces; a vertex
// beyond it stops with "Faces reference out of bounds position data".
CompactAdjacency compute_face_to_face_table(std::span<const TriangleFace> faces,
                                            const CompactAdjacency& vertex_to_face);

// Per vertex, the vertices joined to it by a face edge, each once, in first-seen order: per
// face in face order, the corner's next vertex, then its previous one. `vertex_to_face` is
// compute_vertex_to_face_table of the same faces (one entry per vertex).
CompactAdjacency compute_vertex_to_vertex_table(std::span<const TriangleFace> faces,
                                                const CompactAdjacency& vertex_to_face);

// The same entries in the other form.
AdjacencyTable to_index_lists(const CompactAdjacency& table);
CompactAdjacency to_compact(std::span<const IndexList> table);

// --- Ascending index lists ---

// Whether the ascending list holds `value`.
inline bool holds_ascending(std::span<const uint32_t> list, uint32_t value) {
  return std::binary_search(list.begin(), list.end(), value);
}

// Calls found(g) for the members g of both ascending lists but `skip`, in ascending order,
// until it returns true; returns whether it did. A list 16 times longer than the other (a
// pole, the centre of a fan) is searched rather than walked.
template <typename Found>
bool find_common_ascending(std::span<const uint32_t> x, std::span<const uint32_t> y,
                           uint32_t skip, const Found& found) {
  if (x.size() > y.size())
    std::swap(x, y);
  if (x.size() * 16 < y.size()) {
    for (uint32_t g : x) {
      if (g != skip && holds_ascending(y, g) && found(g))
        return true;
    }
    return false;
  }
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < x.size() && j < y.size()) {
    if (x[i] < y[j]) {
      ++i;
    } else if (y[j] < x[i]) {
      ++j;
    } else {
      if (x[i] != skip && found(x[i]))
        return true;
      ++i;
      ++j;
    }
  }
  return false;
}

}  // namespace morvex::mesh
