/*
 * Computes axis-aligned boxes over points, meshes and other boxes. Point scans and unions widen a
 * running pair of bounds that starts inverted, while intersections narrow a pair that starts at
 * the full range. Point scans run per chunk and merge the partial bounds afterwards; the mesh
 * unions take each mesh's box that way first, then scan its two corners.
 */
#include "mesh/bounding_box.h"

#include "base/parallel.h"

#include <cmath>
#include <vector>

namespace morvex::mesh {

namespace {

template <typename T>
struct Scan {
  using Vec = glm::vec<3, T>;
  // Inverted start, so the first ordinary coordinate replaces both bounds. For float this has to
  // be lowest(), since min() is the smallest positive normal value and would hide negative maxima.
  Vec min = Vec(std::numeric_limits<T>::max());
  Vec max = Vec(std::numeric_limits<T>::lowest());

  // Comparisons written so that a NaN coordinate never passes.
  void add(const Vec& p) {
    add_min(p);
    add_max(p);
  }
  void add_min(const Vec& p) {
    for (int axis = 0; axis < 3; ++axis) {
      if (min[axis] > p[axis])
        min[axis] = p[axis];
    }
  }
  void add_max(const Vec& p) {
    for (int axis = 0; axis < 3; ++axis) {
      if (max[axis] < p[axis])
        max[axis] = p[axis];
    }
  }
  // With nothing added, this returns the inverted starting bounds, so callers turn away empty
  // input before scanning.
  BoundingBox<T> box() const { return BoundingBox<T>{min, max}; }
};

template <typename T>
std::optional<BoundingBox<T>> intersect(std::span<const BoundingBox<T>> boxes) {
  using Vec = glm::vec<3, T>;
  if (boxes.empty())
    return std::nullopt;
  Vec lower(std::numeric_limits<T>::lowest());
  Vec upper(std::numeric_limits<T>::max());
  for (const BoundingBox<T>& box : boxes) {
    for (int axis = 0; axis < 3; ++axis) {
      lower[axis] = lower[axis] > box.min[axis] ? lower[axis] : box.min[axis];
      upper[axis] = upper[axis] < box.max[axis] ? upper[axis] : box.max[axis];
    }
    // Checked after each box because later boxes can only shrink the range further. On one axis,
    // [0, 2] and [3, 5] give lower 3 above upper 2, hence none; [0, 4] and [4, 9] give 4 and 4,
    // which passes.
    for (int axis = 0; axis < 3; ++axis) {
      if (lower[axis] > upper[axis])
        return std::nullopt;
    }
  }
  return BoundingBox<T>::new_box(lower, upper);
}

}  // namespace

template <typename T>
std::optional<BoundingBox<T>> BoundingBox<T>::from_points(std::span<const Vec> points) {
  if (points.empty())
    return std::nullopt;
  // Chunks scan their points, then the chunk boxes are scanned in chunk order with the same
  // comparisons: among equal extremes (0 and -0) the first in point order stays, as in one
  // scan over all points.
  constexpr std::size_t grain = 8192;
  std::vector<Scan<T>> chunk_scans(parallel::chunk_count(points.size(), grain));
  parallel::for_chunks(points.size(), grain, [&](std::size_t begin, std::size_t end) {
    // Each chunk writes only its own slot, so no locking is needed. Begins 0, 8192 and 16384
    // select slots 0, 1 and 2, which requires the same grain here as in the two calls above.
    Scan<T>& scan = chunk_scans[begin / grain];
    for (std::size_t i = begin; i < end; ++i)
      scan.add(points[i]);
  });
  Scan<T> scan;
  for (const Scan<T>& chunk : chunk_scans) {
    // Each bound is merged only with its own kind. A chunk with only NaN on an axis still holds
    // the inverted start there; passing both corners to add() would stretch the result to the full
    // range.
    scan.add_min(chunk.min);
    scan.add_max(chunk.max);
  }
  return scan.box();
}

// The definition of from_points is visible only here, so another coordinate type needs its own
// instantiation.
template struct BoundingBox<float>;
template struct BoundingBox<int32_t>;

float diagonal_length(const BoundingBoxF& box) {
  const glm::vec3 d = box.max - box.min;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

BoundingBoxF bounding_box(const Mesh& mesh) {
  // The dereference at the end relies on stop() not returning.
  auto box = BoundingBoxF::from_points(mesh.vertices());
  if (!box)
    stop("Trying to compute a bounding box of an empty mesh");
  return *box;
}

std::optional<BoundingBoxF> bounding_box_union(std::span<const BoundingBoxF> boxes) {
  if (boxes.empty())
    return std::nullopt;
  Scan<float> scan;
  for (const BoundingBoxF& box : boxes) {
    scan.add(box.min);
    scan.add(box.max);
  }
  return scan.box();
}

// Pointers must be non-null. A single mesh without vertices stops the whole union instead of being
// skipped.
std::optional<BoundingBoxF> bounding_box_union(std::span<const Mesh* const> meshes) {
  if (meshes.empty())
    return std::nullopt;
  Scan<float> scan;
  for (const Mesh* mesh : meshes) {
    const BoundingBoxF box = bounding_box(*mesh);
    scan.add(box.min);
    scan.add(box.max);
  }
  return scan.box();
}

std::optional<BoundingBoxF> bounding_box_union(std::span<const SharedMesh> meshes) {
  if (meshes.empty())
    return std::nullopt;
  Scan<float> scan;
  for (const SharedMesh& mesh : meshes) {
    const BoundingBoxF box = bounding_box(*mesh);
    scan.add(box.min);
    scan.add(box.max);
  }
  return scan.box();
}

// An absent box adds nothing, so with one present the result is that box.
std::optional<BoundingBoxI> bounding_box_union(const std::optional<BoundingBoxI>& a,
                                               const std::optional<BoundingBoxI>& b) {
  if (!a && !b)
    return std::nullopt;
  Scan<int32_t> scan;
  for (const auto* box : {&a, &b}) {
    if (*box) {
      scan.add((*box)->min);
      scan.add((*box)->max);
    }
  }
  return scan.box();
}

std::optional<BoundingBoxF> bounding_box_intersection(std::span<const BoundingBoxF> boxes) {
  return intersect(boxes);
}

std::optional<BoundingBoxI> bounding_box_intersection(std::span<const BoundingBoxI> boxes) {
  return intersect(boxes);
}

}  // namespace morvex::mesh
