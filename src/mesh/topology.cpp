#include "mesh/topology.h"

#include "base/u32.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace morvex::mesh {

namespace {

constexpr const char* same_vertex_edge = "The oriented edge is constituted of the same vertex";

// --- Edge table ---

// The edge map's hash, over the smaller then the larger index:
// h = (rotate_left(h, 5) ^ value) * K, wrapping, from h = 0.
constexpr uint64_t edge_hash_multiplier = 0x517cc1b727220a95ull;

uint64_t edge_hash(uint32_t smaller, uint32_t larger) {
  uint64_t h = 0;
  h = (std::rotl(h, 5) ^ smaller) * edge_hash_multiplier;
  h = (std::rotl(h, 5) ^ larger) * edge_hash_multiplier;
  return h;
}

uint64_t pair_key(uint32_t smaller, uint32_t larger) {
  return (uint64_t(smaller) << 32) | larger;
}

constexpr uint32_t empty_slot = std::numeric_limits<uint32_t>::max();

// How many edges ahead of the lookup its slot is prefetched.
constexpr std::size_t prefetch_distance = 32;

// Open addressing over dense entry numbers: one power-of-two table of slots in one
// allocation, probed linearly from the hash's high bits (the low bits of a multiplicative
// hash depend only on the low bits of the input). Each slot keeps 32 more bits of the hash,
// so a probe past another pair's slot rarely has to read that pair's entry.
class EdgeSlots {
 public:
  // `max_entry_count` distinct pairs at most: the table is then at most 80% full, and about
  // 40% for a closed mesh, where every pair is seen twice.
  explicit EdgeSlots(std::size_t max_entry_count) {
    const std::size_t wanted = std::max<std::size_t>(16, max_entry_count + max_entry_count / 4);
    const int bits = std::bit_width(wanted - 1);
    shift_ = 64 - bits;
    mask_ = (std::size_t(1) << bits) - 1;
    slots_.assign(mask_ + 1, Slot{});
  }

  // Asks for the pair's home slot ahead of its lookup: the slots are hit at random, and
  // overlapping those cache misses is most of the speed of a large table.
  void prefetch(uint32_t smaller, uint32_t larger) const {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(slots_.data() + (edge_hash(smaller, larger) >> shift_), 1);
#else
    (void)smaller;
    (void)larger;
#endif
  }

  // The entry number of the pair, or empty_slot when the pair is new; for a new pair, call
  // `insert` with the number next, before any other lookup. `key_of(n)` is the pair_key of
  // entry n.
  template <typename KeyOf>
  uint32_t find(uint32_t smaller, uint32_t larger, const KeyOf& key_of) {
    const uint64_t h = edge_hash(smaller, larger);
    const uint32_t check = uint32_t(h);
    const uint64_t key = pair_key(smaller, larger);
    std::size_t i = std::size_t(h >> shift_);
    for (;;) {
      const Slot& slot = slots_[i];
      if (slot.entry == empty_slot) {
        pending_ = i;
        pending_check_ = check;
        return empty_slot;
      }
      if (slot.check == check && key_of(slot.entry) == key)
        return slot.entry;
      i = (i + 1) & mask_;
    }
  }

  // Stores the entry number of the pair that the last find did not find.
  void insert(uint32_t entry) {
    slots_[pending_] = Slot{.entry = entry, .check = pending_check_};
  }

 private:
  struct Slot {
    uint32_t entry = empty_slot;
    uint32_t check = 0;  // the hash's low 32 bits
  };

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 0;
  std::size_t pending_ = 0;
  uint32_t pending_check_ = 0;
};

// Number for a new entry; empty_slot itself is never handed out.
uint32_t next_entry_number(std::size_t entry_count) {
  return to_u32(entry_count + 1) - 1;
}

// --- Border loops ---

constexpr uint32_t no_edge = std::numeric_limits<uint32_t>::max();

// Positions of the border edges grouped by one of their vertices (CSR), ascending within a
// group, with a cursor per group past the edges already taken.
class EdgesByVertex {
 public:
  EdgesByVertex(std::span<const uint32_t> vertex_ids, std::size_t vertex_count)
      : offsets_(vertex_count + 1, 0), positions_(vertex_ids.size()) {
    for (uint32_t id : vertex_ids)
      ++offsets_[id + 1];
    for (std::size_t v = 0; v < vertex_count; ++v)
      offsets_[v + 1] += offsets_[v];
    cursors_.assign(offsets_.begin(), offsets_.end() - 1);
    std::vector<uint32_t> fill = cursors_;
    for (uint32_t position = 0; position < vertex_ids.size(); ++position) {
      positions_[fill[vertex_ids[position]]++] = position;
    }
  }

  // The first edge of the group not taken yet, or no_edge.
  uint32_t first_remaining(uint32_t vertex_id, const std::vector<uint8_t>& taken) {
    uint32_t& cursor = cursors_[vertex_id];
    const uint32_t end = offsets_[vertex_id + 1];
    while (cursor < end && taken[positions_[cursor]])
      ++cursor;
    return cursor < end ? positions_[cursor] : no_edge;
  }

 private:
  std::vector<uint32_t> offsets_;
  std::vector<uint32_t> positions_;
  std::vector<uint32_t> cursors_;
};

}  // namespace

// --- Edges ---

OrientedEdge OrientedEdge::new_edge(uint32_t from, uint32_t to) {
  if (from == to) [[unlikely]] {
    stop(same_vertex_edge);
  }
  return OrientedEdge{from, to};
}

std::array<OrientedEdge, 3> to_oriented_edges(const TriangleFace& face) {
  const auto& v = face.vertices;
  return {OrientedEdge::new_edge(v[0], v[1]), OrientedEdge::new_edge(v[1], v[2]),
          OrientedEdge::new_edge(v[2], v[0])};
}

std::array<OrientedEdge, 3> to_reverted_oriented_edges(const TriangleFace& face) {
  const auto& v = face.vertices;
  return {OrientedEdge::new_edge(v[1], v[0]), OrientedEdge::new_edge(v[2], v[1]),
          OrientedEdge::new_edge(v[0], v[2])};
}

std::vector<OrientedEdge> oriented_edges(const Mesh& mesh) {
  std::vector<OrientedEdge> edges;
  edges.reserve(mesh.faces().size() * 3);
  for (const TriangleFace& face : mesh.faces()) {
    for (const OrientedEdge& edge : to_oriented_edges(face))
      edges.push_back(edge);
  }
  return edges;
}

std::vector<UnorientedEdge> unoriented_edges(const Mesh& mesh) {
  const std::size_t max_count = mesh.faces().size() * 3;
  std::vector<UnorientedEdge> edges;
  edges.reserve(max_count);
  EdgeSlots slots(max_count);
  const auto key_of = [&edges](uint32_t n) {
    return pair_key(edges[n].smaller(), edges[n].larger());
  };
  const std::vector<TriangleFace>& faces = mesh.faces();
  const std::size_t prefetch_faces = prefetch_distance / 3;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (f + prefetch_faces < faces.size()) {
      for (const OrientedEdge& ahead : to_oriented_edges(faces[f + prefetch_faces])) {
        const UnorientedEdge unoriented{ahead};
        slots.prefetch(unoriented.smaller(), unoriented.larger());
      }
    }
    for (const OrientedEdge& edge : to_oriented_edges(faces[f])) {
      const UnorientedEdge unoriented{edge};
      if (slots.find(unoriented.smaller(), unoriented.larger(), key_of) == empty_slot) {
        slots.insert(next_entry_number(edges.size()));
        edges.push_back(unoriented);
      }
    }
  }
  return edges;
}

// --- Edge use map ---

EdgeUseMap EdgeUseMap::from_oriented_edges(std::span<const OrientedEdge> edges) {
  EdgeUseMap map;
  std::vector<EdgeUse>& entries = map.entries_;
  // Reserved for the worst case (every edge distinct) so that entries never move; only the
  // pages actually filled are touched.
  entries.reserve(edges.size());
  EdgeSlots slots(edges.size());
  const auto key_of = [&entries](uint32_t n) {
    return pair_key(entries[n].smaller, entries[n].larger);
  };
  for (std::size_t e = 0; e < edges.size(); ++e) {
    if (e + prefetch_distance < edges.size()) {
      const OrientedEdge& ahead = edges[e + prefetch_distance];
      slots.prefetch(std::min(ahead.from, ahead.to), std::max(ahead.from, ahead.to));
    }
    const OrientedEdge& edge = edges[e];
    if (edge.from == edge.to) [[unlikely]] {
      stop(same_vertex_edge);
    }
    const bool ascending = edge.from < edge.to;
    const uint32_t smaller = ascending ? edge.from : edge.to;
    const uint32_t larger = ascending ? edge.to : edge.from;
    uint32_t entry = slots.find(smaller, larger, key_of);
    if (entry == empty_slot) {
      entry = next_entry_number(entries.size());
      slots.insert(entry);
      entries.push_back(EdgeUse{.smaller = smaller, .larger = larger});
    }
    EdgeUse& use = entries[entry];
    if (ascending) {
      ++use.ascending_uses;
    } else {
      ++use.descending_uses;
    }
  }
  return map;
}

bool EdgeUseMap::is_watertight() const {
  return std::all_of(entries_.begin(), entries_.end(), [](const EdgeUse& use) {
    return use.ascending_uses == 1 && use.descending_uses == 1;
  });
}

bool EdgeUseMap::is_orientable() const {
  return std::none_of(entries_.begin(), entries_.end(), [](const EdgeUse& use) {
    return use.ascending_uses > 1 || use.descending_uses > 1;
  });
}

bool EdgeUseMap::is_manifold() const {
  return std::none_of(entries_.begin(), entries_.end(), [](const EdgeUse& use) {
    return use.ascending_uses + use.descending_uses >= 3;
  });
}

namespace {

template <typename Wanted>
std::vector<OrientedEdge> edges_of_entries(std::span<const EdgeUse> entries, const Wanted& wanted) {
  // Counted first so that the list is allocated once.
  uint64_t edge_count = 0;
  for (const EdgeUse& use : entries) {
    const uint64_t uses = use.ascending_uses + use.descending_uses;
    if (wanted(uses))
      edge_count += uses;
  }
  std::vector<OrientedEdge> edges;
  edges.reserve(edge_count);
  for (const EdgeUse& use : entries) {
    if (!wanted(use.ascending_uses + use.descending_uses))
      continue;
    for (uint64_t i = 0; i < use.ascending_uses; ++i)
      edges.push_back({use.smaller, use.larger});
    for (uint64_t i = 0; i < use.descending_uses; ++i)
      edges.push_back({use.larger, use.smaller});
  }
  return edges;
}

}  // namespace

std::vector<OrientedEdge> EdgeUseMap::edges_with_use_count(uint64_t count) const {
  return edges_of_entries(entries_, [count](uint64_t uses) { return uses == count; });
}

std::vector<OrientedEdge> EdgeUseMap::non_manifold_edges() const {
  return edges_of_entries(entries_, [](uint64_t uses) { return uses > 2; });
}

std::vector<std::vector<OrientedEdge>> EdgeUseMap::find_border_loops() const {
  // The chains grow as in a scan of the remaining border list for the first edge that fits
  // either end; grouping the edges by start and by end vertex finds that edge without the
  // scan, so a mesh with millions of border edges is not quadratic.
  std::vector<std::vector<OrientedEdge>> loops;
  const std::vector<OrientedEdge> border = edges_with_use_count(1);
  if (border.empty())
    return loops;
  // At most one border edge per map entry, and entry numbers fit 32 bits.
  const uint32_t border_count = uint32_t(border.size());

  // Vertex numbers for the grouping: the vertex indices themselves when they are dense
  // enough (always for a mesh's own border), else their ranks among the border vertices.
  std::vector<uint32_t> from_ids(border_count);
  std::vector<uint32_t> to_ids(border_count);
  uint32_t max_vertex = 0;
  for (const OrientedEdge& edge : border)
    max_vertex = std::max({max_vertex, edge.from, edge.to});
  std::size_t vertex_count = 0;
  if (uint64_t(max_vertex) < 8 * uint64_t(border_count) + 1024) {
    vertex_count = std::size_t(max_vertex) + 1;
    for (uint32_t i = 0; i < border_count; ++i) {
      from_ids[i] = border[i].from;
      to_ids[i] = border[i].to;
    }
  } else {
    std::vector<uint32_t> vertices;
    vertices.reserve(2 * border.size());
    for (const OrientedEdge& edge : border) {
      vertices.push_back(edge.from);
      vertices.push_back(edge.to);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    const auto id_of = [&vertices](uint32_t v) {
      return uint32_t(std::lower_bound(vertices.begin(), vertices.end(), v) - vertices.begin());
    };
    for (uint32_t i = 0; i < border_count; ++i) {
      from_ids[i] = id_of(border[i].from);
      to_ids[i] = id_of(border[i].to);
    }
    vertex_count = vertices.size();
  }
  EdgesByVertex by_from(from_ids, vertex_count);
  EdgesByVertex by_to(to_ids, vertex_count);

  std::vector<uint8_t> taken(border_count, 0);
  uint32_t last = border_count;     // edges at or after `last` are all taken
  std::vector<OrientedEdge> front;  // the chain is front reversed, then back
  std::vector<OrientedEdge> back;
  for (;;) {
    while (last > 0 && taken[last - 1])
      --last;
    if (last == 0)
      break;
    const uint32_t start = --last;
    taken[start] = 1;
    front.clear();
    back.assign(1, border[start]);
    uint32_t chain_from = from_ids[start];
    uint32_t chain_to = to_ids[start];
    for (;;) {
      // An edge that fits both ends goes in front, as the front test comes first.
      const uint32_t before = by_to.first_remaining(chain_from, taken);
      const uint32_t after = by_from.first_remaining(chain_to, taken);
      bool grew = true;
      if (before != no_edge && (after == no_edge || before <= after)) {
        taken[before] = 1;
        front.push_back(border[before]);
        chain_from = from_ids[before];
      } else if (after != no_edge) {
        taken[after] = 1;
        back.push_back(border[after]);
        chain_to = to_ids[after];
      } else {
        grew = false;
      }
      if (chain_to == chain_from) {
        std::vector<OrientedEdge>& loop = loops.emplace_back();
        loop.reserve(front.size() + back.size());
        loop.insert(loop.end(), front.rbegin(), front.rend());
        loop.insert(loop.end(), back.begin(), back.end());
        break;
      }
      if (!grew)
        break;
    }
  }
  return loops;
}

// --- Adjacency tables ---

AdjacencyTable compute_vertex_to_face_topology(std::span<const TriangleFace> faces,
                                               std::size_t vertex_count) {
  return to_index_lists(compute_vertex_to_face_table(faces, vertex_count));
}

AdjacencyTable compute_face_to_face_topology(const Mesh& mesh,
                                             std::span<const IndexList> vertex_to_face) {
  return to_index_lists(compute_face_to_face_table(mesh.faces(), to_compact(vertex_to_face)));
}

AdjacencyTable compute_vertex_to_vertex_topology(const Mesh& mesh) {
  const CompactAdjacency vertex_to_face =
      compute_vertex_to_face_table(mesh.faces(), mesh.vertices().size());
  return to_index_lists(compute_vertex_to_vertex_table(mesh.faces(), vertex_to_face));
}

}  // namespace morvex::mesh
