/*
 * Checks the edge and adjacency code against small results worked out by hand and against slow,
 * literal versions of the same rules. Faces become oriented edges, EdgeUseMap counts each vertex
 * pair's uses in both directions, and those counts answer questions about borders, watertightness
 * and orientation. The face-to-face table is built from the vertex-to-face table, so that one has
 * to come first. Comparisons with the literal versions include the order of entries, so the fast
 * code must find things in the same order, not merely find the same things.
 */
#include "mesh/topology.h"

#include "mesh/primitive.h"
#include "support/shapes.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>

namespace morvex::mesh {
namespace {

using E = OrientedEdge;
using Loops = std::vector<std::vector<OrientedEdge>>;

// --- Literal forms of the table and loop rules, to check the fast ones against ---

AdjacencyTable naive_face_to_face(const Mesh& mesh, const AdjacencyTable& vertex_to_face) {
  // Two faces are neighbours when they share at least two vertices. The direction of the shared
  // edge plays no part, so a flipped face still counts. The order found here, first through v[0]
  // and then through v[1], is part of the rule.
  AdjacencyTable table(mesh.faces().size());
  for (uint32_t f = 0; f < mesh.faces().size(); ++f) {
    const auto& v = mesh.faces()[f].vertices;
    const IndexList& fa = vertex_to_face[v[0]];
    const IndexList& fb = vertex_to_face[v[1]];
    const IndexList& fc = vertex_to_face[v[2]];
    // Covers the edges v0-v1 and v0-v2 in one pass. The edge v1-v2 needs the second loop, because
    // a face on it may not touch v0. A face with the same three vertices turns up in both, hence
    // push_back_unique.
    for (uint32_t g : fa) {
      if (g != f && (fb.contains(g) || fc.contains(g)))
        table[f].push_back_unique(g);
    }
    for (uint32_t g : fb) {
      if (g != f && fc.contains(g))
        table[f].push_back_unique(g);
    }
  }
  return table;
}

AdjacencyTable naive_vertex_to_vertex(const Mesh& mesh) {
  AdjacencyTable table(mesh.vertices().size());
  for (const TriangleFace& face : mesh.faces()) {
    // For each corner the next vertex is added before the previous one. Faces (0, 1, 2) and (0, 2,
    // 3) give vertex 0 the list 1, 2, 3, with the second 2 dropped.
    for (int k = 0; k < 3; ++k) {
      IndexList& entry = table[face.vertices[k]];
      entry.push_back_unique(face.vertices[(k + 1) % 3]);
      entry.push_back_unique(face.vertices[(k + 2) % 3]);
    }
  }
  return table;
}

// The border chain rule as a scan of the remaining border list.
Loops scanned_border_loops(const EdgeUseMap& map) {
  // The last border edge starts a chain, and the first edge that fits either end joins it. For the
  // border 0->1, 1->2, 2->0 the chain starts as 2->0, takes 0->1 at the back and then 1->2 at the
  // front, so the loop is listed from 1->2.
  std::vector<E> border = map.edges_with_use_count(1);
  Loops loops;
  while (!border.empty()) {
    std::deque<E> chain = {border.back()};
    border.pop_back();
    for (;;) {
      bool found = false;
      for (auto it = border.begin(); it != border.end(); ++it) {
        // The front is tried before the back, so an edge that fits both goes in front. Erasing
        // invalidates the iterator, so the scan stops here and starts again from the first
        // remaining edge.
        if (it->to == chain.front().from) {
          chain.push_front(*it);
          border.erase(it);
          found = true;
          break;
        }
        if (chain.back().to == it->from) {
          chain.push_back(*it);
          border.erase(it);
          found = true;
          break;
        }
      }
      // Tested after each joined edge, so a chain closes at the first chance even if more edges
      // touch it. One edge alone cannot close, since its ends differ.
      if (chain.back().to == chain.front().from) {
        loops.emplace_back(chain.begin(), chain.end());
        break;
      }
      // A chain that can grow no further is dropped without giving a loop. Its edges have already
      // left the border list, so the outer loop still ends.
      if (!found)
        break;
    }
  }
  return loops;
}

std::vector<IndexList> as_lists(std::initializer_list<std::initializer_list<uint32_t>> lists) {
  std::vector<IndexList> out;
  for (auto list : lists)
    out.emplace_back(list);
  return out;
}

// --- Edges ---

TEST(OrientedEdges, FaceEdgesAndRevertedEdges) {
  const TriangleFace face = TriangleFace::new_face(2, 5, 9);
  EXPECT_EQ(to_oriented_edges(face), (std::array<E, 3>{E{2, 5}, E{5, 9}, E{9, 2}}));
  // Each edge is swapped in place, so position k reverses edge k of the face; the three do not
  // follow on from one another as listed.
  EXPECT_EQ(to_reverted_oriented_edges(face), (std::array<E, 3>{E{5, 2}, E{9, 5}, E{2, 9}}));
}

TEST(OrientedEdges, EdgeFromAVertexToItselfStops) {
  MV_EXPECT_STOP(OrientedEdge::new_edge(3, 3),
                 "The oriented edge is constituted of the same vertex");
  // Braces build the edge without going through new_edge, so the map has to test its input itself.
  const std::vector<E> edges = {{1, 2}, {3, 3}};
  MV_EXPECT_STOP(EdgeUseMap::from_oriented_edges(edges),
                 "The oriented edge is constituted of the same vertex");
}

TEST(OrientedEdges, ThreePerFaceInFaceOrder) {
  const Mesh mesh = shapes::two_triangles();
  // Edge i belongs to face i / 3: entry 4, 2->3, is the second edge of face 1.
  EXPECT_EQ(oriented_edges(mesh), (std::vector<E>{{0, 1}, {1, 2}, {2, 0}, {0, 2}, {2, 3}, {3, 0}}));
}

TEST(UnorientedEdges, EachPairOnceAsFirstSeen) {
  EXPECT_TRUE((UnorientedEdge{{4, 7}} == UnorientedEdge{{7, 4}}));
  EXPECT_FALSE((UnorientedEdge{{4, 7}} == UnorientedEdge{{4, 8}}));

  const std::vector<UnorientedEdge> edges = unoriented_edges(shapes::two_triangles());
  ASSERT_EQ(edges.size(), 5u);
  // The diagonal was first seen as 2->0 and keeps that orientation.
  EXPECT_EQ(edges[2].edge, (E{2, 0}));

  struct Case {
    const char* name;
    Mesh mesh;
    std::size_t edge_count;
  };
  // In a closed mesh each edge serves two faces, so the box has 12 * 3 / 2 = 18. Three faces on
  // one edge have nine face edges, three of them the same pair, which leaves 7.
  const Case cases[] = {
      {"triangle", shapes::one_triangle(), 3},
      {"tetrahedron", shapes::tetrahedron(), 6},
      {"closed box", shapes::closed_box(), 18},
      {"duplicate faces", shapes::duplicate_faces(), 3},
      {"torus", shapes::torus(8, 6), 3 * 8 * 6},
      {"three faces on one edge", shapes::three_faces_on_one_edge(), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unoriented_edges(c.mesh).size(), c.edge_count);
    EXPECT_EQ(EdgeUseMap::from_oriented_edges(oriented_edges(c.mesh)).size(), c.edge_count);
  }
}

// --- Edge use map ---

TEST(EdgeUseMap, CountsUsesPerDirection) {
  // For the pair 2-5, 2->5 is ascending and used once, 5->2 is descending and used twice. The use
  // count asked for below is the sum, 3.
  const std::vector<E> edges = {{5, 2}, {2, 5}, {5, 2}, {1, 9}};
  const EdgeUseMap map = EdgeUseMap::from_oriented_edges(edges);
  ASSERT_EQ(map.size(), 2u);
  const EdgeUse* pair_2_5 = nullptr;
  for (const EdgeUse& use : map.entries()) {
    if (use.smaller == 2)
      pair_2_5 = &use;
  }
  ASSERT_NE(pair_2_5, nullptr);
  EXPECT_EQ(*pair_2_5,
            (EdgeUse{.ascending_uses = 1, .descending_uses = 2, .smaller = 2, .larger = 5}));
  // One directed edge per use: smaller->larger copies first.
  EXPECT_EQ(map.edges_with_use_count(3), (std::vector<E>{{2, 5}, {5, 2}, {5, 2}}));
  EXPECT_EQ(map.non_manifold_edges(), (std::vector<E>{{2, 5}, {5, 2}, {5, 2}}));
  EXPECT_EQ(map.edges_with_use_count(1), (std::vector<E>{{1, 9}}));
  EXPECT_TRUE(map.edges_with_use_count(2).empty());
}

TEST(EdgeUseMap, MatchesACountOverAnOrderedMap) {
  // Dense and sparse vertex numbers; many pairs repeat in both directions.
  std::mt19937 random(11);
  // Five vertices allow just ten pairs, so their counts grow large. The widest range gives mostly
  // single uses and vertex numbers that need all 32 bits. The fixed seed repeats the same edges on
  // each run.
  for (const uint32_t vertex_range : {5u, 300u, 4000000000u}) {
    SCOPED_TRACE(vertex_range);
    std::vector<E> edges;
    while (edges.size() < 20000) {
      const uint32_t from = uint32_t(random() % vertex_range);
      const uint32_t to = uint32_t(random() % vertex_range);
      // An edge from a vertex to itself would stop the map, so such draws are thrown away and the
      // loop runs on to 20000.
      if (from != to)
        edges.push_back({from, to});
    }
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint64_t, uint64_t>> expected;
    std::vector<std::pair<uint32_t, uint32_t>> first_seen;
    for (const E& e : edges) {
      const auto pair = std::minmax(e.from, e.to);
      // New counts start at zero. The ordered map sorts by pair, so first_seen has to keep the
      // order of arrival separately.
      auto [it, inserted] = expected.try_emplace({pair.first, pair.second});
      if (inserted)
        first_seen.push_back(it->first);
      (e.from < e.to ? it->second.first : it->second.second) += 1;
    }
    const EdgeUseMap map = EdgeUseMap::from_oriented_edges(edges);
    ASSERT_EQ(map.size(), expected.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
      const EdgeUse& use = map.entries()[i];
      // Entries come in the order their pairs first appeared.
      ASSERT_EQ(std::make_pair(use.smaller, use.larger), first_seen[i]);
      const auto& counts = expected.at(first_seen[i]);
      EXPECT_EQ(use.ascending_uses, counts.first);
      EXPECT_EQ(use.descending_uses, counts.second);
    }
  }
}

TEST(EdgeUseMap, ShapeProperties) {
  struct Case {
    const char* name;
    Mesh mesh;
    bool watertight;
    bool orientable;
    bool manifold;
    std::size_t border_edges;
    std::size_t non_manifold_edges;
    int loops;  // -1 where borders touch at a vertex and the count follows the map order
  };
  // Being watertight takes two uses of an edge in opposite directions: the duplicate faces have no
  // border edge, yet both copies run the same way, so they fail. non_manifold_edges returns one
  // directed edge per use, hence 3 for the single edge with three faces. The default tube's 16
  // border edges form two loops of 8.
  const Case cases[] = {
      {"one triangle", shapes::one_triangle(), false, true, true, 3, 0, 1},
      {"two triangles", shapes::two_triangles(), false, true, true, 4, 0, 1},
      // 0->1->2 and 0->3->2 run against each other: no chain closes.
      {"quad with flipped face", shapes::quad_with_flipped_face(), false, false, true, 4, 0, 0},
      {"tetrahedron", shapes::tetrahedron(), true, true, true, 0, 0, 0},
      {"closed box", shapes::closed_box(), true, true, true, 0, 0, 0},
      {"open box", shapes::open_box(), false, true, true, 4, 0, 1},
      {"bow tie", shapes::bow_tie(), false, true, true, 6, 0, -1},
      {"duplicate faces", shapes::duplicate_faces(), false, false, true, 0, 0, 0},
      {"degenerate faces", shapes::degenerate_faces(), false, true, true, 4, 0, 1},
      {"two separate triangles", shapes::two_separate_triangles(), false, true, true, 6, 0, 2},
      {"two boxes", shapes::two_boxes(), true, true, true, 0, 0, 0},
      {"three faces on one edge", shapes::three_faces_on_one_edge(), false, false, false, 6, 3, -1},
      {"torus", shapes::torus(), true, true, true, 0, 0, 0},
      {"open tube", shapes::open_tube(), false, true, true, 16, 0, 2},
      {"long open tube", shapes::open_tube(5, 7), false, true, true, 10, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EdgeUseMap map = EdgeUseMap::from_oriented_edges(oriented_edges(c.mesh));
    EXPECT_EQ(map.is_watertight(), c.watertight);
    EXPECT_EQ(map.is_orientable(), c.orientable);
    EXPECT_EQ(map.is_manifold(), c.manifold);
    EXPECT_EQ(map.edges_with_use_count(1).size(), c.border_edges);
    EXPECT_EQ(map.non_manifold_edges().size(), c.non_manifold_edges);
    if (c.loops >= 0) {
      EXPECT_EQ(map.find_border_loops().size(), std::size_t(c.loops));
    }
    // Each face adds three uses, so the total shows that none was lost or counted twice while the
    // pairs were merged.
    uint64_t uses = 0;
    for (const EdgeUse& use : map.entries())
      uses += use.ascending_uses + use.descending_uses;
    EXPECT_EQ(uses, 3 * c.mesh.faces().size());
  }
}

TEST(EdgeUseMap, BorderLoopsAreClosedChainsInFaceDirection) {
  const Mesh tube = shapes::open_tube(6, 3);
  const Loops loops = EdgeUseMap::from_oriented_edges(oriented_edges(tube)).find_border_loops();
  ASSERT_EQ(loops.size(), 2u);
  for (const auto& loop : loops) {
    ASSERT_EQ(loop.size(), 6u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      EXPECT_EQ(loop[i].to, loop[(i + 1) % loop.size()].from);
    }
    // Each loop lies on one end circle: vertices 0..5 or 18..23.
    const bool bottom = loop[0].from < 6;
    for (const E& e : loop)
      EXPECT_EQ(e.from < 6, bottom);
  }
  // The bottom circle runs with the segment order, the direction of the faces above it.
  const auto& bottom = loops[0][0].from < 6 ? loops[0] : loops[1];
  // The remainder covers the closing edge, 5->0.
  for (const E& e : bottom)
    EXPECT_EQ(e.to, (e.from + 1) % 6);
}

TEST(EdgeUseMap, BorderLoopsFollowTheScanRule) {
  // Every shape, plus random border soups whose chains touch, merge and fail to close.
  std::vector<std::vector<E>> inputs;
  for (const shapes::NamedShape& shape : shapes::small_shapes()) {
    inputs.push_back(oriented_edges(shape.mesh));
  }
  std::mt19937 random(7);
  // Up to 30 edges among 3 to 12 vertices make many pairs repeat. A repeated pair is no longer a
  // border edge, which leaves gaps in the chains.
  for (int round = 0; round < 400; ++round) {
    const uint32_t vertex_count = 3 + random() % 10;
    const uint32_t edge_count = 1 + random() % 30;
    // Half the rounds spread the vertex numbers far apart.
    const uint32_t spread = round % 2 == 0 ? 1 : 300000000;
    std::vector<E> edges;
    while (edges.size() < edge_count) {
      const uint32_t from = random() % vertex_count;
      const uint32_t to = random() % vertex_count;
      // The largest spread number is 11 * 300000000 = 3300000000, which still fits 32 bits.
      if (from != to)
        edges.push_back({from * spread, to * spread});
    }
    inputs.push_back(edges);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    const EdgeUseMap map = EdgeUseMap::from_oriented_edges(inputs[i]);
    // This also compares the order of the loops and the edge each one starts from.
    EXPECT_EQ(map.find_border_loops(), scanned_border_loops(map));
  }
}

TEST(EdgeUseMap, EmptyInput) {
  const EdgeUseMap map = EdgeUseMap::from_oriented_edges({});
  EXPECT_EQ(map.size(), 0u);
  // No edge means no edge that breaks the rule, so an empty map counts as watertight.
  EXPECT_TRUE(map.is_watertight());
  EXPECT_TRUE(map.find_border_loops().empty());
}

// --- Adjacency tables ---

TEST(Adjacency, VertexToFacesAscendingOnce) {
  const Mesh box = shapes::closed_box();
  // The vertex count is passed in because faces alone cannot show vertices that none of them uses.
  const AdjacencyTable table = compute_vertex_to_face_topology(box.faces(), 8);
  ASSERT_EQ(table.size(), 8u);
  // Vertex 0 is on the bottom, front and left faces.
  EXPECT_EQ(table[0], (IndexList{0, 1, 2, 3, 6, 7}));
  EXPECT_EQ(table[6], (IndexList{4, 5, 8, 9, 10, 11}));
  // Orphans get empty entries.
  const AdjacencyTable padded = compute_vertex_to_face_topology(box.faces(), 10);
  EXPECT_TRUE(padded[9].empty());
}

TEST(Adjacency, SmallExamples) {
  // The tables depend on indices alone, so the points may coincide.
  const std::vector<glm::vec3> five(5, glm::vec3(0));
  const Mesh two = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {0, 2, 3}}, five, NormalStrategy::Smooth);
  EXPECT_EQ(compute_vertex_to_vertex_topology(two)[0], (IndexList{1, 2, 3}));

  const Mesh three = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::vector<VertexTriple>{{0, 1, 2}, {0, 2, 3}, {1, 4, 2}}, five, NormalStrategy::Smooth);
  const AdjacencyTable v2f = compute_vertex_to_face_topology(three.faces(), 5);
  const AdjacencyTable f2f = compute_face_to_face_topology(three, v2f);
  // Face 1 through vertex 0, face 2 through the edge 1-2.
  EXPECT_EQ(f2f, as_lists({{1, 2}, {0}, {0}}));
}

TEST(Adjacency, NonManifoldEdgeMakesEveryFaceOnItANeighbour) {
  const Mesh mesh = shapes::three_faces_on_one_edge();
  const AdjacencyTable v2f = compute_vertex_to_face_topology(mesh.faces(), 5);
  EXPECT_EQ(compute_face_to_face_topology(mesh, v2f), as_lists({{1, 2}, {0, 2}, {0, 1}}));
  // The bow tie's faces share one vertex only.
  const Mesh bow_tie = shapes::bow_tie();
  const AdjacencyTable tie =
      compute_face_to_face_topology(bow_tie, compute_vertex_to_face_topology(bow_tie.faces(), 5));
  EXPECT_TRUE(tie[0].empty());
  EXPECT_TRUE(tie[1].empty());
}

// A fan of `count` triangles around vertex 0 (lowest index, so it is every face's v0).
Mesh fan(uint32_t count) {
  // One centre and count + 1 rim points. The last triangle, (0, count, count + 1), does not join
  // back to the first, so the fan stays open.
  std::vector<glm::vec3> vertices(count + 2, glm::vec3(0));
  std::vector<VertexTriple> triples;
  for (uint32_t i = 1; i <= count; ++i)
    triples.push_back({0, i, i + 1});
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(triples, vertices,
                                                                      NormalStrategy::Smooth);
}

TEST(Adjacency, TablesMatchTheirLiteralRules) {
  std::vector<shapes::NamedShape> cases = shapes::small_shapes();
  // High-valence vertices: sphere poles and a fan centre take the searching path.
  cases.push_back({"sphere 2 x 200", create_uv_sphere({}, glm::mat3(1), glm::vec3(1), 2, 200,
                                                      NormalStrategy::Smooth)});
  cases.push_back({"sphere 7 x 40",
                   create_uv_sphere({}, glm::mat3(1), glm::vec3(1), 7, 40, NormalStrategy::Flat)});
  cases.push_back({"fan", fan(300)});
  // A pole of the 2 x 200 sphere lies on 200 faces and the fan's centre on 300, so both the short
  // and the long lists are compared with the literal rules.
  for (const shapes::NamedShape& c : cases) {
    SCOPED_TRACE(c.name);
    const AdjacencyTable v2f =
        compute_vertex_to_face_topology(c.mesh.faces(), c.mesh.vertices().size());
    EXPECT_EQ(compute_face_to_face_topology(c.mesh, v2f), naive_face_to_face(c.mesh, v2f));
    EXPECT_EQ(compute_vertex_to_vertex_topology(c.mesh), naive_vertex_to_vertex(c.mesh));
  }
}

TEST(Adjacency, EntriesStayInlineOnOrdinaryMeshes) {
  // Vertices of this torus meet six faces on average and a face has three neighbours, so the
  // entries stay within the eight inline places.
  const Mesh torus = shapes::torus(12, 9);
  const AdjacencyTable v2f =
      compute_vertex_to_face_topology(torus.faces(), torus.vertices().size());
  for (const AdjacencyTable& table :
       {v2f, compute_face_to_face_topology(torus, v2f), compute_vertex_to_vertex_topology(torus)}) {
    for (const IndexList& entry : table)
      EXPECT_TRUE(entry.is_inline());
  }
  // A vertex with more than 8 faces moves its entry to the heap and keeps every face.
  const AdjacencyTable fan_table = compute_vertex_to_face_topology(fan(20).faces(), 22);
  EXPECT_FALSE(fan_table[0].is_inline());
  EXPECT_EQ(fan_table[0].size(), 20u);
}

TEST(Adjacency, VertexBeyondTheTableStops) {
  const Mesh box = shapes::closed_box();
  // The box uses vertices 0..7, so a table of seven has no place for vertex 7.
  MV_EXPECT_STOP(compute_vertex_to_face_topology(box.faces(), 7),
                 "Faces reference out of bounds position data");
  // The table is complete when built and is cut to five entries in the call, so the face-to-face
  // function must check it against the faces on its own.
  const AdjacencyTable short_table = compute_vertex_to_face_topology(box.faces(), 8);
  MV_EXPECT_STOP(
      compute_face_to_face_topology(box, std::span<const IndexList>(short_table).first(5)),
      "Faces reference out of bounds position data");
}

}  // namespace
}  // namespace morvex::mesh
