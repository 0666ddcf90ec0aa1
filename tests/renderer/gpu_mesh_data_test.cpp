/*
 * Checks how a mesh is turned into vertex and index arrays in which each vertex carries a corner
 * id of 1, 2 or 4. Small hand-traced meshes pin exact indices, ids and positions. Larger shapes
 * are compared byte for byte with a slow reference that numbers corners through an ordered map. A
 * vertex is shared only when position index, normal index and corner slot all match, and numbers
 * follow first use in face order.
 */
#include "renderer/gpu_mesh_data.h"

#include "mesh/primitive.h"
#include "support/shapes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <tuple>

namespace morvex::renderer {
namespace {

using mesh::Mesh;
using mesh::NormalStrategy;
using mesh::TriangleFace;

std::vector<uint32_t> corner_ids(const GpuMeshData& data) {
  std::vector<uint32_t> ids;
  for (const GpuVertex& vertex : data.vertices)
    ids.push_back(vertex.corner_id);
  return ids;
}

// The numbering written out plainly: an ordered map from corner key to first-use number.
GpuMeshData reference_from_mesh(const Mesh& mesh) {
  GpuMeshData data;
  // Maps (position index, normal index, corner id) to the vertex number given at first use.
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> seen;
  for (const TriangleFace& face : mesh.faces()) {
    for (uint32_t k = 0; k < 3; ++k) {
      // Slots 0, 1 and 2 become 1, 2 and 4, one bit each.
      const uint32_t id = 1u << k;
      // The current vertex count is the number offered to a new key, so it must be taken before
      // the push below. A known key keeps its earlier number, and the offered one is discarded.
      const auto [it, added] = seen.try_emplace({face.vertices[k], face.normals[k], id},
                                                static_cast<uint32_t>(data.vertices.size()));
      if (added) {
        // The fourth component is 1 for positions and 0 for normals, as is usual for points and
        // directions.
        data.vertices.push_back({glm::vec4(mesh.vertices()[face.vertices[k]], 1.0f),
                                 glm::vec4(mesh.normals()[face.normals[k]], 0.0f), id});
      }
      data.indices.push_back(it->second);
    }
  }
  return data;
}

void expect_same_vertices(const GpuMeshData& actual, const GpuMeshData& expected) {
  // Fatal, since the loop indexes both arrays up to the actual size.
  ASSERT_EQ(actual.vertices.size(), expected.vertices.size());
  for (size_t i = 0; i < actual.vertices.size(); ++i) {
    SCOPED_TRACE(i);
    // Bytes, so that NaN normals of zero-area faces compare too.
    EXPECT_EQ(std::memcmp(&actual.vertices[i], &expected.vertices[i], sizeof(GpuVertex)), 0);
  }
  EXPECT_EQ(actual.indices, expected.indices);
}

TEST(GpuMeshData, OneTriangleGivesThreeVerticesWithTheThreeCornerIds) {
  //   2
  //   |`.
  //   0--1
  const Mesh triangle = shapes::one_triangle();
  const GpuMeshData data = GpuMeshData::from_mesh(triangle);
  EXPECT_EQ(data.indices, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(corner_ids(data), (std::vector<uint32_t>{1, 2, 4}));
  EXPECT_EQ(data.vertices[0].position, glm::vec4(0, 0, 0, 1));
  EXPECT_EQ(data.vertices[1].position, glm::vec4(1, 0, 0, 1));
  EXPECT_EQ(data.vertices[2].position, glm::vec4(0, 1, 0, 1));
  for (const GpuVertex& vertex : data.vertices)
    EXPECT_EQ(vertex.normal, glm::vec4(0, 0, 1, 0));
}

TEST(GpuMeshData, SmoothTrianglesShareAVertexOnlyInTheSameCornerSlot) {
  //   3--2
  //   | /|
  //   |/ |
  //   0--1
  // Faces (0, 1, 2) and (0, 2, 3): vertex 0 is the first corner of both and is shared;
  // vertex 2 is the third corner of one and the second of the other, so it is duplicated.
  const Mesh square = shapes::two_triangles(NormalStrategy::Smooth);
  const GpuMeshData data = GpuMeshData::from_mesh(square);
  // Face (0, 1, 2) creates 0, 1 and 2. In face (0, 2, 3), vertex 0 is again in the first slot and
  // reuses 0, vertex 2 moves to the second slot and becomes 3, and vertex 3 becomes 4.
  EXPECT_EQ(data.indices, (std::vector<uint32_t>{0, 1, 2, 0, 3, 4}));
  EXPECT_EQ(corner_ids(data), (std::vector<uint32_t>{1, 2, 4, 2, 4}));
  EXPECT_EQ(data.vertices[2].position, data.vertices[3].position);
  EXPECT_EQ(data.vertices[2].normal, data.vertices[3].normal);
  EXPECT_EQ(data.vertices[4].position, glm::vec4(0, 1, 0, 1));
}

TEST(GpuMeshData, FlatMeshesNeverShareVerticesBetweenFaces) {
  for (const shapes::NamedShape& shape : shapes::small_shapes(NormalStrategy::Flat)) {
    SCOPED_TRACE(shape.name);
    const GpuMeshData data = GpuMeshData::from_mesh(shape.mesh);
    // Without sharing, each face adds three vertices of its own, so the indices simply count up
    // from 0.
    const size_t corners = 3 * shape.mesh.faces().size();
    EXPECT_EQ(data.vertices.size(), corners);
    for (uint32_t i = 0; i < corners; ++i)
      EXPECT_EQ(data.indices[i], i);
  }
}

TEST(GpuMeshData, NumbersCornerKeysByFirstUse) {
  struct Case {
    std::string name;
    Mesh mesh;
  };
  std::vector<Case> cases;
  for (NormalStrategy strategy : {NormalStrategy::Flat, NormalStrategy::Smooth}) {
    const std::string suffix = strategy == NormalStrategy::Flat ? " flat" : " smooth";
    for (shapes::NamedShape& shape : shapes::small_shapes(strategy))
      cases.push_back({shape.name + suffix, std::move(shape.mesh)});
    // A 40 by 80 sphere adds far more corner keys than the small shapes, in both normal
    // strategies.
    cases.push_back({"sphere" + suffix, mesh::create_uv_sphere({0, 0, 0}, glm::mat3(1.0f),
                                                               {1, 1, 1}, 40, 80, strategy)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GpuMeshData data = GpuMeshData::from_mesh(c.mesh);
    expect_same_vertices(data, reference_from_mesh(c.mesh));
    // Every triangle's corners carry 1, 2 and 4 in order.
    for (size_t i = 0; i < data.indices.size(); ++i)
      ASSERT_EQ(data.vertices[data.indices[i]].corner_id, 1u << (i % 3));
  }
}

TEST(GpuMeshData, CentroidCountsEveryVertexPositionIncludingOrphans) {
  // Face (0, 1, 2) and an orphan vertex 3 at (4, 4, 8).
  const Mesh mesh = Mesh::from_triangle_faces_with_vertices_and_normals(
      {TriangleFace::new_face(0, 1, 2)}, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 8}},
      {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  const GpuMeshData data = GpuMeshData::from_mesh(mesh);
  // The four positions sum to (4, 4, 8), and a quarter of that is (1, 1, 2). The face's own
  // corners would average (2/3, 2/3, 0).
  EXPECT_EQ(data.centroid, glm::vec3(1, 1, 2));
  // The orphan counts towards the centroid but gets no vertex, because vertices are created from
  // face corners.
  EXPECT_EQ(data.vertices.size(), 3u);
}

}  // namespace
}  // namespace morvex::renderer
