// Voxel union and difference of two dense 256^3 fields, at 1 and every hardware thread, next to
// a plain std::min loop over the two value arrays and, when OpenVDB is installed
// (libopenvdb-dev), its csgUnionCopy / csgDifferenceCopy on the same values as fully active
// float grids.
//
// The fields hold a value in every voxel: the distance to a sphere of radius 100 voxels, the
// second sphere's centre 40 voxels further along X and its grid 20 voxels further along Y;
// the volume is where the distance is at most 0. Each iteration works on a copy of the first
// field made, untimed, into the memory of the previous one, so that neither the copy nor
// returning memory to the system is timed.

#include "voxel_fields.h"

#include <benchmark/benchmark.h>

#ifdef MV_BENCH_HAS_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/Composite.h>
#include <openvdb/tools/Dense.h>
#include <tbb/task_arena.h>
#endif

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace {

using namespace morvex;
using namespace morvex::bench;
using mesh::ScalarField;

constexpr uint32_t n = 256;

const ScalarField& first_field() {
  static const ScalarField field = sphere_field(n, glm::vec3(107.5f, 127.5f, 127.5f), 100.0f);
  return field;
}

const ScalarField& second_field() {
  static const ScalarField field =
      sphere_field(n, glm::vec3(147.5f, 107.5f, 127.5f), 100.0f, glm::ivec3(0, 20, 0));
  return field;
}

void report(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(first_field().voxel_count()));
}

void BM_VoxelUnion_Dense256(benchmark::State& state) {
  const ThreadScope threads(state);
  ScalarField field = first_field();
  for (auto _ : state) {
    state.PauseTiming();
    field = first_field();
    state.ResumeTiming();
    const auto united = field.boolean_union(solid_range, second_field(), solid_range);
    benchmark::DoNotOptimize(united);
    benchmark::DoNotOptimize(field.values().data());
  }
  report(state);
}
BENCHMARK(BM_VoxelUnion_Dense256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);

void BM_VoxelDifference_Dense256(benchmark::State& state) {
  const ThreadScope threads(state);
  ScalarField field = first_field();
  for (auto _ : state) {
    state.PauseTiming();
    field = first_field();
    state.ResumeTiming();
    field.boolean_difference(solid_range, second_field(), solid_range);
    benchmark::DoNotOptimize(field.values().data());
  }
  report(state);
}
BENCHMARK(BM_VoxelDifference_Dense256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);

// The scan both booleans start with: the block holding the volume of the first field.
void BM_VoxelVolumeBlock_Dense256(benchmark::State& state) {
  const ThreadScope threads(state);
  for (auto _ : state) {
    const auto block = first_field().compute_volume_block(solid_range);
    benchmark::DoNotOptimize(block);
  }
  report(state);
}
BENCHMARK(BM_VoxelVolumeBlock_Dense256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);

// The floor: one pass over both value arrays, writing the smaller value into the first.
void BM_PlainMinLoop_Dense256(benchmark::State& state) {
  std::vector<float> a(first_field().values().begin(), first_field().values().end());
  const std::span<const float> b = second_field().values();
  for (auto _ : state) {
    float* __restrict out = a.data();
    const float* __restrict other = b.data();
    for (std::size_t i = 0; i < a.size(); ++i)
      out[i] = std::min(out[i], other[i]);
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_PlainMinLoop_Dense256)->Apply(with_minimum)->Unit(benchmark::kMillisecond);

// The same loop in chunks on 1 and every thread: how far memory bandwidth lets a pass over
// these arrays speed up.
void BM_PlainMinLoopChunked_Dense256(benchmark::State& state) {
  const ThreadScope threads(state);
  std::vector<float> a(first_field().values().begin(), first_field().values().end());
  const std::span<const float> b = second_field().values();
  for (auto _ : state) {
    parallel::for_chunks(a.size(), std::size_t(1) << 16, [&](std::size_t begin, std::size_t end) {
      float* __restrict out = a.data();
      const float* __restrict other = b.data();
      for (std::size_t i = begin; i < end; ++i)
        out[i] = std::min(out[i], other[i]);
    });
    benchmark::DoNotOptimize(a.data());
    benchmark::ClobberMemory();
  }
  report(state);
}
BENCHMARK(BM_PlainMinLoopChunked_Dense256)
    ->Apply(one_and_all_threads)
    ->Unit(benchmark::kMillisecond);

#ifdef MV_BENCH_HAS_OPENVDB

// The field's values as a fully active float grid at the field's voxel coordinates.
openvdb::FloatGrid::Ptr vdb_grid(const ScalarField& field) {
  static const bool initialized = [] {
    openvdb::initialize();
    return true;
  }();
  (void)initialized;
  const glm::ivec3 s = field.block_start();
  const glm::uvec3 d = field.block_dimensions();
  const openvdb::CoordBBox box(
      openvdb::Coord(s.x, s.y, s.z),
      openvdb::Coord(s.x + int(d.x) - 1, s.y + int(d.y) - 1, s.z + int(d.z) - 1));
  // OpenVDB's dense layout is Z fastest; ours X fastest.
  openvdb::tools::Dense<float, openvdb::tools::LayoutXYZ> dense(box);
  const std::span<const float> values = field.values();
  std::size_t i = 0;
  for (uint32_t z = 0; z < d.z; ++z)
    for (uint32_t y = 0; y < d.y; ++y)
      for (uint32_t x = 0; x < d.x; ++x, ++i)
        dense.setValue(openvdb::Coord(s.x + int(x), s.y + int(y), s.z + int(z)), values[i]);
  auto grid = openvdb::FloatGrid::create(100.0f);
  openvdb::tools::copyFromDense(dense, *grid, 0.0f);
  grid->setGridClass(openvdb::GRID_LEVEL_SET);
  return grid;
}

template <typename Csg>
void openvdb_csg(benchmark::State& state, Csg&& csg) {
  const ThreadScope threads(state);
  static const openvdb::FloatGrid::Ptr a = vdb_grid(first_field());
  static const openvdb::FloatGrid::Ptr b = vdb_grid(second_field());
  tbb::task_arena arena(state.range(0) == 0 ? tbb::task_arena::automatic : int(state.range(0)));
  for (auto _ : state) {
    arena.execute([&] {
      openvdb::FloatGrid::Ptr result = csg(*a, *b);
      benchmark::DoNotOptimize(result.get());
    });
  }
  report(state);
}

void BM_OpenVdbCsgUnionCopy_Dense256(benchmark::State& state) {
  openvdb_csg(state, [](const openvdb::FloatGrid& a, const openvdb::FloatGrid& b) {
    return openvdb::tools::csgUnionCopy(a, b);
  });
}
void BM_OpenVdbCsgDifferenceCopy_Dense256(benchmark::State& state) {
  openvdb_csg(state, [](const openvdb::FloatGrid& a, const openvdb::FloatGrid& b) {
    return openvdb::tools::csgDifferenceCopy(a, b);
  });
}
BENCHMARK(BM_OpenVdbCsgUnionCopy_Dense256)
    ->Apply(one_and_all_threads)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenVdbCsgDifferenceCopy_Dense256)
    ->Apply(one_and_all_threads)
    ->Unit(benchmark::kMillisecond);

#else

void BM_OpenVdbCsg_Skipped(benchmark::State& state) {
  state.SkipWithError("OpenVDB is not installed (libopenvdb-dev): no csg comparison");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_OpenVdbCsg_Skipped);

#endif

}  // namespace
