// Mesh tools: weld of a 1M-vertex soup, split of 1,000 boxes, winding repair of a sphere.

#include "mesh/primitive.h"
#include "mesh/tools.h"
#include "mesh/topology.h"

#include <benchmark/benchmark.h>
#include <glm/mat3x3.hpp>

#ifdef MV_BENCH_HAS_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

#include <vector>

namespace {

using morvex::mesh::Mesh;
using morvex::mesh::NormalStrategy;
using morvex::mesh::TriangleFace;

// 200 x 834 flat sphere: 166,802 positions, 333,600 faces.
constexpr uint32_t soup_parallels = 200;
// The soup has 3 * 2 * 200 * m = 1,200 * m corners: 833 meridians would give 999,600, and 834 is
// the first count to pass a million.
constexpr uint32_t soup_meridians = 834;

// A flat-normal UV sphere with every face corner its own vertex: 1,000,800 vertices, every
// position repeated by each face around it.
const Mesh& sphere_soup() {
  static const Mesh soup = [] {
    const Mesh sphere =
        morvex::mesh::create_uv_sphere(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f),
                                       soup_parallels, soup_meridians, NormalStrategy::Flat);
    std::vector<TriangleFace> faces;
    std::vector<glm::vec3> vertices;
    faces.reserve(sphere.faces().size());
    // Three corners per face is the exact final size, so the vertex array never reallocates while
    // it is filled.
    vertices.reserve(3 * sphere.faces().size());
    for (uint32_t f = 0; f < sphere.faces().size(); ++f) {
      const TriangleFace& face = sphere.faces()[f];
      const uint32_t first = static_cast<uint32_t>(vertices.size());
      for (uint32_t v : face.vertices)
        vertices.push_back(sphere.vertices()[v]);
      // Vertices and normals are indexed separately: face 2 gets vertices 6, 7 and 8 but normal 2
      // at all three corners. This relies on the flat sphere holding one normal per face, in face
      // order, because its normals are passed on unchanged.
      faces.push_back(TriangleFace::new_separate(first, first + 1, first + 2, f, f, f));
    }
    return Mesh::from_triangle_faces_with_vertices_and_normals(
        std::move(faces), std::move(vertices), sphere.normals());
  }();
  return soup;
}

void BM_Weld_SphereSoup1M(benchmark::State& state) {
  const Mesh& soup = sphere_soup();
  for (auto _ : state) {
    auto welded = morvex::mesh::weld(soup, 1e-6f);
    // The soup must shrink back to the sphere's 200 * 834 + 2 = 166,802 positions. The exact count
    // catches copies left apart as well as neighbours merged by too wide a tolerance.
    if (!welded || welded->vertices().size() != soup_parallels * soup_meridians + 2) {
      state.SkipWithError("unexpected weld result");
      break;
    }
    benchmark::DoNotOptimize(welded->faces().data());
  }
  // Items are the vertices read, 1,000,800 per iteration, not those left after the weld.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(soup.vertices().size()));
}
BENCHMARK(BM_Weld_SphereSoup1M)->Unit(benchmark::kMillisecond);

#ifdef MV_BENCH_HAS_MESHOPTIMIZER
// The exact remap of the same positions, for comparison: byte-equal vertices merge.
void BM_MeshoptGenerateVertexRemap_SphereSoup1M(benchmark::State& state) {
  const Mesh& soup = sphere_soup();
  const std::size_t vertex_count = soup.vertices().size();
  // Allocated once and overwritten by each iteration, so its allocation isn't timed.
  std::vector<unsigned int> remap(vertex_count);
  for (auto _ : state) {
    // The null index pointer marks the input as unindexed, in which case the index count has to
    // equal the vertex count. The return value is the number of distinct vertices; only the remap
    // table is filled, and no mesh is rebuilt from it.
    const std::size_t unique =
        meshopt_generateVertexRemap(remap.data(), nullptr, vertex_count, soup.vertices().data(),
                                    vertex_count, sizeof(glm::vec3));
    if (unique != soup_parallels * soup_meridians + 2) {
      state.SkipWithError("unexpected remap result");
      break;
    }
    benchmark::DoNotOptimize(remap.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(vertex_count));
}
BENCHMARK(BM_MeshoptGenerateVertexRemap_SphereSoup1M)->Unit(benchmark::kMillisecond);
#endif

void BM_SplitDisjointMeshes_1000Boxes(benchmark::State& state) {
  std::vector<morvex::mesh::SharedMesh> boxes;
  for (int i = 0; i < 1000; ++i) {
    // The digits of i pick the cell of a 10 x 10 x 10 grid with spacing 2: box 237 is placed at
    // (14, 6, 4). No two boxes share a position.
    boxes.push_back(morvex::mesh::share(morvex::mesh::create_mesh_box(
        glm::vec3(2.0f * float(i % 10), 2.0f * float(i / 10 % 10), 2.0f * float(i / 100)),
        glm::mat3(1.0f), glm::vec3(1.0f))));
  }
  const Mesh joined = morvex::mesh::join_meshes(boxes);
  for (auto _ : state) {
    const std::vector<Mesh> parts = morvex::mesh::split_disjoint_meshes(joined);
    // Each box has to come back as one part, neither joined to a neighbour nor broken into its
    // sides.
    if (parts.size() != boxes.size()) {
      state.SkipWithError("unexpected part count");
      break;
    }
    benchmark::DoNotOptimize(parts.data());
  }
  // Items are the faces of the joined mesh, not the boxes.
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(joined.faces().size()));
}
BENCHMARK(BM_SplitDisjointMeshes_1000Boxes)->Unit(benchmark::kMillisecond);

// A 500 x 1000 sphere (1,000,000 faces) with every other face reverted.
const Mesh& half_reverted_sphere() {
  static const Mesh mesh = [] {
    const Mesh sphere = morvex::mesh::create_uv_sphere(
        glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 500, 1000, NormalStrategy::Smooth);
    std::vector<TriangleFace> faces = sphere.faces();
    // Starts at 1, so face 0 and the other even faces keep their winding and 500,000 of the
    // million are reverted. Vertices and normals are taken over as they are.
    for (std::size_t f = 1; f < faces.size(); f += 2)
      faces[f] = morvex::mesh::revert_face(faces[f]);
    return Mesh::from_triangle_faces_with_vertices_and_normals(std::move(faces), sphere.vertices(),
                                                               sphere.normals());
  }();
  return mesh;
}

// What the winding repair costs a caller: both tables, then the walk.
void BM_SynchronizeMeshWinding_WithTables_Sphere1M(benchmark::State& state) {
  const Mesh& mesh = half_reverted_sphere();
  for (auto _ : state) {
    // Needed first, since the face-to-face table is derived from it. Both are rebuilt in each
    // iteration and so count towards the time.
    const auto v2f =
        morvex::mesh::compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
    const auto f2f = morvex::mesh::compute_face_to_face_topology(mesh, v2f);
    // The repaired mesh is a new object and the input is const, so each iteration meets the same
    // mixed winding without a paused copy.
    const Mesh synced = morvex::mesh::synchronize_mesh_winding(mesh, f2f);
    benchmark::DoNotOptimize(synced.faces().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.faces().size()));
}
BENCHMARK(BM_SynchronizeMeshWinding_WithTables_Sphere1M)->Unit(benchmark::kMillisecond);

// The walk alone over a prepared face-to-face table.
void BM_SynchronizeMeshWinding_Sphere1M(benchmark::State& state) {
  const Mesh& mesh = half_reverted_sphere();
  // Both tables are built once, untimed; the gap between this benchmark and the one above is
  // therefore the cost of building them.
  const auto v2f =
      morvex::mesh::compute_vertex_to_face_topology(mesh.faces(), mesh.vertices().size());
  const auto f2f = morvex::mesh::compute_face_to_face_topology(mesh, v2f);
  for (auto _ : state) {
    const Mesh synced = morvex::mesh::synchronize_mesh_winding(mesh, f2f);
    benchmark::DoNotOptimize(synced.faces().data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.faces().size()));
}
BENCHMARK(BM_SynchronizeMeshWinding_Sphere1M)->Unit(benchmark::kMillisecond);

}  // namespace
