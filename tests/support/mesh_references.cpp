/*
 * Computes mesh adjacency, smooth normals, relaxation and one subdivision step in a plain, direct
 * way. The adjacency tables build on each other: face_to_face needs the ascending lists of
 * vertex_to_face, and loop_step uses all three tables. The order within each list is part of the
 * result, since it decides the order of the float sums and which neighbour is found first.
 */
#include "support/mesh_references.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace morvex::references {

using mesh::Mesh;
using mesh::TriangleFace;
using mesh::VertexTriple;
using V = glm::vec3;

namespace {

bool contains(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The tolerance is absolute for small values and relative for large ones: about 0.00000012 up to
// magnitude 1, about 0.00012 at 1000. Equal infinities match, NaN matches nothing.
bool approximately_equal(float a, float b) {
  if (a == b)
    return true;
  if (!std::isfinite(a) || !std::isfinite(b))
    return false;
  const float epsilon = std::numeric_limits<float>::epsilon();
  const float difference = std::fabs(a - b);
  return difference <= epsilon || difference <= std::fmax(std::fabs(a), std::fabs(b)) * epsilon;
}

}  // namespace

Lists vertex_to_face(std::span<const TriangleFace> faces, std::size_t vertex_count) {
  // A face's vertices are distinct, so it never lands twice in one list.
  Lists table(vertex_count);
  // Faces are visited by rising index, so every list ascends, as the binary search in face_to_face
  // requires.
  for (uint32_t f = 0; f < faces.size(); ++f) {
    for (uint32_t v : faces[f].vertices)
      table[v].push_back(f);
  }
  return table;
}

Lists face_to_face(std::span<const TriangleFace> faces, const Lists& vertex_to_face) {
  // The lists of vertex_to_face ascend, so "the faces of a that also hold b or c, in a's
  // order" are the faces of b and of c that a holds too, sorted; that stays fast at a vertex
  // of many faces.
  const auto both = [](const std::vector<uint32_t>& x, const std::vector<uint32_t>& y) {
    std::vector<uint32_t> out;
    for (uint32_t g : x) {
      if (std::binary_search(y.begin(), y.end(), g))
        out.push_back(g);
    }
    return out;
  };
  Lists table(faces.size());
  for (uint32_t f = 0; f < faces.size(); ++f) {
    const auto& v = faces[f].vertices;
    const std::vector<uint32_t>& fa = vertex_to_face[v[0]];
    const std::vector<uint32_t>& fb = vertex_to_face[v[1]];
    const std::vector<uint32_t>& fc = vertex_to_face[v[2]];
    // A face holding all three vertices, f itself included, turns up twice here; the contains
    // check keeps one entry and g != f drops f.
    std::vector<uint32_t> through_a = both(fb, fa);
    const std::vector<uint32_t> ca = both(fc, fa);
    through_a.insert(through_a.end(), ca.begin(), ca.end());
    std::sort(through_a.begin(), through_a.end());
    for (uint32_t g : through_a) {
      if (g != f && !contains(table[f], g))
        table[f].push_back(g);
    }
    // Adds the faces that touch f only along its second and third vertex, after those through the
    // first. For faces (0,1,2) and (2,1,3), face 0 gets its neighbour 1 here.
    for (uint32_t g : both(fc, fb)) {
      if (g != f && !contains(table[f], g))
        table[f].push_back(g);
    }
  }
  return table;
}

Lists vertex_to_vertex(std::span<const TriangleFace> faces, std::size_t vertex_count) {
  Lists table(vertex_count);
  std::vector<std::set<uint32_t>> seen(vertex_count);
  for (const TriangleFace& face : faces) {
    for (int k = 0; k < 3; ++k) {
      const uint32_t x = face.vertices[k];
      // Face (a,b,c) gives a the neighbours b, c, then b gets c, a, and c gets a, b. The set only
      // filters repeats; the list keeps the order of first sight.
      for (uint32_t w : {face.vertices[(k + 1) % 3], face.vertices[(k + 2) % 3]}) {
        if (seen[x].insert(w).second)
          table[x].push_back(w);
      }
    }
  }
  return table;
}

std::vector<V> smooth_normals(std::span<const V> vertices, std::span<const TriangleFace> faces) {
  std::vector<V> sums(vertices.size(), V(0.0f));
  for (const TriangleFace& face : faces) {
    const auto& v = face.vertices;
    const V n = mesh::compute_triangle_normal(vertices[v[0]], vertices[v[1]], vertices[v[2]]);
    for (uint32_t corner : v)
      sums[corner] += n;
  }
  // A vertex without faces has a zero sum, and the division then yields NaN.
  for (V& n : sums) {
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    n = V(n.x / length, n.y / length, n.z / length);
  }
  return sums;
}

Relaxed relax(std::span<const V> positions, const Lists& neighbours, uint32_t iterations,
              std::span<const uint32_t> fixed, bool stop_when_stable) {
  Relaxed out{std::vector<V>(positions.begin(), positions.end())};
  while (out.iterations < iterations) {
    // Each pass reads only the previous positions, so the result does not depend on the order in
    // which vertices are visited.
    const std::vector<V> previous = out.positions;
    // Without fixed vertices a pass never counts as stable, so all the iterations run.
    bool stable = !fixed.empty();
    for (uint32_t v = 0; v < neighbours.size(); ++v) {
      if (neighbours[v].empty() || std::find(fixed.begin(), fixed.end(), v) != fixed.end())
        continue;
      V sum(0.0f);
      for (uint32_t w : neighbours[v])
        sum += previous[w];
      const float count = float(neighbours[v].size());
      const V relaxed(sum.x / count, sum.y / count, sum.z / count);
      for (int axis = 0; axis < 3; ++axis) {
        if (!approximately_equal(relaxed[axis], previous[v][axis]))
          stable = false;
      }
      out.positions[v] = relaxed;
    }
    // The pass that finds the mesh stable is counted too, and its positions are kept.
    ++out.iterations;
    out.stable = stable;
    if (stable && stop_when_stable)
      break;
  }
  return out;
}

std::optional<std::pair<std::vector<V>, std::vector<VertexTriple>>> loop_step(const Mesh& mesh) {
  const Lists v2v = vertex_to_vertex(mesh.faces(), mesh.vertices().size());
  const Lists v2f = vertex_to_face(mesh.faces(), mesh.vertices().size());
  const Lists f2f = face_to_face(mesh.faces(), v2f);
  const auto& faces = mesh.faces();
  const auto& p = mesh.vertices();
  auto has = [](const TriangleFace& f, uint32_t v) {
    return f.vertices[0] == v || f.vertices[1] == v || f.vertices[2] == v;
  };
  std::vector<V> positions;
  for (uint32_t v = 0; v < p.size(); ++v) {
    const std::vector<uint32_t>& ring = v2v[v];
    const uint32_t n = uint32_t(ring.size());
    V q = p[v];
    // The weights add up to 1 in each case: 3/4 + 2/8 for two neighbours, 7/16 + 3 * 3/16 for
    // three. With six, beta is 3/48 = 0.0625 and the vertex keeps 0.625. With fewer than two it
    // stays put.
    if (n == 2) {
      q = (3.0f * p[v]) * 0.25f + p[ring[0]] * 0.125f + p[ring[1]] * 0.125f;
    } else if (n == 3) {
      q = p[v] * 0.4375f + p[ring[0]] * 0.1875f + p[ring[1]] * 0.1875f + p[ring[2]] * 0.1875f;
    } else if (n >= 4) {
      const float beta = 3.0f / (float(n) * 8.0f);
      q = p[v] * (1.0f - float(n) * beta);
      for (uint32_t r : ring)
        q += p[r] * beta;
    }
    positions.push_back(q);
  }
  // Maps two adjacent faces, lower index first, to the point on their shared edge, so the second
  // face reuses what the first one made: faces 5 and 2 both look up (2, 5).
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> pair_points;
  std::vector<VertexTriple> triples;
  for (uint32_t i = 0; i < faces.size(); ++i) {
    const auto& f = faces[i].vertices;
    uint32_t e[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t u = f[k];
      const uint32_t v = f[(k + 1) % 3];
      std::optional<uint32_t> g;
      for (uint32_t candidate : f2f[i]) {
        if (has(faces[candidate], u) && has(faces[candidate], v)) {
          g = candidate;
          break;
        }
      }
      // No other face holds this edge, so its point is the plain midpoint and needs no entry in
      // the map.
      if (!g) {
        e[k] = uint32_t(positions.size());
        positions.push_back((p[u] + p[v]) * 0.5f);
        continue;
      }
      const std::pair<uint32_t, uint32_t> key{std::min(i, *g), std::max(i, *g)};
      if (auto it = pair_points.find(key); it != pair_points.end()) {
        e[k] = it->second;
        continue;
      }
      // Finds the corner of this face that lies opposite the shared edge. If there is none, both
      // faces have the same three vertices and the step gives no result.
      uint32_t own = 0;
      while (own < 3 && has(faces[*g], f[own]))
        ++own;
      if (own == 3)
        return std::nullopt;
      uint32_t their = 0;
      // Ends within three steps: this face has a corner the other lacks, so the other, with
      // distinct vertices, has one that this face lacks.
      while (has(faces[i], faces[*g].vertices[their]))
        ++their;
      e[k] = uint32_t(positions.size());
      // Opposite corners weigh 1/8 each and the edge's ends 3/8 each, together 1.
      positions.push_back(p[f[own]] * 0.125f + p[faces[*g].vertices[their]] * 0.125f +
                          (3.0f * p[u]) * 0.125f + (3.0f * p[v]) * 0.125f);
      pair_points[key] = e[k];
    }
    // Point e[k] lies between corners k and k+1, so three corner triangles and the middle one keep
    // the face's winding. Old vertices keep their indices, with edge points after them.
    triples.push_back({f[0], e[0], e[2]});
    triples.push_back({f[1], e[1], e[0]});
    triples.push_back({f[2], e[2], e[1]});
    triples.push_back({e[0], e[1], e[2]});
  }
  return std::make_pair(positions, triples);
}

}  // namespace morvex::references
