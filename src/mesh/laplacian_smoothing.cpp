#include "mesh/laplacian_smoothing.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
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

// Vertices per chunk of an iteration.
constexpr std::size_t vertex_grain = 16384;

// One simultaneous update: every moving vertex goes to the mean of its neighbours'
// `previous` positions, written to `current`. Returns whether every moved vertex stayed
// approximately where it was (only computed with `compare`; false otherwise). Chunks write
// only their own vertices and their own flag, so the result does not depend on the threads.
template <bool compare>
bool relax_once(const CompactAdjacency& neighbours, std::span<const uint8_t> moves,
                std::span<const glm::vec3> previous, std::span<glm::vec3> current) {
  const std::size_t vertex_count = moves.size();
  std::vector<uint8_t> chunk_unmoved(parallel::chunk_count(vertex_count, vertex_grain), 1);
  const uint32_t* const offsets = neighbours.offsets.data();
  const uint32_t* const data = neighbours.data.data();
  parallel::for_chunks(vertex_count, vertex_grain, [&](std::size_t first, std::size_t last) {
    bool unmoved = true;
    for (std::size_t v = first; v < last; ++v) {
      if (moves[v] == 0)
        continue;
      const uint32_t begin = offsets[v];
      const uint32_t end = offsets[v + 1];
      glm::vec3 sum(0.0f);
      for (uint32_t i = begin; i < end; ++i)
        sum += previous[data[i]];
      const glm::vec3 relaxed = divide_components(sum, static_cast<float>(end - begin));
      if constexpr (compare) {
        if (!approximately_equal(relaxed, previous[v]))
          unmoved = false;
      }
      current[v] = relaxed;
    }
    chunk_unmoved[first / vertex_grain] = unmoved ? 1 : 0;
  });
  if constexpr (!compare)
    return false;
  for (uint8_t unmoved : chunk_unmoved) {
    if (unmoved == 0)
      return false;
  }
  return true;
}

}  // namespace

LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh,
                                             std::span<const IndexList> vertex_to_vertex,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy) {
  if (iterations == 0)
    return LaplacianSmoothingResult{mesh, 0, false};
  return laplacian_smoothing(mesh, to_compact(vertex_to_vertex), iterations, fixed_vertices,
                             stop_when_stable, strategy);
}

LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh,
                                             const CompactAdjacency& neighbours,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy,
                                             const CompactAdjacency* vertex_to_face) {
  if (iterations == 0)
    return LaplacianSmoothingResult{mesh, 0, false};

  const std::size_t vertex_count = mesh.vertices().size();
  MV_ENSURE(neighbours.size() == vertex_count,
            "Vertex-to-vertex table must have one entry per vertex");
  parallel::for_chunks(neighbours.data.size(), 65536, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      MV_ENSURE(neighbours.data[i] < vertex_count,
                "Vertex-to-vertex table refers to a missing vertex");
    }
  });

  // Per vertex: 1 when it moves (not fixed, has neighbours). A mask instead of a search of
  // the fixed list per vertex; fixed indices beyond the vertex count match nothing.
  std::vector<uint8_t> moves = sized_vector<uint8_t>(vertex_count);
  parallel::for_each_index(vertex_count, 65536, [&](std::size_t v) {
    moves[v] = neighbours.offsets[v + 1] > neighbours.offsets[v] ? 1 : 0;
  });
  for (uint32_t v : fixed_vertices) {
    if (v < vertex_count)
      moves[v] = 0;
  }

  // Two position lists swap roles every iteration. Vertices that never move hold the same
  // position in both, so only moving vertices are written.
  std::vector<glm::vec3> previous = reserved_vector<glm::vec3>(vertex_count);
  previous.assign(mesh.vertices().begin(), mesh.vertices().end());
  std::vector<glm::vec3> current = reserved_vector<glm::vec3>(vertex_count);
  current.assign(mesh.vertices().begin(), mesh.vertices().end());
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
  // The other list is dropped before the result's face and normal lists are made.
  std::vector<glm::vec3>().swap(current);

  Mesh relaxed = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      mesh.faces(), std::move(previous), strategy, vertex_to_face);
  return LaplacianSmoothingResult{std::move(relaxed), performed, stable};
}

}  // namespace morvex::mesh
