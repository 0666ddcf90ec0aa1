#pragma once
// The mesh as a graph: directed and undirected edges, the edge use map and the three
// adjacency tables (vertex -> faces, face -> faces, vertex -> vertices).

#include "mesh/adjacency.h"
#include "mesh/mesh.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::mesh {

struct OrientedEdge {
  uint32_t from;
  uint32_t to;

  // Stops with "The oriented edge is constituted of the same vertex" when from == to.
  static OrientedEdge new_edge(uint32_t from, uint32_t to);

  friend bool operator==(const OrientedEdge&, const OrientedEdge&) = default;
};

// An undirected edge, keeping the oriented edge it was first seen as. Equal in either
// direction.
struct UnorientedEdge {
  OrientedEdge edge;

  uint32_t smaller() const { return edge.from < edge.to ? edge.from : edge.to; }
  uint32_t larger() const { return edge.from < edge.to ? edge.to : edge.from; }
  friend bool operator==(const UnorientedEdge& a, const UnorientedEdge& b) {
    return a.smaller() == b.smaller() && a.larger() == b.larger();
  }
};

// v0->v1, v1->v2, v2->v0.
std::array<OrientedEdge, 3> to_oriented_edges(const TriangleFace& face);
// v1->v0, v2->v1, v0->v2.
std::array<OrientedEdge, 3> to_reverted_oriented_edges(const TriangleFace& face);

// Three directed edges per face, in face order (3 * #faces).
std::vector<OrientedEdge> oriented_edges(const Mesh& mesh);
// Every undirected edge once, as first seen, in order of first appearance; the list's length
// is the mesh's edge count.
std::vector<UnorientedEdge> unoriented_edges(const Mesh& mesh);

// Per undirected edge, how many face edges run over it in each direction.
struct EdgeUse {
  uint64_t ascending_uses = 0;   // smaller -> larger
  uint64_t descending_uses = 0;  // larger -> smaller
  uint32_t smaller = 0;
  uint32_t larger = 0;

  friend bool operator==(const EdgeUse&, const EdgeUse&) = default;
};

// Edge use counts keyed by the unordered vertex pair. Built with one open-addressing table
// (unkeyed multiplicative hash, power-of-two size fixed from the edge count); the entries are
// kept densely in the order their pairs first appeared, which is the map's iteration order.
class EdgeUseMap {
 public:
  // Stops with "The oriented edge is constituted of the same vertex" for an edge from a
  // vertex to itself.
  static EdgeUseMap from_oriented_edges(std::span<const OrientedEdge> edges);

  // Every edge used exactly once in each direction.
  bool is_watertight() const;
  // No edge used twice in the same direction.
  bool is_orientable() const;
  // No edge used three or more times.
  bool is_manifold() const;
  // For each edge whose uses add up to `count`, in map order: ascending_uses copies of
  // smaller->larger, then descending_uses copies of larger->smaller. With 1: the border
  // edges, each in the direction of its one face.
  std::vector<OrientedEdge> edges_with_use_count(uint64_t count) const;
  // The same for every edge used more than twice: one directed edge per use.
  std::vector<OrientedEdge> non_manifold_edges() const;
  // Closed chains of border edges (used once), in the order they closed. Chains grow from
  // the last remaining border edge, taking each time the first remaining border edge (in
  // map order) that ends where the chain starts (put in front) or starts where it ends (put
  // behind); a chain that cannot grow before it closes is dropped.
  std::vector<std::vector<OrientedEdge>> find_border_loops() const;

  // Number of distinct undirected edges.
  std::size_t size() const { return entries_.size(); }
  // Entries in map order.
  std::span<const EdgeUse> entries() const { return entries_; }

 private:
  std::vector<EdgeUse> entries_;
};

// The list form of the tables below; compute_*_table in adjacency.h build the compact form
// with the same entries.

// Per vertex (#vertex_count entries), the faces that use it, ascending, each once. Stops with
// "Expected N to fit in u32" for a face index beyond 32 bits and with "Faces reference out of
// bounds position data" for a vertex index not below `vertex_count`.
AdjacencyTable compute_vertex_to_face_topology(std::span<const TriangleFace> faces,
                                               std::size_t vertex_count);

// Per face (#faces entries), the faces sharing at least two of its vertices (at a
// non-manifold edge every other face on it): first those found through v0 (across v0-v1 and
// v2-v0), ascending, then the rest found through v1 (across v1-v2), ascending.
// `vertex_to_face` is compute_vertex_to_face_topology of the same mesh (ascending entries,
// one per vertex); a vertex beyond it stops with "Faces reference out of bounds position
// data".
AdjacencyTable compute_face_to_face_topology(const Mesh& mesh,
                                             std::span<const IndexList> vertex_to_face);

// Per vertex (#vertices entries), the vertices joined to it by a face edge, each once, in
// first-seen order: per face in face order, the corner's next vertex, then its previous one.
AdjacencyTable compute_vertex_to_vertex_topology(const Mesh& mesh);

}  // namespace morvex::mesh
