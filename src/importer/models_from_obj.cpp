#include "importer/models_from_obj.h"

#include "base/parallel.h"

#include <glm/vec3.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>

namespace morvex::importer {

namespace {

// Triangles per chunk of the parallel passes.
constexpr size_t triangle_grain = size_t{1} << 15;

std::vector<glm::vec3> points_of(const std::vector<float>& coordinates) {
  std::vector<glm::vec3> points(coordinates.size() / 3);
  parallel::for_chunks(points.size(), triangle_grain, [&](size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i)
      points[i] = glm::vec3(coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]);
  });
  return points;
}

// What one chunk of triangles found: its first failing triangle, if any, and its largest
// index.
struct ChunkCheck {
  std::optional<ObjError> failure;
  uint32_t largest_index = 0;
};

// Everything the mesh constructors would stop on is refused here first: no triangle, a
// repeated index, an index beyond the positions, counts beyond 32 bits.
Result<mesh::Mesh, ObjError> mesh_from_model(const ObjModel& model) {
  const size_t triangle_count = model.indices.size() / 3;
  if (triangle_count == 0)
    return Err{ObjError::blank_model()};
  const size_t position_count = model.positions.size() / 3;
  const size_t normal_count = model.normals.size() / 3;
  if (position_count > std::numeric_limits<uint32_t>::max() ||
      normal_count > std::numeric_limits<uint32_t>::max())
    return Err{ObjError::parsing_error(ObjReaderError::GenericFailure)};

  // Chunks stop at their first failure; the first failing chunk holds the file's first one.
  std::vector<mesh::VertexTriple> triples(triangle_count);
  std::vector<ChunkCheck> checks(parallel::chunk_count(triangle_count, triangle_grain));
  parallel::for_chunks(triangle_count, triangle_grain, [&](size_t begin, size_t end) {
    ChunkCheck& check = checks[begin / triangle_grain];
    for (size_t t = begin; t < end; ++t) {
      const uint32_t a = model.indices[3 * t];
      const uint32_t b = model.indices[3 * t + 1];
      const uint32_t c = model.indices[3 * t + 2];
      if (a == b || a == c || b == c) {
        check.failure = ObjError::duplicate_indices();
        return;
      }
      if (a >= position_count || b >= position_count || c >= position_count) {
        check.failure = ObjError::parsing_error(ObjReaderError::FaceVertexOutOfBounds);
        return;
      }
      check.largest_index = std::max({check.largest_index, a, b, c});
      triples[t] = {a, b, c};
    }
  });
  uint32_t largest_index = 0;
  for (const ChunkCheck& check : checks) {
    if (check.failure)
      return Err{*check.failure};
    largest_index = std::max(largest_index, check.largest_index);
  }

  // Normals count only when every corner has one; a model with fewer normals than it uses
  // gets flat normals like a model without any.
  if (normal_count > largest_index) {
    std::vector<mesh::TriangleFace> faces(triangle_count);
    parallel::for_chunks(triangle_count, triangle_grain, [&](size_t begin, size_t end) {
      for (size_t t = begin; t < end; ++t) {
        const mesh::VertexTriple& v = triples[t];
        faces[t] = mesh::TriangleFace::new_separate(v[0], v[1], v[2], v[0], v[1], v[2]);
      }
    });
    return mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
        std::move(faces), points_of(model.positions), points_of(model.normals));
  }
  return mesh::Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::span<const mesh::VertexTriple>(triples), points_of(model.positions),
      mesh::NormalStrategy::Flat);
}

}  // namespace

Result<std::vector<ImportedModel>, ObjError> models_from_obj(std::span<const ObjModel> models) {
  std::vector<ImportedModel> imported;
  imported.reserve(models.size());
  for (const ObjModel& model : models) {
    Result<mesh::Mesh, ObjError> converted = mesh_from_model(model);
    if (!converted)
      return Err{converted.error()};
    imported.push_back(ImportedModel{model.name, std::move(*converted)});
  }
  return imported;
}

}  // namespace morvex::importer
