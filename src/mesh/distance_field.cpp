#include "mesh/distance_field.h"

#include "base/large_buffers.h"
#include "base/parallel.h"
#include "base/u32.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

// Two observations make this a few sequential sweeps instead of a breadth-first search:
//
// 1. The breadth-first step count from the volume is the L1 distance to the nearest volume
//    voxel: a monotone staircase path to the nearest one stays inside the grid's box and
//    crosses no other volume voxel (that one would be nearer). The L1 distance transform is
//    separable, min over q of |dx| + |dy| + |dz|, so it is one forward and one backward
//    min-plus-one sweep per axis (Rosenfeld and Pfaltz, "Sequential operations in digital
//    picture processing", 1966).
// 2. Whether a voxel reaches the outer layer without crossing volume is a question of
//    6-connected components of the non-volume voxels. Runs of non-volume voxels along X
//    stand for their voxels; a union-find over the runs joins runs that overlap in the row
//    below (Y - 1) and in the layer below (Z - 1), and a component is exterior when one of
//    its runs touches the outer layer.
//
// Float sums saturate at 2^24 (2^24 + 1 rounds back to 2^24), which is exactly what adding
// 1.0 per breadth-first level does, so the results agree bit for bit.

namespace morvex::mesh {

namespace {

constexpr float saturated_count = 16777216.0f;  // 2^24

// Step count k as its float, saturating at 2^24 like repeated additions of 1.0 (k < 2^31).
inline float count_to_float(int64_t k) {
  return std::min(static_cast<float>(static_cast<int32_t>(k)), saturated_count);
}

// Distances along X within one row: the step count to the nearest volume voxel of the row,
// or infinity for a row without volume. Between two volume voxels the count rises from one
// and falls to the other, so each stretch is filled directly, without a chain of counters.
void row_distances(const uint8_t* volume, uint32_t dx, float* out) {
  const auto next_volume = [&](int64_t from) -> int64_t {
    const void* found = std::memchr(volume + from, 1, std::size_t(dx - from));
    return found ? static_cast<const uint8_t*>(found) - volume : -1;
  };
  int64_t previous = next_volume(0);
  if (previous < 0) {
    std::fill(out, out + dx, INFINITY);
    return;
  }
  for (int64_t x = 0; x < previous; ++x)
    out[x] = count_to_float(previous - x);
  out[previous] = 0.0f;
  for (;;) {
    const int64_t next = previous + 1 < dx ? next_volume(previous + 1) : -1;
    if (next < 0) {
      for (int64_t x = previous + 1; x < dx; ++x)
        out[x] = count_to_float(x - previous);
      return;
    }
    for (int64_t x = previous + 1; x < next; ++x) {
      out[x] = count_to_float(std::min(x - previous, next - x));
    }
    out[next] = 0.0f;
    previous = next;
  }
}

void negate(float* line, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    line[i] = -line[i];
}

// line[i] = min(line[i], previous[i] + 1) over `count` entries.
void relax(float* line, const float* previous, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const float candidate = previous[i] + 1.0f;
    line[i] = candidate < line[i] ? candidate : line[i];
  }
}

// A run of non-volume voxels [begin, end) along X.
struct Run {
  uint32_t begin;
  uint32_t end;
};

uint32_t find_root(std::span<uint32_t> parent, uint32_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];  // path halving
    a = parent[a];
  }
  return a;
}

// Joins the components of the runs of two rows wherever two runs overlap in X.
void join_overlapping(std::span<const Run> runs, uint32_t row_begin, uint32_t row_end,
                      uint32_t other_begin, uint32_t other_end, std::span<uint32_t> parent) {
  uint32_t a = row_begin, b = other_begin;
  while (a < row_end && b < other_end) {
    if (runs[a].begin < runs[b].end && runs[b].begin < runs[a].end) {
      const uint32_t ra = find_root(parent, a), rb = find_root(parent, b);
      if (ra != rb)
        parent[std::max(ra, rb)] = std::min(ra, rb);
    }
    // Advance the run that ends first; the other may still overlap the next one.
    if (runs[a].end < runs[b].end) {
      ++a;
    } else {
      ++b;
    }
  }
}

}  // namespace

void compute_step_distances(std::span<const uint8_t> volume, glm::uvec3 dimensions,
                            std::span<float> distances) {
  const uint32_t dx = dimensions.x, dy = dimensions.y, dz = dimensions.z;
  const std::size_t plane = std::size_t(dx) * dy;
  const std::size_t row_count = std::size_t(dy) * dz;
  assert(volume.size() == plane * dz && distances.size() == volume.size());
  float* d = distances.data();
  const std::size_t rows_per_chunk = std::max<std::size_t>(1, (std::size_t(1) << 14) / dx);

  // --- Runs of non-volume voxels, row by row ---
  // Counted, then written at each row's offset.
  std::vector<uint32_t> row_offsets(row_count + 1, 0);
  const auto for_each_run = [&](std::size_t row, auto&& visit) {
    const uint8_t* v = volume.data() + row * dx;
    const uint8_t* end = v + dx;
    const uint8_t* p = v;
    while (p < end) {
      // The mask holds only 0 and 1: a run starts at the next 0 and ends at the next 1.
      const auto* begin = static_cast<const uint8_t*>(std::memchr(p, 0, std::size_t(end - p)));
      if (begin == nullptr)
        break;
      const auto* stop =
          static_cast<const uint8_t*>(std::memchr(begin, 1, std::size_t(end - begin)));
      p = stop == nullptr ? end : stop;
      visit(Run{uint32_t(begin - v), uint32_t(p - v)});
    }
  };
  parallel::for_chunks(row_count, rows_per_chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      uint32_t count = 0;
      for_each_run(row, [&](Run) { ++count; });
      row_offsets[row + 1] = count;
    }
  });
  for (std::size_t row = 0; row < row_count; ++row)
    row_offsets[row + 1] = to_u32(uint64_t(row_offsets[row]) + row_offsets[row + 1]);
  const uint32_t run_count = row_offsets[row_count];
  const std::unique_ptr<Run[]> run_storage = scratch_array<Run>(run_count);
  const std::span<const Run> runs(run_storage.get(), run_count);
  // Every run starts as a component of its own.
  const std::unique_ptr<uint32_t[]> parent_storage = scratch_array<uint32_t>(run_count);
  const std::span<uint32_t> parent(parent_storage.get(), run_count);
  // Whether the run lies on the grid's outer layer; later whether its component reaches it.
  const std::unique_ptr<uint8_t[]> exterior = scratch_array<uint8_t>(run_count);
  parallel::for_chunks(row_count, rows_per_chunk, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      const auto y = uint32_t(row % dy), z = uint32_t(row / dy);
      const bool outer_row = y == 0 || y + 1 == dy || z == 0 || z + 1 == dz;
      uint32_t r = row_offsets[row];
      for_each_run(row, [&](Run run) {
        run_storage[r] = run;
        parent[r] = r;
        exterior[r] = uint8_t(outer_row || run.begin == 0 || run.end == dx);
        ++r;
      });
    }
  });

  // --- Components: runs joined across rows (Y - 1) and layers (Z - 1) ---
  // Slabs of layers join their own runs in parallel (a join only links runs of its slab and
  // every parent has a smaller index than its child), then the layers where two slabs meet
  // are joined in order.
  const auto join_row = [&](uint32_t y, uint32_t z, bool across_layers) {
    const std::size_t row = std::size_t(z) * dy + y;
    if (!across_layers && y > 0) {
      join_overlapping(runs, row_offsets[row], row_offsets[row + 1], row_offsets[row - 1],
                       row_offsets[row], parent);
    }
    if (across_layers && z > 0) {
      join_overlapping(runs, row_offsets[row], row_offsets[row + 1], row_offsets[row - dy],
                       row_offsets[row - dy + 1], parent);
    }
  };
  const uint32_t slab_layers = std::max<uint32_t>(2, dz / 32);
  parallel::for_chunks(dz, slab_layers, [&](std::size_t begin, std::size_t end) {
    for (auto z = uint32_t(begin); z < end; ++z) {
      for (uint32_t y = 0; y < dy; ++y) {
        join_row(y, z, false);
        if (z > begin)
          join_row(y, z, true);
      }
    }
  });
  for (uint32_t z = slab_layers; z < dz; z += slab_layers) {
    for (uint32_t y = 0; y < dy; ++y)
      join_row(y, z, true);
  }

  // --- Exterior components: those with a run on the grid's outer layer ---
  // Roots in one pass, since a parent always comes before its child; a root is exterior when
  // one of its runs is, and each run is what its root is, once every root is known.
  std::span<uint32_t> root = parent;
  for (uint32_t r = 0; r < run_count; ++r) {
    root[r] = root[root[r]];
    exterior[root[r]] |= exterior[r];
  }
  // Only the runs that are not roots change, and only roots are read.
  parallel::for_chunks(run_count, 1u << 14, [&](std::size_t begin, std::size_t end) {
    for (std::size_t r = begin; r < end; ++r) {
      if (root[r] != r)
        exterior[r] = exterior[root[r]];
    }
  });

  // Negates the volume voxels (0 becomes -0.0) and the enclosed runs of one layer.
  const auto sign_layer = [&](uint32_t z) {
    for (std::size_t row = std::size_t(z) * dy; row < std::size_t(z + 1) * dy; ++row) {
      float* line = d + row * dx;
      uint32_t x = 0;
      for (uint32_t r = row_offsets[row]; r < row_offsets[row + 1]; ++r) {
        negate(line + x, runs[r].begin - x);
        if (!exterior[r])
          negate(line + runs[r].begin, runs[r].end - runs[r].begin);
        x = runs[r].end;
      }
      negate(line + x, dx - x);
    }
  };

  // --- Distances: X and Y per layer while it is in cache, then Z down and up ---
  // Layers are independent for X and Y; for Z, each column runs down and up on its own.
  parallel::for_each_index(dz, 1, [&](std::size_t z) {
    float* layer = d + z * plane;
    const uint8_t* layer_volume = volume.data() + z * plane;
    for (uint32_t y = 0; y < dy; ++y)
      row_distances(layer_volume + y * dx, dx, layer + y * dx);
    for (uint32_t y = 1; y < dy; ++y)
      relax(layer + y * dx, layer + (y - 1) * dx, dx);
    for (uint32_t y = dy - 1; y-- > 0;)
      relax(layer + y * dx, layer + (y + 1) * dx, dx);
  });
  parallel::for_chunks(plane, 256, [&](std::size_t begin, std::size_t end) {
    const std::size_t n = end - begin;
    for (uint32_t z = 1; z < dz; ++z)
      relax(d + z * plane + begin, d + (z - 1) * plane + begin, n);
    for (uint32_t z = dz - 1; z-- > 0;)
      relax(d + z * plane + begin, d + (z + 1) * plane + begin, n);
  });
  parallel::for_each_index(dz, 1, [&](std::size_t z) { sign_layer(uint32_t(z)); });
}

}  // namespace morvex::mesh
