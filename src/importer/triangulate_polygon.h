#pragma once
// Triangulation of one polygon by ear clipping in its best-fit plane.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace morvex::importer {

// Scratch memory of triangulate_polygon. Keep one per loop over polygons: it only grows, so
// the loop allocates only while its polygons get larger.
struct PolygonScratch {
  std::vector<glm::dvec2> points;  // corners in the plane
  std::vector<uint32_t> previous;  // ring of the corners not clipped yet
  std::vector<uint32_t> next;
  std::vector<uint8_t> flags;            // reflex / clipped per corner
  std::vector<uint32_t> reflex_corners;  // corners that were reflex at the start
  std::vector<uint32_t> cell_starts;     // grid over reflex_corners (CSR) for large polygons
  std::vector<uint32_t> cell_corners;
  std::vector<uint32_t> cell_cursors;
};

// Cuts the polygon with the given corners (in winding order, at least three) into
// corners.size() - 2 triangles that keep its winding, and writes them as corner numbers
// (0 .. corners.size() - 1), three per triangle, to `triangles` (size 3 * (corners.size() - 2)).
//
// The corners are projected onto the polygon's best-fit plane (Newell's normal) and ears are
// clipped there, testing each ear only against the corners that are reflex (Eberly,
// "Triangulation by Ear Clipping"); large polygons find those through a uniform grid. For a
// simple polygon the triangles cover its area exactly and none overlaps. A convex polygon
// gives the fan around its first corner, and so does a polygon without a plane (all corners on
// one line or point, or non-finite). A polygon that crosses itself still gets n - 2 triangles,
// clipped where no proper ear is left, and the rest of its ring becomes a fan once the ear tests
// exceed a budget that grows linearly with the corner count beyond 2048 corners.
void triangulate_polygon(std::span<const glm::vec3> corners, std::span<uint32_t> triangles,
                         PolygonScratch& scratch);

}  // namespace morvex::importer
