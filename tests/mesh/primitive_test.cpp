/*
 * Compares the plane, box and UV sphere builders with corner positions, index triples and normals
 * worked out by hand, and the sphere's size limits with counts that cross 32 and 64 bits.
 * geometric_normal recomputes a face's normal from its corners, so comparing it with a stored
 * normal or an outward direction catches a face wound the wrong way. The box and sphere also pass
 * their edges through EdgeUseMap, which shows that neighbouring faces meet without gaps.
 */
#include "mesh/primitive.h"

#include "mesh/bounding_box.h"
#include "mesh/topology.h"
#include "support/stop.h"

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvex::mesh {
namespace {

using V = glm::vec3;

const glm::mat3 identity(1.0f);
// 90 degrees about Z, exactly: x -> y, y -> -x.
const glm::mat3 quarter_turn_z(V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1));

V geometric_normal(const Mesh& mesh, const TriangleFace& face) {
  const auto& p = mesh.vertices();
  return compute_triangle_normal(p[face.vertices[0]], p[face.vertices[1]], p[face.vertices[2]]);
}

// --- Plane ---

TEST(CreateMeshPlane, CornersNormalAndFaces) {
  const Plane plane{.origin = V(0), .x_axis = V(1, 0, 0), .y_axis = V(0, 1, 0)};
  // The plane's origin is the centre of the rectangle, so size (2, 4) reaches 1 along x and 2
  // along y each way. Both triangles share the diagonal 0-2 and the one stored normal.
  const Mesh mesh = create_mesh_plane(plane, glm::vec2(2, 4));
  EXPECT_EQ(mesh.vertices(), (std::vector<V>{{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}}));
  EXPECT_EQ(mesh.normals(), (std::vector<V>{{0, 0, 1}}));
  EXPECT_EQ(mesh.faces(),
            (std::vector<TriangleFace>{{{0, 1, 2}, {0, 0, 0}}, {{0, 2, 3}, {0, 0, 0}}}));
  for (const TriangleFace& face : mesh.faces())
    EXPECT_EQ(geometric_normal(mesh, face), V(0, 0, 1));
}

TEST(CreateMeshPlane, FollowsThePlaneAxes) {
  // A vertical plane facing -Y, moved to (5, 0, 1).
  const Plane plane = Plane::from_origin_and_vectors(V(5, 0, 1), V(1, 0, 0), V(0, 0, 1));
  const Mesh mesh = create_mesh_plane(plane, glm::vec2(2, 2));
  // Corner 0 is the origin less half the size along each axis, (5 - 1, 0, 1 - 1). The normal is x
  // cross y: (1, 0, 0) x (0, 0, 1) = (0, -1, 0).
  EXPECT_EQ(mesh.vertices()[0], V(4, 0, 0));
  EXPECT_EQ(mesh.vertices()[2], V(6, 0, 2));
  EXPECT_EQ(mesh.normals()[0], V(0, -1, 0));
  for (const TriangleFace& face : mesh.faces()) {
    EXPECT_EQ(geometric_normal(mesh, face), V(0, -1, 0));
  }
}

// --- Box ---

TEST(CreateMeshBox, UnitBoxIsWoundOutwardWithItsNormals) {
  const Mesh box = create_mesh_box(V(0), identity, V(1));
  ASSERT_EQ(box.vertices().size(), 8u);
  for (const V& p : box.vertices()) {
    for (int axis = 0; axis < 3; ++axis)
      EXPECT_EQ(std::abs(p[axis]), 0.5f);
  }
  EXPECT_EQ(box.vertices()[0], V(-0.5f, 0.5f, -0.5f));
  EXPECT_EQ(box.vertices()[6], V(0.5f, -0.5f, 0.5f));
  ASSERT_EQ(box.faces().size(), 12u);
  ASSERT_EQ(box.normals().size(), 6u);
  for (const TriangleFace& face : box.faces()) {
    EXPECT_EQ(geometric_normal(box, face), box.normals()[face.normals[0]]);
  }
  const EdgeUseMap map = EdgeUseMap::from_oriented_edges(oriented_edges(box));
  EXPECT_TRUE(map.is_watertight());
}

TEST(CreateMeshBox, ScalesThenRotatesThenMovesButKeepsAxisNormals) {
  // The uneven scale makes the order visible: turning before scaling would put corner 2 at (9,
  // 0.5, 0.5) instead.
  const Mesh box = create_mesh_box(V(10, 0, 0), quarter_turn_z, V(2, 1, 1));
  // Corner 2 (0.5, 0.5, 0.5): scaled (1, 0.5, 0.5), turned (-0.5, 1, 0.5), moved.
  EXPECT_EQ(box.vertices()[2], V(9.5f, 1, 0.5f));
  EXPECT_EQ(box.normals(),
            (std::vector<V>{{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}}));
  // The stored +Y normal no longer matches its turned face, which now faces -X.
  EXPECT_EQ(geometric_normal(box, box.faces()[0]), V(-1, 0, 0));
}

// --- UV sphere ---

std::vector<VertexTriple> canonical(std::vector<VertexTriple> triples) {
  // new_face turns a triple so that its lowest index leads and keeps the cyclic order, as in {3,
  // 4, 1} to {1, 3, 4}. The winding is therefore still compared.
  for (VertexTriple& t : triples)
    t = TriangleFace::new_face(t[0], t[1], t[2]).vertices;
  return triples;
}

TEST(CreateUvSphere, SmallestSphereLayout) {
  const Mesh sphere = create_uv_sphere(V(0), identity, V(1), 2, 3, NormalStrategy::Flat);
  ASSERT_EQ(sphere.vertices().size(), 8u);
  std::vector<VertexTriple> faces;
  for (const TriangleFace& face : sphere.faces())
    faces.push_back(face.vertices);
  // Ring vertices are 0..2 and 3..5, the poles 6 and 7. The first six triples are the band between
  // the rings, two per meridian, the third pair wrapping back to meridian 0; the last six
  // alternate between a north and a south cap triangle.
  EXPECT_EQ(faces, canonical({{3, 4, 1},
                              {1, 0, 3},
                              {4, 5, 2},
                              {2, 1, 4},
                              {5, 3, 0},
                              {0, 2, 5},
                              {0, 1, 6},
                              {4, 3, 7},
                              {1, 2, 6},
                              {5, 4, 7},
                              {2, 0, 6},
                              {3, 5, 7}}));
  // Rings at theta = pi/3 and 2pi/3, meridian 0 on +X; poles last.
  const float s = float(std::sin(double(3.1415927f / 3.0f)));
  // The radius is 0.5, so the first ring has x = 0.5 * sin(60 degrees), about 0.433, and z = 0.5 *
  // cos(60 degrees) = 0.25.
  EXPECT_NEAR(sphere.vertices()[0].x, 0.5f * s, 1e-7f);
  EXPECT_NEAR(sphere.vertices()[0].z, 0.25f, 1e-7f);
  EXPECT_NEAR(sphere.vertices()[3].z, -0.25f, 1e-7f);
  EXPECT_EQ(sphere.vertices()[6], V(0, 0, 0.5f));
  EXPECT_EQ(sphere.vertices()[7], V(0, 0, -0.5f));
}

TEST(CreateUvSphere, CountsNormalsAndOutwardWinding) {
  struct Case {
    uint32_t parallels;
    uint32_t meridians;
  };
  const Case cases[] = {{2, 3}, {3, 4}, {8, 8}, {5, 17}};
  for (const Case& c : cases) {
    for (NormalStrategy strategy : {NormalStrategy::Flat, NormalStrategy::Smooth}) {
      SCOPED_TRACE(testing::Message() << c.parallels << " x " << c.meridians << " smooth "
                                      << (strategy == NormalStrategy::Smooth));
      const Mesh sphere =
          create_uv_sphere(V(0), identity, V(1), c.parallels, c.meridians, strategy);
      // Vertices on the rings, without the poles. For 5 x 17 that is 85, which gives 87 vertices
      // and 170 faces: four bands of 34 triangles plus two caps of 17.
      const uint32_t rings = c.parallels * c.meridians;
      EXPECT_EQ(sphere.vertices().size(), rings + 2);
      EXPECT_EQ(sphere.faces().size(), 2 * rings);
      EXPECT_EQ(sphere.normals().size(), strategy == NormalStrategy::Flat ? 2 * rings : rings + 2);
      const UvSphereCounts counts = uv_sphere_counts(c.parallels, c.meridians);
      EXPECT_EQ(counts.vertex_count, sphere.vertices().size());
      EXPECT_EQ(counts.face_count, sphere.faces().size());
      for (const TriangleFace& face : sphere.faces()) {
        const auto& p = sphere.vertices();
        // The sum is not divided by three because just the sign of the dot product is used. With
        // the sphere centred at the origin, a positive product means outward winding.
        const V centroid = (p[face.vertices[0]] + p[face.vertices[1]] + p[face.vertices[2]]);
        EXPECT_GT(glm::dot(geometric_normal(sphere, face), centroid), 0.0f);
      }
      const EdgeUseMap map = EdgeUseMap::from_oriented_edges(oriented_edges(sphere));
      EXPECT_TRUE(map.is_watertight());
      EXPECT_TRUE(map.is_orientable());
    }
  }
}

TEST(CreateUvSphere, PlacedThroughScaleRotationAndPosition) {
  // Seven parallels put a ring at 4 * pi / 8, on the equator. An even count would leave the widest
  // circle without vertices, and the box would not reach 0 and 4 in y.
  const Mesh sphere =
      create_uv_sphere(V(1, 2, 3), quarter_turn_z, V(4, 2, 2), 7, 8, NormalStrategy::Smooth);
  const BoundingBoxF box = bounding_box(sphere);
  // Diameter 1 scaled by (4, 2, 2), then turned: the long axis lies along Y. Ring 4 of 7 is
  // the equator, meridians 0 and 4 lie on it at +X and -X.
  EXPECT_NEAR(box.min.y, 0.0f, 1e-5f);
  EXPECT_NEAR(box.max.y, 4.0f, 1e-5f);
  EXPECT_EQ(sphere.vertices()[56], V(1, 2, 4));  // north pole
  EXPECT_EQ(sphere.vertices()[57], V(1, 2, 2));  // south pole
}

TEST(CreateUvSphere, StopsForTooFewOrTooMany) {
  struct Case {
    uint32_t parallels;
    uint32_t meridians;
    const char* message;
  };
  // Parallels are checked before meridians, as the 1 x 2 row shows. The size rows need 64-bit
  // products: in 32 bits, 65536 * 65536 would wrap to 0 and pass. 65536 x 32768 gives 2147483650
  // vertices, which fit, but 4294967296 faces, one more than the largest u32.
  const Case cases[] = {
      {1, 3, "Need at least 2 parallels"},
      {1, 2, "Need at least 2 parallels"},
      {2, 2, "Need at least 3 meridians"},
      // Ring vertices beyond 32 bits.
      {65536, 65536, "Expected 4294967296 to fit in u32"},
      // Ring vertices fit, the two poles do not.
      {2, 2147483647, "Expected 4294967296 to fit in u32"},
      // Vertices fit, faces do not.
      {65536, 32768, "Expected 4294967296 to fit in u32"},
      {4294967295u, 4294967295u, "Expected 18446744065119617025 to fit in u32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parallels << " x " << c.meridians);
    // These checks run before anything is allocated.
    MV_EXPECT_STOP(
        create_uv_sphere(V(0), identity, V(1), c.parallels, c.meridians, NormalStrategy::Flat),
        c.message);
  }
}

TEST(UvSphereLimits, CountsAndBuildability) {
  struct Case {
    uint32_t parallels;
    uint32_t meridians;
    uint64_t vertex_count;
    uint64_t face_count;
    bool can_create;
  };
  constexpr uint32_t u32_max = std::numeric_limits<uint32_t>::max();
  // The counts are p * m + 2 and 2 * p * m, given even for sizes that cannot be built. 4096 x 8192
  // lands exactly on the face limit and is accepted, while one more meridian adds 8192 faces and
  // is refused. In the last row doubling for the faces passes 64 bits, so that count stays at the
  // maximum.
  const Case cases[] = {
      {2, 3, 8, 12, true},
      {1, 3, 5, 6, false},
      {2, 2, 6, 8, false},
      {1000, 1000, 1000002, 2000000, true},
      {4096, 8192, 33554434, 67108864, true},
      {4096, 8193, 33558530, 67117056, false},
      {65536, 65536, 4294967298, 8589934592, false},
      {u32_max, u32_max, 18446744065119617027ull, std::numeric_limits<uint64_t>::max(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.parallels << " x " << c.meridians);
    const UvSphereCounts counts = uv_sphere_counts(c.parallels, c.meridians);
    EXPECT_EQ(counts.vertex_count, c.vertex_count);
    EXPECT_EQ(counts.face_count, c.face_count);
    EXPECT_EQ(can_create_uv_sphere(c.parallels, c.meridians), c.can_create);
  }
  EXPECT_EQ(max_uv_sphere_face_count, 67108864u);
}

}  // namespace
}  // namespace morvex::mesh
