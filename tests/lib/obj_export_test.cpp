/*
 * Tests the Wavefront OBJ export: the text write_obj produces, the names objects get, the action
 * that asks for a path and reports the outcome, and the buffered writer. The text tests fill a
 * SceneMeshes map, pass it through obj_text, which writes and rereads a temporary file, and
 * compare lines or whole strings. The action tests replace the file dialog with FakeDialog, call
 * export_obj, then look at the file, the captured log and the notifications. The fault tests that
 * share one helper set up their fault first; the helper then checks that an earlier export
 * outlives the failed one.
 */
#include "lib/obj_export.h"

#include "lib/fake_dialog.h"
#include "mesh/primitive.h"
#include "session/session.h"
#include "session/session_support.h"
#include "support/fault_injection.h"
#include "support/log_capture.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace morvex {
namespace {

namespace fs = std::filesystem;
using interpreter::VarIdent;
using session::Session;
using session::UnusedValueAdded;
using testing::ElementsAre;
using testing::IsEmpty;
#ifndef _WIN32
using testing_support::FakeDialog;
#endif
using testing_support::LogCapture;
using testing_support::TempFolder;
using ui::NotificationLevel;

namespace ss = session::testing_support;

// Member 0, the default, is the one whose object name carries no index.
SceneMeshKey key(uint64_t var, uint64_t member = 0) {
  return SceneMeshKey{VarIdent{var}, member};
}

std::string read_file(const fs::path& path) {
  // Binary mode keeps line ends as written, so comparisons are byte for byte. A file that cannot
  // be opened reads as an empty string, the same as an empty file.
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

#ifndef _WIN32
// Only the tests of POSIX faults (FIFOs, links, size limits) look into the folder.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets callers compare against a sorted list.
  std::sort(names.begin(), names.end());
  return names;
}
#endif

// The newline that ends the last line adds no extra entry: "a\n\n" gives "a" and "". The line
// counts and indices in the tests below rely on this.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream content(text);
  for (std::string line; std::getline(content, line);)
    lines.push_back(line);
  return lines;
}

// The OBJ text write_obj gives for the scene.
std::string obj_text(const SceneMeshes& scene_meshes, const Session& session,
                     uint32_t precision = 6) {
  // Declared before the writer and the path's use, so the folder is still there when the file is
  // read back. The checks below are EXPECT because ASSERT needs a function that returns void.
  TempFolder folder("morvex-obj");
  const fs::path path = folder.path() / "out.obj";
  {
    Result<BufferedFileWriter, std::error_code> writer = BufferedFileWriter::create(path.string());
    EXPECT_TRUE(writer.has_value());
    EXPECT_TRUE(write_obj(*writer, scene_meshes, session, precision).has_value());
  }
  return read_file(path);
}

// A session whose program holds `stmts` (not run: object names come from the statements).
Session session_with(const std::vector<interpreter::Stmt>& stmts) {
  Session session = Session::new_session();
  for (const interpreter::Stmt& stmt : stmts)
    session.push_prog_stmt(session::Clock::now(), stmt);
  return session;
}

//    3 ------ 2
//    |  \  1  |       4 vertices (3 lifted to z = 1) and 2 normals: normal 0 for face 0,
//    |  0  \  |       normal 1 for face 1
//    0 ------ 1
mesh::SharedMesh folded_quad() {
  // Each face lists three vertex indices, then three normal indices, all counted from 0. The two
  // normals are equal on purpose of the count: an export that merged equal normals would write one
  // vn line instead of two.
  return mesh::share(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
      {mesh::TriangleFace{{0, 1, 3}, {0, 0, 0}}, mesh::TriangleFace{{1, 2, 3}, {1, 1, 1}}},
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}}, {{0, 0, 1}, {0, 0, 1}}));
}

// Centred on the origin with sides of length 1: 8 vertices at plus or minus 0.5, 6 normals and 12
// triangles. The expected line counts below build on these numbers.
mesh::SharedMesh unit_box() {
  return mesh::share(mesh::create_mesh_box(glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f)));
}

// --- The file's form ---

TEST(ObjExport, CreateBoxSceneGivesTheExactLayout) {
  Session session = Session::new_session();
  session.push_prog_stmt(session::Clock::now(), ss::box(0));
  SceneMeshes scene;
  // The scene comes from the events of a real run: each unused value becomes an entry under its
  // variable. The false in SceneMesh means the mesh is not used by another operation, so it is
  // exported.
  for (const session::SessionEvent& event : ss::run(session)) {
    if (const auto* added = std::get_if<UnusedValueAdded>(&event))
      scene[key(added->var_ident.value)] = SceneMesh{false, added->value.get_shared_mesh()};
  }
  ASSERT_EQ(scene.size(), 1u);

  const std::vector<std::string> lines = split_lines(obj_text(scene, session));
  // Header, empty, o, empty, 8 v, empty, 6 vn, empty, 12 f, empty.
  ASSERT_EQ(lines.size(), 4u + 8 + 1 + 6 + 1 + 12 + 1);
  EXPECT_EQ(lines[0], "# Exported by Morvex");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "o Box");
  EXPECT_EQ(lines[3], "");
  // The pattern leaves the signs open, and there are only eight sign combinations. Eight distinct
  // matching lines are therefore exactly the eight corners, in whatever order the mesh holds them.
  const std::regex vertex_line(R"(v -?0\.500000 -?0\.500000 -?0\.500000)");
  std::set<std::string> vertices;
  for (size_t i = 4; i < 12; ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], vertex_line)) << lines[i];
    vertices.insert(lines[i]);
  }
  EXPECT_EQ(vertices.size(), 8u);  // the eight corners
  EXPECT_EQ(lines[12], "");
  const std::set<std::string> axes = {
      "vn 1.000000 0.000000 0.000000", "vn -1.000000 0.000000 0.000000",
      "vn 0.000000 1.000000 0.000000", "vn 0.000000 -1.000000 0.000000",
      "vn 0.000000 0.000000 1.000000", "vn 0.000000 0.000000 -1.000000"};
  // Six lines forming a set of six axes means each axis appears once; the order is left open. The
  // texts also require zeros without a minus sign, so "-0.000000" would fail here.
  EXPECT_EQ(std::set<std::string>(lines.begin() + 13, lines.begin() + 19), axes);
  EXPECT_EQ(lines[19], "");
  // Checks the form v//n and that the numbers stay within 1 to 8 and 1 to 6. Which corners a
  // triangle joins is not checked here; the tests with folded_quad and the sphere compare whole
  // face lines.
  const std::regex face_line(R"(f ([1-8])//([1-6]) ([1-8])//([1-6]) ([1-8])//([1-6]))");
  for (size_t i = 20; i < 32; ++i)
    EXPECT_TRUE(std::regex_match(lines[i], face_line)) << lines[i];
  EXPECT_EQ(lines[32], "");
  // split_lines hides whether the last line ended in a newline, so the closing blank line is
  // checked on the raw text.
  EXPECT_TRUE(obj_text(scene, session).ends_with("\n\n"));
}

TEST(ObjExport, FaceNumbersRunOnAcrossObjects) {
  Session session = session_with({});
  // The order of the objects is the map's: vary the keys and the order of insertion until
  // the box comes first.
  SceneMeshes scene;
  // Each box_var from 0 to 31 is tried twice. On even attempts the box goes in first, and the
  // later assignment to the same key only replaces its value; on odd attempts the quad goes in
  // first.
  for (uint64_t attempt = 0; attempt < 64; ++attempt) {
    scene.clear();
    const uint64_t box_var = attempt / 2;
    if (attempt % 2 == 0)
      scene[key(box_var)] = SceneMesh{false, unit_box()};
    scene[key(box_var + 1)] = SceneMesh{false, folded_quad()};
    scene[key(box_var)] = SceneMesh{false, unit_box()};
    if (scene.begin()->first == key(box_var))
      break;
  }
  // Tells the box (8 vertices) from the quad (4), so the test stops here if no attempt put the box
  // first.
  ASSERT_EQ(scene.begin()->second.mesh->vertices().size(), 8u);

  const std::vector<std::string> lines = split_lines(obj_text(scene, session));
  // Two header lines, then for each object its name, vertices, normals and faces, each group
  // followed by a blank line. That is 2 + 31 + 13 = 46 lines, with the box's faces at 20 to 31 and
  // the second object starting at 33.
  ASSERT_EQ(lines.size(), 2u + (2 + 9 + 7 + 13) + (2 + 5 + 3 + 3));
  std::set<uint64_t> first_vertices, first_normals;
  for (size_t i = 20; i < 32; ++i) {
    unsigned v[3], n[3];
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "f %u//%u %u//%u %u//%u", &v[0], &n[0], &v[1], &n[1],
                          &v[2], &n[2]),
              6)
        << lines[i];
    first_vertices.insert({v[0], v[1], v[2]});
    first_normals.insert({n[0], n[1], n[2]});
  }
  // Equality of the sets shows both that no number leaves the first object's range and that none
  // in it goes unused.
  EXPECT_EQ(first_vertices, (std::set<uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(first_normals, (std::set<uint64_t>{1, 2, 3, 4, 5, 6}));
  // The second object: vertex numbers 9..12, normal numbers 7..8.
  const std::vector<std::string> second(lines.begin() + 33, lines.end());
  // The box takes vertex numbers 1 to 8 and normal numbers 1 to 6, so the quad's indices shift by
  // 8 and 6 besides the step from 0-based to 1-based. Its face {0, 1, 3} with normal 0 becomes 9,
  // 10, 12 with normal 7. The session holds no statements, hence the name made from the variable
  // number.
  EXPECT_THAT(
      second,
      ElementsAre("o <var " + std::to_string(scene.begin()->first.var_ident.value + 1) + ">", "",
                  "v 0.000000 0.000000 0.000000", "v 1.000000 0.000000 0.000000",
                  "v 1.000000 1.000000 0.000000", "v 0.000000 1.000000 1.000000", "",
                  "vn 0.000000 0.000000 1.000000", "vn 0.000000 0.000000 1.000000", "",
                  "f 9//7 10//7 12//7", "f 10//8 11//8 12//8", ""));
}

TEST(ObjExport, UsedMeshesAreNeverExported) {
  Session session = session_with({ss::box(0), ss::moved(1, 0, 1)});
  SceneMeshes scene;
  // The true marks the mesh as used. With nothing else in the scene, the file is just the header
  // and a blank line.
  scene[key(0)] = SceneMesh{true, unit_box()};
  EXPECT_EQ(obj_text(scene, session), "# Exported by Morvex\n\n");
  // The skipped box must not advance the numbering either: had its 8 vertices and 6 normals
  // counted, the quad's first face would read 9//7 10//7 12//7.
  scene[key(1)] = SceneMesh{false, folded_quad()};
  const std::string text = obj_text(scene, session);
  EXPECT_TRUE(text.starts_with("# Exported by Morvex\n\no Transformed Mesh\n\nv 0.000000"));
  EXPECT_EQ(text.find("o Box"), std::string::npos);
  EXPECT_NE(text.find("f 1//1 2//1 4//1\n"), std::string::npos);  // numbering starts at 1
}

TEST(ObjExport, ObjectNames) {
  Session session =
      session_with({ss::box(0), ss::make_stmt(4, ss::disjoint_mesh_id, {ss::var(0)}), ss::box(5)});
  const SceneMesh mesh{false, unit_box()};
  struct Case {
    SceneMeshKey key;
    const char* name;
  };
  // Names come from the statement that defines the variable, or from the variable's number when no
  // statement does. A member above 0 adds its index in brackets. The largest 64-bit number guards
  // against printing it as signed.
  const Case cases[] = {
      {key(0), "Box"},
      {key(4, 0), "Disjoint Group"},
      {key(4, 1), "Disjoint Group [1]"},
      {key(4, 2), "Disjoint Group [2]"},
      {key(5), "Box"},  // two statements of one operation give one name
      {key(7, 0), "<var 7>"},
      {key(7, 2), "<var 7> [2]"},
      {key(18446744073709551615u, 10), "<var 18446744073709551615> [10]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObjObject object = obj_object_name(session, c.key, mesh);
    EXPECT_EQ(object.name, c.name);
    // The object refers to the scene's mesh rather than holding a copy, so the mesh must outlive
    // the ObjObject.
    EXPECT_EQ(&object.mesh, mesh.mesh.get());
  }
}

// --- Numbers ---

TEST(ObjExport, NumberTexts) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // The triangle uses vertices 0..2; the rest are orphans, which a mesh may hold.
  const std::vector<glm::vec3> vertices = {{0, 0, 0},
                                           {1, 0, 0},
                                           {0, 1, 0},
                                           {0, -0.0f, 1.5f},
                                           {-0.5f, 1.0f / 3, 2.0f / 3},
                                           {nan, inf, -inf},
                                           {-nan, 1e10f, -1e-7f},
                                           {123456.789f, 0.0000005f, 0.0000015f}};
  const mesh::SharedMesh mesh =
      mesh::share(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
          {mesh::TriangleFace{{0, 1, 2}, {0, 0, 0}}}, vertices, {{0, 0, -1}}));
  Session session = session_with({});
  SceneMeshes scene;
  scene[key(3)] = SceneMesh{false, mesh};
  // Negative zero loses its sign, but -1e-7 keeps it and prints as -0.000000, since only a value
  // equal to zero is normalised. NaN prints alike with either sign. Rounding uses the float's
  // exact value: 123456.789f is really 123456.7890625, a tie that goes to the even digit and ends
  // in 062, while the floats nearest 0.0000005 and 0.0000015 lie just below and just above their
  // ties, giving 0.000000 and 0.000002.
  EXPECT_THAT(
      split_lines(obj_text(scene, session)),
      ElementsAre("# Exported by Morvex", "", "o <var 3>", "", "v 0.000000 0.000000 0.000000",
                  "v 1.000000 0.000000 0.000000", "v 0.000000 1.000000 0.000000",
                  "v 0.000000 0.000000 1.500000", "v -0.500000 0.333333 0.666667", "v NaN inf -inf",
                  "v NaN 10000000000.000000 -0.000000", "v 123456.789062 0.000000 0.000002", "",
                  "vn 0.000000 0.000000 -1.000000", "", "f 1//1 2//1 3//1", ""));
  EXPECT_THAT(split_lines(obj_text(scene, session, 2)), testing::Contains("v 0.00 0.00 1.50"));
}

TEST(ObjExport, LargeMeshMatchesPrintfAcrossTheBufferBoundaries) {
  // Thousands of lines: many buffer flushes, and every number checked against printf's
  // rounding of the same float.
  const mesh::SharedMesh sphere = mesh::share(
      mesh::create_uv_sphere(glm::vec3(0.25f, -3.0f, 7.0f), glm::mat3(1.0f),
                             glm::vec3(2.5f, 1.0f, 0.3f), 40, 30, mesh::NormalStrategy::Smooth));
  Session session = session_with({});
  SceneMeshes scene;
  scene[key(1)] = SceneMesh{false, sphere};
  std::string expected = "# Exported by Morvex\n\no <var 1>\n\n";
  char line[256];
  // The comparison with 0.0f is also true for negative zero, so the reference text drops that sign
  // just as the exporter does.
  const auto number = [](float value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value == 0.0f ? 0.0 : static_cast<double>(value));
    return std::string(text);
  };
  for (const glm::vec3& v : sphere->vertices())
    expected += "v " + number(v.x) + " " + number(v.y) + " " + number(v.z) + "\n";
  expected += "\n";
  for (const glm::vec3& n : sphere->normals())
    expected += "vn " + number(n.x) + " " + number(n.y) + " " + number(n.z) + "\n";
  expected += "\n";
  // With a single object there is no offset from earlier ones, so adding 1 to the mesh's own
  // indices is enough.
  for (const mesh::TriangleFace& f : sphere->faces()) {
    std::snprintf(line, sizeof line, "f %u//%u %u//%u %u//%u\n", f.vertices[0] + 1,
                  f.normals[0] + 1, f.vertices[1] + 1, f.normals[1] + 1, f.vertices[2] + 1,
                  f.normals[2] + 1);
    expected += line;
  }
  expected += "\n";
  // Makes sure the text really is long enough to cross many buffer boundaries; without it, a
  // smaller sphere or a larger default capacity would quietly weaken the test.
  ASSERT_GT(expected.size(), 10 * BufferedFileWriter::default_capacity);
  EXPECT_EQ(obj_text(scene, session), expected);
}

TEST(ObjExport, NumbersMatchPrintfAtEveryPrecision) {
  // Floats from random bit patterns (every magnitude, subnormals included) and ties such as
  // 0.5 and 2.5 at precision 0, against printf's rounding of the float's exact value.
  std::vector<glm::vec3> vertices = {
      {0.5f, 1.5f, 2.5f}, {-0.5f, 0.125f, 0.0625f}, {1e-45f, -3.4028235e38f, 4294967296.0f}};
  // The fixed start value gives the same floats in each run, so a failure can be repeated. The
  // unsigned arithmetic wraps modulo 2^64, which is well defined.
  uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next_float = [&state] {
    for (;;) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      // The upper half is taken because the low bits of such a generator repeat after short
      // periods.
      const uint32_t bits = static_cast<uint32_t>(state >> 32);
      float value;
      std::memcpy(&value, &bits, sizeof value);
      // Bit patterns for infinity and NaN are drawn again; NumberTexts covers those.
      if (std::isfinite(value))
        return value;
    }
  };
  // The scaling pushes values towards both ends of the range. The second product can underflow to
  // zero, and the third can overflow to infinity, whose text is then compared too. A finite value
  // times a finite constant never gives NaN.
  for (int i = 0; i < 3000; ++i)
    vertices.push_back({next_float(), next_float() * 1e-30f, next_float() * 1e30f});
  const mesh::SharedMesh mesh =
      mesh::share(mesh::Mesh::from_triangle_faces_with_vertices_and_normals(
          {mesh::TriangleFace{{0, 1, 2}, {0, 0, 0}}}, vertices, {{1, 0, 0}}));
  Session session = session_with({});
  SceneMeshes scene;
  scene[key(0)] = SceneMesh{false, mesh};
  // At precision 0 the ties 0.5, 1.5 and 2.5 must follow printf, which under round-half-to-even
  // gives 0, 2 and 2.
  for (const uint32_t precision : {0u, 1u, 3u, 6u, 9u, 10u, 12u}) {
    SCOPED_TRACE(precision);
    const std::vector<std::string> lines = split_lines(obj_text(scene, session, precision));
    // Four lines come before the vertices (header, blank, name, blank) and five after them (blank,
    // one normal, blank, one face, blank).
    ASSERT_EQ(lines.size(), 4 + vertices.size() + 5);
    const auto number = [precision](float value) {
      // The largest float has 39 digits before the point, so with a sign, the point and 12
      // decimals the text stays far below 400 characters.
      std::vector<char> text(400);
      std::snprintf(text.data(), text.size(), "%.*f", static_cast<int>(precision),
                    value == 0.0f ? 0.0 : static_cast<double>(value));
      return std::string(text.data());
    };
    for (size_t i = 0; i < vertices.size(); ++i) {
      const glm::vec3& v = vertices[i];
      // ASSERT rather than EXPECT, so a rounding error stops at the first bad vertex instead of
      // reporting thousands.
      ASSERT_EQ(lines[4 + i], "v " + number(v.x) + " " + number(v.y) + " " + number(v.z));
    }
  }
}

// --- The export action ---

TEST(ObjExport, DefaultFileNames) {
  struct Case {
    std::optional<std::string> project_path;
    const char* name;
  };
  // Only the last extension of the final path component is replaced: archive.tar.morvex keeps its
  // .tar, and the dot in the folder my.projects is left alone. A path without a final component,
  // empty or ending in a slash, falls back to export.obj as if there were no project.
  const Case cases[] = {
      {std::nullopt, "export.obj"},
      {"tower.morvex", "tower.obj"},
      {"/home/user/projects/tower.morvex", "tower.obj"},
      {"/home/user/my.projects/tower", "tower.obj"},
      {"archive.tar.morvex", "archive.tar.obj"},
      {"/home/user/projects/", "export.obj"},
      {"", "export.obj"},
      {"t\xffr.morvex", "t\xef\xbf\xbdr.obj"},  // an invalid byte becomes U+FFFD
      {"gr\xc3\xbc\xc3\x9f.morvex", "gr\xc3\xbc\xc3\x9f.obj"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.project_path.value_or("(none)"));
    EXPECT_EQ(default_obj_file_name(c.project_path), c.name);
  }
}

// The export action asks zenity, replaced by a shell script; Windows shows its own dialog.
#ifndef _WIN32
class ObjExportActionTest : public testing::Test {
 protected:
  // Key 0 matches the box statement the fixture's session holds, so the exported object is named
  // Box.
  SceneMeshes box_scene() const {
    SceneMeshes scene;
    scene[key(0)] = SceneMesh{false, unit_box()};
    return scene;
  }

  TempFolder folder_{"morvex-export"};
  // Behind a pointer: the session's destructor may stop, which a fixture's may not.
  std::unique_ptr<Session> session_owner_ = std::make_unique<Session>(session_with({ss::box(0)}));
  // Bound to the object session_owner_ points to, so it must stay declared after it: members are
  // initialised in order of declaration.
  const Session& session_ = *session_owner_;
  ui::Notifications notifications_;
  // Taken once, so the expiry of a notification can be compared exactly.
  const std::chrono::steady_clock::time_point frame_time_ = std::chrono::steady_clock::now();
};

TEST_F(ObjExportActionTest, WritesTheChosenFileAndReportsIt) {
  const fs::path path = folder_.path() / "my tower.obj";
  folder_.write("my tower.obj", std::string(100000, 'x'));  // replaced, not appended to
  // FakeDialog gets the text the dialog prints and its exit status. The printed path ends in a
  // newline, which the action has to strip before it opens the file.
  FakeDialog dialog(path.string() + "\n", 0);
  LogCapture log("morvex");
  const SceneMeshes scene = box_scene();
  export_obj("/projects/tower.morvex", scene, session_, frame_time_, notifications_);

  EXPECT_THAT(dialog.arguments(),
              ElementsAre("--file-selection", "--save", "--confirm-overwrite", "--title=Export OBJ",
                          "--filename=tower.obj", "--file-filter=Wavefront (.obj) | *.obj"));
  // The earlier file was far longer than the box's text, so leftover bytes would show here.
  // obj_text writes with 6 decimals by default, so equality also fixes the precision the action
  // uses.
  EXPECT_EQ(read_file(path), obj_text(scene, session_));
  EXPECT_THAT(log.lines_from_info(), ElementsAre("info OBJ exported to: " + path.string()));
  ASSERT_EQ(notifications_.queue().size(), 1u);
  const ui::Notification& notification = notifications_.queue().front();
  EXPECT_EQ(notification.text, "OBJ exported to: " + path.string());
  EXPECT_EQ(notification.level, NotificationLevel::Info);
  // Counted from the frame time passed in, not from the moment the export finished.
  EXPECT_EQ(notification.expires_at, frame_time_ + std::chrono::seconds(5));
}

TEST_F(ObjExportActionTest, CancelWritesLogsAndShowsNothing) {
  // Cancelling is an empty output with exit status 1. It is a normal outcome, not a failure, so
  // neither an error line nor a notification may follow.
  FakeDialog dialog("", 1);
  LogCapture log("morvex");
  export_obj(std::nullopt, box_scene(), session_, frame_time_, notifications_);
  EXPECT_THAT(dialog.arguments(), testing::Contains("--filename=export.obj"));
  EXPECT_THAT(log.lines_from_info(), IsEmpty());
  EXPECT_TRUE(notifications_.empty());
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

TEST_F(ObjExportActionTest, FailuresAreLoggedAndNotified) {
  struct Case {
    std::string path;
    const char* log_line;
  };
  // A FIFO without reader would block a direct write for ever.
  const fs::path fifo = folder_.path() / "pipe.obj";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The targets are a device, a FIFO, a file in a folder that does not exist, and a folder. The
  // cause goes to the log alone; the notification has the same short text in each case.
  const Case cases[] = {
      {"/dev/full", "error OBJ export failed: Not a regular file"},
      {fifo.string(), "error OBJ export failed: Not a regular file"},
      {(folder_.path() / "missing" / "a.obj").string(),
       "error OBJ export failed: No such file or directory"},
      {folder_.path().string(), "error OBJ export failed: Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeDialog dialog(c.path + "\n", 0);
    LogCapture log("morvex");
    // A fresh queue for each case, so that the check for exactly one notification does not count
    // those of earlier cases.
    ui::Notifications notifications;
    export_obj(std::nullopt, box_scene(), session_, frame_time_, notifications);
    EXPECT_THAT(log.lines_from_info(), ElementsAre(c.log_line));
    ASSERT_EQ(notifications.queue().size(), 1u);
    EXPECT_EQ(notifications.queue().front().text, "OBJ export failed");
    EXPECT_EQ(notifications.queue().front().level, NotificationLevel::Error);
  }
  // The FIFO must survive as a FIFO: a new file moved over its name would have replaced it. The
  // folder listing then shows that no temporary file stayed behind.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_THAT(folder_entries(folder_.path()), ElementsAre("pipe.obj"));
}

// The export of a sphere (about 150 kB of OBJ text) over an earlier export, under a fault:
// the earlier file stays byte for byte and no temporary file is left. `folder` holds nothing
// but the export and `others`.
void expect_failed_export_keeps_the_old_file(const fs::path& folder, const Session& session,
                                             const char* log_line,
                                             const std::vector<std::string>& others = {}) {
  const fs::path path = folder / "export.obj";
  const std::string old_text = "# the previous export\n";
  {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the export starts. Opening truncates an existing file, so callers may create a
    // placeholder while that is still possible.
    std::ofstream(path, std::ios::binary) << old_text;
  }
  FakeDialog dialog(path.string() + "\n", 0);
  LogCapture log("morvex");
  ui::Notifications notifications;
  // A sphere, because the box's text would be under the 10000-byte limit one caller sets and its
  // export would succeed.
  SceneMeshes scene;
  scene[key(0)] = SceneMesh{false, mesh::share(mesh::create_uv_sphere(
                                       glm::vec3(0.0f), glm::mat3(1.0f), glm::vec3(1.0f), 40,
                                       40, mesh::NormalStrategy::Smooth))};
  export_obj(std::nullopt, scene, session, std::chrono::steady_clock::now(), notifications);
  EXPECT_THAT(log.lines_from_info(), ElementsAre(log_line));
  ASSERT_EQ(notifications.queue().size(), 1u);
  EXPECT_EQ(notifications.queue().front().text, "OBJ export failed");
  // An export that truncated or partly overwrote the target before failing would be caught here.
  EXPECT_EQ(read_file(path), old_text);
  std::vector<std::string> expected = others;
  expected.push_back("export.obj");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(folder), expected);
}

TEST_F(ObjExportActionTest, PastTheFileSizeLimitThePreviousExportStays) {
  // Room for the dialog stand-in's own small files, not for the export.
  testing_support::FileSizeLimit limit(10000);
  ASSERT_TRUE(limit.ok());
  expect_failed_export_keeps_the_old_file(folder_.path(), session_,
                                          "error OBJ export failed: File too large");
}

TEST_F(ObjExportActionTest, OnAFullDiskThePreviousExportStays) {
  testing_support::ChildRun child(testing_support::ChildKind::PrivateMounts);
  // The parent process leaves here; the rest runs in the child, so the mount is made there.
  if (!child.is_child())
    return;
  testing_support::mount_tmpfs(child.folder(), 64 * 1024);
  {
    // Written after the mount, so it lands on the small disk, and before the disk is filled, while
    // there is room. When the helper reopens the file, truncation gives back enough space for the
    // short old text.
    std::ofstream(child.folder() / "export.obj") << "placeholder";
  }
  testing_support::fill_disk(child.folder(), "filler");
  expect_failed_export_keeps_the_old_file(child.folder(), session_,
                                          "error OBJ export failed: No space left on device",
                                          {"filler"});
}

TEST_F(ObjExportActionTest, AFolderClosedToNewFilesKeepsThePreviousExport) {
  // Run without privileges because root may create files in a folder whatever its mode says.
  testing_support::ChildRun child(testing_support::ChildKind::Unprivileged);
  if (!child.is_child())
    return;
  {
    // Must exist before the chmod below: afterwards no file can be created in the folder, though
    // the helper can still open this one and write its old text.
    std::ofstream(folder_.path() / "export.obj") << "placeholder";
  }
  // Mode 0500 allows listing and entering but not adding entries. Writing export.obj in place
  // would still work, so the expected "Permission denied" shows that the export starts with a new
  // file in the same folder.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0500), 0);
  expect_failed_export_keeps_the_old_file(folder_.path(), session_,
                                          "error OBJ export failed: Permission denied");
  // Gives write permission back so the folder can be emptied afterwards. It is reached even when
  // an ASSERT in the helper fails, as that returns only from the helper.
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0700), 0);
}

TEST_F(ObjExportActionTest, ASymbolicLinkKeepsPointingAtTheNewExport) {
  const fs::path target = folder_.write("real.obj", "old");
  // A mode unlike the usual defaults, so the check below can tell permissions carried over from
  // the old file from those of a newly created one.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const fs::path link = folder_.path() / "link.obj";
  // The link's target is relative and resolves against the link's own folder, not the working
  // directory.
  fs::create_symlink("real.obj", link);
  FakeDialog dialog(link.string() + "\n", 0);
  const SceneMeshes scene = box_scene();
  export_obj(std::nullopt, scene, session_, frame_time_, notifications_);
  EXPECT_TRUE(fs::is_symlink(link));
  // Reads the real file, not the link: the new text must arrive behind the link, while the link
  // itself stays a link.
  EXPECT_EQ(read_file(target), obj_text(scene, session_));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_THAT(folder_entries(folder_.path()), ElementsAre("link.obj", "real.obj"));
}

#endif  // _WIN32

TEST(BufferedFileWriter, KeepsBytesUntilTheBufferIsFullOrFlushed) {
  TempFolder folder("morvex-writer");
  const fs::path path = folder.path() / "out";
  // A capacity of 8 bytes makes each boundary easy to reach. read_file opens the path separately,
  // so it sees only what has left the buffer.
  Result<BufferedFileWriter, std::error_code> writer = BufferedFileWriter::create(path.string(), 8);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write("abcde").has_value());
  EXPECT_EQ(read_file(path), "");
  ASSERT_TRUE(writer->write("fgh").has_value());  // exactly full: still buffered
  EXPECT_EQ(read_file(path), "");
  // 8 + 1 bytes exceed the capacity, so the first eight go to the file and "i" alone is buffered.
  ASSERT_TRUE(writer->write("i").has_value());  // no room: the buffer goes out first
  EXPECT_EQ(read_file(path), "abcdefgh");
  // The waiting "i" has to go out before the ten new bytes, or the order would break. Nothing of
  // the large write stays in the buffer.
  ASSERT_TRUE(writer->write("0123456789").has_value());  // larger than the buffer
  EXPECT_EQ(read_file(path), "abcdefghi0123456789");
  ASSERT_TRUE(writer->write("z").has_value());
  // Closing writes out the buffered "z". A write after that reports an error instead of being
  // dropped silently.
  ASSERT_TRUE(writer->close().has_value());
  EXPECT_EQ(read_file(path), "abcdefghi0123456789z");
  EXPECT_FALSE(writer->write("after").has_value());
}

TEST(BufferedFileWriter, ReportsTheFirstFailedWrite) {
  // /dev/full can be opened, but each write to it fails as if the disk were full.
  Result<BufferedFileWriter, std::error_code> writer = BufferedFileWriter::create("/dev/full", 8);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(writer->write("1234").has_value());  // buffered
  // 4 + 5 bytes exceed the capacity of 8, so this call has to send "1234" out and meets the error.
  // A failure can thus surface in a later call than the one that passed the bytes, and callers
  // must check each result.
  const Result<Ok, std::error_code> written = writer->write("56789");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), std::errc::no_space_on_device);
}

}  // namespace
}  // namespace morvex
