/*
 * Feeds OBJ text held in memory to read_obj_models and compares the models it returns, or the
 * failure, with exact expectations. The path under test runs from lines and numbers through index
 * resolution and the numbering of position and normal pairs to the cutting of polygons into
 * triangles. Some results go on through models_from_obj and the mesh analysis, which judge the
 * triangles as a surface. Small texts fix one rule each, and long texts made of known pieces check
 * that reading in parts changes neither the models nor which failure is reported. Helpers build
 * the texts, and the tests share no changing state.
 */
#include "importer/obj_reader.h"

#include "importer/models_from_obj.h"
#include "mesh/analytics.h"
#include "support/log_lines.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace morvex::importer {
namespace {

// The square 1-2-3-4 of the unit square, with a normal along +Z.
//   4--3
//   |  |
//   1--2
constexpr const char* square_positions =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 1 1 0\n"
    "v 0 1 0\n";

std::vector<ObjModel> read_ok(const std::string& text) {
  Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(text);
  // The streamed part is evaluated only when the check fails, so error() is not called on a
  // success. After a failure the function returns an empty list, and the size check in the calling
  // test then stops it before any element is used.
  EXPECT_TRUE(read.has_value()) << debug_string(read.error());
  return read ? *read : std::vector<ObjModel>{};
}

// "v x y 0" lines for the points, then one face over all of them in order.
std::string polygon_text(const std::vector<std::array<double, 2>>& points) {
  // The format writes six decimals, so the reader sees coordinates rounded to a millionth. Face
  // indices count from 1. The checks on areas need a tolerance for this rounding.
  std::string text;
  for (const auto& p : points)
    text += fmt::format("v {:f} {:f} 0\n", p[0], p[1]);
  text += "f";
  for (size_t i = 1; i <= points.size(); ++i)
    text += fmt::format(" {}", i);
  return text + "\n";
}

// n corners on the unit circle, counter-clockwise.
std::vector<std::array<double, 2>> circle(int n) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < n; ++i) {
    // The angle grows with i, which gives the counter-clockwise order. For n = 4 the corners are
    // (1,0), (0,1), (-1,0) and (0,-1), up to rounding.
    const double angle = 2 * std::numbers::pi * i / n;
    points.push_back({std::cos(angle), std::sin(angle)});
  }
  return points;
}

// The fourth position is not used by the face and so does not appear in the model, which holds
// nine floats. The indices count from 0 within the model, not within the text.
TEST(ReadObjModels, OneTriangleWithoutNormals) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) + "f 1 2 3\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(models[0].normals.empty());
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ReadObjModels, ConvexPolygonsBecomeFansAroundTheirFirstCorner) {
  const std::vector<ObjModel> quad = read_ok(std::string(square_positions) + "f 1 2 3 4\n");
  ASSERT_EQ(quad.size(), 1u);
  EXPECT_EQ(quad[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

  const std::vector<ObjModel> pentagon =
      read_ok(std::string(square_positions) + "v 0.5 1.5 0\nf 1 2 3 5 4\n");
  // The face lists 1 2 3 5 4, and the indices follow this order of use: position 5 becomes local
  // vertex 3 and position 4 becomes local vertex 4. The fan therefore reads 0-1-2, 0-2-3, 0-3-4.
  ASSERT_EQ(pentagon.size(), 1u);
  EXPECT_EQ(pentagon[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

// The dart 1-2-3-4 has its reflex corner at 4, so the fan's diagonal 1-3 would run outside;
// the triangles use the diagonal 2-4.
//       3
//       |`.
//       4  `.
//     .'     `.
//   1----------2
TEST(ReadObjModels, AConcaveQuadIsCutAlongItsInnerDiagonal) {
  const std::vector<ObjModel> dart = read_ok("v 0 0 0\nv 2 0 0\nv 1 2 0\nv 1 1 0\nf 1 2 3 4\n");
  ASSERT_EQ(dart.size(), 1u);
  EXPECT_EQ(dart[0].indices, (std::vector<uint32_t>{1, 2, 3, 1, 3, 0}));
}

TEST(ReadObjModels, ObjectsAndGroupsAreModelsInFileOrderWithTheirOwnPositions) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "o first\n"
                                               "f 3 4 1\n"
                                               "g second\n"
                                               "f 1 2 3\n");
  // Each model numbers its positions by its own first use. The face 3 4 1 stores position 3 first
  // and still gets the indices 0 1 2, and position 1 is stored again for the second model.
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "first");
  EXPECT_EQ(models[0].positions, (std::vector<float>{1, 1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(models[1].name, "second");
  EXPECT_EQ(models[1].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
}

TEST(ReadObjModels, ModelNames) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "f 1 2 3\n"
                                               "o \t spaced  name \n"
                                               "f 1 2 3\n"
                                               "g a\tb  c\n"
                                               "f 1 2 3\n"
                                               "g\n"
                                               "f 1 2 3\n");
  // An object name loses the blanks at its ends but keeps those inside, while the words of a group
  // name are joined by single spaces. A bare "g" still starts a new model, and its name is empty,
  // as is the name of faces before any "o" or "g".
  ASSERT_EQ(models.size(), 4u);
  EXPECT_EQ(models[0].name, "");
  EXPECT_EQ(models[1].name, "spaced  name");
  EXPECT_EQ(models[2].name, "a b c");
  EXPECT_EQ(models[3].name, "");
}

TEST(ReadObjModels, RelativeIndicesCountBackFromTheLastPosition) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) + "f -3 -2 -1\n");
  ASSERT_EQ(models.size(), 1u);
  // With four positions read so far, -1 is position 4 and -3 is position 4 - 3 + 1 = 2, so the
  // face uses positions 2, 3 and 4.
  EXPECT_EQ(models[0].positions, (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

TEST(ReadObjModels, APositionUsedWithTwoNormalsAppearsTwice) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "vn 0 0 1\n"
                                               "vn 0 0 2\n"
                                               "f 1//1 2//1 3//1\n"
                                               "f 1//2 3//2 4//2\n");
  ASSERT_EQ(models.size(), 1u);
  // A vertex is a pair of position and normal. The six corners make the pairs 1/1, 2/1, 3/1, 1/2,
  // 3/2 and 4/2, all different, so positions 1 and 3 are stored twice and both arrays have six
  // entries of three floats.
  EXPECT_EQ(models[0].positions,
            (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(models[0].normals,
            (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 2, 0, 0, 2}));
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ReadObjModels, PairsAreNumberedByFirstUseAcrossPolygonsAndModels) {
  // Position 1 comes with normals 1, 2, 1 and 2 again; the second model numbers afresh.
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "vn 1 0 0\nvn 0 1 0\n"
                                               "f 1//1 2//1 3//1 4//1\n"
                                               "f 1//2 3//2 4//2\n"
                                               "f 4//2 1//1 2//1\n"
                                               "o next\n"
                                               "f 4//2 1//2 2//2\n");
  ASSERT_EQ(models.size(), 2u);
  // The quad takes numbers 0 to 3 for its pairs with normal 1, and the second face takes 4 to 6
  // with normal 2. The third face only meets known pairs: 4//2 is 6, 1//1 is 0 and 2//1 is 1. That
  // leaves seven vertices for twelve indices.
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 6, 0, 1}));
  EXPECT_EQ(models[0].positions.size(), 7u * 3);
  EXPECT_EQ(models[1].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(models[1].positions, (std::vector<float>{0, 1, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(models[1].normals, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 1, 0}));
}

TEST(ReadObjModels, TextureCoordinatesDoNotSplitPositions) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "vt 0 0\nvt 1 1\n"
                                               "f 1/1 2/1 3/1\n"
                                               "f 1/2 3/2 4/2\n");
  ASSERT_EQ(models.size(), 1u);
  // Four positions with three floats each. If texture coordinates took part in the pairs,
  // positions 1 and 3 would be stored twice and there would be 18 floats.
  EXPECT_EQ(models[0].positions.size(), 12u);
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ReadObjModels, AModelWithACornerWithoutNormalHasNoNormals) {
  const std::vector<ObjModel> models =
      read_ok(std::string(square_positions) + "vn 0 0 1\nf 1//1 2//1 3\n");
  ASSERT_EQ(models.size(), 1u);
  // Normals are kept for a whole model or not at all, so the third corner makes the two given
  // normals disappear. The indices are not affected.
  EXPECT_TRUE(models[0].normals.empty());
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ReadObjModels, NoFacesNoModels) {
  // Positions, normals and even object or group names make no model without an element that uses
  // them. The input may also consist of a byte-order mark alone.
  for (const char* text : {"", "# nothing\n", "v 1 2 3\nvn 0 0 1\n", "\r\n\r\n", "mtllib a.mtl\n",
                           "\xEF\xBB\xBF", "o empty\ng also_empty\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(read_ok(text).empty());
  }
}

TEST(ReadObjModels, AnObjectOfLinesOnlyIsAModelWithoutTriangles) {
  const std::vector<ObjModel> models =
      read_ok(std::string(square_positions) + "o wire\nl 1 2\no solid\nf 1 2 3\n");
  // A line element is enough to bring a model into being, unlike a bare name. Code that uses the
  // result must therefore accept a model with an empty index list.
  ASSERT_EQ(models.size(), 2u);
  EXPECT_TRUE(models[0].indices.empty());
  EXPECT_EQ(models[1].indices.size(), 3u);
}

// Lines that must read as the square's one triangle 1-2-3 at (0,0,0), (1,0,0), (1,1,0).
TEST(ReadObjModels, LineEndsMarksAndContinuations) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A backslash before a line end joins the lines and separates the numbers on both sides, so "2\"
  // followed by "3" reads as 2 and 3, not 23. In a comment it does nothing, or the first position
  // of that case would be lost. Faces may come before their positions because indices are checked
  // against the whole text. Numbers too small for a float become 0, whereas too large ones are
  // failures.
  const Case cases[] = {
      {"LF", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
      {"CR LF", "v 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1 2 3\r\n"},
      {"CR", "v 0 0 0\rv 1 0 0\rv 1 1 0\rf 1 2 3"},
      {"byte-order mark", "\xEF\xBB\xBFv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
      {"byte-order mark, CR LF", "\xEF\xBB\xBFv 0 0 0\r\nv 1 0 0\r\nv 1 1 0\r\nf 1 2 3\r\n"},
      {"continued face", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 \\\n3\n"},
      {"continued between numbers", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2\\\n3\n"},
      {"continued after the keyword", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf\\\n 1 2 3\n"},
      {"continued twice, CR LF", "v 0 0 0\r\nv 1\\\r\n 0\\\r\n 0\r\nv 1 1 0\r\nf 1 2 3\r\n"},
      {"continued into the end", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\\"},
      {"comments do not continue", "# a comment \\\nv 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
      {"comments after numbers", "v 0 0 0 # origin\nv 1 0 0\nv 1 1 0\nf 1 2 3 #last\n"},
      {"tabs and a plus", "\tv\t+0 0 0\nv 1 0 0\nv 1 1 0\nf\t1\t2 3\t\n"},
      {"bare vertex lines are origins", "v\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
      {"missing coordinates are 0", "v 0\nv 1\nv 1 1\nf 1 2 3\n"},
      {"tiny numbers are 0", "v 1e-50 0 -1e-60\nv 1 0 0\nv 1 1 1e-99999\nf 1 2 3\n"},
      {"faces before their positions", "f 1 2 3\nv 0 0 0\nv 1 0 0\nv 1 1 0\n"},
      {"more than three numbers", "v 0 0 0 1 0.5 0.5\nv 1 0 0 1\nv 1 1 0\nf 1 2 3\n"},
      {"other lines ignored",
       "vp 0.5\nv 0 0 0\ns 1\nusemtl red\nv 1 0 0\nvw 0 1e395\nt crease 8192/8192/8192\n"
       "cstype bezier\nv 1 1 0\nf 1 2 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ObjModel> models = read_ok(c.text);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  }
}

TEST(ReadObjModels, NumbersAreReadExactly) {
  const std::vector<ObjModel> models =
      read_ok("v 0.1 -2.5e3 3.4028235e38\nv 1.17549435e-38 1e-45 -0\nv 16777217 .5 5.\nf 1 2 3\n");
  ASSERT_EQ(models.size(), 1u);
  // The values sit at the edges of float: the largest finite one, the smallest normal one and the
  // smallest one above zero. 16777217 is 2^24 + 1, which float cannot hold, so it rounds to
  // 16777216.
  EXPECT_EQ(models[0].positions, (std::vector<float>{0.1f, -2500.0f, 3.4028235e38f, 1.17549435e-38f,
                                                     1e-45f, -0.0f, 16777216.0f, 0.5f, 5.0f}));
  // Comparing floats treats -0 and 0 as equal, so the vector comparison cannot see a lost sign.
  // Element 5 is the last coordinate of the second position.
  EXPECT_TRUE(std::signbit(models[0].positions[5]));
}

// Polygons of any corner count, convex or not, get n - 2 triangles.
TEST(ReadObjModels, PolygonsOfAnyCornerCount) {
  // With 5000 corners each one rises only about 0.0000008 above the line between its neighbours,
  // less than the millionth to which the text rounds. Some corners may thus come out flat or
  // turned slightly inwards, and the polygon must still give n - 2 triangles. The position count
  // shows that no vertex is added or dropped.
  for (const int n : {4, 255, 256, 257, 1000, 5000}) {
    SCOPED_TRACE(n);
    const std::vector<ObjModel> models = read_ok(polygon_text(circle(n)));
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].indices.size(), 3u * (n - 2));
    EXPECT_EQ(models[0].positions.size(), 3u * n);
  }
}

// Twice the signed area of every triangle (z = 0 plane), and the polygon's.
double doubled_area(const ObjModel& model, size_t t) {
  const float* p = model.positions.data();
  const uint32_t a = model.indices[3 * t];
  const uint32_t b = model.indices[3 * t + 1];
  const uint32_t c = model.indices[3 * t + 2];
  // The cross product of the edges a-b and a-c, positive when the triangle runs counter-clockwise.
  // Each difference is taken in double, so the subtraction does not add float rounding.
  return (double(p[3 * b]) - p[3 * a]) * (double(p[3 * c + 1]) - p[3 * a + 1]) -
         (double(p[3 * b + 1]) - p[3 * a + 1]) * (double(p[3 * c]) - p[3 * a]);
}

double doubled_area(const std::vector<std::array<double, 2>>& points) {
  double sum = 0;
  // The shoelace sum over the edges, with the remainder closing the last corner to the first. The
  // L used below gives 0 + 2 + 1 + 2 + 3 + 0 = 8, twice its area of 4. For an empty list the loop
  // does not run and the result is 0.
  for (size_t i = 0; i < points.size(); ++i) {
    const auto& a = points[i];
    const auto& b = points[(i + 1) % points.size()];
    sum += a[0] * b[1] - b[0] * a[1];
  }
  return sum;
}

// A star of `tips` tips between radius 1 and `inner`, counter-clockwise.
std::vector<std::array<double, 2>> star(int tips, double inner) {
  std::vector<std::array<double, 2>> points;
  for (int i = 0; i < 2 * tips; ++i) {
    const double angle = std::numbers::pi * i / tips;
    // Even corners are tips at radius 1 and odd ones lie at the inner radius, so the polygon has
    // two corners per tip. The 5-tip star has 10 corners and must give 8 triangles.
    const double r = i % 2 == 0 ? 1.0 : inner;
    points.push_back({r * std::cos(angle), r * std::sin(angle)});
  }
  return points;
}

// Concave polygons as files give them: the triangles cover the area exactly (each keeps the
// winding, so overlaps would add up to more), and the mesh is a manifold disc.
TEST(ReadObjModels, ConcavePolygonsAreCutIntoTrianglesThatDoNotOverlap) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 2>> points;
  };
  // L:          comb (two notches from below):
  //   6-5         12-------------11
  //   | |          |             |
  //   | 4--3       |  4-3   8-7  |
  //   1----2       1--2 5--6 9--10
  const Case cases[] = {
      {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
      {"L starting at the inner corner", {{1, 1}, {1, 3}, {0, 3}, {0, 0}, {2, 0}, {2, 1}}},
      {"star of 5", star(5, 0.4)},
      {"star of 40 (grid)", star(40, 0.8)},
      {"comb",
       {{0, 0},
        {1, 0},
        {1, 2},
        {2, 2},
        {2, 0},
        {3, 0},
        {3, 2},
        {4, 2},
        {4, 0},
        {5, 0},
        {5, 3},
        {0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ObjModel> models = read_ok(polygon_text(c.points));
    ASSERT_EQ(models.size(), 1u);
    const ObjModel& model = models[0];
    ASSERT_EQ(model.indices.size(), 3 * (c.points.size() - 2));
    double sum = 0;
    for (size_t t = 0; t < model.indices.size() / 3; ++t) {
      const double area = doubled_area(model, t);
      // Each area must be positive, not just the sum, because a triangle turned the other way
      // could cancel an overlap elsewhere.
      EXPECT_GT(area, 0) << "triangle " << t;
      sum += area;
    }
    // The tolerance covers the rounding to six decimals and to float; a missing or doubled
    // triangle would change the sum by far more.
    EXPECT_NEAR(sum, doubled_area(c.points), 1e-4);

    const std::vector<ObjModel> input = {model};
    Result<std::vector<ImportedModel>, ObjError> meshes = models_from_obj(input);
    ASSERT_TRUE(meshes.has_value());
    std::vector<LogMessage> lines;
    mesh::report_detailed_mesh_analysis((*meshes)[0].mesh, collect_into(lines));
    // The fourth and fifth lines are read by position, so their presence is checked first. One
    // border loop with no other finding means that the triangles share their inner edges properly;
    // a hole or a loose triangle would change these lines. A flat polygon has a border and so is
    // never watertight.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3].message, "Not watertight, is manifold, is orientable");
    EXPECT_EQ(lines[4].message, "Has 1 naked border loop");
    EXPECT_EQ(lines.size(), 5u);
  }
}

// Polygons are cut in their best-fit plane, whichever way it faces and even when the corners
// leave it a little: every triangle faces the polygon's side.
TEST(ReadObjModels, PolygonsAreCutInTheirOwnPlane) {
  struct Case {
    const char* name;
    std::string text;
    // It need not have length 1, since it is normalized before use.
    glm::vec3 normal;  // of the polygon, from the side its corners run counter-clockwise
  };
  const Case cases[] = {
      {"L in the plane x = y",
       "v 0 0 0\nv 0 0 3\nv 1 1 3\nv 1 1 1\nv 2 2 1\nv 2 2 0\nf 1 2 3 4 5 6\n",
       glm::vec3(-1, 1, 0)},
      {"L facing down", "v 0 0 0\nv 0 3 0\nv 1 3 0\nv 1 1 0\nv 2 1 0\nv 2 0 0\nf 1 2 3 4 5 6\n",
       glm::vec3(0, 0, -1)},
      {"bent L",
       "v 0 0 0\nv 2 0 0.1\nv 2 1 -0.1\nv 1 1 0.1\nv 1 3 -0.1\nv 0 3 0.1\nf 1 2 3 4 5 6\n",
       glm::vec3(0, 0, 1)},
      {"star far from the origin",
       "v 1000 1000 1000\nv 1003 1001 1000\nv 1001 1002 1000\nv 1002 1005 1000\n"
       "v 1000 1003 1000\nv 998 1005 1000\nv 999 1002 1000\nv 997 1001 1000\nf 1 2 3 4 5 6 7 8\n",
       glm::vec3(0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ObjModel> models = read_ok(c.text);
    ASSERT_EQ(models.size(), 1u);
    Result<std::vector<ImportedModel>, ObjError> meshes = models_from_obj(models);
    ASSERT_TRUE(meshes.has_value());
    const mesh::Mesh& m = (*meshes)[0].mesh;
    // A dot product above 0.9 keeps each triangle within about 26 degrees of the expected normal.
    // That leaves room for the bent L, whose corners lie 0.1 off the plane, but not for a triangle
    // that faces the other way.
    for (size_t t = 0; t < m.faces().size(); ++t)
      EXPECT_GT(glm::dot(m.normals()[t], glm::normalize(c.normal)), 0.9f) << "triangle " << t;
    std::vector<LogMessage> lines;
    mesh::report_detailed_mesh_analysis(m, collect_into(lines));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[3].message, "Not watertight, is manifold, is orientable");
  }
}

TEST(ReadObjModels, RejectedContentNamesTheReaderError) {
  struct Case {
    const char* name;
    std::string text;
    ObjReaderFailure expected;
  };
  const std::string sq = square_positions;
  // Failures in faces, lines and points carry no line number, and 0 stands for that. Failures in
  // coordinates carry the line, counted from 1.
  constexpr uint64_t none = 0;
  // The cases also fix which failure wins. Bounds are checked after parsing, so a malformed later
  // face beats an index out of range before it. Among bad indices the first line wins, then the
  // first corner, and in a corner the position comes before the texture coordinate. Large indices
  // must not wrap: 4294967296 is 2^32 and would become 0 in 32 bits. In "relative to positions
  // before it", -4 with three positions gives 3 - 4 + 1 = 0, one before the first.
  const Case cases[] = {
      {"index zero", sq + "f 1 2 0\n", {ObjReaderError::FaceParseError, none}},
      {"index not a number", sq + "f 1 2 x\n", {ObjReaderError::FaceParseError, none}},
      {"index with a tail", sq + "f 1 2 3x\n", {ObjReaderError::FaceParseError, none}},
      {"four parts", sq + "f 1/1/1/1 2 3\n", {ObjReaderError::FaceParseError, none}},
      {"empty normal", sq + "f 1// 2 3\n", {ObjReaderError::FaceParseError, none}},
      {"two corners", sq + "f 1 2\n", {ObjReaderError::FaceParseError, none}},
      {"one corner", sq + "f 1\n", {ObjReaderError::FaceParseError, none}},
      {"no corners", sq + "f \n", {ObjReaderError::FaceParseError, none}},
      {"bare f", sq + "f\n", {ObjReaderError::FaceParseError, none}},
      {"bare f at the end", sq + "f 1 2 3\nf", {ObjReaderError::FaceParseError, none}},
      {"comment only", sq + "f # 1 2 3\n", {ObjReaderError::FaceParseError, none}},
      {"parse error before out of bounds",
       sq + "f 1 2 9\nf 1 2\n",
       {ObjReaderError::FaceParseError, none}},
      {"position beyond the file", sq + "f 1 2 5\n", {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"relative before the first",
       sq + "f -5 1 2\n",
       {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"relative to nothing", "f -1 -2 -3\n", {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"relative to positions before it",
       "v 0 0 0\nf -1 2 3\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n",
       {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"quad corner beyond", sq + "f 1 2 3 9\n", {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"huge index", sq + "f 1 2 99999999999\n", {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"index 2^32", sq + "f 1 2 4294967296\n", {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"texcoord beyond",
       sq + "vt 0 0\nf 1/1 2/2 3/1\n",
       {ObjReaderError::FaceTexCoordOutOfBounds, none}},
      {"texcoord without any",
       sq + "f 1/1 2/1 3/1\n",
       {ObjReaderError::FaceTexCoordOutOfBounds, none}},
      {"normal beyond",
       sq + "vn 0 0 1\nf 1//1 2//2 3//1\n",
       {ObjReaderError::FaceNormalOutOfBounds, none}},
      {"normal without any",
       sq + "f 1//1 2//1 3//1\n",
       {ObjReaderError::FaceNormalOutOfBounds, none}},
      {"first bad corner wins: vertex",
       sq + "vn 0 0 1\nf 1//1 7//1 2//4\n",
       {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"first bad corner wins: normal",
       sq + "vn 0 0 1\nf 1//1 2//4 7//1\n",
       {ObjReaderError::FaceNormalOutOfBounds, none}},
      {"first bad line wins",
       sq + "vn 0 0 1\nf 1//1 2//4 3//1\nf 1 2 9\n",
       {ObjReaderError::FaceNormalOutOfBounds, none}},
      {"vertex before texcoord in a corner",
       sq + "f 9/9 1/1 2/1\n",
       {ObjReaderError::FaceVertexOutOfBounds, none}},
      {"line index zero", sq + "l 0 1\n", {ObjReaderError::GenericFailure, none}},
      {"point index zero", sq + "p 0\n", {ObjReaderError::GenericFailure, none}},
      {"line index not a number", sq + "l 1 a\n", {ObjReaderError::GenericFailure, none}},
      // A coordinate that is not a finite number names its line.
      {"nan", "v nan 0 0\n", {ObjReaderError::PositionParseError, 1}},
      {"NaN with payload", "v 0 0 0\nv 0 -nan(7) 0\n", {ObjReaderError::PositionParseError, 2}},
      {"inf", sq + "v 0 0 inf\n", {ObjReaderError::PositionParseError, 5}},
      {"-infinity", "# c\n\nv -infinity 0 0\n", {ObjReaderError::PositionParseError, 3}},
      {"too large for a float", "v 0 3.4028236e38 0\n", {ObjReaderError::PositionParseError, 1}},
      {"too large for anything", "v 1e99999 0 0\n", {ObjReaderError::PositionParseError, 1}},
      {"not a number", "v 0 a 0\n", {ObjReaderError::PositionParseError, 1}},
      {"number with a tail", "v 0 1.5x 0\n", {ObjReaderError::PositionParseError, 1}},
      {"decimal comma", "v 0 1,5 0\n", {ObjReaderError::PositionParseError, 1}},
      {"normal nan", sq + "vn 0 0 1\nvn nan 0 1\n", {ObjReaderError::NormalParseError, 6}},
      {"normal inf", "vn inf 0 1\n", {ObjReaderError::NormalParseError, 1}},
      {"line count with CR LF",
       "v 0 0 0\r\n\r\nv inf 0 0\r\n",
       {ObjReaderError::PositionParseError, 3}},
      {"line count with CR", "v 0 0 0\r\rv inf 0 0\r", {ObjReaderError::PositionParseError, 3}},
      {"line count after a byte-order mark",
       "\xEF\xBB\xBFv 0 0 0\nv inf 0 0\n",
       {ObjReaderError::PositionParseError, 2}},
      {"a continued line is named by its first line",
       "v 0 0 0\nv 0 \\\n0 \\\nnan\nv inf 0 0\n",
       {ObjReaderError::PositionParseError, 2}},
      {"lines after a continuation",
       "v 0 0 \\\n0\nv 1 0 0\nv inf 0 0\n",
       {ObjReaderError::PositionParseError, 4}},
      {"parse error before a later non-finite number",
       sq + "f 1 2\nv nan 0 0\n",
       {ObjReaderError::FaceParseError, none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(c.text);
    ASSERT_FALSE(read.has_value());
    // The debug form contains the line number when there is one, so this compares the kind and the
    // line together.
    EXPECT_EQ(debug_string(read.error()), debug_string(c.expected));
  }
}

TEST(ReadObjModels, ANonFiniteCoordinateReadsAsAParseErrorOfItsLine) {
  Result<std::vector<ObjModel>, ObjReaderFailure> read =
      read_obj_models(std::string(square_positions) + "v 0.5 nan 0\nf 1 2 3\n");
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(to_string(ObjError::parsing_error(read.error())),
            "Parsing error: position parse error on line 5");
}

// Pieces of OBJ text that each hold whole models and use relative indices only, so that a
// file made of them reads as its pieces read one by one.
const std::vector<std::string>& pieces() {
  // The pieces mix the three line ends, continued lines, normals, a concave face and a line
  // element. Each begins with "o" or "g", so it cannot add to the model of the piece before it,
  // and each ends with a line end. One ends in a comment with a backslash, which must not swallow
  // the start of the next piece. A new piece has to keep these rules.
  static const std::vector<std::string> list = {
      "o triangle\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n",
      "g quad with normals\r\nv 0 0 1\r\nv 1 0 1\r\nv 1 1 1\r\nv 0 1 1\r\nvn 0 0 1\r\n"
      "vn 0 0 2\r\nf -4//-1 -3//-1 -2//-2 -1//-2\r\n",
      "o L\rv 0 0 0\rv 2 0 0\rv 2 1 0\rv 1 1 0\rv 1 3 0\rv 0 3 0\rf -6 -5 -4 -3 -2 -1\r",
      "o continued\nv 0 0 \\\n2\nv 1 \\\r\n0 2\nv 0 1 2\nvt 0 0\nf -3/-1 \\\n-2/-1 -1/-1\n",
      "g mixed\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvn 0 0 1\nf -3//-1 -2//-1 -1//-1\nf -3 -2 -1\n"
      "l -1 -2\n# comment \\\n",
      "o dense\nv 0\\\n 0\\\n 3\nv 1\\\n 0\\\r\n 3\nv 0\\\n 1\\\n 3\nf -3\\\n -2\\\n -1\n",
      "o two faces\nv 5 5 5\nv 6 5 5\nv 6 6 5\nv 5 6 5\nf -4 -3 -2\ns off\nf -4 -2 -1\n",
  };
  return list;
}

// A long file of pieces drawn from a fixed sequence (long enough to be read in many parts) and
// the indices of its pieces.
std::string long_file(std::vector<size_t>& order, size_t count) {
  std::string text;
  // The start value is the same in every call, so a shorter text repeats the beginning of a longer
  // one. The indices are appended to order, which is not cleared first.
  uint32_t state = 7;
  for (size_t i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps at 2^32, which makes the sequence the same on every platform. The
    // first state is 7 * 1664525 + 1013904223 = 1025555898; its upper half is 15648, and the
    // remainder by 7 picks piece 3. The upper bits are used because the low bits of such a
    // generator repeat after short periods.
    state = state * 1664525u + 1013904223u;
    order.push_back((state >> 16) % pieces().size());
    text += pieces()[order.back()];
  }
  return text;
}

// Physical lines of a text: LF, CR LF and CR each end one.
uint64_t line_count(std::string_view text) {
  uint64_t lines = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR followed by LF is passed over, so the pair counts once, at the LF. "a\r\nb\rc" has two
    // line ends, and the unfinished last line is not counted.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
      ++lines;
  }
  return lines;
}

TEST(ReadObjModels, ALongFileReadsAsItsPiecesDo) {
  std::vector<size_t> order;
  const std::string text = "\xEF\xBB\xBF" + long_file(order, 40000);
  // A guard on the test itself: if the pieces became shorter, the text might no longer be split
  // and the comparison would prove less.
  ASSERT_GT(text.size(), size_t{2} << 20);  // many chunks of the parallel parse
  std::vector<std::vector<ObjModel>> alone;
  for (const std::string& piece : pieces())
    alone.push_back(read_ok(piece));
  // The expected list joins the models of each piece, read alone, in the drawn order. This works
  // because relative indices mean the same wherever a piece stands. An error in carrying position
  // counts, names or continued lines over a cut between parts would show as a difference.
  std::vector<ObjModel> expected;
  for (size_t index : order)
    expected.insert(expected.end(), alone[index].begin(), alone[index].end());
  const std::vector<ObjModel> models = read_ok(text);
  ASSERT_EQ(models.size(), expected.size());
  for (size_t m = 0; m < models.size(); ++m) {
    // Stops at the first difference, as one wrong model could otherwise be followed by thousands
    // of reports.
    ASSERT_EQ(models[m], expected[m]) << "model " << m;
  }
}

TEST(ReadObjModels, FailuresDeepInALongFileAreTheFirstAndNameTheirLine) {
  std::vector<size_t> order;
  const std::string head = long_file(order, 30000);
  const std::string middle = long_file(order, 100);
  const std::string tail = long_file(order, 30000);
  // The number of the line right after head and middle. The counts can be added because both texts
  // end with a line end and what follows does not start with LF, so no CR LF pair is split between
  // them.
  const uint64_t line = line_count(head) + line_count(middle) + 1;
  struct Case {
    const char* name;
    std::string text;
    ObjReaderFailure expected;
  };
  // The failures lie far apart, so they can fall into different parts of the text, and the outcome
  // must be that of reading from the start. An early face that cannot be parsed wins over a later
  // NaN. An early index out of range loses to it, since bounds are checked after all lines are
  // read; the extra face line explains line + 1. The continued number is named by the line where
  // it starts.
  const Case cases[] = {
      {"non-finite",
       head + middle + "v 0 inf 0\n" + tail,
       {ObjReaderError::PositionParseError, line}},
      {"non-finite after a continued line",
       head + middle + "v 0 \\\r\n0 \\\r\nnan\r\n" + tail,
       {ObjReaderError::PositionParseError, line}},
      {"face parse error before a non-finite number",
       head + "f 1 2\n" + middle + "v nan 0 0\n" + tail,
       {ObjReaderError::FaceParseError, 0}},
      {"out of bounds far ahead",
       head + "f 1 2 99999999\n" + middle + "v nan 0 0\n" + tail,
       {ObjReaderError::PositionParseError, line + 1}},
      {"first out of bounds corner",
       head + "vn 0 0 1\nf 1//1 2//99999999 3\n" + middle + "f 1 2 99999999\n" + tail,
       {ObjReaderError::FaceNormalOutOfBounds, 0}},
      {"relative before the first",
       head + middle + tail + "f 1 2 -99999999\n",
       {ObjReaderError::FaceVertexOutOfBounds, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(debug_string(read.error()), debug_string(c.expected));
  }
}

TEST(ReadObjModels, SkinWeightsAndTagsAreLeftOut) {
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(line_end));
    const std::string le = line_end;
    // The values 1e395 and nan would be failures in a "v" line. Here they pass, so the numbers of
    // "vw" lines must not be read as coordinates, also when blanks precede the keyword.
    const std::string text = "v 0 0 0" + le + "v 1 0 0" + le + "v 0 1 0" + le + "vw 0 1e395" + le +
                             " \tvw 0 -1 0.5" + le + "vw 0 nan 1" + le + "t crease 8192/8192/8192" +
                             le + "f 1 2 3" + le;
    const std::vector<ObjModel> models = read_ok(text);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  }
  // Names that only begin like them are other lines.
  EXPECT_EQ(read_ok("v 0 0 0\nv 1 0 0\nv 0 1 0\nvwx 1\ntag 1\nf 1 2 3\n").size(), 1u);
}

TEST(ReadObjModels, EveryPrefixOfAFileReadsOrFailsWithoutStopping) {
  const std::string text = "\xEF\xBB\xBF" + std::string(square_positions) +
                           "vt 0 0\nvn 0 0 1\no a\nf 1/1/1 2/1/1 3/1/1 4/1/1\ng b\nf -1 -2 -3\n"
                           "l 1 2\ns off\nusemtl none\nf 1//1 3//1 4//1\r\n"
                           "f 1 2 \\\r\n 3 4\nv 1 2 1e-50\nf 1 3 2 5 4\n";
  // The bounds include the empty text and the whole one. The cuts fall inside the byte-order mark,
  // numbers, index groups, a CR LF pair and a continuation. The result is ignored because either
  // outcome is acceptable; the test is that each call returns.
  for (size_t n = 0; n <= text.size(); ++n) {
    (void)read_obj_models(std::string_view(text).substr(0, n));
  }
}

}  // namespace
}  // namespace morvex::importer
