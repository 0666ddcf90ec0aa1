#include "mesh/laplacian_smoothing.h"

#include "base/u32.h"

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace morvex::mesh {

namespace {

// 2^-23, the 32-bit float machine epsilon.
constexpr float epsilon = std::numeric_limits<float>::epsilon();

// Equal when identical; never when either is infinite or NaN; otherwise within epsilon
// absolutely or relative to the larger magnitude.
bool approximately_equal(float a, float b) {
  if (a == b)
    return true;
  if (!std::isfinite(a) || !std::isfinite(b))
    return false;
  const float difference = std::fabs(a - b);
  return difference <= epsilon || difference <= std::fmax(std::fabs(a), std::fabs(b)) * epsilon;
}

bool approximately_equal(glm::vec3 a, glm::vec3 b) {
  return approximately_equal(a.x, b.x) && approximately_equal(a.y, b.y) &&
         approximately_equal(a.z, b.z);
}

// The vertex-to-vertex table as CSR: one allocation each for offsets and data, read in every
// iteration instead of the per-vertex lists.
struct Neighbours {
  std::vector<uint32_t> offsets;  // vertex_count + 1
  std::vector<uint32_t> data;
};

Neighbours flatten(std::span<const IndexList> table, std::size_t vertex_count) {
  Neighbours out;
  out.offsets.resize(table.size() + 1);
  uint64_t total = 0;
  for (std::size_t v = 0; v < table.size(); ++v) {
    out.offsets[v] = to_u32(total);
    total += table[v].size();
  }
  out.offsets[table.size()] = to_u32(total);
  out.data.reserve(total);
  for (const IndexList& entry : table) {
    for (uint32_t neighbour : entry) {
      MV_ENSURE(neighbour < vertex_count, "Vertex-to-vertex table refers to a missing vertex");
      out.data.push_back(neighbour);
    }
  }
  return out;
}

// One simultaneous update: every moving vertex goes to the mean of its neighbours'
// `previous` positions, written to `current`. Returns whether every moved vertex stayed
// approximately where it was (only computed with `compare`; false otherwise).
template <bool compare>
bool relax_once(const Neighbours& neighbours, std::span<const uint8_t> moves,
                std::span<const glm::vec3> previous, std::span<glm::vec3> current) {
  bool unmoved = compare;
  const std::size_t vertex_count = moves.size();
  for (std::size_t v = 0; v < vertex_count; ++v) {
    if (moves[v] == 0)
      continue;
    const uint32_t begin = neighbours.offsets[v];
    const uint32_t end = neighbours.offsets[v + 1];
    glm::vec3 sum(0.0f);
    for (uint32_t i = begin; i < end; ++i)
      sum += previous[neighbours.data[i]];
    const glm::vec3 relaxed = sum / static_cast<float>(end - begin);
    if constexpr (compare) {
      if (!approximately_equal(relaxed, previous[v]))
        unmoved = false;
    }
    current[v] = relaxed;
  }
  return unmoved;
}

}  // namespace

LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh,
                                             std::span<const IndexList> vertex_to_vertex,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy) {
  if (iterations == 0)
    return LaplacianSmoothingResult{mesh, 0, false};

  const std::size_t vertex_count = mesh.vertices().size();
  MV_ENSURE(vertex_to_vertex.size() == vertex_count,
            "Vertex-to-vertex table must have one entry per vertex");
  const Neighbours neighbours = flatten(vertex_to_vertex, vertex_count);

  // Per vertex: 1 when it moves (not fixed, has neighbours). A mask instead of a search of
  // the fixed list per vertex; fixed indices beyond the vertex count match nothing.
  std::vector<uint8_t> moves(vertex_count);
  for (std::size_t v = 0; v < vertex_count; ++v) {
    moves[v] = neighbours.offsets[v + 1] > neighbours.offsets[v] ? 1 : 0;
  }
  for (uint32_t v : fixed_vertices) {
    if (v < vertex_count)
      moves[v] = 0;
  }

  // Two position lists swap roles every iteration. Vertices that never move hold the same
  // position in both, so only moving vertices are written.
  std::vector<glm::vec3> previous(mesh.vertices());
  std::vector<glm::vec3> current(mesh.vertices());
  uint32_t performed = 0;
  bool stable = false;
  while (performed < iterations) {
    // With nothing fixed no iteration counts as stable, so the run never ends early.
    stable = !fixed_vertices.empty();
    // The comparisons only matter while the iteration can still be stable.
    stable = stable ? relax_once<true>(neighbours, moves, previous, current)
                    : relax_once<false>(neighbours, moves, previous, current);
    std::swap(previous, current);
    ++performed;
    if (stable && stop_when_stable)
      break;
  }

  Mesh relaxed = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      mesh.faces(), std::move(previous), strategy);
  return LaplacianSmoothingResult{std::move(relaxed), performed, stable};
}

}  // namespace morvex::mesh
