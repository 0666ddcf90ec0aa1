#include "mesh/laplacian_smoothing.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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

// --- Sums of neighbour positions ---
// A sum adds whole positions as four-float vectors: each of x, y and z sees the same additions
// in the same order as with three scalar sums, so the bits are those of the plain loop. The
// load of a position takes the next float along too, so every position list below has one
// more element at its end.

#if defined(__GNUC__) || defined(__clang__)
using Float4 = float __attribute__((vector_size(16)));

Float4 load_position(const glm::vec3* position) {
  Float4 value;
  std::memcpy(&value, position, sizeof(value));
  return value;
}

// *out = the mean of the positions listed in [first, last).
void write_mean(const glm::vec3* positions, const uint32_t* first, const uint32_t* last,
                glm::vec3* out) {
  Float4 sum = {0.0f, 0.0f, 0.0f, 0.0f};
  for (const uint32_t* i = first; i != last; ++i)
    sum += load_position(positions + *i);
  const Float4 mean = sum / static_cast<float>(last - first);
  out->x = mean[0];
  out->y = mean[1];
  out->z = mean[2];
}
#else
void write_mean(const glm::vec3* positions, const uint32_t* first, const uint32_t* last,
                glm::vec3* out) {
  glm::vec3 sum(0.0f);
  for (const uint32_t* i = first; i != last; ++i)
    sum += positions[*i];
  *out = divide_components(sum, static_cast<float>(last - first));
}
#endif

constexpr const char* missing_neighbour = "Vertex-to-vertex table refers to a missing vertex";

// One simultaneous update: every moving vertex goes to the mean of its neighbours'
// `previous` positions, written to `current`; with `first`, the vertices that stay are copied
// too (so that `current` needs no copy of the input beforehand) and every neighbour index is
// checked before it is read. Returns whether every moved vertex stayed approximately where it
// was (only computed with `compare`; false otherwise). Chunks write only their own vertices
// and their own flag, so the result does not depend on the threads.
template <bool compare, bool first>
bool relax_once(const CompactAdjacency& neighbours, std::span<const uint8_t> moves,
                const glm::vec3* previous, glm::vec3* current) {
  const std::size_t vertex_count = moves.size();
  std::vector<uint8_t> chunk_unmoved(parallel::chunk_count(vertex_count, vertex_grain), 1);
  const uint32_t* const offsets = neighbours.offsets.data();
  const uint32_t* const data = neighbours.data.data();
  const uint8_t* const moving = moves.data();
  uint8_t* const unmoved_flags = chunk_unmoved.data();
  parallel::for_chunks(vertex_count, vertex_grain, [=](std::size_t begin, std::size_t end) {
    bool unmoved = true;
    for (std::size_t v = begin; v < end; ++v) {
      if (moving[v] == 0) {
        if constexpr (first)
          current[v] = previous[v];
        continue;
      }
      const uint32_t* const row = data + offsets[v];
      const uint32_t* const row_end = data + offsets[v + 1];
      if constexpr (first) {
        for (const uint32_t* i = row; i != row_end; ++i) {
          if (*i >= vertex_count) [[unlikely]] {
            stop(missing_neighbour);
          }
        }
      }
      write_mean(previous, row, row_end, current + v);
      if constexpr (compare) {
        if (!approximately_equal(current[v], previous[v]))
          unmoved = false;
      }
    }
    unmoved_flags[begin / vertex_grain] = unmoved ? 1 : 0;
  });
  if constexpr (!compare)
    return false;
  for (uint8_t unmoved : chunk_unmoved) {
    if (unmoved == 0)
      return false;
  }
  return true;
}

template <bool first>
bool relax_once(bool compare, const CompactAdjacency& neighbours, std::span<const uint8_t> moves,
                const glm::vec3* previous, glm::vec3* current) {
  return compare ? relax_once<true, first>(neighbours, moves, previous, current)
                 : relax_once<false, first>(neighbours, moves, previous, current);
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

LaplacianSmoothingResult laplacian_smoothing(const Mesh& mesh, const CompactAdjacency& neighbours,
                                             uint32_t iterations,
                                             std::span<const uint32_t> fixed_vertices,
                                             bool stop_when_stable, NormalStrategy strategy,
                                             const CompactAdjacency* vertex_to_face) {
  if (iterations == 0)
    return LaplacianSmoothingResult{mesh, 0, false};

  const std::size_t vertex_count = mesh.vertices().size();
  MV_ENSURE(neighbours.size() == vertex_count,
            "Vertex-to-vertex table must have one entry per vertex");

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
  // The first iteration checks the entries of the vertices that move; these are the others.
  for (uint32_t v : fixed_vertices) {
    if (v < vertex_count) {
      for (uint32_t w : neighbours[v]) {
        if (w >= vertex_count) [[unlikely]] {
          stop(missing_neighbour);
        }
      }
    }
  }

  // Two position lists swap roles every iteration: the result's vertex list, which starts as
  // the input, and a scratch list. Each has the one more element the sums read past the last
  // position.
  std::vector<glm::vec3> positions = reserved_vector<glm::vec3>(vertex_count + 1);
  positions.assign(mesh.vertices().begin(), mesh.vertices().end());
  positions.push_back(glm::vec3(0.0f));
  const std::unique_ptr<glm::vec3[]> scratch = scratch_array<glm::vec3>(vertex_count + 1);
  scratch[vertex_count] = glm::vec3(0.0f);
  glm::vec3* previous = positions.data();
  glm::vec3* current = scratch.get();
  // With nothing fixed no iteration counts as stable, so the run never ends early; the
  // comparisons only matter while the iteration can still be stable.
  const bool compare = !fixed_vertices.empty();
  uint32_t performed = 0;
  bool stable = false;
  while (performed < iterations) {
    stable = performed == 0 ? relax_once<true>(compare, neighbours, moves, previous, current)
                            : relax_once<false>(compare, neighbours, moves, previous, current);
    std::swap(previous, current);
    ++performed;
    if (stable && stop_when_stable)
      break;
  }
  if (previous != positions.data())
    std::copy(previous, previous + vertex_count, positions.data());
  positions.pop_back();

  Mesh relaxed = Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      mesh.faces(), std::move(positions), strategy, vertex_to_face);
  return LaplacianSmoothingResult{std::move(relaxed), performed, stable};
}

}  // namespace morvex::mesh
