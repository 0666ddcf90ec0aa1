/*
 * Pins down the text and level of the lines that the mesh reports write. Each report gets a sink
 * that gathers its lines in a vector, which is then compared with a written-out list, so wording,
 * number format, singular and plural, level and order all count. The inputs are small meshes whose
 * vertex, edge and face counts can be checked by hand, from a lone triangle to closed, open,
 * doubled and non-manifold surfaces.
 */
#include "mesh/analytics.h"

#include "mesh/primitive.h"
#include "support/log_lines.h"
#include "support/shapes.h"
#include "support/stop.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvex::mesh {
namespace {

using V = glm::vec3;
constexpr LogMessageLevel info = LogMessageLevel::Info;
constexpr LogMessageLevel warning = LogMessageLevel::Warning;
using Lines = std::vector<LogMessage>;

// Gives the report a sink bound to a local vector and hands the vector back once the report has
// returned. The input type is deduced, so one helper serves single meshes and groups.
template <typename Report, typename Input>
Lines run(Report report, const Input& input) {
  Lines lines;
  report(input, collect_into(lines));
  return lines;
}

// Centred at the origin, so it spans -0.5 to 0.5 on each axis.
Mesh unit_box() {
  return create_mesh_box(V(0), glm::mat3(1.0f), V(1));
}

// `mesh` with `extra` unused vertices appended.
Mesh with_orphan_vertices(const Mesh& mesh, uint32_t extra, NormalStrategy strategy) {
  // Appending to a copy leaves the old vertex indices valid, so the faces can be passed on
  // unchanged. The normals are computed anew, and the strategy decides whether the unused vertices
  // get one: a triangle with Flat keeps 1 normal, a box with two extra vertices and Smooth has 10.
  std::vector<V> vertices = mesh.vertices();
  for (uint32_t i = 0; i < extra; ++i)
    vertices.push_back(V(9, 9, float(i)));
  return Mesh::from_triangle_faces_with_vertices_and_computed_normals(
      std::span<const TriangleFace>(mesh.faces()), vertices, strategy);
}

TEST(BoundingBoxReport, LinesWithTwoDecimals) {
  EXPECT_EQ(run(report_bounding_box_analysis, unit_box()),
            (Lines{{"Bounding box properties:", info},
                   {"Center = [0.00, 0.00, 0.00]", info},
                   {"Dimensions = [1.00, 1.00, 1.00]", info},
                   {"Diagonal length = 1.73", info}}));
  // The diagonal is sqrt(1 + 6.25 + 100) = 10.356, rounded to two decimals.
  const Mesh moved = create_mesh_box(V(-1.5f, 2, 0.3f), glm::mat3(1.0f), V(1, 2.5f, 10));
  EXPECT_EQ(run(report_bounding_box_analysis, moved),
            (Lines{{"Bounding box properties:", info},
                   {"Center = [-1.50, 2.00, 0.30]", info},
                   {"Dimensions = [1.00, 2.50, 10.00]", info},
                   {"Diagonal length = 10.36", info}}));
}

TEST(DetailedReport, ExactLinesAndLevels) {
  struct Case {
    const char* name;
    Mesh mesh;
    Lines lines;
  };
  // A watertight mesh ends with its genus, 1 - (V - E + F) / 2, and the others with a count of
  // border loops. For the torus 48 - 144 + 96 = 0 gives 1; two boxes have 16 - 36 + 24 = 4 and so
  // -1, as the formula treats them as one surface. The duplicate faces use each of their 3 edges
  // twice, which leaves no border, yet they count as not watertight. A line is a warning when it
  // reports an orphan or a failed property.
  const Case cases[] = {
      {"one triangle",
       shapes::one_triangle(),
       {{"Triangulated mesh properties:", info},
        {"3 vertices, 1 normal, 1 face, 3 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Not watertight, is manifold, is orientable", warning},
        {"Has 1 naked border loop", info}}},
      {"unit box",
       unit_box(),
       {{"Triangulated mesh properties:", info},
        {"8 vertices, 6 normals, 12 faces, 18 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Is watertight, is manifold, is orientable", info},
        {"Genus 0 (number of topological holes)", info}}},
      {"torus",
       shapes::torus(8, 6),
       {{"Triangulated mesh properties:", info},
        {"48 vertices, 96 normals, 96 faces, 144 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Is watertight, is manifold, is orientable", info},
        {"Genus 1 (number of topological holes)", info}}},
      {"two boxes",
       shapes::two_boxes(),
       {{"Triangulated mesh properties:", info},
        {"16 vertices, 24 normals, 24 faces, 36 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Is watertight, is manifold, is orientable", info},
        {"Genus -1 (number of topological holes)", info}}},
      {"open tube",
       shapes::open_tube(8, 1),
       {{"Triangulated mesh properties:", info},
        {"16 vertices, 16 normals, 16 faces, 32 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Not watertight, is manifold, is orientable", warning},
        {"Has 2 naked border loops", info}}},
      {"duplicate faces",
       shapes::duplicate_faces(),
       {{"Triangulated mesh properties:", info},
        {"3 vertices, 2 normals, 2 faces, 3 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Not watertight, is manifold, not orientable", warning},
        {"Has 0 naked border loops", info}}},
      {"plane",
       create_mesh_plane(Plane{V(0), V(1, 0, 0), V(0, 1, 0)}, glm::vec2(1, 1)),
       {{"Triangulated mesh properties:", info},
        {"4 vertices, 1 normal, 2 faces, 5 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Not watertight, is manifold, is orientable", warning},
        {"Has 1 naked border loop", info}}},
      {"smooth sphere",
       create_uv_sphere(V(0), glm::mat3(1.0f), V(1), 2, 3, NormalStrategy::Smooth),
       {{"Triangulated mesh properties:", info},
        {"8 vertices, 8 normals, 12 faces, 18 edges", info},
        {"No orphan vertices, no orphan normals", info},
        {"Is watertight, is manifold, is orientable", info},
        {"Genus 0 (number of topological holes)", info}}},
      {"one orphan vertex",
       with_orphan_vertices(shapes::one_triangle(), 1, NormalStrategy::Flat),
       {{"Triangulated mesh properties:", info},
        {"4 vertices, 1 normal, 1 face, 3 edges", info},
        {"Has orphan vertices, no orphan normals", warning},
        {"Not watertight, is manifold, is orientable", warning},
        {"Has 1 naked border loop", info}}},
      // Orphans count in the genus: V - E + F = 10 - 18 + 12.
      {"closed box with two orphans",
       with_orphan_vertices(shapes::closed_box(), 2, NormalStrategy::Smooth),
       {{"Triangulated mesh properties:", info},
        {"10 vertices, 10 normals, 12 faces, 18 edges", info},
        {"Has orphan vertices, has orphan normals", warning},
        {"Is watertight, is manifold, is orientable", info},
        {"Genus -1 (number of topological holes)", info}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(report_detailed_mesh_analysis, c.mesh), c.lines);
  }
}

// Three triangles around one edge have that edge plus two of their own each, 1 + 3 * 2 = 7 edges,
// and 2 + 3 = 5 vertices. The last line says 3 although just one edge is shared, because it counts
// the three uses of that edge.
TEST(DetailedReport, NonManifoldEdgeCountsEveryUse) {
  const Lines lines = run(report_detailed_mesh_analysis, shapes::three_faces_on_one_edge());
  // An ASSERT, as the checks below index up to lines[5] and would read past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[1], (LogMessage{"5 vertices, 3 normals, 3 faces, 7 edges", info}));
  EXPECT_EQ(lines[2], (LogMessage{"No orphan vertices, no orphan normals", info}));
  EXPECT_EQ(lines[3], (LogMessage{"Not watertight, non-manifold, not orientable", warning}));
  // Border chains meet at vertices 0 and 1 here, so how many close follows the map order.
  EXPECT_TRUE(lines[4].message.starts_with("Has ")) << lines[4].message;
  EXPECT_TRUE(lines[4].message.find(" naked border loop") != std::string::npos);
  EXPECT_EQ(lines[4].level, info);
  EXPECT_EQ(lines[5], (LogMessage{"Has 3 non-manifold edges", warning}));
}

TEST(GroupReport, CountAndUnionBox) {
  const std::vector<SharedMesh> one = {share(unit_box())};
  EXPECT_EQ(run(report_group_analysis, one), (Lines{{"The group contains 1 mesh", info},
                                                    {"Union bounding box properties:", info},
                                                    {"Center = [0.00, 0.00, 0.00]", info},
                                                    {"Dimensions = [1.00, 1.00, 1.00]", info},
                                                    {"Diagonal length = 1.73", info}}));
  // In x the boxes span -0.5 to 0.5 and 2.5 to 3.5, so the union runs from -0.5 to 3.5: centre
  // 1.5, width 4 and diagonal sqrt(16 + 1 + 1) = 4.24.
  const std::vector<SharedMesh> two = {share(unit_box()),
                                       share(create_mesh_box(V(3, 0, 0), glm::mat3(1.0f), V(1)))};
  EXPECT_EQ(run(report_group_analysis, two), (Lines{{"The group contains 2 meshes", info},
                                                    {"Union bounding box properties:", info},
                                                    {"Center = [1.50, 0.00, 0.00]", info},
                                                    {"Dimensions = [4.00, 1.00, 1.00]", info},
                                                    {"Diagonal length = 4.24", info}}));
}

// Without boxes there is no union to report, so the call has to stop with no line collected, not
// even a count of 0 meshes.
TEST(GroupReport, EmptyGroupStopsBeforeAnyLine) {
  Lines lines;
  MV_EXPECT_STOP(report_group_analysis({}, collect_into(lines)), "No input bounding boxes");
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace morvex::mesh
