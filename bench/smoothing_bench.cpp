// Laplacian relaxation and Loop subdivision, against OpenMesh's Jacobi Laplace smoother and
// uniform Loop subdivider on the same spheres when OpenMesh is installed. The passes as the
// operations run them go at one thread and at every hardware thread (threads:0).

#include "base/parallel.h"
#include "mesh/primitive.h"
#include "mesh/smoothing.h"
#include "mesh/topology.h"

#include <benchmark/benchmark.h>
#include <glm/mat3x3.hpp>

#ifdef MV_BENCH_HAS_OPENMESH
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <OpenMesh/Tools/Smoother/JacobiLaplaceSmootherT.hh>
#include <OpenMesh/Tools/Subdivider/Uniform/LoopT.hh>
#endif

#include <optional>
#include <vector>

namespace {

using morvex::mesh::Mesh;
using morvex::mesh::NormalStrategy;

// With p parallels and m meridians the mesh has p * m + 2 vertices, the rings plus two poles, and
// 2 * p * m faces; the sizes quoted below follow from that.
Mesh sphere(uint32_t parallels, uint32_t meridians) {
  return morvex::mesh::create_uv_sphere(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f),
                                        parallels, meridians, NormalStrategy::Smooth);
}

// 250 x 1000: 250,002 vertices, 500,000 faces.
const Mesh& relax_sphere() {
  // Built on the first call and then shared, so benchmarks that use this sphere read the same mesh
  // and must not change it.
  static const Mesh mesh = sphere(250, 1000);
  return mesh;
}

// 100 x 100: 10,002 vertices, 20,000 faces.
const Mesh& loop_sphere() {
  static const Mesh mesh = sphere(100, 100);
  return mesh;
}

// --- Laplacian relaxation ---

// The smoothing alone over a prepared vertex-to-vertex table.
void BM_LaplacianSmoothing_10Iterations_Sphere250k(benchmark::State& state) {
  const Mesh& mesh = relax_sphere();
  // Built before the loop and therefore outside the measured time.
  const auto v2v = morvex::mesh::compute_vertex_to_vertex_topology(mesh);
  for (auto _ : state) {
    auto result =
        morvex::mesh::laplacian_smoothing(mesh, v2v, 10, {}, false, NormalStrategy::Smooth);
    // Hands the result's address to the compiler as used, so the smoothing can't be dropped as
    // dead work.
    benchmark::DoNotOptimize(result.mesh.vertices().data());
  }
  // An item is one vertex in one round: an iteration counts 10 * 250,002 = 2,500,020 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * 10 * int64_t(mesh.vertices().size()));
}
BENCHMARK(BM_LaplacianSmoothing_10Iterations_Sphere250k)->Unit(benchmark::kMillisecond);

// What the Relax operation does: the compact tables, then the smoothing.
void BM_LaplacianSmoothing_10Iterations_WithTable_Sphere250k(benchmark::State& state) {
  // The benchmark argument is the thread count, and 0 stands for every hardware thread. It is set
  // before the loop so that the tables and the smoothing both run under it.
  morvex::parallel::set_thread_count(uint32_t(state.range(0)));
  const Mesh& mesh = relax_sphere();
  for (auto _ : state) {
    // The order matters: the vertex-to-vertex table is derived from this one, and the smoothing
    // below takes a pointer to it, so it has to stay alive until that call returns.
    const auto v2f =
        morvex::mesh::compute_vertex_to_face_table(mesh.faces(), mesh.vertices().size());
    const auto v2v = morvex::mesh::compute_vertex_to_vertex_table(mesh.faces(), v2f);
    auto result = morvex::mesh::laplacian_smoothing(mesh, v2v, 10, {}, false,
                                                    NormalStrategy::Smooth, &v2f);
    benchmark::DoNotOptimize(result.mesh.vertices().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10 * int64_t(mesh.vertices().size()));
  // Goes back to every hardware thread, so that a limit of 1 doesn't carry over to benchmarks that
  // set no count themselves.
  morvex::parallel::set_thread_count(0);
}
// Registers two runs, named with threads:1 and threads:0.
BENCHMARK(BM_LaplacianSmoothing_10Iterations_WithTable_Sphere250k)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// --- Loop subdivision ---

// What the Smoothen operation does per step: fresh compact tables, then the step.
std::optional<Mesh> loop_step(const Mesh& mesh) {
  // Both tables below are derived from this one. All three describe the mesh passed in, so a
  // further step can't reuse them and has to call this function on its own input.
  const auto v2f =
      morvex::mesh::compute_vertex_to_face_table(mesh.faces(), mesh.vertices().size());
  const auto v2v = morvex::mesh::compute_vertex_to_vertex_table(mesh.faces(), v2f);
  const auto f2f = morvex::mesh::compute_face_to_face_table(mesh.faces(), v2f);
  return morvex::mesh::loop_subdivision(mesh, v2v, f2f, NormalStrategy::Smooth, &v2f);
}

void BM_LoopSubdivision_2Steps_WithTables_Sphere20k(benchmark::State& state) {
  morvex::parallel::set_thread_count(uint32_t(state.range(0)));
  const Mesh& mesh = loop_sphere();
  for (auto _ : state) {
    std::optional<Mesh> once = loop_step(mesh);
    std::optional<Mesh> twice = loop_step(*once);
    // A step turns each face into four, so two steps take 20,000 faces to 80,000 and then 320,000,
    // 16 times the input. An empty second result is reported here too.
    if (!twice || twice->faces().size() != 16 * mesh.faces().size()) {
      state.SkipWithError("unexpected subdivision result");
      // SkipWithError only marks the run as failed; the loop has to be left explicitly.
      break;
    }
    benchmark::DoNotOptimize(twice->vertices().data());
  }
  // Items are the faces produced, 320,000 per iteration, not the faces read.
  state.SetItemsProcessed(int64_t(state.iterations()) * 16 * int64_t(mesh.faces().size()));
  morvex::parallel::set_thread_count(0);
}
BENCHMARK(BM_LoopSubdivision_2Steps_WithTables_Sphere20k)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

// The two steps alone, the second step's tables prepared as well.
void BM_LoopSubdivision_2Steps_Sphere20k(benchmark::State& state) {
  const Mesh& mesh = loop_sphere();
  struct Tables {
    morvex::mesh::AdjacencyTable v2v;
    morvex::mesh::AdjacencyTable f2f;
  };
  // The vertex-to-face table is only a means to the face-to-face one here and is dropped on
  // return, so the subdivision calls below run without it.
  auto tables = [](const Mesh& m) {
    const auto v2f = morvex::mesh::compute_vertex_to_face_topology(m.faces(), m.vertices().size());
    return Tables{morvex::mesh::compute_vertex_to_vertex_topology(m),
                  morvex::mesh::compute_face_to_face_topology(m, v2f)};
  };
  const Tables first = tables(mesh);
  // An untimed first step, run only to obtain the mesh that the second step's tables are built
  // from.
  const Mesh middle =
      *morvex::mesh::loop_subdivision(mesh, first.v2v, first.f2f, NormalStrategy::Smooth);
  const Tables second = tables(middle);
  for (auto _ : state) {
    std::optional<Mesh> once =
        morvex::mesh::loop_subdivision(mesh, first.v2v, first.f2f, NormalStrategy::Smooth);
    // The tables were built from middle but are used with *once. That works because the same step
    // on the same input yields the same vertex and face numbering; a step whose numbering varied
    // between runs would break this benchmark.
    std::optional<Mesh> twice =
        morvex::mesh::loop_subdivision(*once, second.v2v, second.f2f, NormalStrategy::Smooth);
    benchmark::DoNotOptimize(twice->vertices().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 16 * int64_t(mesh.faces().size()));
}
BENCHMARK(BM_LoopSubdivision_2Steps_Sphere20k)->Unit(benchmark::kMillisecond);

#ifdef MV_BENCH_HAS_OPENMESH
// --- OpenMesh on the same spheres ---

using OmMesh = OpenMesh::TriMesh_ArrayKernelT<>;

// Copies positions and triangles only, no normals. handles[i] belongs to vertex i of the input,
// which lets the face loop translate indices directly.
OmMesh to_openmesh(const Mesh& mesh) {
  OmMesh om;
  std::vector<OmMesh::VertexHandle> handles;
  handles.reserve(mesh.vertices().size());
  for (const glm::vec3& p : mesh.vertices()) {
    handles.push_back(om.add_vertex(OmMesh::Point(p.x, p.y, p.z)));
  }
  for (const morvex::mesh::TriangleFace& face : mesh.faces()) {
    om.add_face(handles[face.vertices[0]], handles[face.vertices[1]], handles[face.vertices[2]]);
  }
  return om;
}

// Uniform (umbrella) weights, all directions, C0: the counterpart of our relaxation. Timed
// from the smoother's construction (its properties and normals) to the end of 10 rounds.
void BM_OpenMeshJacobiLaplaceSmoother_10Iterations_Sphere250k(benchmark::State& state) {
  const OmMesh source = to_openmesh(relax_sphere());
  for (auto _ : state) {
    // The smoother moves the points in place, so each iteration needs a fresh copy of the source;
    // otherwise it would go on from an already smoothed mesh. The copy is kept out of the time.
    state.PauseTiming();
    OmMesh om = source;
    state.ResumeTiming();
    // Declared after om and so destroyed before it, as it must be, since it refers to that mesh.
    OpenMesh::Smoother::JacobiLaplaceSmootherT<OmMesh> smoother(om);
    smoother.initialize(OpenMesh::Smoother::JacobiLaplaceSmootherT<OmMesh>::Tangential_and_Normal,
                        OpenMesh::Smoother::JacobiLaplaceSmootherT<OmMesh>::C0);
    smoother.smooth(10);
    benchmark::DoNotOptimize(om.points());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10 *
                          int64_t(relax_sphere().vertices().size()));
}
BENCHMARK(BM_OpenMeshJacobiLaplaceSmoother_10Iterations_Sphere250k)->Unit(benchmark::kMillisecond);

void BM_OpenMeshLoopT_2Steps_Sphere20k(benchmark::State& state) {
  const OmMesh source = to_openmesh(loop_sphere());
  for (auto _ : state) {
    state.PauseTiming();
    // Subdivision grows the mesh in place, so without a new copy each iteration would start with
    // 16 times the faces of the last.
    OmMesh om = source;
    state.ResumeTiming();
    OpenMesh::Subdivider::Uniform::LoopT<OmMesh> loop;
    // attach prepares the mesh with the properties the subdivider works on, loop(2) runs both
    // steps on the attached mesh, and detach removes those properties again.
    loop.attach(om);
    loop(2);
    loop.detach();
    if (om.n_faces() != 16 * loop_sphere().faces().size()) {
      state.SkipWithError("unexpected subdivision result");
      break;
    }
    benchmark::DoNotOptimize(om.points());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 16 * int64_t(loop_sphere().faces().size()));
}
BENCHMARK(BM_OpenMeshLoopT_2Steps_Sphere20k)->Unit(benchmark::kMillisecond);

// The same from a face list, as our step starts: building OpenMesh's half-edge structure is
// its counterpart of our tables.
void BM_OpenMeshLoopT_2Steps_FromFaces_Sphere20k(benchmark::State& state) {
  for (auto _ : state) {
    // The conversion is timed on purpose. It also yields a new mesh for each iteration, so no
    // paused copy is needed.
    OmMesh om = to_openmesh(loop_sphere());
    OpenMesh::Subdivider::Uniform::LoopT<OmMesh> loop;
    loop.attach(om);
    loop(2);
    loop.detach();
    benchmark::DoNotOptimize(om.points());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 16 * int64_t(loop_sphere().faces().size()));
}
BENCHMARK(BM_OpenMeshLoopT_2Steps_FromFaces_Sphere20k)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
