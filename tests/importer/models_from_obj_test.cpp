/*
 * Checks how flat OBJ arrays become meshes: which normals a face gets, what happens to surplus
 * values, and which index lists are rejected. Most tests alter one part of the same square,
 * convert it and inspect either the mesh or the error.
 */
#include "importer/models_from_obj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvex::importer {
namespace {

// The unit square's corners 0-1-2-3 (z = 0) and the triangle 0-1-2 over them.
//   3--2
//   | /|
//   |/ |
//   0--1
ObjModel square_model() {
  // Four positions of three floats each, and two triangles that share the edge 0-2. Both wind
  // counter-clockwise seen from +z, so their flat normal is (0, 0, 1).
  return ObjModel{.name = "square",
                  .positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0},
                  .normals = {},
                  .indices = {0, 1, 2, 0, 2, 3}};
}

TEST(ModelsFromObj, WithoutNormalsEveryFaceGetsItsFlatNormal) {
  const std::vector<ObjModel> input = {square_model()};
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
  ASSERT_TRUE(models.has_value());
  ASSERT_EQ(models->size(), 1u);
  const mesh::Mesh& m = (*models)[0].mesh;
  EXPECT_EQ((*models)[0].name, "square");
  EXPECT_EQ(m.vertices().size(), 4u);
  ASSERT_EQ(m.faces().size(), 2u);
  ASSERT_EQ(m.normals().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m.normals()[i], glm::vec3(0, 0, 1));
    // Flat normals are stored per face, so all three corners of face i refer to normal i, not to
    // their vertex numbers.
    EXPECT_EQ(m.faces()[i].normals,
              (std::array<uint32_t, 3>{uint32_t(i), uint32_t(i), uint32_t(i)}));
  }
}

TEST(ModelsFromObj, GivenNormalsAreKeptNormalisedWithTheVertexNumbers) {
  ObjModel model = square_model();
  // One normal per position, with lengths 2, 3, 3 and 4, so a missing normalisation would show.
  model.normals = {0, 0, 2, 0, 0, 3, 0, 3, 0, 4, 0, 0};
  const std::vector<ObjModel> input = {model};
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
  ASSERT_TRUE(models.has_value());
  const mesh::Mesh& m = (*models)[0].mesh;
  EXPECT_EQ(m.normals(), (std::vector<glm::vec3>{{0, 0, 1}, {0, 0, 1}, {0, 1, 0}, {1, 0, 0}}));
  EXPECT_EQ(m.faces()[1].vertices, (std::array<uint32_t, 3>{0, 2, 3}));
  EXPECT_EQ(m.faces()[1].normals, (std::array<uint32_t, 3>{0, 2, 3}));
}

TEST(ModelsFromObj, FewerNormalsThanUsedPositionsGiveFlatNormals) {
  ObjModel model = square_model();
  model.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};  // none for position 3
  const std::vector<ObjModel> input = {model};
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
  ASSERT_TRUE(models.has_value());
  // Two normals for two faces show that the three given ones were dropped altogether, not topped
  // up for position 3.
  EXPECT_EQ((*models)[0].mesh.normals().size(), 2u);
}

TEST(ModelsFromObj, RemaindersAreIgnored) {
  ObjModel model = square_model();
  // Leaves 13 position floats, 14 normal floats and 7 indices; whole groups of three give 4
  // vertices, 4 normals and 2 faces.
  model.positions.push_back(7);
  model.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 5, 5};
  model.indices.push_back(1);
  const std::vector<ObjModel> input = {model};
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
  ASSERT_TRUE(models.has_value());
  EXPECT_EQ((*models)[0].mesh.vertices().size(), 4u);
  EXPECT_EQ((*models)[0].mesh.normals().size(), 4u);
  EXPECT_EQ((*models)[0].mesh.faces().size(), 2u);
}

TEST(ModelsFromObj, ZeroAreaAndNonFiniteTrianglesAreKept) {
  // Positions 0 and 1 coincide, but the indices differ, so this is not the duplicate index error.
  // The NaN in the third corner carries through to the computed normal.
  ObjModel model{.name = "",
                 .positions = {0, 0, 0, 0, 0, 0, NAN, INFINITY, 1},
                 .normals = {},
                 .indices = {0, 1, 2}};
  const std::vector<ObjModel> input = {model};
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
  ASSERT_TRUE(models.has_value());
  EXPECT_TRUE(std::isnan((*models)[0].mesh.normals()[0].x));
}

TEST(ModelsFromObj, TheFirstFailingModelFailsTheWhole) {
  struct Case {
    const char* name;
    std::vector<uint32_t> indices;
    ObjError expected;
  };
  // The square has positions 0 to 3, so index 4 is the first one out of bounds. The first
  // duplicate stands in the second triangle, so checking only the first would miss it.
  const Case cases[] = {
      {"no indices", {}, ObjError::blank_model()},
      {"two indices", {0, 1}, ObjError::blank_model()},
      {"first = second", {0, 1, 2, 1, 1, 3}, ObjError::duplicate_indices()},
      {"first = third", {2, 1, 2}, ObjError::duplicate_indices()},
      {"second = third", {0, 3, 3}, ObjError::duplicate_indices()},
      {"beyond the positions",
       {0, 1, 4},
       ObjError::parsing_error(ObjReaderError::FaceVertexOutOfBounds)},
      {"far beyond",
       {0, 1, 0xffffffffu},
       ObjError::parsing_error(ObjReaderError::FaceVertexOutOfBounds)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjModel bad = square_model();
    bad.indices = c.indices;
    // The bad model sits between two good ones, so neither a good start nor a good end may hide
    // its error.
    const std::vector<ObjModel> input = {square_model(), bad, square_model()};
    Result<std::vector<ImportedModel>, ObjError> models = models_from_obj(input);
    ASSERT_FALSE(models.has_value());
    EXPECT_EQ(debug_string(models.error()), debug_string(c.expected));
  }
}

TEST(ModelsFromObj, NoModelsNoMeshes) {
  // An empty list is a success with no meshes, unlike a model without indices, which is an error.
  Result<std::vector<ImportedModel>, ObjError> models = models_from_obj({});
  ASSERT_TRUE(models.has_value());
  EXPECT_TRUE(models->empty());
}

}  // namespace
}  // namespace morvex::importer
