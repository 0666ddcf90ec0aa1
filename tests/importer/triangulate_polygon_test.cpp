#include "importer/triangulate_polygon.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

namespace morvex::importer {
namespace {

using Points = std::vector<glm::dvec2>;

// A star of `tips` tips between radius 1 and `inner`, counter-clockwise.
Points star(int tips, double inner) {
  Points points;
  for (int i = 0; i < 2 * tips; ++i) {
    const double angle = std::numbers::pi * i / tips;
    const double r = i % 2 == 0 ? 1.0 : inner;
    points.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return points;
}

// n corners around the origin at radii between 0.1 and 1 drawn from a fixed sequence: many
// ears hold reflex corners.
Points ragged(int n) {
  Points points;
  uint32_t state = 12345;
  for (int i = 0; i < n; ++i) {
    state = state * 1664525u + 1013904223u;
    const double r = 0.1 + 0.9 * (state >> 8) / double(1 << 24);
    const double angle = 2 * std::numbers::pi * i / n;
    points.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return points;
}

Points regular(int n) {
  Points points;
  for (int i = 0; i < n; ++i) {
    const double angle = 2 * std::numbers::pi * i / n;
    points.push_back({std::cos(angle), std::sin(angle)});
  }
  return points;
}

// A comb of `teeth` teeth pointing up from a bar of height 1; teeth of width 1, gaps of 1.
Points comb(int teeth) {
  Points points = {{0, 0}, {2.0 * teeth - 1, 0}};
  for (int t = teeth - 1; t >= 0; --t) {
    const double right = 2.0 * t + 1;
    points.push_back({right, 1});
    points.push_back({right, 3});
    points.push_back({right - 1, 3});
    if (t > 0)
      points.push_back({right - 1, 1});
  }
  return points;
}

std::vector<glm::vec3> embed(const Points& points, const glm::mat4& transform) {
  std::vector<glm::vec3> corners;
  for (const glm::dvec2& p : points)
    corners.push_back(glm::vec3(transform * glm::vec4(float(p.x), float(p.y), 0.0f, 1.0f)));
  return corners;
}

std::vector<uint32_t> triangulate(std::span<const glm::vec3> corners) {
  std::vector<uint32_t> triangles(3 * (corners.size() - 2), ~0u);
  PolygonScratch scratch;
  triangulate_polygon(corners, triangles, scratch);
  return triangles;
}

// Twice the area of the triangle a, b, c as seen from the side `normal` points to.
double doubled_area(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::dvec3 normal) {
  return glm::dot(glm::cross(glm::dvec3(b) - glm::dvec3(a), glm::dvec3(c) - glm::dvec3(a)), normal);
}

// The triangles tile the simple polygon exactly: each turns the polygon's way (seen from the
// side `normal` points to, from which the polygon runs counter-clockwise), each border edge is
// used once in the polygon's direction, and each other edge once in each direction. Together
// these leave no overlap and no gap. Corners rounded to floats may leave corners that were in
// line slightly out of it: triangles of them may then have an area up to `tolerance` of
// either sign.
void expect_tiling(std::span<const glm::vec3> corners, glm::dvec3 normal,
                   const std::vector<uint32_t>& triangles, double tolerance = 0.0) {
  const uint32_t n = static_cast<uint32_t>(corners.size());
  ASSERT_EQ(triangles.size(), 3u * (n - 2));
  std::map<std::pair<uint32_t, uint32_t>, int> uses;
  for (size_t t = 0; t < triangles.size() / 3; ++t) {
    const uint32_t* c = &triangles[3 * t];
    ASSERT_TRUE(c[0] < n && c[1] < n && c[2] < n) << "triangle " << t;
    const double area = doubled_area(corners[c[0]], corners[c[1]], corners[c[2]], normal);
    if (tolerance == 0.0) {
      EXPECT_GT(area, 0.0) << "triangle " << t;
    } else {
      EXPECT_GT(area, -tolerance) << "triangle " << t;
    }
    for (int k = 0; k < 3; ++k)
      ++uses[{c[k], c[(k + 1) % 3]}];
  }
  for (const auto& [edge, count] : uses) {
    const auto [a, b] = edge;
    SCOPED_TRACE(::testing::Message() << "edge " << a << "-" << b);
    EXPECT_EQ(count, 1);
    const bool border = b == (a + 1) % n;
    if (!border) {
      EXPECT_EQ(uses.count({b, a}), 1u);
    }
  }
  for (uint32_t a = 0; a < n; ++a)
    EXPECT_EQ(uses.count({a, (a + 1) % n}), 1u) << "border edge " << a;
}

struct Placement {
  const char* name;
  glm::mat4 transform;
  double tolerance;  // of triangle areas, see expect_tiling

  // The side from which the placed polygon runs counter-clockwise.
  glm::dvec3 normal() const {
    const glm::mat3 m(transform);
    return glm::cross(glm::dvec3(m * glm::vec3(1, 0, 0)), glm::dvec3(m * glm::vec3(0, 1, 0)));
  }
};

// The plane z = 0, the same mirrored (seen from below), a tilted plane far from the origin.
std::vector<Placement> placements() {
  const glm::mat4 tilted = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1000, -500, 20)),
                                       1.0f, glm::normalize(glm::vec3(1, 2, 3)));
  glm::mat4 mirrored(1.0f);
  mirrored[0] = glm::vec4(0, 1, 0, 0);
  mirrored[1] = glm::vec4(1, 0, 0, 0);
  // Tilted, corners of size 1 at a distance of 1000 are rounded by about 1e-4.
  return {{"z = 0", glm::mat4(1.0f), 0.0}, {"mirrored", mirrored, 0.0}, {"tilted", tilted, 1e-3}};
}

TEST(TriangulatePolygon, SimplePolygonsAreTiledExactly) {
  struct Case {
    const char* name;
    Points points;
  };
  const Case cases[] = {
      {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
      {"dart", {{0, 0}, {2, 0}, {1, 2}, {1, 1}}},
      {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
      {"L from the inner corner", {{1, 1}, {1, 3}, {0, 3}, {0, 0}, {2, 0}, {2, 1}}},
      {"star of 5", star(5, 0.4)},
      {"star of 300 (grid)", star(300, 0.9)},
      {"ragged 20", ragged(20)},
      {"ragged 2000 (grid)", ragged(2000)},
      {"ragged 20000 (grid, over the budget's corner count)", ragged(20000)},
      {"comb of 3", comb(3)},
      {"comb of 100 (grid)", comb(100)},
      {"spiral",
       {{0, 0},
        {6, 0},
        {6, 6},
        {1, 6},
        {1, 2},
        {4, 2},
        {4, 4},
        {3, 4},
        {3, 3},
        {2, 3},
        {2, 5},
        {5, 5},
        {5, 1},
        {0, 1}}},
      {"corners on one edge", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {1.5, 0.5}, {0, 1}}},
      // A square with a square hole, joined by a seam from (0, 0) to (1, 1) and back.
      {"keyhole", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {1, 1}, {1, 3}, {3, 3}, {3, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    for (const Placement& placement : placements()) {
      SCOPED_TRACE(::testing::Message() << c.name << ", " << placement.name);
      const std::vector<glm::vec3> corners = embed(c.points, placement.transform);
      expect_tiling(corners, placement.normal(), triangulate(corners), placement.tolerance);
    }
  }
}

TEST(TriangulatePolygon, ConvexPolygonsGiveTheFanAroundTheFirstCorner) {
  for (const int n : {4, 5, 17, 1000}) {
    for (const Placement& placement : placements()) {
      SCOPED_TRACE(::testing::Message() << n << " corners, " << placement.name);
      const std::vector<uint32_t> triangles = triangulate(embed(regular(n), placement.transform));
      for (uint32_t k = 1; k + 1 < uint32_t(n); ++k) {
        ASSERT_EQ(triangles[3 * (k - 1)], 0u);
        ASSERT_EQ(triangles[3 * (k - 1) + 1], k);
        ASSERT_EQ(triangles[3 * (k - 1) + 2], k + 1);
      }
    }
  }
}

// Corners that span no plane, or cannot be placed in one, give the fan; a polygon crossing
// itself still gives n - 2 triangles of its own corners.
TEST(TriangulatePolygon, DegeneratePolygonsStillGiveTriangles) {
  const float inf = INFINITY;
  struct Case {
    const char* name;
    std::vector<glm::vec3> corners;
    bool is_fan;
  };
  const Case cases[] = {
      {"on one line", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {-1, -1, -1}}, true},
      {"one point", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, true},
      {"not finite", {{0, 0, 0}, {1, 0, 0}, {inf, 1, 0}, {0, 1, 0}}, true},
      {"bow tie", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, false},
      {"pentagram",
       {{0, 1, 0}, {0.59f, -0.81f, 0}, {-0.95f, 0.31f, 0}, {0.95f, 0.31f, 0}, {-0.59f, -0.81f, 0}},
       false},
      {"folded back", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}}, false},
  };
  // Around the centre three times, 10001 corners: hardly any ear anywhere.
  std::vector<glm::vec3> thrice;
  for (int i = 0; i < 10001; ++i) {
    const double angle = 2 * std::numbers::pi * 3 * i / 10001;
    thrice.push_back(glm::vec3(float(std::cos(angle)), float(std::sin(angle) * (1 + i % 2)), 0));
  }
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.push_back({"around three times", thrice, false});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> triangles = triangulate(c.corners);
    const uint32_t n = static_cast<uint32_t>(c.corners.size());
    ASSERT_EQ(triangles.size(), 3u * (n - 2));
    for (size_t t = 0; t < triangles.size() / 3; ++t) {
      const uint32_t* v = &triangles[3 * t];
      EXPECT_TRUE(v[0] < n && v[1] < n && v[2] < n && v[0] != v[1] && v[1] != v[2] && v[0] != v[2])
          << "triangle " << t;
      if (c.is_fan) {
        EXPECT_EQ(v[0], 0u);
        EXPECT_EQ(v[1], t + 1);
        EXPECT_EQ(v[2], t + 2);
      }
    }
  }
}

TEST(TriangulatePolygon, ScratchIsReusedAcrossPolygonsOfEverySize) {
  PolygonScratch scratch;
  for (const Points& points : {star(300, 0.9), comb(3), star(5, 0.4), comb(100), regular(7)}) {
    const std::vector<glm::vec3> corners = embed(points, glm::mat4(1.0f));
    std::vector<uint32_t> triangles(3 * (corners.size() - 2));
    triangulate_polygon(corners, triangles, scratch);
    expect_tiling(corners, glm::dvec3(0, 0, 1), triangles);
  }
}

}  // namespace
}  // namespace morvex::importer
