#include "importer/obj_reader.h"

#include <gtest/gtest.h>

#include <cmath>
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
  Result<std::vector<ObjModel>, ObjReaderError> read = read_obj_models(text);
  EXPECT_TRUE(read.has_value()) << debug_name(read.error());
  return read ? *read : std::vector<ObjModel>{};
}

TEST(ReadObjModels, OneTriangleWithoutNormals) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) + "f 1 2 3\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
  EXPECT_TRUE(models[0].normals.empty());
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ReadObjModels, PolygonsBecomeFansAroundTheirFirstCorner) {
  const std::vector<ObjModel> quad = read_ok(std::string(square_positions) + "f 1 2 3 4\n");
  ASSERT_EQ(quad.size(), 1u);
  EXPECT_EQ(quad[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));

  const std::vector<ObjModel> pentagon =
      read_ok(std::string(square_positions) + "v 0.5 1.5 0\nf 1 2 3 5 4\n");
  ASSERT_EQ(pentagon.size(), 1u);
  EXPECT_EQ(pentagon[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
}

TEST(ReadObjModels, ObjectsAndGroupsAreModelsInFileOrderWithTheirOwnPositions) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "o first\n"
                                               "f 3 4 1\n"
                                               "g second\n"
                                               "f 1 2 3\n");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_EQ(models[0].name, "first");
  EXPECT_EQ(models[0].positions, (std::vector<float>{1, 1, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(models[1].name, "second");
  EXPECT_EQ(models[1].positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0}));
}

TEST(ReadObjModels, RelativeIndicesCountBackFromTheLastPosition) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) + "f -3 -2 -1\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].positions, (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 0}));
}

TEST(ReadObjModels, APositionUsedWithTwoNormalsAppearsTwice) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "vn 0 0 1\n"
                                               "vn 0 0 2\n"
                                               "f 1//1 2//1 3//1\n"
                                               "f 1//2 3//2 4//2\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].positions,
            (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}));
  EXPECT_EQ(models[0].normals,
            (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 2, 0, 0, 2, 0, 0, 2}));
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(ReadObjModels, TextureCoordinatesDoNotSplitPositions) {
  const std::vector<ObjModel> models = read_ok(std::string(square_positions) +
                                               "vt 0 0\nvt 1 1\n"
                                               "f 1/1 2/1 3/1\n"
                                               "f 1/2 3/2 4/2\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].positions.size(), 12u);
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(ReadObjModels, AModelWithACornerWithoutNormalHasNoNormals) {
  const std::vector<ObjModel> models =
      read_ok(std::string(square_positions) + "vn 0 0 1\nf 1//1 2//1 3\n");
  ASSERT_EQ(models.size(), 1u);
  EXPECT_TRUE(models[0].normals.empty());
  EXPECT_EQ(models[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST(ReadObjModels, NoFacesNoModels) {
  for (const char* text :
       {"", "# nothing\n", "v 1 2 3\nvn 0 0 1\n", "\r\n\r\n", "mtllib a.mtl\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(read_ok(text).empty());
  }
}

TEST(ReadObjModels, AnObjectOfLinesOnlyIsAModelWithoutTriangles) {
  const std::vector<ObjModel> models =
      read_ok(std::string(square_positions) + "o wire\nl 1 2\no solid\nf 1 2 3\n");
  ASSERT_EQ(models.size(), 2u);
  EXPECT_TRUE(models[0].indices.empty());
  EXPECT_EQ(models[1].indices.size(), 3u);
}

// A polygon of n corners over n positions on a circle.
std::string polygon(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "v " + std::to_string(i) + " " + std::to_string(i * i % 7) + " 0\n";
  }
  text += "f";
  for (int i = 1; i <= n; ++i) {
    text += " " + std::to_string(i);
  }
  return text + "\n";
}

TEST(ReadObjModels, PolygonsOfUpTo255Corners) {
  const std::vector<ObjModel> models = read_ok(polygon(255));
  ASSERT_EQ(models.size(), 1u);
  EXPECT_EQ(models[0].indices.size(), 3u * 253);
}

TEST(ReadObjModels, RejectedContentNamesTheReaderError) {
  struct Case {
    const char* name;
    std::string text;
    ObjReaderError expected;
  };
  const std::string sq = square_positions;
  const Case cases[] = {
      {"index zero", sq + "f 1 2 0\n", ObjReaderError::FaceParseError},
      {"index not a number", sq + "f 1 2 x\n", ObjReaderError::FaceParseError},
      {"two corners", sq + "f 1 2\n", ObjReaderError::FaceParseError},
      {"no corners", sq + "f \n", ObjReaderError::FaceParseError},
      {"256 corners", polygon(256), ObjReaderError::FaceParseError},
      {"300 corners", polygon(300), ObjReaderError::FaceParseError},
      {"position beyond the file", sq + "f 1 2 5\n", ObjReaderError::FaceVertexOutOfBounds},
      {"relative before the first", sq + "f -5 1 2\n", ObjReaderError::FaceVertexOutOfBounds},
      {"relative to nothing", "f -1 -2 -3\n", ObjReaderError::FaceVertexOutOfBounds},
      {"quad corner beyond", sq + "f 1 2 3 9\n", ObjReaderError::FaceVertexOutOfBounds},
      {"huge index", sq + "f 1 2 99999999999\n", ObjReaderError::FaceVertexOutOfBounds},
      {"texcoord beyond", sq + "vt 0 0\nf 1/1 2/2 3/1\n", ObjReaderError::FaceTexCoordOutOfBounds},
      {"texcoord without any", sq + "f 1/1 2/1 3/1\n", ObjReaderError::FaceTexCoordOutOfBounds},
      {"normal beyond", sq + "vn 0 0 1\nf 1//1 2//2 3//1\n", ObjReaderError::FaceNormalOutOfBounds},
      {"normal without any", sq + "f 1//1 2//1 3//1\n", ObjReaderError::FaceNormalOutOfBounds},
      {"first bad corner wins: vertex", sq + "vn 0 0 1\nf 1//1 7//1 2//4\n",
       ObjReaderError::FaceVertexOutOfBounds},
      {"first bad corner wins: normal", sq + "vn 0 0 1\nf 1//1 2//4 7//1\n",
       ObjReaderError::FaceNormalOutOfBounds},
      {"vertex before texcoord in a corner", sq + "f 9/9 1/1 2/1\n",
       ObjReaderError::FaceVertexOutOfBounds},
      {"line index zero", sq + "l 0 1\n", ObjReaderError::GenericFailure},
      {"point index zero", sq + "p 0\n", ObjReaderError::GenericFailure},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<ObjModel>, ObjReaderError> read = read_obj_models(c.text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(debug_name(read.error()), debug_name(c.expected));
  }
}

TEST(ReadObjModels, NumbersItCannotReadBecomeZeroAndHugeOnesInfinite) {
  const std::vector<ObjModel> models = read_ok("v a b c\nv 1e39 0 0\nv 0e999999 1 1\nf 1 2 3\n");
  ASSERT_EQ(models.size(), 1u);
  const std::vector<float>& p = models[0].positions;
  ASSERT_EQ(p.size(), 9u);
  EXPECT_EQ(p[0], 0.0f);
  EXPECT_TRUE(std::isinf(p[3]));
  EXPECT_TRUE(std::isnan(p[6]));
}

TEST(ReadObjModels, SkinWeightsAndTagsAreLeftOut) {
  for (const char* line_end : {"\n", "\r\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(line_end));
    const std::string le = line_end;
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
  const std::string text = std::string(square_positions) +
                           "vt 0 0\nvn 0 0 1\no a\nf 1/1/1 2/1/1 3/1/1 4/1/1\ng b\nf -1 -2 -3\n"
                           "l 1 2\ns off\nusemtl none\nf 1//1 3//1 4//1\n";
  for (size_t n = 0; n <= text.size(); ++n) {
    (void)read_obj_models(std::string_view(text).substr(0, n));
  }
}

}  // namespace
}  // namespace morvex::importer
