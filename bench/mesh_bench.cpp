// Primitives, topology and analysis on a smooth UV sphere of 1000 x 1000 (2,000,000 faces,
// 1,000,002 vertices).

#include "base/parallel.h"
#include "mesh/adjacency.h"
#include "mesh/analytics.h"
#include "mesh/primitive.h"
#include "mesh/topology.h"

#include <benchmark/benchmark.h>

namespace {

using namespace morvex;
using namespace morvex::mesh;

// A resolution r goes in as both parallels and meridians and gives r * r + 2 vertices and 2 * r *
// r faces, so 1000 yields the counts named at the top. The shared sphere and the creation
// benchmark both take it, which keeps their face rates comparable.
constexpr uint32_t sphere_resolution = 1000;

Mesh make_sphere(uint32_t resolution) {
  return create_uv_sphere(glm::vec3(0), glm::mat3(1.0f), glm::vec3(1), resolution, resolution,
                          NormalStrategy::Smooth);
}

// Built once, shared by the benchmarks that only read it.
const Mesh& sphere() {
  // The build happens on the first call. Callers fetch the mesh before their timed loop, so its
  // cost stays out of the measurements; a first call inside a loop would be timed.
  static const Mesh mesh = make_sphere(sphere_resolution);
  return mesh;
}

// Reports throughput in faces: iterations times the faces of the mesh, multiplied in 64 bits
// because 2,000,000 faces pass the 32-bit range after about 1,100 iterations.
void set_faces_processed(benchmark::State& state, const Mesh& mesh) {
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.faces().size()));
}

void BM_CreateUvSphereSmooth(benchmark::State& state) {
  const uint32_t resolution = uint32_t(state.range(0));
  uint64_t faces = 0;
  for (auto _ : state) {
    const Mesh mesh = make_sphere(resolution);
    // The mesh dies at the end of each iteration, so its face count is kept outside the loop for
    // the total below. Destroying the mesh is part of the measured time.
    faces = mesh.faces().size();
    benchmark::DoNotOptimize(mesh.normals().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(faces));
}
BENCHMARK(BM_CreateUvSphereSmooth)->Arg(sphere_resolution)->Unit(benchmark::kMillisecond);

void BM_DetailedMeshAnalysis(benchmark::State& state) {
  const Mesh& mesh = sphere();
  std::size_t line_count = 0;
  // The sink drops each message and only counts it, so no output cost enters the time. It holds
  // line_count by reference, and the count adds up over all iterations.
  const LogSink sink = [&line_count](LogMessage) { ++line_count; };
  for (auto _ : state) {
    report_detailed_mesh_analysis(mesh, sink);
  }
  benchmark::DoNotOptimize(line_count);
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_DetailedMeshAnalysis)->Unit(benchmark::kMillisecond);

// The sphere's faces, each with vertices of its own, as an unwelded OBJ arrives: every edge is
// a border edge and every face a border loop.
const Mesh& triangle_soup() {
  static const Mesh mesh = [] {
    const Mesh& welded = sphere();
    std::vector<glm::vec3> vertices;
    std::vector<VertexTriple> triples;
    vertices.reserve(welded.faces().size() * 3);
    triples.reserve(welded.faces().size());
    for (const TriangleFace& face : welded.faces()) {
      // The size before the three pushes is the index of the face's first corner: face 0 gets 0,
      // 1, 2 and face 1 gets 3, 4, 5. The full sphere ends at 6,000,000 vertices, well within 32
      // bits.
      const uint32_t first = uint32_t(vertices.size());
      // Positions are copied, not indices, so two neighbouring faces still touch in space but
      // share no vertex index, and their common edge becomes two separate edges.
      for (uint32_t v : face.vertices)
        vertices.push_back(welded.vertices()[v]);
      triples.push_back({first, first + 1, first + 2});
    }
    return Mesh::from_triangle_faces_with_vertices_and_computed_normals(
        triples, std::move(vertices), NormalStrategy::Flat);
  }();
  return mesh;
}

void BM_DetailedMeshAnalysisTriangleSoup(benchmark::State& state) {
  const Mesh& mesh = triangle_soup();
  std::size_t line_count = 0;
  const LogSink sink = [&line_count](LogMessage) { ++line_count; };
  for (auto _ : state) {
    report_detailed_mesh_analysis(mesh, sink);
  }
  benchmark::DoNotOptimize(line_count);
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_DetailedMeshAnalysisTriangleSoup)->Unit(benchmark::kMillisecond);

void BM_EdgeUseMap(benchmark::State& state) {
  const Mesh& mesh = sphere();
  // The edge list is made before the loop, so only building the map from it is timed.
  const std::vector<OrientedEdge> edges = oriented_edges(mesh);
  for (auto _ : state) {
    const EdgeUseMap map = EdgeUseMap::from_oriented_edges(edges);
    benchmark::DoNotOptimize(map.size());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_EdgeUseMap)->Unit(benchmark::kMillisecond);

void BM_UnorientedEdges(benchmark::State& state) {
  const Mesh& mesh = sphere();
  for (auto _ : state) {
    // Here the pass over the faces that collects the edges is itself the thing timed.
    const std::vector<UnorientedEdge> edges = unoriented_edges(mesh);
    benchmark::DoNotOptimize(edges.data());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_UnorientedEdges)->Unit(benchmark::kMillisecond);

void BM_VertexToFaceTopology(benchmark::State& state) {
  const Mesh& mesh = sphere();
  for (auto _ : state) {
    const AdjacencyTable table =
        compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
    benchmark::DoNotOptimize(table.data());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_VertexToFaceTopology)->Unit(benchmark::kMillisecond);

void BM_FaceToFaceTopology(benchmark::State& state) {
  const Mesh& mesh = sphere();
  // Input of the face-to-face step, built once outside the loop so that its cost is not counted.
  const AdjacencyTable vertex_to_face =
      compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
  for (auto _ : state) {
    const AdjacencyTable table = compute_face_to_face_topology(mesh, vertex_to_face);
    benchmark::DoNotOptimize(table.data());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_FaceToFaceTopology)->Unit(benchmark::kMillisecond);

void BM_VertexToVertexTopology(benchmark::State& state) {
  const Mesh& mesh = sphere();
  for (auto _ : state) {
    // Needs only the mesh, unlike the compact variant further down, which also takes the
    // vertex-to-face table.
    const AdjacencyTable table = compute_vertex_to_vertex_topology(mesh);
    benchmark::DoNotOptimize(table.data());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_VertexToVertexTopology)->Unit(benchmark::kMillisecond);

// The three tables as the smoothing and split callers build them, from scratch.
void BM_AllAdjacencyTables(benchmark::State& state) {
  const Mesh& mesh = sphere();
  for (auto _ : state) {
    // Comes first because the face-to-face table is computed from it. All three are rebuilt in
    // each iteration, so the time is that of the whole set.
    const AdjacencyTable vertex_to_face =
        compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
    const AdjacencyTable face_to_face = compute_face_to_face_topology(mesh, vertex_to_face);
    const AdjacencyTable vertex_to_vertex = compute_vertex_to_vertex_topology(mesh);
    benchmark::DoNotOptimize(face_to_face.data());
    benchmark::DoNotOptimize(vertex_to_vertex.data());
  }
  set_faces_processed(state, mesh);
}
BENCHMARK(BM_AllAdjacencyTables)->Unit(benchmark::kMillisecond);

// The same three tables in compact form, as Relax and Smoothen build them, at one thread and
// at every hardware thread (threads:0).
void BM_AllCompactAdjacencyTables(benchmark::State& state) {
  // The thread count is a setting outside this function and stays in force after it returns, hence
  // the reset at the end.
  parallel::set_thread_count(uint32_t(state.range(0)));
  const Mesh& mesh = sphere();
  for (auto _ : state) {
    // Both tables below read this one, so it is built once per iteration and before them.
    const CompactAdjacency vertex_to_face =
        compute_vertex_to_face_table(mesh.faces(), mesh.vertices().size());
    const CompactAdjacency face_to_face = compute_face_to_face_table(mesh.faces(), vertex_to_face);
    const CompactAdjacency vertex_to_vertex =
        compute_vertex_to_vertex_table(mesh.faces(), vertex_to_face);
    benchmark::DoNotOptimize(face_to_face.data.data());
    benchmark::DoNotOptimize(vertex_to_vertex.data.data());
  }
  set_faces_processed(state, mesh);
  // Back to every hardware thread; otherwise the run with one thread would slow whatever benchmark
  // follows in the same process.
  parallel::set_thread_count(0);
}
BENCHMARK(BM_AllCompactAdjacencyTables)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

}  // namespace
