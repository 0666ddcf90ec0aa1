/*
 * Runs the two OBJ import functions of a freshly built function table on small files written to a
 * temporary folder, and checks the meshes, the log lines and the error texts they give. One
 * function returns a group with a mesh per model, the other a single joined mesh. A test writes
 * its file, calls a function by identifier through the fixture's run helpers, then inspects the
 * call's result and lines. Each function object keeps its own importer, whose counters and maps
 * the tests read to see what was parsed and kept, so the number of earlier imports within a test
 * matters.
 */
#include "importer/obj_importer.h"
#include "interpreter_funcs/func_call.h"
#include "interpreter_funcs/import_obj_join.h"
#include "interpreter_funcs/import_obj_mesh.h"
#include "mesh/bounding_box.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

namespace fs = std::filesystem;
using interpreter::MeshArray;
using interpreter::Value;
using testing::args_with;
using testing::call;
using testing::error;
using testing::FuncCall;
using testing::info;
using testing_support::TempFolder;

constexpr uint64_t import_obj_as_group = 2000;
constexpr uint64_t import_obj = 2003;

// Model "low" is a triangle at z in [1, 2] over x, y in [2, 4]; model "high" a triangle at
// z = 5 over x in [0, 2] with a normal given for every corner.
constexpr const char* two_models =
    "v 2 2 1\nv 4 2 1\nv 2 4 2\n"
    "v 0 0 5\nv 2 0 5\nv 0 2 5\n"
    "vn 0 0 3\n"
    "o low\nf 1 2 3\n"
    "o high\nf 4//1 5//1 6//1\n";

// GoogleTest builds a new fixture for each test, so the table, the importers inside its functions
// and the folder start out fresh. Counters therefore begin at zero in a test and add up over the
// calls it makes.
class ImportObjTest : public ::testing::Test {
 protected:
  interpreter::Func& op(uint64_t ident) { return testing::func(table, ident); }
  // Arguments not named in changes are left to args_with. The names are string views, so they must
  // outlive the call; string literals do.
  FuncCall run(uint64_t ident, const fs::path& path,
               std::vector<std::pair<std::string_view, Value>> changes = {}) {
    changes.emplace_back("Path", Value::make_string(path.string()));
    return call(op(ident), args_with(op(ident), std::move(changes)));
  }
  // Both placement flags off, no reports.
  FuncCall run_unplaced(uint64_t ident, const fs::path& path) {
    // The two functions name their report flag differently, so the name has to be picked by
    // identifier before the common placement flags are added.
    const std::string_view analysis =
        ident == import_obj ? "Bounding Box Analysis" : "Analyze resulting group";
    return run(ident, path,
               {{"Move to origin", Value::make_boolean(false)},
                {"Snap to ground", Value::make_boolean(false)},
                {analysis, Value::make_boolean(false)}});
  }
  // The reference cast throws std::bad_cast if the identifier is bound to another function type,
  // so a wrong table entry fails the test instead of reading a foreign object.
  const importer::ObjImporter& join_cache() {
    return dynamic_cast<FuncImportObjJoin&>(op(import_obj)).obj_importer();
  }
  const importer::ObjImporter& group_cache() {
    return dynamic_cast<FuncImportObjMesh&>(op(import_obj_as_group)).obj_importer();
  }

  TempFolder folder{"morvex-import"};
  interpreter::FuncTable table = build_func_table();
};

TEST_F(ImportObjTest, AsGroupGivesOneMemberPerModelInFileOrder) {
  const fs::path file = folder.write("two.obj", two_models);
  const FuncCall c = run_unplaced(import_obj_as_group, file);
  ASSERT_TRUE(c.ok()) << c.result.error().message();
  const MeshArray& group = c.result->get_mesh_array();
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0]->vertices(), (std::vector<glm::vec3>{{2, 2, 1}, {4, 2, 1}, {2, 4, 2}}));
  // The file numbers these corners 4 to 6 across both models, yet the member holds just its own
  // three vertices.
  EXPECT_EQ(group[1]->vertices(), (std::vector<glm::vec3>{{0, 0, 5}, {2, 0, 5}, {0, 2, 5}}));
  EXPECT_TRUE(c.lines.empty());
}

TEST_F(ImportObjTest, JoinedMeshStartsWithTheFirstModel) {
  const fs::path file = folder.write("two.obj", two_models);
  const FuncCall c = run_unplaced(import_obj, file);
  const mesh::Mesh& m = c.mesh();
  EXPECT_EQ(m.vertices(), (std::vector<glm::vec3>{
                              {2, 2, 1}, {4, 2, 1}, {2, 4, 2}, {0, 0, 5}, {2, 0, 5}, {0, 2, 5}}));
  ASSERT_EQ(m.faces().size(), 2u);
  // The second model's corners follow the three vertices of the first, so its local indices 0, 1,
  // 2 become 3, 4, 5.
  EXPECT_EQ(m.faces()[1].vertices, (std::array<uint32_t, 3>{3, 4, 5}));
  // The first model without normals: one flat normal; the second keeps its three, normalised.
  EXPECT_EQ(m.normals().size(), 4u);
  // The file's normal (0, 0, 3) has length 3 and comes out as (0, 0, 1). Index 0 is the flat
  // normal of the first model.
  EXPECT_EQ(m.normals()[1], glm::vec3(0, 0, 1));
  EXPECT_EQ(m.faces()[1].normals, (std::array<uint32_t, 3>{1, 2, 3}));
}

// Centred separately, "low" would move by -3 in x and y and "high" by -1, which would change their
// relative position. Comparing with an unplaced run shows that both follow the union box instead.
TEST_F(ImportObjTest, PlacementOfTheGroupMovesEveryMemberByOneVector) {
  const fs::path file = folder.write("two.obj", two_models);
  const FuncCall unplaced = run_unplaced(import_obj_as_group, file);
  const FuncCall placed = run(import_obj_as_group, file);  // both flags on by default
  ASSERT_TRUE(unplaced.ok() && placed.ok());
  const MeshArray& before = unplaced.result->get_mesh_array();
  const MeshArray& after = placed.result->get_mesh_array();
  ASSERT_EQ(after.size(), 2u);
  // The union box [0, 4] x [0, 4] x [1, 5] goes to [-2, 2] x [-2, 2] x [0, 4].
  const glm::vec3 move(-2, -2, -1);
  for (size_t m = 0; m < 2; ++m) {
    // The coordinates are small whole numbers, which floats hold and add exactly, so vertices can
    // be compared without a tolerance.
    for (size_t v = 0; v < 3; ++v)
      EXPECT_EQ(after[m]->vertices()[v], before[m]->vertices()[v] + move);
    EXPECT_EQ(after[m]->faces(), before[m]->faces());
    // The constructor scales normals to unit length again, which may move the last bit.
    ASSERT_EQ(after[m]->normals().size(), before[m]->normals().size());
    for (size_t n = 0; n < before[m]->normals().size(); ++n) {
      EXPECT_NEAR(after[m]->normals()[n].x, before[m]->normals()[n].x, 1e-7f);
      EXPECT_NEAR(after[m]->normals()[n].y, before[m]->normals()[n].y, 1e-7f);
      EXPECT_NEAR(after[m]->normals()[n].z, before[m]->normals()[n].z, 1e-7f);
    }
  }
  // The report describes the group after placement: the centre's z is 2, not the 3 of the file.
  // The diagonal is sqrt(3 * 16), about 6.93.
  EXPECT_THAT(placed.lines, ::testing::ElementsAre(info("The group contains 2 meshes"),
                                                   info("Union bounding box properties:"),
                                                   info("Center = [0.00, 0.00, 2.00]"),
                                                   info("Dimensions = [4.00, 4.00, 4.00]"),
                                                   info("Diagonal length = 6.93")));
}

TEST_F(ImportObjTest, PlacementFlagsOfTheJoinedMesh) {
  const fs::path file = folder.write("two.obj", two_models);
  struct Case {
    bool move_to_origin;
    bool snap_to_ground;
    mesh::BoundingBoxF box;
  };
  // The unplaced box has its centre at (2, 2, 3) and its bottom at z = 1. Moving to the origin
  // subtracts the centre, snapping alone subtracts 1 from z, and with both flags the ground
  // decides z while x and y are centred.
  const Case cases[] = {
      {false, false, {{0, 0, 1}, {4, 4, 5}}},
      {true, false, {{-2, -2, -2}, {2, 2, 2}}},
      {false, true, {{0, 0, 0}, {4, 4, 4}}},
      {true, true, {{-2, -2, 0}, {2, 2, 4}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.move_to_origin << k.snap_to_ground);
    const FuncCall c = run(import_obj, file,
                           {{"Move to origin", Value::make_boolean(k.move_to_origin)},
                            {"Snap to ground", Value::make_boolean(k.snap_to_ground)}});
    EXPECT_EQ(mesh::bounding_box(c.mesh()), k.box);
    ASSERT_FALSE(c.lines.empty());
    EXPECT_EQ(c.lines[0], info("Bounding box properties:"));
  }
}

TEST_F(ImportObjTest, FailuresWriteOneErrorLine) {
  const std::string sq = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
  struct Case {
    const char* name;
    std::string content;  // empty name: no file at all
    const char* text;
  };
  const Case cases[] = {
      {"missing", "", "File was not found."},
      {"empty.obj", "", "No mesh geometry contained in OBJ"},
      {"points.obj", sq, "No mesh geometry contained in OBJ"},
      {"face.obj", sq + "f 1 2 x\n", "The obj file is not valid: Parsing error: face parse error"},
      {"short.obj", sq + "f 1 2\n", "The obj file is not valid: Parsing error: face parse error"},
      {"nan.obj", sq + "v nan 0 0\nf 1 2 3\n",
       "The obj file is not valid: Parsing error: position parse error on line 4"},
      {"range.obj", sq + "f 1 2 4\n",
       "The obj file is not valid: Parsing error: face vertex index out of bounds"},
      {"normal.obj", sq + "vn 0 0 1\nf 1//1 2//1 3//2\n",
       "The obj file is not valid: Parsing error: face normal index out of bounds"},
      {"texcoord.obj", sq + "f 1/1 2/1 3/1\n",
       "The obj file is not valid: Parsing error: face texcoord index out of bounds"},
      {"line.obj", sq + "l 0 1\n", "The obj file is not valid: Parsing error: generic failure"},
      {"duplicate.obj", sq + "f 1 2 1\n",
       "The obj file is not valid: Duplicate indices were found in one of the models."},
      {"blank.obj", sq + "o wire\nl 1 2\no solid\nf 1 2 3\n",
       "The obj file is not valid: One of the models is blank."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The case name selects the absent file, not the empty content: "empty.obj" has empty content
    // too, but is written to disk.
    const fs::path path = std::string(k.name) == "missing" ? folder.path() / "missing.obj"
                                                           : folder.write(k.name, k.content);
    for (uint64_t ident : {import_obj, import_obj_as_group}) {
      SCOPED_TRACE(ident);
      // A report is requested explicitly, so the single expected line also shows that a failed
      // import writes none.
      std::vector<std::pair<std::string_view, Value>> all_reports = {
          {ident == import_obj ? "Detailed Mesh Analysis" : "Analyze resulting group",
           Value::make_boolean(true)}};
      const FuncCall c = run(ident, path, std::move(all_reports));
      ASSERT_FALSE(c.ok());
      EXPECT_EQ(c.result.error().message(), k.text);
      EXPECT_THAT(c.lines, ::testing::ElementsAre(error(std::string("Error: ") + k.text)));
    }
  }
  // Checked after all the failures, so no failing file has left an entry behind in either
  // importer.
  EXPECT_TRUE(join_cache().checksums_by_path().empty());
  EXPECT_TRUE(group_cache().checksums_by_path().empty());
}

TEST_F(ImportObjTest, EachImportHasItsOwnCache) {
  const fs::path file = folder.write("two.obj", two_models);
  for (int run_index = 0; run_index < 3; ++run_index) {
    ASSERT_TRUE(run(import_obj, file).ok());
    // The counters stay at 1 through all three rounds: the later calls neither read nor parse the
    // unchanged file again.
    EXPECT_EQ(join_cache().counts().parses, 1u);
    EXPECT_EQ(join_cache().counts().file_reads, 1u);
  }
  EXPECT_TRUE(group_cache().checksums_by_path().empty());
  ASSERT_TRUE(run(import_obj_as_group, file).ok());
  EXPECT_EQ(group_cache().counts().parses, 1u);
  EXPECT_EQ(join_cache().counts().parses, 1u);

  // The session's table: another cache again, never filled by the first.
  interpreter::FuncTable other = build_func_table();
  // This table is built after the first one has imported the file, so an importer shared between
  // tables would already show an entry here.
  EXPECT_TRUE(dynamic_cast<FuncImportObjJoin&>(testing::func(other, import_obj))
                  .obj_importer()
                  .checksums_by_path()
                  .empty());
}

TEST_F(ImportObjTest, ResultsAreTheCallsOwnMeshes) {
  const fs::path file = folder.write("two.obj", two_models);
  const FuncCall first = run_unplaced(import_obj_as_group, file);
  const FuncCall second = run_unplaced(import_obj_as_group, file);
  const MeshArray& a = first.result->get_mesh_array();
  const MeshArray& b = second.result->get_mesh_array();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(*a[0], *b[0]);
  // Equal contents at different addresses mean separate storage. Both results are still alive
  // here, so the second cannot merely have reused memory freed by the first.
  EXPECT_NE(a[0]->vertices().data(), b[0]->vertices().data());
  // Taking the first entry is enough because this test imports a single file, and the calls above
  // have already filled the map.
  const mesh::Mesh& stored = group_cache().models_by_checksum().begin()->second.models[0].mesh;
  EXPECT_NE(a[0]->vertices().data(), stored.vertices().data());
}

}  // namespace
}  // namespace morvex::interpreter_funcs
