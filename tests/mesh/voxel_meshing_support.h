#pragma once
// Fields and numbering-free comparisons for the voxel meshing tests.

#include "mesh/mesh.h"
#include "mesh/opensimplex_noise.h"
#include "mesh/primitive.h"
#include "mesh/value_range.h"
#include "mesh/voxel_cloud.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace morvex::mesh {

inline const ValueRange zero_range = ValueRange::closed(0.0f, 0.0f);

struct NamedField {
  std::string name;
  ScalarField field;
  ValueRange range;
};

// A voxelized sphere of diameter `diameter` at voxel size `voxel`, as a distance field.
inline ScalarField sphere_distance_field(float diameter, float voxel, uint32_t growth = 1) {
  const Mesh sphere = create_uv_sphere(glm::vec3(0.1f, -0.2f, 0.05f), glm::mat3(1.0f),
                                       glm::vec3(diameter), 16, 24, NormalStrategy::Flat);
  ScalarField field = *ScalarField::from_mesh(sphere, glm::vec3(voxel), 0.0f, growth);
  field.compute_distance_field(zero_range);
  return field;
}

// Fields that cover the meshing cases: single and paired voxels, random occupancy with many
// ambiguous cube faces, anisotropic voxels, negative starts, a filled and a shell sphere, noise.
inline std::vector<NamedField> meshing_fields() {
  std::vector<NamedField> fields;
  {
    ScalarField f = *ScalarField::new_block(glm::ivec3(0), glm::uvec3(1), glm::vec3(1));
    f.set_voxel(0, 0.0f);
    fields.push_back({"single voxel", std::move(f), zero_range});
  }
  {
    ScalarField f = *ScalarField::new_block(glm::ivec3(0), glm::uvec3(2, 1, 1), glm::vec3(1));
    f.set_voxel(0, 0.0f);
    f.set_voxel(1, 0.0f);
    fields.push_back({"two voxels along X", std::move(f), zero_range});
  }
  {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    ScalarField f =
        *ScalarField::new_block(glm::ivec3(-3, 1, -2), glm::uvec3(7, 6, 5), glm::vec3(1));
    for (uint32_t i = 0; i < f.voxel_count(); ++i) {
      if (i % 7 != 3)
        f.set_voxel(i, value(rng));
    }
    fields.push_back({"random values", std::move(f), ValueRange::closed(-0.3f, 0.5f)});
  }
  {
    std::mt19937 rng(5);
    ScalarField f = *ScalarField::new_block(glm::ivec3(2, -4, 7), glm::uvec3(6, 6, 6),
                                            glm::vec3(0.3f, 0.5f, 0.2f));
    for (uint32_t i = 0; i < f.voxel_count(); ++i) {
      if (rng() % 2)
        f.set_voxel(i, 0.0f);
    }
    fields.push_back({"random occupancy, anisotropic", std::move(f), zero_range});
  }
  fields.push_back({"filled sphere", sphere_distance_field(3.0f, 0.25f),
                    ValueRange{RangeBound::unbounded(), RangeBound::included(1.0f)}});
  fields.push_back(
      {"sphere shell", sphere_distance_field(3.0f, 0.25f), ValueRange::closed(-1.0f, 1.0f)});
  {
    ScalarField f =
        *ScalarField::new_block(glm::ivec3(-4), glm::uvec3(8), glm::vec3(0.7f, 0.7f, 0.35f));
    f.fill_with_noise(0.3f, 0.5f);
    fields.push_back({"noise", std::move(f), ValueRange::closed(-0.1f, 0.25f)});
  }
  return fields;
}

using Point = std::tuple<float, float, float>;

// NaN, which a welded normal is where its corners' normals cancel, sorts as infinity so that
// the orderings below stay strict.
inline float orderable(float f) {
  return std::isnan(f) ? INFINITY : f;
}
inline Point point(glm::vec3 v) {
  return {orderable(v.x), orderable(v.y), orderable(v.z)};
}

// Every face as its three corner positions, rotated so that the smallest corner comes first
// (winding kept), the list sorted: equal for meshes that differ only in numbering and face
// order.
inline std::vector<std::array<Point, 3>> canonical_triangles(const Mesh& mesh) {
  std::vector<std::array<Point, 3>> triangles;
  for (const TriangleFace& face : mesh.faces()) {
    std::array<Point, 3> t = {point(mesh.vertices()[face.vertices[0]]),
                              point(mesh.vertices()[face.vertices[1]]),
                              point(mesh.vertices()[face.vertices[2]])};
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    triangles.push_back(t);
  }
  std::sort(triangles.begin(), triangles.end());
  return triangles;
}

// Every vertex as (position, normal), sorted.
inline std::vector<std::pair<Point, Point>> canonical_vertex_normals(const Mesh& mesh) {
  std::vector<std::pair<Point, Point>> pairs;
  for (std::size_t i = 0; i < mesh.vertices().size(); ++i) {
    pairs.emplace_back(point(mesh.vertices()[i]), point(mesh.normals()[i]));
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

inline std::vector<Point> sorted(const std::vector<glm::vec3>& positions) {
  std::vector<Point> points;
  for (glm::vec3 p : positions)
    points.push_back(point(p));
  std::sort(points.begin(), points.end());
  return points;
}

inline std::vector<Point> sorted_positions(const Mesh& mesh) {
  return sorted(mesh.vertices());
}

}  // namespace morvex::mesh
