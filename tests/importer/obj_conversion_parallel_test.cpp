// The conversion after parsing (numbering, triangulation, checks, meshes) gives the same bits
// at any thread count.

#include "base/parallel.h"
#include "importer/models_from_obj.h"
#include "importer/obj_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace morvex::importer {
namespace {

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Three objects on a wavy grid of `side` x `side` cells: quads with v//vn corners whose
// normals differ along every tenth column (so positions come with two normals), triangles
// without normals, and L-shaped hexagons; about 2.5 side^2 faces in all.
std::string wavy_grid(int side) {
  std::string text;
  const auto index = [side](int x, int y) { return std::to_string(1 + x + (side + 1) * y); };
  for (int y = 0; y <= side; ++y) {
    for (int x = 0; x <= side; ++x) {
      text += "v " + std::to_string(x * 0.5) + " " + std::to_string(y * 0.5) + " " +
              std::to_string(std::sin(x * 0.3) * std::cos(y * 0.2)) + "\n";
      text += "vn " + std::to_string(x % 7 * 0.1) + " " + std::to_string(y % 5 * 0.1) + " 1\n";
    }
  }
  text += "vn 0 0 1\no quads\n";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const std::string n0 = x % 10 == 0 ? "-1" : index(x, y);
      text += "f " + index(x, y) + "//" + n0 + " " + index(x + 1, y) + "//" + index(x + 1, y) +
              " " + index(x + 1, y + 1) + "//" + index(x + 1, y + 1) + " " + index(x, y + 1) +
              "//" + index(x, y + 1) + "\n";
    }
  }
  text += "g triangles\n";
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      text += "f " + index(x, y) + " " + index(x + 1, y + 1) + " " + index(x, y + 1) + "\n";
  }
  text += "o hexagons\n";
  for (int y = 0; y + 1 < side; y += 2) {
    for (int x = 0; x + 1 < side; x += 2) {
      // 2x2 cells without the upper right one.
      text += "f " + index(x, y) + " " + index(x + 2, y) + " " + index(x + 2, y + 1) + " " +
              index(x + 1, y + 1) + " " + index(x + 1, y + 2) + " " + index(x, y + 2) + "\n";
    }
  }
  return text;
}

struct Converted {
  std::vector<ObjModel> models;
  std::vector<ImportedModel> meshes;
};

Converted convert_with_threads(const std::string& text, uint32_t threads) {
  parallel::set_thread_count(threads);
  Converted out;
  Result<std::vector<ObjModel>, ObjReaderFailure> read = read_obj_models(text);
  EXPECT_TRUE(read.has_value());
  if (read) {
    out.models = *read;
    Result<std::vector<ImportedModel>, ObjError> meshes = models_from_obj(*read);
    EXPECT_TRUE(meshes.has_value());
    if (meshes)
      out.meshes = *meshes;
  }
  parallel::set_thread_count(0);
  return out;
}

TEST(ObjConversionParallel, SameBitsAtOneTwoAndSevenThreads) {
  const std::string text = wavy_grid(150);
  const Converted one = convert_with_threads(text, 1);
  ASSERT_EQ(one.models.size(), 3u);
  ASSERT_EQ(one.meshes.size(), 3u);
  // Large enough that every pass runs in many chunks.
  EXPECT_GT(one.models[0].indices.size() / 3, size_t{40000});
  EXPECT_FALSE(one.models[0].normals.empty());
  EXPECT_GT(one.models[0].positions.size(), 3 * size_t{151 * 151});  // split pairs
  EXPECT_TRUE(one.models[1].normals.empty());

  for (const uint32_t threads : {2u, 7u}) {
    SCOPED_TRACE(threads);
    const Converted many = convert_with_threads(text, threads);
    ASSERT_EQ(many.models.size(), one.models.size());
    ASSERT_EQ(many.meshes.size(), one.meshes.size());
    for (size_t m = 0; m < one.models.size(); ++m) {
      SCOPED_TRACE(one.models[m].name);
      EXPECT_EQ(many.models[m].name, one.models[m].name);
      EXPECT_TRUE(same_bits(many.models[m].positions, one.models[m].positions));
      EXPECT_TRUE(same_bits(many.models[m].normals, one.models[m].normals));
      EXPECT_TRUE(same_bits(many.models[m].indices, one.models[m].indices));
      const mesh::Mesh& a = one.meshes[m].mesh;
      const mesh::Mesh& b = many.meshes[m].mesh;
      EXPECT_TRUE(same_bits(b.faces(), a.faces()));
      EXPECT_TRUE(same_bits(b.vertices(), a.vertices()));
      EXPECT_TRUE(same_bits(b.normals(), a.normals()));
    }
  }
}

// The first failing triangle decides the error at any thread count, wherever the chunks cut.
TEST(ObjConversionParallel, TheFirstFailureWinsAtAnyThreadCount) {
  ObjModel model;
  const uint32_t triangle_count = 200000;
  for (uint32_t i = 0; i < triangle_count + 2; ++i)
    model.positions.insert(model.positions.end(), {float(i), float(i % 3), 0.0f});
  for (uint32_t t = 0; t < triangle_count; ++t)
    model.indices.insert(model.indices.end(), {t, t + 1, t + 2});
  model.indices[3 * 150001 + 2] = triangle_count + 5;  // beyond the positions
  model.indices[3 * 170000 + 1] = 170000;              // repeats an index
  const std::vector<ObjModel> input = {model};
  for (const uint32_t threads : {1u, 2u, 7u}) {
    SCOPED_TRACE(threads);
    parallel::set_thread_count(threads);
    Result<std::vector<ImportedModel>, ObjError> meshes = models_from_obj(input);
    parallel::set_thread_count(0);
    ASSERT_FALSE(meshes.has_value());
    EXPECT_EQ(debug_string(meshes.error()), "ParsingError(FaceVertexOutOfBounds)");
  }
}

}  // namespace
}  // namespace morvex::importer
