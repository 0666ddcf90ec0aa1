#include "mesh/adjacency.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace morvex::mesh {

namespace {

constexpr const char* position_out_of_bounds = "Faces reference out of bounds position data";

// The first face index that does not fit 32 bits is 2^32.
void check_face_indices_fit(std::size_t face_count) {
  if (uint64_t(face_count) > (uint64_t(1) << 32)) [[unlikely]] {
    (void)to_u32(uint64_t(1) << 32);
  }
}

// --- Building a table from independent entries ---

// Entries per chunk when each entry is computed on its own.
constexpr std::size_t entry_grain = 8192;

// A table of `entry_count` entries whose entry e is what fill(e, scratch, out) appends to
// `out` (a vector of uint32_t, of either allocator); every chunk has a Scratch of its own. Chunks
// append to buffers of their own, which are then copied into place in chunk order.
template <typename Scratch, typename Fill>
CompactAdjacency build_table(std::size_t entry_count, std::size_t members_per_entry,
                             const Fill& fill) {
  CompactAdjacency table;
  table.offsets = uninitialized_vector<uint32_t>(entry_count + 1);
  table.offsets[0] = 0;
  if (parallel::thread_count() == 1) {
    // One thread appends straight to the table, without the chunks' buffers and their copy.
    table.data.reserve(entry_count * members_per_entry);
    Scratch scratch;
    for (std::size_t e = 0; e < entry_count; ++e) {
      fill(e, scratch, table.data);
      table.offsets[e + 1] = to_u32(table.data.size());
    }
    return table;
  }
  const std::size_t chunks = parallel::chunk_count(entry_count, entry_grain);
  std::vector<std::vector<uint32_t>> pieces(chunks);
  parallel::for_chunks(entry_count, entry_grain, [&](std::size_t begin, std::size_t end) {
    Scratch scratch;
    std::vector<uint32_t>& piece = pieces[begin / entry_grain];
    piece.reserve((end - begin) * members_per_entry);
    for (std::size_t e = begin; e < end; ++e) {
      fill(e, scratch, piece);
      // Relative to the chunk for now.
      table.offsets[e + 1] = to_u32(piece.size());
    }
  });
  std::vector<uint64_t> bases(chunks + 1, 0);
  for (std::size_t c = 0; c < chunks; ++c)
    bases[c + 1] = bases[c] + pieces[c].size();
  (void)to_u32(bases[chunks]);
  table.data = uninitialized_vector<uint32_t>(bases[chunks]);
  parallel::for_chunks(entry_count, entry_grain, [&](std::size_t begin, std::size_t end) {
    const std::size_t c = begin / entry_grain;
    const uint32_t base = uint32_t(bases[c]);
    for (std::size_t e = begin; e < end; ++e)
      table.offsets[e + 1] += base;
    std::vector<uint32_t>& piece = pieces[c];
    if (!piece.empty())
      std::memcpy(table.data.data() + base, piece.data(), piece.size() * sizeof(uint32_t));
    std::vector<uint32_t>().swap(piece);
  });
  return table;
}

// --- Face -> faces helpers ---

// The members of both ascending lists, ascending, without `skip`.
void intersect_ascending(std::span<const uint32_t> x, std::span<const uint32_t> y, uint32_t skip,
                         std::vector<uint32_t>& out) {
  out.clear();
  find_common_ascending(x, y, skip, [&out](uint32_t g) {
    out.push_back(g);
    return false;
  });
}

// Scratch of one chunk of faces: the three pairwise intersections.
struct FaceScratch {
  std::vector<uint32_t> ab;
  std::vector<uint32_t> ac;
  std::vector<uint32_t> bc;
};

template <typename Out>
void append_face_neighbours(uint32_t f, const TriangleFace& face,
                            const CompactAdjacency& vertex_to_face, FaceScratch& scratch,
                            Out& out) {
  const auto& v = face.vertices;
  const std::span<const uint32_t> fa = vertex_to_face[v[0]];
  const std::span<const uint32_t> fb = vertex_to_face[v[1]];
  const std::span<const uint32_t> fc = vertex_to_face[v[2]];
  intersect_ascending(fa, fb, f, scratch.ab);
  intersect_ascending(fa, fc, f, scratch.ac);
  intersect_ascending(fb, fc, f, scratch.bc);
  const std::vector<uint32_t>& ab = scratch.ab;
  const std::vector<uint32_t>& ac = scratch.ac;
  // Through v0: the faces of v0 that also hold v1 or v2, in v0's (ascending) order.
  std::size_t x = 0;
  std::size_t y = 0;
  while (x < ab.size() || y < ac.size()) {
    if (y == ac.size() || (x < ab.size() && ab[x] < ac[y])) {
      out.push_back(ab[x++]);
    } else if (x == ab.size() || ac[y] < ab[x]) {
      out.push_back(ac[y++]);
    } else {
      out.push_back(ab[x]);
      ++x;
      ++y;
    }
  }
  // Through v1: the faces of v1 that also hold v2, unless already found.
  for (uint32_t g : scratch.bc) {
    if (!holds_ascending(ab, g) && !holds_ascending(ac, g))
      out.push_back(g);
  }
}

// --- Vertex -> vertices helpers ---

// Entries up to this many faces drop repeats by searching what they hold so far.
constexpr std::size_t linear_dedup_faces = 16;

// Scratch of one chunk of vertices, for vertices of high valence.
struct VertexScratch {
  std::vector<uint32_t> candidates;
  std::vector<uint32_t> order;
};

// The corner's next and previous vertex of every face of x, in face order, each once at its
// first appearance.
template <typename Out>
void append_vertex_neighbours(uint32_t x, std::span<const TriangleFace> faces,
                              std::span<const uint32_t> faces_of_x, VertexScratch& scratch,
                              Out& out) {
  const auto neighbours_in = [x](const TriangleFace& face) {
    const auto& v = face.vertices;
    return v[0] == x   ? std::pair<uint32_t, uint32_t>(v[1], v[2])
           : v[1] == x ? std::pair<uint32_t, uint32_t>(v[2], v[0])
                       : std::pair<uint32_t, uint32_t>(v[0], v[1]);
  };
  if (faces_of_x.size() <= linear_dedup_faces) {
    uint32_t kept[2 * linear_dedup_faces];
    std::size_t kept_count = 0;
    const auto keep_unique = [&kept, &kept_count](uint32_t w) {
      for (std::size_t i = 0; i < kept_count; ++i) {
        if (kept[i] == w)
          return;
      }
      kept[kept_count++] = w;
    };
    for (uint32_t f : faces_of_x) {
      const auto [next, previous] = neighbours_in(faces[f]);
      keep_unique(next);
      keep_unique(previous);
    }
    out.insert(out.end(), kept, kept + kept_count);
    return;
  }
  // Many faces (a pole, a fan centre): keep the first appearance of each candidate through a
  // sort by (vertex, position), so that the cost stays n log n.
  std::vector<uint32_t>& candidates = scratch.candidates;
  std::vector<uint32_t>& order = scratch.order;
  candidates.clear();
  for (uint32_t f : faces_of_x) {
    const auto [next, previous] = neighbours_in(faces[f]);
    candidates.push_back(next);
    candidates.push_back(previous);
  }
  order.resize(candidates.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::sort(order.begin(), order.end(), [&candidates](uint32_t a, uint32_t b) {
    return candidates[a] != candidates[b] ? candidates[a] < candidates[b] : a < b;
  });
  std::size_t kept = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i == 0 || candidates[order[i]] != candidates[order[i - 1]])
      order[kept++] = order[i];
  }
  order.resize(kept);
  std::sort(order.begin(), order.end());
  for (uint32_t i : order)
    out.push_back(candidates[i]);
}

}  // namespace

// --- Vertex -> faces ---

namespace {

// The plain counting sort: count the corners per vertex, then place every face in order.
CompactAdjacency vertex_to_face_on_one_thread(std::span<const TriangleFace> faces,
                                              std::size_t vertex_count, uint32_t corner_count) {
  CompactAdjacency table;
  table.offsets.assign(vertex_count + 1, 0);
  for (const TriangleFace& face : faces) {
    for (uint32_t v : face.vertices) {
      if (v >= vertex_count) [[unlikely]] {
        stop(position_out_of_bounds);
      }
      ++table.offsets[v + 1];
    }
  }
  for (std::size_t v = 0; v < vertex_count; ++v)
    table.offsets[v + 1] += table.offsets[v];
  table.data = uninitialized_vector<uint32_t>(corner_count);
  // Each vertex's cursor starts at its offset and ends at the next vertex's.
  std::vector<uint32_t> cursors(table.offsets.begin(), table.offsets.end() - 1);
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (uint32_t v : faces[f].vertices)
      table.data[cursors[v]++] = uint32_t(f);
  }
  return table;
}

}  // namespace

CompactAdjacency compute_vertex_to_face_table(std::span<const TriangleFace> faces,
                                              std::size_t vertex_count) {
  check_face_indices_fit(faces.size());
  const uint32_t corner_count = to_u32(uint64_t(faces.size()) * 3);
  constexpr std::size_t max_face_chunks = 64;
  constexpr std::size_t min_face_grain = 4096;
  if (parallel::thread_count() == 1 || faces.size() < 2 * min_face_grain)
    return vertex_to_face_on_one_thread(faces, vertex_count, corner_count);

  // A stable counting sort of the face corners by vertex, on every core: chunks of faces
  // count their corners per bucket of neighbouring vertices, scatter the corners into their
  // buckets in face order, then each bucket sorts its corners by vertex. Corners stay in face
  // order within a vertex, so every entry comes out ascending with no sort of its own: the
  // same table as the plain sort above, which is faster on one thread.
  const std::size_t face_grain =
      std::max(min_face_grain, (faces.size() + max_face_chunks - 1) / max_face_chunks);
  const std::size_t face_chunks = parallel::chunk_count(faces.size(), face_grain);

  constexpr std::size_t max_buckets = 2048;
  // Buckets of 2^shift vertices, at least 64 and at most max_buckets of them.
  const std::size_t wanted_width = (vertex_count + max_buckets - 1) / max_buckets;
  const int shift = std::max(6, int(std::bit_width(wanted_width == 0 ? 0 : wanted_width - 1)));
  const std::size_t bucket_width = std::size_t(1) << shift;
  const std::size_t buckets = std::max<std::size_t>(1, (vertex_count + bucket_width - 1) >> shift);

  // Corners per (chunk, bucket), then where each chunk writes into each bucket.
  std::vector<uint32_t> cursors(face_chunks * buckets, 0);
  parallel::for_chunks(faces.size(), face_grain, [&](std::size_t begin, std::size_t end) {
    uint32_t* const row = cursors.data() + (begin / face_grain) * buckets;
    for (std::size_t f = begin; f < end; ++f) {
      for (uint32_t v : faces[f].vertices) {
        if (v >= vertex_count) [[unlikely]] {
          stop(position_out_of_bounds);
        }
        ++row[v >> shift];
      }
    }
  });
  std::vector<uint32_t> bucket_begins(buckets + 1, 0);
  uint32_t position = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    bucket_begins[b] = position;
    for (std::size_t c = 0; c < face_chunks; ++c) {
      const uint32_t count = cursors[c * buckets + b];
      cursors[c * buckets + b] = position;
      position += count;
    }
  }
  bucket_begins[buckets] = position;

  // The corners as (face, vertex), grouped by bucket, in face order within a bucket.
  struct Corner {
    uint32_t face;
    uint32_t vertex;
  };
  const std::unique_ptr<Corner[]> corners = scratch_array<Corner>(corner_count);
  parallel::for_chunks(faces.size(), face_grain, [&](std::size_t begin, std::size_t end) {
    uint32_t* const row = cursors.data() + (begin / face_grain) * buckets;
    for (std::size_t f = begin; f < end; ++f) {
      for (uint32_t v : faces[f].vertices)
        corners[row[v >> shift]++] = Corner{uint32_t(f), v};
    }
  });

  CompactAdjacency table;
  table.offsets = uninitialized_vector<uint32_t>(vertex_count + 1);
  table.data = uninitialized_vector<uint32_t>(corner_count);
  constexpr std::size_t bucket_grain = 8;
  parallel::for_chunks(buckets, bucket_grain, [&](std::size_t begin, std::size_t end) {
    std::vector<uint32_t> counts(bucket_width);
    for (std::size_t b = begin; b < end; ++b) {
      const std::size_t first_vertex = b << shift;
      const std::size_t width = std::min(bucket_width, vertex_count - first_vertex);
      std::fill(counts.begin(), counts.begin() + width, 0);
      const Corner* const first = corners.get() + bucket_begins[b];
      const Corner* const last = corners.get() + bucket_begins[b + 1];
      for (const Corner* c = first; c != last; ++c)
        ++counts[c->vertex - first_vertex];
      uint32_t offset = bucket_begins[b];
      for (std::size_t local = 0; local < width; ++local) {
        table.offsets[first_vertex + local] = offset;
        const uint32_t count = counts[local];
        counts[local] = offset;
        offset += count;
      }
      for (const Corner* c = first; c != last; ++c)
        table.data[counts[c->vertex - first_vertex]++] = c->face;
    }
  });
  table.offsets[vertex_count] = corner_count;
  return table;
}

// --- Face -> faces ---

CompactAdjacency compute_face_to_face_table(std::span<const TriangleFace> faces,
                                            const CompactAdjacency& vertex_to_face) {
  check_face_indices_fit(faces.size());
  const std::size_t vertex_count = vertex_to_face.size();
  return build_table<FaceScratch>(
      faces.size(), 3, [&](std::size_t f, FaceScratch& scratch, auto& out) {
        const TriangleFace& face = faces[f];
        for (uint32_t v : face.vertices) {
          if (v >= vertex_count) [[unlikely]] {
            stop(position_out_of_bounds);
          }
        }
        append_face_neighbours(uint32_t(f), face, vertex_to_face, scratch, out);
      });
}

// --- Vertex -> vertices ---

CompactAdjacency compute_vertex_to_vertex_table(std::span<const TriangleFace> faces,
                                                const CompactAdjacency& vertex_to_face) {
  return build_table<VertexScratch>(
      vertex_to_face.size(), 6, [&](std::size_t x, VertexScratch& scratch, auto& out) {
        append_vertex_neighbours(uint32_t(x), faces, vertex_to_face[x], scratch, out);
      });
}

// --- Conversions ---

AdjacencyTable to_index_lists(const CompactAdjacency& table) {
  AdjacencyTable lists(table.size());
  parallel::for_each_index(table.size(), entry_grain, [&](std::size_t e) {
    IndexList& list = lists[e];
    for (uint32_t member : table[e])
      list.push_back(member);
  });
  return lists;
}

CompactAdjacency to_compact(std::span<const IndexList> table) {
  CompactAdjacency compact;
  compact.offsets.resize(table.size() + 1);  // every offset is written below
  uint64_t total = 0;
  for (std::size_t e = 0; e < table.size(); ++e) {
    compact.offsets[e] = to_u32(total);
    total += table[e].size();
  }
  compact.offsets[table.size()] = to_u32(total);
  compact.data.reserve(total);
  for (const IndexList& entry : table)
    compact.data.insert(compact.data.end(), entry.begin(), entry.end());
  return compact;
}

}  // namespace morvex::mesh
