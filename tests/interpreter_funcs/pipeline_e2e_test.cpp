// End to end without a window: a project file that uses every operation is loaded, sent
// statement by statement to an interpreter server running the real function table, and
// interpreted again and again; the result meshes and every statement's log are checked.
//
// The project (tests/data/pipeline/all_operations.morvex) names its OBJ file by a relative
// path; the tests copy the file into a fresh folder and point the path there.
//
//   0  box A, [-1, 1]^3           9  sphere aligned to A        18 voxel noise
//   1  box B, A moved +1 in x     10 8 snapped to the ground    19 morph of A and B
//   2  plane at z = 3             11 sphere relaxed twice       20 weld of 7
//   3  UV sphere 4 x 6 at x = 3   12 A smoothened once          21 disjoint parts of 20
//   4  OBJ as group (placed)      13 A smoothened 0 times       22 join of group 21
//   5  member 1 of 4              14 A voxelized, blocky        23 join of A and plane
//   6  largest member of 4        15 A and B intersected        24 A reverted
//   7  OBJ joined (unplaced)      16 A and B united             25 24 synchronized
//   8  A moved, turned 90 deg     17 A minus B                  26 member 5 of 4 (fails)

#include "interpreter/project.h"
#include "interpreter_funcs/func_table.h"
#include "interpreter_server/interpreter_client.h"
#include "mesh/bounding_box.h"
#include "support/log_lines.h"
#include "support/regex_digit.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

namespace fs = std::filesystem;
using interpreter::CallError;
using interpreter::Expr;
using interpreter::InterpretOutcome;
using interpreter::InterpretResult;
using interpreter::LitExpr;
using interpreter::Prog;
using interpreter::Project;
using interpreter::Stmt;
using interpreter::Ty;
using interpreter::Value;
using interpreter::VarValue;
using interpreter_server::InterpreterClient;
using interpreter_server::RequestId;
using interpreter_server::RequestKind;
using interpreter_server::Response;
using ::testing::AllOf;
using ::testing::ElementsAreArray;
using ::testing::Eq;
using ::testing::Field;
using ::testing::Matcher;
using ::testing::MatchesRegex;

// Generous for the sanitizer builds; a run takes milliseconds.
constexpr auto deadline = std::chrono::seconds(60);

constexpr size_t stmt_count = 27;
constexpr size_t failing_stmt = 26;

const fs::path data_folder = fs::path(MV_TEST_DATA_DIR) / "pipeline";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- Expected log lines ---

using Line = Matcher<LogMessage>;
using Lines = std::vector<Line>;

Line line(LogMessageLevel level, const std::string& text) {
  return AllOf(Field(&LogMessage::message, Eq(text)), Field(&LogMessage::level, Eq(level)));
}
Line info(const std::string& text) {
  return line(LogMessageLevel::Info, text);
}
Line warning(const std::string& text) {
  return line(LogMessageLevel::Warning, text);
}
Line info_like(const std::string& pattern) {
  return AllOf(Field(&LogMessage::message, MatchesRegex(pattern)),
               Field(&LogMessage::level, Eq(LogMessageLevel::Info)));
}
Line took() {
  return info_like(">>> Took " MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms");
}
Line taken_from_cache() {
  return info_like(">>> Taken from cache \\(" MV_RE_DIGIT "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms\\)");
}
Line errored_after() {
  return AllOf(Field(&LogMessage::message, MatchesRegex(">>> Errored after " MV_RE_DIGIT
                                                        "+\\." MV_RE_DIGIT MV_RE_DIGIT "ms")),
               Field(&LogMessage::level, Eq(LogMessageLevel::Error)));
}

Lines box_report(const std::string& center, const std::string& dimensions,
                 const std::string& diagonal) {
  return {info("Bounding box properties:"), info("Center = [" + center + "]"),
          info("Dimensions = [" + dimensions + "]"), info("Diagonal length = " + diagonal)};
}
Lines group_report(const std::string& count, const std::string& center,
                   const std::string& dimensions, const std::string& diagonal) {
  return {info("The group contains " + count), info("Union bounding box properties:"),
          info("Center = [" + center + "]"), info("Dimensions = [" + dimensions + "]"),
          info("Diagonal length = " + diagonal)};
}
// The detailed report of a closed, consistently wound mesh.
Lines closed_mesh_report(const std::string& counts, const std::string& genus) {
  return {info("Triangulated mesh properties:"), info(counts),
          info("No orphan vertices, no orphan normals"),
          info("Is watertight, is manifold, is orientable"),
          info("Genus " + genus + " (number of topological holes)")};
}
Lines concat(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts)
    all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What statement i writes before its timing line when it is computed, and whether the second
// run computes it again (it is, or depends on, an import, a weld or a disjoint).
struct StmtLog {
  const char* name;
  Lines lines;
  bool recomputed;
};

std::vector<StmtLog> expected_logs() {
  const Lines box_a = box_report("0.00, 0.00, 0.00", "2.00, 2.00, 2.00", "3.46");
  const Lines obj_box = box_report("2.00, 0.50, 0.50", "4.00, 1.00, 1.00", "4.24");
  return {
      {"Create Box A",
       concat({box_a, closed_mesh_report("8 vertices, 6 normals, 12 faces, 18 edges", "0")}),
       false},
      {"Create Box B", {}, false},
      {"Create Plane", box_report("0.00, 0.00, 3.00", "2.00, 1.00, 0.00", "2.24"), false},
      {"Create UV Sphere", box_report("3.00, 0.00, 0.00", "0.95, 0.82, 1.00", "1.61"), false},
      {"Import OBJ as Group",
       group_report("2 meshes", "0.00, 0.00, 0.50", "4.00, 1.00, 1.00", "4.24"), true},
      {"Extract from Group", box_report("1.50, 0.00, 0.50", "1.00, 1.00, 1.00", "1.73"), true},
      {"Extract Largest", box_report("-1.50, 0.00, 0.50", "1.00, 1.00, 1.00", "1.73"), true},
      {"Import OBJ",
       concat({obj_box,
               {info("Triangulated mesh properties:"),
                info("28 vertices, 28 normals, 16 faces, 36 edges"),
                info("No orphan vertices, no orphan normals"),
                warning("Not watertight, is manifold, is orientable"),
                info("Has 6 naked border loops")}}),
       true},
      {"Transform", box_report("1.00, 2.00, 3.00", "2.00, 2.00, 2.00", "3.46"), false},
      {"Align", box_report("0.00, 0.00, 0.00", "2.05, 1.78, 2.16", "3.46"), false},
      {"Snap To Ground", box_report("1.00, 2.00, 1.00", "2.00, 2.00, 2.00", "3.46"), false},
      // Relaxation shrinks the sphere about its centre; the exact figures are the kernel's.
      {"Relax",
       {info("Bounding box properties:"), info_like("Center = \\[3\\.00, -?0\\.00, -?0\\.00\\]"),
        info_like("Dimensions = \\[0\\." MV_RE_DIGIT MV_RE_DIGIT ", 0\\." MV_RE_DIGIT MV_RE_DIGIT
                  ", 0\\." MV_RE_DIGIT MV_RE_DIGIT "\\]"),
        info_like("Diagonal length = 0\\." MV_RE_DIGIT MV_RE_DIGIT)},
       false},
      {"Smoothen", closed_mesh_report("26 vertices, 26 normals, 48 faces, 72 edges", "0"), false},
      {"Smoothen 0 times", {info("Zero iterations, the mesh hasn't changed")}, false},
      {"Voxelize Mesh",
       concat({{info("Voxel count = 125")},
               box_report("0.00, 0.00, 0.00", "2.50, 2.50, 2.50", "4.33")}),
       false},
      {"Intersection",
       concat({{info("Voxel count = 125")},
               box_report("0.50, 0.00, 0.00", "1.50, 2.50, 2.50", "3.84")}),
       false},
      {"Union",
       concat({{info("Voxel count = 175")},
               box_report("0.50, 0.00, 0.00", "3.50, 2.50, 2.50", "4.97")}),
       false},
      {"Difference",
       concat({{info("Voxel count = 125")},
               box_report("-0.75, 0.00, 0.00", "1.00, 2.50, 2.50", "3.67")}),
       false},
      {"Voxel Noise",
       concat({{info("Voxel count = 125")},
               box_report("0.00, 0.00, 0.00", "2.50, 2.50, 2.50", "4.33")}),
       false},
      {"Voxel Morph",
       concat({{info("Voxel count = 175")},
               box_report("0.50, 0.00, 0.00", "2.50, 2.50, 2.50", "4.33")}),
       false},
      {"Weld",
       concat({obj_box, closed_mesh_report("12 vertices, 12 normals, 16 faces, 24 edges", "-1")}),
       true},
      {"Disjoint Mesh", group_report("2 meshes", "2.00, 0.50, 0.50", "4.00, 1.00, 1.00", "4.24"),
       true},
      {"Join Group", obj_box, true},
      {"Join Meshes", box_report("0.00, 0.00, 1.00", "2.00, 2.00, 4.00", "4.90"), false},
      {"Revert Faces", box_a, false},
      {"Synchronize Faces", box_a, false},
      {"Extract from Group (index 5)",
       {line(LogMessageLevel::Error,
             "Error: Can't extract mesh on index 5 from group of 2 meshes")},
       true},
  };
}

Lines with_timing(Lines lines, Line timing) {
  lines.push_back(std::move(timing));
  return lines;
}

// --- Expected meshes ---

void expect_box(const mesh::Mesh& mesh, glm::vec3 min, glm::vec3 max, float tolerance = 1e-5f) {
  const mesh::BoundingBoxF box = mesh::bounding_box(mesh);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_NEAR(box.min[axis], min[axis], tolerance) << "min, axis " << axis;
    EXPECT_NEAR(box.max[axis], max[axis], tolerance) << "max, axis " << axis;
  }
}

// A closed surface of genus 0 has F = 2 (V - 2).
void expect_sphere_like(const mesh::Mesh& mesh) {
  EXPECT_GT(mesh.faces().size(), 0u);
  EXPECT_EQ(mesh.faces().size(), 2 * (mesh.vertices().size() - 2));
}

struct MeshCase {
  uint64_t var;
  size_t face_count;
  size_t vertex_count;
  glm::vec3 min;
  glm::vec3 max;
};

// Results whose counts and boxes follow from the inputs alone. The voxel results: at voxel
// size 0.5 box A covers 5 voxel centres per axis, B those from x = 0 to 2; both meshing modes
// put the surface half a voxel beyond the outer volume centres. A marching-cubes box of
// a x b x c volume voxels has 2 (ab + bc + ca) vertices.
const MeshCase mesh_cases[] = {
    {0, 12, 8, {-1, -1, -1}, {1, 1, 1}},
    {1, 12, 8, {0, -1, -1}, {2, 1, 1}},
    {2, 2, 4, {-1, -0.5f, 3}, {1, 0.5f, 3}},
    // The group is centred in x and y and sits on the ground: [-2, 2] x [-0.5, 0.5] x [0, 1].
    {5, 4, 4, {1, -0.5f, 0}, {2, 0.5f, 1}},
    // The cube's sides share no corners (one normal per side).
    {6, 12, 24, {-2, -0.5f, 0}, {-1, 0.5f, 1}},
    {7, 16, 28, {0, 0, 0}, {4, 1, 1}},
    {8, 12, 8, {0, 1, 2}, {2, 3, 4}},
    {10, 12, 8, {0, 1, 0}, {2, 3, 2}},
    // Loop's edge points on the sides' diagonals stay on the sides.
    {12, 48, 26, {-1, -1, -1}, {1, 1, 1}},
    {13, 12, 8, {-1, -1, -1}, {1, 1, 1}},
    // Blocky 5 x 5 x 5: 25 squares per side; 6^3 - 4^3 corners.
    {14, 300, 152, {-1.25f, -1.25f, -1.25f}, {1.25f, 1.25f, 1.25f}},
    {15, 216, 110, {-0.25f, -1.25f, -1.25f}, {1.25f, 1.25f, 1.25f}},
    {16, 376, 190, {-1.25f, -1.25f, -1.25f}, {2.25f, 1.25f, 1.25f}},
    {17, 176, 90, {-1.25f, -1.25f, -1.25f}, {-0.25f, 1.25f, 1.25f}},
    {20, 16, 12, {0, 0, 0}, {4, 1, 1}},
    {22, 16, 12, {0, 0, 0}, {4, 1, 1}},
    {23, 14, 12, {-1, -1, -1}, {1, 1, 3}},
    {24, 12, 8, {-1, -1, -1}, {1, 1, 1}},
    {25, 12, 8, {-1, -1, -1}, {1, 1, 1}},
};

std::map<uint64_t, Value> values_by_var(const InterpretOutcome& outcome) {
  std::map<uint64_t, Value> values;
  for (const auto* list : {&outcome.used_values, &outcome.unused_values}) {
    for (const VarValue& pair : *list)
      values.emplace(pair.first.value, pair.second);
  }
  return values;
}

std::vector<uint64_t> vars(const std::vector<VarValue>& pairs) {
  std::vector<uint64_t> out;
  for (const VarValue& pair : pairs)
    out.push_back(pair.first.value);
  return out;
}

std::vector<size_t> member_face_counts(const Value& group) {
  std::vector<size_t> counts;
  for (const mesh::SharedMesh& member : group.get_mesh_array())
    counts.push_back(member->faces().size());
  std::sort(counts.begin(), counts.end());
  return counts;
}

// The statements' String literals name files relative to `folder`.
Prog with_files_in(Prog prog, const fs::path& folder) {
  for (Stmt& stmt : prog) {
    for (Expr& arg : stmt.var_decl.init_expr.args) {
      const LitExpr* lit = arg.as_lit();
      if (lit != nullptr && lit->ty() == Ty::String)
        arg = Expr(LitExpr::make_string((folder / lit->get_string()).string()));
    }
  }
  return prog;
}

// --- Fixture: a running server with the real function table ---

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(data_folder / "two_parts.obj", obj_path());
    Result<Project, interpreter::ProjectError> opened =
        interpreter::open_project(data_folder / "all_operations.morvex");
    ASSERT_TRUE(opened.has_value()) << to_string(opened.error());
    project = *std::move(opened);
    ASSERT_EQ(project.stmts.size(), stmt_count);
    prog = with_files_in(project.stmts, folder.path());
    client = std::make_unique<InterpreterClient>(
        InterpreterClient::start([] { return interpreter_funcs::build_func_table(); }));
  }
  // Shuts the server down here: the client's shut-down may stop, which a destructor must not.
  void TearDown() override {
    if (client)
      client->shutdown();
  }

  fs::path obj_path() const { return folder.path() / "two_parts.obj"; }

  Response receive() {
    std::optional<Response> response = client->receive_for(deadline);
    if (!response) {
      ADD_FAILURE() << "no response before the deadline";
      throw std::runtime_error("no response");
    }
    return *std::move(response);
  }

  void expect_edit_answer(RequestId id) {
    const Response response = receive();
    EXPECT_EQ(response.id, id);
    EXPECT_TRUE(std::holds_alternative<interpreter_server::EditProgResponse>(response.kind))
        << to_string(response);
  }
  void edit(RequestKind request) { expect_edit_answer(client->send(std::move(request))); }

  // Sends every statement as PushProgStmt, then takes the acknowledgements in order.
  void push_all() {
    std::vector<RequestId> ids;
    for (const Stmt& stmt : prog)
      ids.push_back(client->send(interpreter_server::PushProgStmt{stmt}));
    for (const RequestId id : ids)
      expect_edit_answer(id);
  }

  InterpretResult interpret(RequestKind request) {
    const RequestId id = client->send(std::move(request));
    Response response = receive();
    EXPECT_EQ(response.id, id);
    auto* answer = std::get_if<interpreter_server::InterpretResponse>(&response.kind);
    if (answer == nullptr) {
      ADD_FAILURE() << "not an interpretation: " << to_string(response);
      throw std::runtime_error("not an interpretation");
    }
    return std::move(answer->result);
  }
  InterpretResult interpret_all_but_failing() {
    return interpret(interpreter_server::InterpretUpUntil{failing_stmt - 1});
  }

  testing_support::TempFolder folder{"morvex-pipeline"};
  Project project;
  Prog prog;  // the project's statements with the OBJ path in `folder`
  std::unique_ptr<InterpreterClient> client;
};

// Checks every statement's log: the lines of a computed statement then ">>> Took", or only
// ">>> Taken from cache" for a statement the run takes from the cache; nothing past `last`.
void expect_logs(const InterpretResult& result, size_t last, bool second_run) {
  const std::vector<StmtLog> expected = expected_logs();
  ASSERT_EQ(result.stmt_logs.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("statement " + std::to_string(i) + " (" + expected[i].name + ")");
    if (i > last) {
      EXPECT_TRUE(result.stmt_logs[i].empty());
    } else if (i == failing_stmt) {
      EXPECT_THAT(result.stmt_logs[i],
                  ElementsAreArray(with_timing(expected[i].lines, errored_after())));
    } else if (second_run && !expected[i].recomputed) {
      EXPECT_THAT(result.stmt_logs[i], ElementsAreArray({taken_from_cache()}));
    } else {
      EXPECT_THAT(result.stmt_logs[i], ElementsAreArray(with_timing(expected[i].lines, took())));
    }
  }
}

// --- Tests ---

TEST_F(PipelineTest, ProjectCallsEveryOperation) {
  std::set<uint64_t> used;
  for (const Stmt& stmt : project.stmts)
    used.insert(stmt.var_decl.init_expr.ident.value);
  std::set<uint64_t> all;
  for (const auto& [ident, func] : build_func_table())
    all.insert(ident.value);
  EXPECT_EQ(used, all);
  EXPECT_EQ(all.size(), 24u);
}

TEST_F(PipelineTest, FirstRunComputesEveryStatementAndItsResult) {
  push_all();
  const InterpretResult result = interpret_all_but_failing();
  ASSERT_TRUE(result.outcome.has_value()) << to_string(result);
  expect_logs(result, failing_stmt - 1, false);

  const InterpretOutcome& outcome = *result.outcome;
  EXPECT_EQ(vars(outcome.used_values), (std::vector<uint64_t>{0, 1, 2, 3, 4, 7, 8, 20, 21, 24}));
  EXPECT_EQ(vars(outcome.unused_values),
            (std::vector<uint64_t>{5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 25}));
  std::map<uint64_t, Value> values = values_by_var(outcome);
  ASSERT_EQ(values.size(), failing_stmt);

  for (const MeshCase& c : mesh_cases) {
    SCOPED_TRACE("variable " + std::to_string(c.var));
    ASSERT_EQ(values[c.var].ty(), Ty::Mesh);
    const mesh::Mesh& mesh = values[c.var].get_mesh();
    EXPECT_EQ(mesh.faces().size(), c.face_count);
    EXPECT_EQ(mesh.vertices().size(), c.vertex_count);
    expect_box(mesh, c.min, c.max);
  }

  // The sphere of diameter 1: rings at 36, 72, 108 and 144 degrees from the pole, meridians
  // every 60 degrees, so the widest ring is at 72 degrees and reaches its full radius along x.
  const float ring = 0.5f * std::sin(glm::radians(72.0f));
  const glm::vec3 sphere_half{ring, ring * std::sin(glm::radians(60.0f)), 0.5f};
  const mesh::Mesh& sphere = values[3].get_mesh();
  EXPECT_EQ(sphere.faces().size(), 48u);
  EXPECT_EQ(sphere.vertices().size(), 26u);
  expect_box(sphere, glm::vec3(3, 0, 0) - sphere_half, glm::vec3(3, 0, 0) + sphere_half);
  // Aligned to box A: centred on it, its diagonal scaled to A's.
  const float scale = std::sqrt(12.0f) / (2.0f * glm::length(sphere_half));
  expect_box(values[9].get_mesh(), -sphere_half * scale, sphere_half * scale, 1e-4f);
  // Relaxed: the same counts, shrunk about the centre.
  const mesh::Mesh& relaxed = values[11].get_mesh();
  EXPECT_EQ(relaxed.faces().size(), 48u);
  EXPECT_EQ(relaxed.vertices().size(), 26u);
  const mesh::BoundingBoxF relaxed_box = mesh::bounding_box(relaxed);
  EXPECT_NEAR(glm::length(relaxed_box.center() - glm::vec3(3, 0, 0)), 0.0f, 1e-5f);
  EXPECT_LT(relaxed_box.dimensions().x, 2.0f * sphere_half.x);
  EXPECT_LT(relaxed_box.dimensions().z, 2.0f * sphere_half.z);

  // Voxel results whose exact shape is the kernel's: closed, within the expected grids.
  expect_sphere_like(values[18].get_mesh());
  expect_box(values[18].get_mesh(), {-1.25f, -1.25f, -1.25f}, {1.25f, 1.25f, 1.25f});
  expect_sphere_like(values[19].get_mesh());
  // The morph halfway between A ([-1, 1] in x) and B ([0, 2]).
  expect_box(values[19].get_mesh(), {-0.75f, -1.25f, -1.25f}, {1.75f, 1.25f, 1.25f});
  for (const uint64_t var : {15, 16, 17})
    expect_sphere_like(values[var].get_mesh());

  // The groups: the OBJ's cube and tetrahedron, as read and as split after the weld.
  const interpreter::MeshArray& imported = values[4].get_mesh_array();
  ASSERT_EQ(imported.size(), 2u);
  EXPECT_EQ(imported[0]->faces().size(), 12u);
  EXPECT_EQ(imported[1]->faces().size(), 4u);
  EXPECT_EQ(member_face_counts(values[21]), (std::vector<size_t>{4, 12}));

  // Results that are an input or a member, shared rather than copied.
  EXPECT_EQ(values[5].get_shared_mesh(), imported[1]);
  EXPECT_EQ(values[6].get_shared_mesh(), imported[0]);
  EXPECT_EQ(values[13].get_shared_mesh(), values[0].get_shared_mesh());
  EXPECT_EQ(values[25].get_shared_mesh(), values[24].get_shared_mesh());
  ASSERT_TRUE(outcome.value.has_value());
  EXPECT_EQ(outcome.value->get_shared_mesh(), values[25].get_shared_mesh());
  // Reverting keeps the positions and changes every face's winding.
  EXPECT_EQ(values[24].get_mesh().vertices(), values[0].get_mesh().vertices());
  EXPECT_NE(values[24].get_mesh().faces(), values[0].get_mesh().faces());
}

TEST_F(PipelineTest, SecondRunTakesPureStatementsFromCacheAndReportsTheFailure) {
  push_all();
  const InterpretResult first = interpret_all_but_failing();
  ASSERT_TRUE(first.outcome.has_value()) << to_string(first);

  const InterpretResult second = interpret(interpreter_server::Interpret{});
  expect_logs(second, failing_stmt, true);
  ASSERT_FALSE(second.outcome.has_value()) << to_string(second);
  const auto* call_error = std::get_if<CallError>(&second.outcome.error());
  ASSERT_NE(call_error, nullptr) << to_string(second.outcome.error());
  EXPECT_EQ(call_error->stmt_index, failing_stmt);
  EXPECT_EQ(call_error->call_expr, prog[failing_stmt].var_decl.init_expr);
  EXPECT_EQ(to_string(second.outcome.error()),
            "Function <func 2001> errored with \"Can't extract mesh on index 5 from group of 2 "
            "meshes\" on input 27");

  // Fixed, the statement is computed; the statements before it are as in the second run, and
  // the values of the cached ones are the very meshes of the first run.
  Stmt fixed = prog[failing_stmt];
  fixed.var_decl.init_expr.args[1] = Expr(LitExpr::make_uint(0));
  edit(interpreter_server::SetProgStmtAt{failing_stmt, fixed});
  const InterpretResult third = interpret(interpreter_server::Interpret{});
  ASSERT_TRUE(third.outcome.has_value()) << to_string(third);
  const std::vector<StmtLog> expected = expected_logs();
  for (size_t i = 0; i < failing_stmt; ++i) {
    SCOPED_TRACE("statement " + std::to_string(i) + " (" + expected[i].name + ")");
    EXPECT_THAT(third.stmt_logs[i].back(), expected[i].recomputed ? took() : taken_from_cache());
  }
  EXPECT_THAT(third.stmt_logs[failing_stmt],
              ElementsAreArray(with_timing(
                  box_report("-1.50, 0.00, 0.50", "1.00, 1.00, 1.00", "1.73"), took())));

  std::map<uint64_t, Value> before = values_by_var(*first.outcome);
  std::map<uint64_t, Value> after = values_by_var(*third.outcome);
  for (uint64_t var = 0; var < failing_stmt; ++var) {
    SCOPED_TRACE("variable " + std::to_string(var));
    if (!expected[var].recomputed) {
      EXPECT_EQ(after[var].get_shared_mesh(), before[var].get_shared_mesh());
    } else if (after[var].ty() == Ty::Mesh) {
      EXPECT_EQ(after[var], before[var]);  // computed again from the same file
      EXPECT_NE(after[var].get_shared_mesh(), before[var].get_shared_mesh());
    }
  }
  EXPECT_EQ(after[4], before[4]);
  EXPECT_EQ(member_face_counts(after[21]), member_face_counts(before[21]));
  EXPECT_EQ(after[failing_stmt].get_shared_mesh(), after[4].get_mesh_array()[0]);
}

TEST_F(PipelineTest, FailureInTheMiddleStopsTheRunThere) {
  push_all();
  Stmt failing = prog[5];
  failing.var_decl.init_expr.args[1] = Expr(LitExpr::make_uint(7));
  edit(interpreter_server::SetProgStmtAt{5, failing});

  const InterpretResult result = interpret(interpreter_server::Interpret{});
  ASSERT_FALSE(result.outcome.has_value()) << to_string(result);
  EXPECT_EQ(to_string(result.outcome.error()),
            "Function <func 2001> errored with \"Can't extract mesh on index 7 from group of 2 "
            "meshes\" on input 6");
  const std::vector<StmtLog> expected = expected_logs();
  ASSERT_EQ(result.stmt_logs.size(), stmt_count);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("statement " + std::to_string(i) + " (" + expected[i].name + ")");
    EXPECT_THAT(result.stmt_logs[i], ElementsAreArray(with_timing(expected[i].lines, took())));
  }
  EXPECT_THAT(result.stmt_logs[5],
              ElementsAreArray({line(LogMessageLevel::Error,
                                     "Error: Can't extract mesh on index 7 from group of 2 meshes"),
                                errored_after()}));
  for (size_t i = 6; i < stmt_count; ++i)
    EXPECT_TRUE(result.stmt_logs[i].empty()) << "statement " << i;
}

TEST_F(PipelineTest, EditedObjFileReachesEveryStatementThatDependsOnIt) {
  push_all();
  const InterpretResult first = interpret_all_but_failing();
  ASSERT_TRUE(first.outcome.has_value()) << to_string(first);

  // The tetrahedron moves from x in [3, 4] to [5, 6]. The modification time is set apart
  // explicitly, since a rewrite within the clock's resolution could keep it.
  std::string obj = read_file(obj_path());
  for (const char* from : {"v 3 0 0", "v 4 0 0", "v 3 1 0", "v 3 0 1"}) {
    const size_t at = obj.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    obj[at + 2] = static_cast<char>(obj[at + 2] + 2);
  }
  const fs::file_time_type modified = fs::last_write_time(obj_path());
  folder.write("two_parts.obj", obj);
  fs::last_write_time(obj_path(), modified + std::chrono::seconds(2));

  const InterpretResult second = interpret_all_but_failing();
  ASSERT_TRUE(second.outcome.has_value()) << to_string(second);
  std::map<uint64_t, Value> values = values_by_var(*second.outcome);
  // Placed on the origin: the group spans [-3, 3] in x now.
  expect_box(values[5].get_mesh(), {2, -0.5f, 0}, {3, 0.5f, 1});
  expect_box(values[6].get_mesh(), {-3, -0.5f, 0}, {-2, 0.5f, 1});
  for (const uint64_t var : {7, 20, 22}) {
    SCOPED_TRACE("variable " + std::to_string(var));
    expect_box(values[var].get_mesh(), {0, 0, 0}, {6, 1, 1});
  }
  EXPECT_THAT(second.stmt_logs[7].front(), info("Bounding box properties:"));
  EXPECT_THAT(second.stmt_logs[7][1], info("Center = [3.00, 0.50, 0.50]"));
  EXPECT_THAT(second.stmt_logs[22][2], info("Dimensions = [6.00, 1.00, 1.00]"));
  EXPECT_THAT(second.stmt_logs[0], ElementsAreArray({taken_from_cache()}));
}

TEST_F(PipelineTest, LoadedProjectWritesBackToTheSameText) {
  const std::string text = read_file(data_folder / "all_operations.morvex");
  Result<std::string, interpreter::ProjectError> written = interpreter::write_project_text(project);
  ASSERT_TRUE(written.has_value()) << to_string(written.error());
  EXPECT_EQ(*written, text);

  Result<Project, interpreter::ProjectError> read = interpreter::read_project_text(*written);
  ASSERT_TRUE(read.has_value()) << to_string(read.error());
  EXPECT_EQ(*read, project);

  // Through a file as well, with the rewritten OBJ path.
  const Project moved{.version = 1, .stmts = prog};
  Result<fs::path, interpreter::ProjectError> saved =
      interpreter::save_project(folder.path() / "again", moved);
  ASSERT_TRUE(saved.has_value()) << to_string(saved.error());
  EXPECT_EQ(*saved, folder.path() / "again.morvex");
  Result<Project, interpreter::ProjectError> reopened = interpreter::open_project(*saved);
  ASSERT_TRUE(reopened.has_value()) << to_string(reopened.error());
  EXPECT_EQ(*reopened, moved);
}

}  // namespace
}  // namespace morvex::interpreter_funcs
