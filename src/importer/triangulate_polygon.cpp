#include "importer/triangulate_polygon.h"

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

namespace morvex::importer {

namespace {

constexpr uint8_t reflex_flag = 1;   // the corner's inner angle is 180 degrees or more
constexpr uint8_t clipped_flag = 2;  // the corner left the ring with its ear
constexpr uint8_t listed_flag = 4;   // the corner is in reflex_corners

// Polygons with more reflex corners than this look them up through a grid instead of testing
// every one of them for every ear.
constexpr size_t grid_threshold = 32;

// Twice the signed area of a, b, c: positive when they turn left (counter-clockwise).
double turn(glm::dvec2 a, glm::dvec2 b, glm::dvec2 c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

void write_fan(size_t corner_count, std::span<uint32_t> triangles) {
  for (size_t k = 1; k + 1 < corner_count; ++k) {
    triangles[3 * (k - 1)] = 0;
    triangles[3 * (k - 1) + 1] = static_cast<uint32_t>(k);
    triangles[3 * (k - 1) + 2] = static_cast<uint32_t>(k + 1);
  }
}

// Coordinates of the corners in an orthonormal basis of the best-fit plane through the first
// corner, oriented so that the polygon runs counter-clockwise. False when the polygon spans no
// plane. In double: the corners are relative to the first one, and the cross terms of long thin
// polygons cancel badly in float.
bool project_to_plane(std::span<const glm::vec3> corners, std::vector<glm::dvec2>& points) {
  const size_t n = corners.size();
  const glm::dvec3 origin(corners[0]);
  // Newell's normal: its length is twice the area of the polygon's projection, and it points
  // to the side from which the corners run counter-clockwise.
  glm::dvec3 normal(0.0);
  for (size_t i = 0; i < n; ++i) {
    const glm::dvec3 a = glm::dvec3(corners[i]) - origin;
    const glm::dvec3 b = glm::dvec3(corners[i + 1 == n ? 0 : i + 1]) - origin;
    normal.x += (a.y - b.y) * (a.z + b.z);
    normal.y += (a.z - b.z) * (a.x + b.x);
    normal.z += (a.x - b.x) * (a.y + b.y);
  }
  const double length = glm::length(normal);
  if (!(length > 0.0) || !std::isfinite(length))
    return false;
  normal /= length;
  // u from the axis the normal is least aligned with; u x v = normal keeps the orientation.
  const glm::dvec3 magnitude = glm::abs(normal);
  const glm::dvec3 axis =
      magnitude.x <= magnitude.y && magnitude.x <= magnitude.z
          ? glm::dvec3(1, 0, 0)
          : (magnitude.y <= magnitude.z ? glm::dvec3(0, 1, 0) : glm::dvec3(0, 0, 1));
  const glm::dvec3 u = glm::normalize(glm::cross(axis, normal));
  const glm::dvec3 v = glm::cross(normal, u);
  points.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const glm::dvec3 a = glm::dvec3(corners[i]) - origin;
    points[i] = glm::dvec2(glm::dot(a, u), glm::dot(a, v));
  }
  return true;
}

// The work a polygon may take, in ear tests and corners tested against ears: a few times the
// square of the corner count up to 2048 corners, then linear in it, so that no polygon takes
// long. Simple polygons need far less.
size_t work_budget(size_t corner_count) {
  return 4 * std::min<size_t>(corner_count, 2048) * corner_count;
}

class EarClipper {
 public:
  EarClipper(size_t corner_count, PolygonScratch& s) : n_(corner_count), s_(s) {}

  void run(std::span<uint32_t> triangles) {
    link_ring();
    find_reflex_corners();
    size_t written = 0;
    const auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
      triangles[written++] = a;
      triangles[written++] = b;
      triangles[written++] = c;
    };

    // Starting at the second corner and moving on to the next corner after each clip, a convex
    // polygon is clipped as the fan around its first corner.
    size_t remaining = n_;
    uint32_t current = 1;
    size_t failures = 0;
    work_left_ = work_budget(n_);
    while (remaining > 3) {
      if (work_left_ == 0) {
        // Out of time for this polygon (one that crosses itself over and over): the rest of
        // the ring becomes a fan.
        const uint32_t apex = current;
        for (uint32_t b = s_.next[apex], c = s_.next[b]; c != apex; b = c, c = s_.next[c])
          emit(apex, b, c);
        assert(written == 3 * (n_ - 2));
        return;
      }
      if (failures == remaining) {
        // No proper ear is left (the polygon crosses itself or is degenerate): clip a convex
        // corner regardless of what lies inside, or any corner when none is convex.
        current = first_convex_from(current);
        failures = 0;
      } else if (!is_ear(current)) {
        current = s_.next[current];
        ++failures;
        continue;
      }
      const uint32_t before = s_.previous[current];
      const uint32_t after = s_.next[current];
      emit(before, current, after);
      unlink(current);
      --remaining;
      update_corner(before);
      update_corner(after);
      current = after;
      failures = 0;
    }
    emit(s_.previous[current], current, s_.next[current]);
    assert(written == 3 * (n_ - 2));
  }

 private:
  void link_ring() {
    s_.previous.resize(n_);
    s_.next.resize(n_);
    s_.flags.assign(n_, 0);
    for (size_t i = 0; i < n_; ++i) {
      s_.previous[i] = static_cast<uint32_t>(i == 0 ? n_ - 1 : i - 1);
      s_.next[i] = static_cast<uint32_t>(i + 1 == n_ ? 0 : i + 1);
    }
  }

  bool is_reflex(uint32_t corner) const {
    return turn(s_.points[s_.previous[corner]], s_.points[corner], s_.points[s_.next[corner]]) <=
           0.0;
  }

  void find_reflex_corners() {
    s_.reflex_corners.clear();
    for (uint32_t i = 0; i < n_; ++i) {
      if (is_reflex(i)) {
        s_.flags[i] = reflex_flag | listed_flag;
        s_.reflex_corners.push_back(i);
      }
    }
    grid_count_ = s_.reflex_corners.size() > grid_threshold ? s_.reflex_corners.size() : 0;
    if (grid_count_ != 0)
      build_grid();
  }

  // Cells of about one reflex corner each over the polygon's bounding box, as offsets
  // (cell_starts) into the reflex corners sorted by cell (cell_corners).
  void build_grid() {
    glm::dvec2 low = s_.points[0];
    glm::dvec2 high = s_.points[0];
    for (size_t i = 1; i < n_; ++i) {
      low = glm::min(low, s_.points[i]);
      high = glm::max(high, s_.points[i]);
    }
    cells_per_side_ =
        std::max<size_t>(1, static_cast<size_t>(std::sqrt(static_cast<double>(grid_count_))));
    low_ = low;
    const glm::dvec2 size = (high - low) / static_cast<double>(cells_per_side_);
    inverse_cell_size_ =
        glm::dvec2(size.x > 0.0 ? 1.0 / size.x : 0.0, size.y > 0.0 ? 1.0 / size.y : 0.0);

    const size_t cell_count = cells_per_side_ * cells_per_side_;
    s_.cell_starts.assign(cell_count + 1, 0);
    for (size_t k = 0; k < grid_count_; ++k)
      ++s_.cell_starts[cell_of(s_.points[s_.reflex_corners[k]]) + 1];
    for (size_t c = 0; c < cell_count; ++c)
      s_.cell_starts[c + 1] += s_.cell_starts[c];
    s_.cell_corners.resize(grid_count_);
    std::vector<uint32_t>& cursor = s_.cell_cursors;
    cursor.assign(s_.cell_starts.begin(), s_.cell_starts.end() - 1);
    for (size_t k = 0; k < grid_count_; ++k) {
      const uint32_t corner = s_.reflex_corners[k];
      s_.cell_corners[cursor[cell_of(s_.points[corner])]++] = corner;
    }
  }

  size_t axis_cell(double coordinate, double low, double inverse_size) const {
    const double cell = (coordinate - low) * inverse_size;
    if (!(cell > 0.0))
      return 0;
    return std::min(cells_per_side_ - 1, static_cast<size_t>(cell));
  }

  size_t cell_of(glm::dvec2 p) const {
    return axis_cell(p.y, low_.y, inverse_cell_size_.y) * cells_per_side_ +
           axis_cell(p.x, low_.x, inverse_cell_size_.x);
  }

  // True when the still reflex corner `corner` lies inside the triangle a, b, c or on its
  // border; corners at the same place as a, b or c do not count (polygons joined by a seam).
  bool blocks(uint32_t corner, uint32_t ia, uint32_t ib, uint32_t ic) const {
    if ((s_.flags[corner] & (reflex_flag | clipped_flag)) != reflex_flag || corner == ia ||
        corner == ib || corner == ic)
      return false;
    const glm::dvec2 q = s_.points[corner];
    const glm::dvec2 a = s_.points[ia];
    const glm::dvec2 b = s_.points[ib];
    const glm::dvec2 c = s_.points[ic];
    if (q == a || q == b || q == c)
      return false;
    return turn(a, b, q) >= 0.0 && turn(b, c, q) >= 0.0 && turn(c, a, q) >= 0.0;
  }

  // Counts its work against work_left_, stopping once that is used up.
  bool is_ear(uint32_t corner) {
    const uint32_t ia = s_.previous[corner];
    const uint32_t ic = s_.next[corner];
    if (spend() || (s_.flags[corner] & reflex_flag))
      return false;
    // Only reflex corners can lie inside an ear of a simple polygon.
    if (grid_count_ != 0) {
      const glm::dvec2 low = glm::min(glm::min(s_.points[ia], s_.points[corner]), s_.points[ic]);
      const glm::dvec2 high = glm::max(glm::max(s_.points[ia], s_.points[corner]), s_.points[ic]);
      const size_t x0 = axis_cell(low.x, low_.x, inverse_cell_size_.x);
      const size_t x1 = axis_cell(high.x, low_.x, inverse_cell_size_.x);
      const size_t y0 = axis_cell(low.y, low_.y, inverse_cell_size_.y);
      const size_t y1 = axis_cell(high.y, low_.y, inverse_cell_size_.y);
      for (size_t y = y0; y <= y1; ++y) {
        for (size_t x = x0; x <= x1; ++x) {
          const size_t cell = y * cells_per_side_ + x;
          for (uint32_t k = s_.cell_starts[cell]; k < s_.cell_starts[cell + 1]; ++k) {
            if (blocks(s_.cell_corners[k], ia, corner, ic) || spend())
              return false;
          }
        }
      }
    }
    for (size_t k = grid_count_; k < s_.reflex_corners.size(); ++k) {
      if (blocks(s_.reflex_corners[k], ia, corner, ic) || spend())
        return false;
    }
    return true;
  }

  // One unit of work; true when none is left.
  bool spend() {
    if (work_left_ == 0)
      return true;
    --work_left_;
    return false;
  }

  void unlink(uint32_t corner) {
    const uint32_t before = s_.previous[corner];
    const uint32_t after = s_.next[corner];
    s_.next[before] = after;
    s_.previous[after] = before;
    s_.flags[corner] |= clipped_flag;
  }

  // A neighbour of a clipped ear has a new inner angle. Clipping proper ears only ever turns
  // reflex corners convex; a forced clip can turn a corner reflex, and it is then tested
  // against every ear from the list's unsorted tail.
  void update_corner(uint32_t corner) {
    if (!is_reflex(corner)) {
      s_.flags[corner] &= static_cast<uint8_t>(~reflex_flag);
      return;
    }
    s_.flags[corner] |= reflex_flag;
    if (!(s_.flags[corner] & listed_flag)) {
      s_.flags[corner] |= listed_flag;
      s_.reflex_corners.push_back(corner);
    }
  }

  uint32_t first_convex_from(uint32_t start) const {
    uint32_t corner = start;
    do {
      if (!(s_.flags[corner] & reflex_flag))
        return corner;
      corner = s_.next[corner];
    } while (corner != start);
    return start;
  }

  size_t n_;
  PolygonScratch& s_;
  size_t grid_count_ = 0;  // reflex_corners[0, grid_count_) are in the grid
  size_t work_left_ = 0;
  size_t cells_per_side_ = 1;
  glm::dvec2 low_{0.0};
  glm::dvec2 inverse_cell_size_{0.0};
};

}  // namespace

void triangulate_polygon(std::span<const glm::vec3> corners, std::span<uint32_t> triangles,
                         PolygonScratch& scratch) {
  const size_t n = corners.size();
  assert(n >= 3 && triangles.size() == 3 * (n - 2));
  if (n == 3 || !project_to_plane(corners, scratch.points)) {
    write_fan(n, triangles);
    return;
  }
  EarClipper(n, scratch).run(triangles);
}

}  // namespace morvex::importer
