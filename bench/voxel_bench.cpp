// Voxel cloud and voxel meshing on a sphere of diameter 2 at voxel size 0.01: a grid of
// 201 x 201 x 201 (8,120,601 voxels), the sphere's surface voxelized from a 64 x 128 UV sphere
// (16,384 faces), its step distance field, and both meshings of the solid it bounds (the range
// Unbounded .. Included(0), as "Voxelize Mesh" with "Fill Closed Volumes" and no growth uses).

#include "mesh/blocky_mesh.h"
#include "mesh/marching_cubes.h"
#include "mesh/opensimplex_noise.h"
#include "mesh/primitive.h"
#include "mesh/voxel_cloud.h"
#include "voxel_fields.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace morvex;
using namespace morvex::mesh;

constexpr float voxel_size = 0.01f;
const ValueRange surface = ValueRange::closed(0.0f, 0.0f);
const ValueRange solid{RangeBound::unbounded(), RangeBound::included(0.0f)};

const Mesh& sphere() {
  static const Mesh mesh = create_uv_sphere(glm::vec3(0), glm::mat3(1.0f), glm::vec3(1.99f), 64,
                                            128, NormalStrategy::Flat);
  return mesh;
}

ScalarField voxelize() {
  return *ScalarField::from_mesh(sphere(), glm::vec3(voxel_size), 0.0f, 0);
}

const ScalarField& voxelized_sphere() {
  static const ScalarField field = voxelize();
  return field;
}

const ScalarField& sphere_distance_field() {
  static const ScalarField field = [] {
    ScalarField f = voxelized_sphere();
    f.compute_distance_field(surface);
    return f;
  }();
  return field;
}

void set_voxels_processed(benchmark::State& state, const ScalarField& field) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(field.voxel_count()));
  state.counters["voxels"] = double(field.voxel_count());
}

void BM_VoxelizeSphere(benchmark::State& state) {
  for (auto _ : state) {
    ScalarField field = voxelize();
    benchmark::DoNotOptimize(field.values().data());
  }
  set_voxels_processed(state, voxelized_sphere());
}
BENCHMARK(BM_VoxelizeSphere)->Unit(benchmark::kMillisecond);

void BM_DistanceFieldSphere(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    ScalarField field = voxelized_sphere();
    state.ResumeTiming();
    field.compute_distance_field(surface);
    benchmark::DoNotOptimize(field.values().data());
  }
  set_voxels_processed(state, voxelized_sphere());
}
BENCHMARK(BM_DistanceFieldSphere)->Unit(benchmark::kMillisecond);

// Voxelization and distance field together, as the voxel operations run them.
void BM_VoxelizeAndDistanceFieldSphere(benchmark::State& state) {
  for (auto _ : state) {
    ScalarField field = voxelize();
    field.compute_distance_field(surface);
    benchmark::DoNotOptimize(field.values().data());
  }
  set_voxels_processed(state, voxelized_sphere());
}
BENCHMARK(BM_VoxelizeAndDistanceFieldSphere)->Unit(benchmark::kMillisecond);

void BM_MarchingCubesSphere(benchmark::State& state) {
  const ScalarField& field = sphere_distance_field();
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = field.to_marching_cubes_mesh(solid);
    face_count = mesh->faces().size();
  }
  set_voxels_processed(state, field);
  state.counters["faces"] = double(face_count);
}
BENCHMARK(BM_MarchingCubesSphere)->Unit(benchmark::kMillisecond);

// The cell triangles in flat arrays without the weld, to show where the time goes.
void BM_MarchingCubesSphereBeforeWeld(benchmark::State& state) {
  const ScalarField& field = sphere_distance_field();
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = march_cubes(field, solid);
    face_count = mesh->faces().size();
  }
  set_voxels_processed(state, field);
  state.counters["faces"] = double(face_count);
}
BENCHMARK(BM_MarchingCubesSphereBeforeWeld)->Unit(benchmark::kMillisecond);

void BM_BlockyMeshSphere(benchmark::State& state) {
  const ScalarField& field = sphere_distance_field();
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = field.to_blocky_mesh(solid);
    face_count = mesh->faces().size();
  }
  set_voxels_processed(state, field);
  state.counters["faces"] = double(face_count);
}
BENCHMARK(BM_BlockyMeshSphere)->Unit(benchmark::kMillisecond);

void BM_BlockyMeshSphereBeforeWeld(benchmark::State& state) {
  const ScalarField& field = sphere_distance_field();
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = build_block_faces(field, solid);
    face_count = mesh->faces().size();
  }
  set_voxels_processed(state, field);
  state.counters["faces"] = double(face_count);
}
BENCHMARK(BM_BlockyMeshSphereBeforeWeld)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// "Voxel Noise" at the operations' default limit: 46^3 = 97,336 voxels.
void BM_FillWithNoise(benchmark::State& state) {
  ScalarField field = *ScalarField::new_block(glm::ivec3(-23), glm::uvec3(46), glm::vec3(1));
  for (auto _ : state) {
    field.fill_with_noise(0.1f, 0.5f);
    benchmark::DoNotOptimize(field.values().data());
  }
  set_voxels_processed(state, field);
}
BENCHMARK(BM_FillWithNoise)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Single samples of the noise function at scattered points, one thread.
void BM_OpenSimplexNoise4_ScatteredPoints(benchmark::State& state) {
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> coordinate(-50.0, 50.0);
  std::vector<std::array<double, 4>> points(4096);
  for (auto& p : points)
    p = {coordinate(rng), coordinate(rng), coordinate(rng), coordinate(rng)};
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& p : points)
      sum += opensimplex_noise4(p[0], p[1], p[2], p[3]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_OpenSimplexNoise4_ScatteredPoints)
    ->Apply(morvex::bench::with_minimum)
    ->Unit(benchmark::kMicrosecond);

// A 128^3 block (2,097,152 voxels) at noise scale 0.1, at 1 and every hardware thread; the
// time per item is the time per sample.
void BM_FillWithNoise_128(benchmark::State& state) {
  const morvex::bench::ThreadScope threads(state);
  ScalarField field = *ScalarField::new_block(glm::ivec3(-64), glm::uvec3(128), glm::vec3(1));
  for (auto _ : state) {
    field.fill_with_noise(0.1f, 0.5f);
    benchmark::DoNotOptimize(field.values().data());
  }
  set_voxels_processed(state, field);
}
BENCHMARK(BM_FillWithNoise_128)
    ->Apply(morvex::bench::one_and_all_threads)
    ->Unit(benchmark::kMillisecond);

// The same 128^3 samples through opensimplex_noise4 one at a time, as fills did before they
// went by rows: the reference for BM_FillWithNoise_128/threads:1 in the same run.
void BM_OpenSimplexNoise4_Block128_SingleSamples(benchmark::State& state) {
  std::vector<float> values(std::size_t(128) * 128 * 128);
  const double s = 0.1f, t = 0.5f;
  for (auto _ : state) {
    std::size_t i = 0;
    for (int z = -64; z < 64; ++z)
      for (int y = -64; y < 64; ++y)
        for (int x = -64; x < 64; ++x)
          values[i++] = static_cast<float>(opensimplex_noise4(x * s, y * s, z * s, t));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_OpenSimplexNoise4_Block128_SingleSamples)->Unit(benchmark::kMillisecond);

// Rows of 128 samples through opensimplex_noise4_row, one thread, 128^2 rows.
void BM_OpenSimplexNoise4_Row128(benchmark::State& state) {
  std::vector<double> row(128);
  const double s = 0.1f, t = 0.5f;
  for (auto _ : state) {
    double sum = 0.0;
    for (int z = -64; z < 64; ++z)
      for (int y = -64; y < 64; ++y) {
        opensimplex_noise4_row(-64, s, y * s, z * s, t, row);
        sum += row[0];
      }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 128 * 128 * 128);
}
BENCHMARK(BM_OpenSimplexNoise4_Row128)->Unit(benchmark::kMillisecond);

// Voxelization and distance field of a 200,000-triangle UV sphere (250 x 401) of diameter 1 at
// voxel size 0.008: a grid of 127^3 = 2,048,383 voxels, at 1 and every hardware thread.
const Mesh& fine_sphere() {
  static const Mesh mesh = create_uv_sphere(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 250,
                                            401, NormalStrategy::Smooth);
  return mesh;
}

void BM_VoxelizeAndDistanceField_Sphere200k(benchmark::State& state) {
  const morvex::bench::ThreadScope threads(state);
  std::size_t voxels = 0;
  for (auto _ : state) {
    ScalarField field = *ScalarField::from_mesh(fine_sphere(), glm::vec3(0.008f), 0.0f, 0);
    field.compute_distance_field(surface);
    voxels = field.voxel_count();
    benchmark::DoNotOptimize(field.values().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(voxels));
  state.counters["voxels"] = double(voxels);
  state.counters["faces"] = double(fine_sphere().faces().size());
}
BENCHMARK(BM_VoxelizeAndDistanceField_Sphere200k)
    ->Apply(morvex::bench::one_and_all_threads)
    ->Unit(benchmark::kMillisecond);

}  // namespace
