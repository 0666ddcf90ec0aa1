// Marching cubes and blocky meshing of analytic fields, at 1 and every hardware thread, next to
// VTK's vtkFlyingEdges3D on the same volume when VTK is installed (libvtk9-dev).
//
// Fields (voxel size 1, volume where the value is at most 0):
//   sphere 256: the distance from the cube's centre minus 100 voxels;
//   gyroid 256 / 512: sin x cos y + sin y cos z + sin z cos x, 6.5 periods across the cube (4.5 M
//   and 17.9 M triangles).
// The peer contours the same volume given as 1 (volume) and 0 at the iso-value 0.5, which puts
// every vertex at an edge midpoint as ours does; its image carries a border of zeros so that
// it closes the surface at the grid's sides as our outer layer of cells does. It computes no
// scalars, and normals (its default; /normals:1) or none (/normals:0).

#include "mesh/blocky_mesh.h"
#include "mesh/marching_cubes.h"
#include "voxel_fields.h"

#include <benchmark/benchmark.h>

#ifdef MV_BENCH_HAS_VTK
#include "peers/vtk_flying_edges.h"
#endif

#include <cstdint>
#include <optional>

namespace {

using namespace morvex;
using namespace morvex::bench;
using mesh::Mesh;
using mesh::ScalarField;

const ScalarField& sphere_256() {
  static const ScalarField field = sphere_field(256, glm::vec3(127.5f), 100.0f);
  return field;
}

const ScalarField& gyroid_256() {
  static const ScalarField field = gyroid_field(256, 6.5f);
  return field;
}

const ScalarField& gyroid_512() {
  static const ScalarField field = gyroid_field(512, 6.5f);
  return field;
}

void report(benchmark::State& state, const ScalarField& field, std::size_t face_count) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(field.voxel_count()));
  state.counters["faces"] = double(face_count);
}

void marching_cubes(benchmark::State& state, const ScalarField& field) {
  const ThreadScope threads(state);
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = field.to_marching_cubes_mesh(solid_range);
    face_count = mesh->faces().size();
  }
  report(state, field, face_count);
}

void BM_MarchingCubes_Sphere256(benchmark::State& state) {
  marching_cubes(state, sphere_256());
}
void BM_MarchingCubes_Gyroid256(benchmark::State& state) {
  marching_cubes(state, gyroid_256());
}
void BM_MarchingCubes_Gyroid512(benchmark::State& state) {
  marching_cubes(state, gyroid_512());
}
BENCHMARK(BM_MarchingCubes_Sphere256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarchingCubes_Gyroid256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarchingCubes_Gyroid512)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);

void BM_BlockyMesh_Gyroid256(benchmark::State& state) {
  const ScalarField& field = gyroid_256();
  const ThreadScope threads(state);
  std::size_t face_count = 0;
  for (auto _ : state) {
    const std::optional<Mesh> mesh = field.to_blocky_mesh(solid_range);
    face_count = mesh->faces().size();
  }
  report(state, field, face_count);
}
BENCHMARK(BM_BlockyMesh_Gyroid256)->Apply(one_and_all_threads)->Unit(benchmark::kMillisecond);

#ifdef MV_BENCH_HAS_VTK

void flying_edges(benchmark::State& state, const ScalarField& field) {
  const ThreadScope threads(state);
  VtkFlyingEdges::use_threads(uint32_t(state.range(0)));
  const glm::uvec3 d = field.block_dimensions();
  const std::vector<uint8_t> volume = field.volume_mask(solid_range);
  const VtkFlyingEdges peer(volume.data(), d.x, d.y, d.z);
  std::size_t face_count = 0;
  for (auto _ : state)
    face_count = peer.contour(state.range(1) != 0);
  report(state, field, face_count);
}

void BM_VtkFlyingEdges_Sphere256(benchmark::State& state) {
  flying_edges(state, sphere_256());
}
void BM_VtkFlyingEdges_Gyroid256(benchmark::State& state) {
  flying_edges(state, gyroid_256());
}
void BM_VtkFlyingEdges_Gyroid512(benchmark::State& state) {
  flying_edges(state, gyroid_512());
}
void peer_arguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"threads", "normals"})->ArgsProduct({{1, 0}, {1, 0}});
  with_minimum(b);
}
BENCHMARK(BM_VtkFlyingEdges_Sphere256)->Apply(peer_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtkFlyingEdges_Gyroid256)->Apply(peer_arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VtkFlyingEdges_Gyroid512)->Apply(peer_arguments)->Unit(benchmark::kMillisecond);

#else

void BM_VtkFlyingEdges_Skipped(benchmark::State& state) {
  state.SkipWithError("VTK is not installed (libvtk9-dev): no Flying Edges comparison");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_VtkFlyingEdges_Skipped);

#endif

}  // namespace
