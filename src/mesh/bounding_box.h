#pragma once
// Axis-aligned boxes in model space (BoundingBox<float>) and voxel space
// (BoundingBox<int32_t>). A box of nothing does not exist: every construction that can meet
// an empty input returns std::optional.

#include "mesh/mesh.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace morvex::mesh {

template <typename T>
struct BoundingBox {
  using Vec = glm::vec<3, T>;

  Vec min;
  Vec max;

  // The box spanned by two corners: componentwise min and max.
  static BoundingBox new_box(Vec a, Vec b) {
    return BoundingBox{Vec(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z),
                       Vec(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z)};
  }

  // Scan of the points; none for no points. NaN coordinates are ignored, so an axis on which
  // every point is NaN keeps min = largest finite value, max = lowest.
  static std::optional<BoundingBox> from_points(std::span<const Vec> points);

  // new_box(min - v, max + v): a negative inflation beyond half the extent swaps the bounds.
  BoundingBox inflated(Vec v) const { return new_box(min - v, max + v); }

  // (min + max) * 0.5; model space only (an integer half would truncate to 0).
  Vec center() const requires std::is_floating_point_v<T> { return (min + max) * T(0.5); }
  Vec dimensions() const { return max - min; }

  friend bool operator==(const BoundingBox&, const BoundingBox&) = default;
};

using BoundingBoxF = BoundingBox<float>;
using BoundingBoxI = BoundingBox<int32_t>;

// Euclidean length of max - min.
float diagonal_length(const BoundingBoxF& box);

// The box of a mesh's vertices; stops with "Trying to compute a bounding box of an empty
// mesh" for a mesh without vertices.
BoundingBoxF bounding_box(const Mesh& mesh);

// Unions; none when nothing is given.
std::optional<BoundingBoxF> bounding_box_union(std::span<const BoundingBoxF> boxes);
std::optional<BoundingBoxF> bounding_box_union(std::span<const SharedMesh> meshes);
std::optional<BoundingBoxF> bounding_box_union(std::span<const Mesh* const> meshes);
std::optional<BoundingBoxI> bounding_box_union(const std::optional<BoundingBoxI>& a,
                                               const std::optional<BoundingBoxI>& b);

// Intersections; none for no boxes or as soon as the running box is empty on an axis.
// Touching boxes give a box of zero extent.
std::optional<BoundingBoxF> bounding_box_intersection(std::span<const BoundingBoxF> boxes);
std::optional<BoundingBoxI> bounding_box_intersection(std::span<const BoundingBoxI> boxes);

}  // namespace morvex::mesh
