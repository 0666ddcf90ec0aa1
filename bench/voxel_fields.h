#pragma once
// Analytic voxel fields shared by the voxel benchmarks, and the thread-count argument.

#include "base/parallel.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace morvex::bench {

// Volume where the value is at most 0, as the operations' "Fill Closed Volumes" range does.
inline const mesh::ValueRange solid_range{mesh::RangeBound::unbounded(),
                                          mesh::RangeBound::included(0.0f)};

// A cube of n^3 voxels of size 1 starting at `start`, every voxel holding value(x, y, z) of
// its relative coordinates.
template <typename Value>
mesh::ScalarField analytic_field(uint32_t n, glm::ivec3 start, Value&& value) {
  mesh::ScalarField field = *mesh::ScalarField::new_block(start, glm::uvec3(n), glm::vec3(1.0f));
  uint32_t i = 0;
  for (uint32_t z = 0; z < n; ++z)
    for (uint32_t y = 0; y < n; ++y)
      for (uint32_t x = 0; x < n; ++x, ++i)
        field.set_voxel(i, value(x, y, z));
  return field;
}

// Distance from the point (cx, cy, cz) of relative coordinates, minus `radius`.
inline mesh::ScalarField sphere_field(uint32_t n, glm::vec3 centre, float radius,
                                      glm::ivec3 start = glm::ivec3(0)) {
  return analytic_field(n, start, [&](uint32_t x, uint32_t y, uint32_t z) {
    const glm::vec3 d = glm::vec3(float(x), float(y), float(z)) - centre;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) - radius;
  });
}

// sin x cos y + sin y cos z + sin z cos x with `periods` periods across the cube.
inline mesh::ScalarField gyroid_field(uint32_t n, float periods) {
  std::vector<float> s(n), c(n);
  for (uint32_t i = 0; i < n; ++i) {
    const double t = 2.0 * M_PI * periods * (double(i) + 0.5) / double(n);
    s[i] = float(std::sin(t));
    c[i] = float(std::cos(t));
  }
  return analytic_field(n, glm::ivec3(0), [&](uint32_t x, uint32_t y, uint32_t z) {
    return s[x] * c[y] + s[y] * c[z] + s[z] * c[x];
  });
}

// The benchmark's first argument is the thread count, 0 for every hardware thread: set for
// the scope's lifetime and named in the counters; every hardware thread again afterwards.
class ThreadScope {
 public:
  explicit ThreadScope(benchmark::State& state) {
    parallel::set_thread_count(uint32_t(state.range(0)));
    state.counters["threads"] = double(parallel::thread_count());
  }
  ~ThreadScope() { parallel::set_thread_count(0); }
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
};

// With repetitions, also the fastest run: on a machine shared with other work the minimum is
// the steadiest figure, the median the usual one.
inline void with_minimum(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics(
      "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Registers the thread counts 1 and every hardware thread.
inline void one_and_all_threads(benchmark::internal::Benchmark* b) {
  b->ArgName("threads")->Arg(1)->Arg(0);
  with_minimum(b);
}

}  // namespace morvex::bench
