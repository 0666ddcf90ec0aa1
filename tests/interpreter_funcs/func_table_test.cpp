/*
 * Pins down the operation table as data: identifiers, names, result types, purity, parameter
 * order, defaults, limits and help texts. No operation is run here. Tests build their own table,
 * look operations up by identifier and compare them with literal rows written out below, so a
 * change to an operation's declaration has to be repeated in the matching row. Parameter order
 * matters most, because arguments are passed by position: the lists here fix which value lands in
 * which slot. Loops set a scoped trace where the failing row would otherwise be hard to tell.
 */
#include "interpreter_funcs/func_table.h"

#include "interpreter_funcs/func_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::interpreter_funcs {
namespace {

using interpreter::FuncTable;
using interpreter::ParamInfo;
using interpreter::Ty;
using interpreter::Value;
using testing::default_args;
using testing::func;

// Keeps the table's own iteration order and does not sort, so the first test below checks the
// order as well as the set of identifiers.
std::vector<uint64_t> idents(const FuncTable& table) {
  std::vector<uint64_t> result;
  for (const auto& [ident, f] : table)
    result.push_back(ident.value);
  return result;
}

// Copies the names into strings, in argument order, so that the result compares directly with the
// literal lists in param_lists.
std::vector<std::string> param_names(const interpreter::Func& f) {
  std::vector<std::string> names;
  for (const ParamInfo& param : f.param_info())
    names.emplace_back(param.name);
  return names;
}

// ElementsAre compares count, values and order together: an added operation fails here just as a
// lost or moved one does.
TEST(FuncTable, HoldsTheTwentyFourIdentifiersInOrder) {
  const FuncTable table = build_func_table();
  EXPECT_THAT(idents(table),
              ::testing::ElementsAre(0, 1, 2, 2000, 2001, 2002, 2003, 4000, 4001, 4002, 6000, 6001,
                                     8000, 8001, 8002, 8003, 8004, 10000, 12000, 12001, 12002,
                                     12003, 12004, 12005));
  // One identifier just after the first run (0 to 2), one in the gap before 2000, and one just
  // past the last entry, 12005.
  for (uint64_t missing : {uint64_t{3}, uint64_t{1000}, uint64_t{12006}})
    EXPECT_EQ(table.find(interpreter::FuncIdent{missing}), table.end()) << missing;
}

// Tables must not hand out a common operation instance, so anything kept inside an operation of
// one table cannot show up in another. Both tables need the same identifiers, since at() throws
// for one that b lacks.
TEST(FuncTable, TwoTablesShareNoOperationObject) {
  const FuncTable a = build_func_table();
  const FuncTable b = build_func_table();
  for (const auto& [ident, f] : a)
    EXPECT_NE(f.get(), b.at(ident).get()) << ident.value;
}

// One expected row per operation. The views point at string literals, which live for the whole
// program, so the rows can be constexpr and own nothing.
struct Identity {
  uint64_t ident;
  std::string_view name;
  std::string_view return_value_name;
  Ty return_ty;
  bool pure;
};

// Four rows are marked not pure: the two imports (2000 and 2003), Disjoint Mesh (12000) and Weld
// (12003). Only 2000 and 12000 return a group; AnalysisFlagsComeLast expects a different parameter
// ending for those two. A new operation needs a row here, one in param_lists, and its identifier
// in the ordered list above.
constexpr Identity identities[] = {
    {0, "Create Plane", "Plane", Ty::Mesh, true},
    {1, "Create Box", "Box", Ty::Mesh, true},
    {2, "Create UV Sphere", "Sphere", Ty::Mesh, true},
    {2000, "Import OBJ as Group", "Imported Group", Ty::MeshArray, false},
    {2001, "Extract from Group", "Extracted Mesh", Ty::Mesh, true},
    {2002, "Extract Largest", "Extracted Mesh", Ty::Mesh, true},
    {2003, "Import OBJ", "Imported Mesh", Ty::Mesh, false},
    {4000, "Transform", "Transformed Mesh", Ty::Mesh, true},
    {4001, "Align", "Aligned Mesh", Ty::Mesh, true},
    {4002, "Snap To Ground", "Snapped Mesh", Ty::Mesh, true},
    {6000, "Relax", "Relaxed Mesh", Ty::Mesh, true},
    {6001, "Smoothen", "Smooth Mesh", Ty::Mesh, true},
    {8000, "Voxelize Mesh", "Voxelized Mesh", Ty::Mesh, true},
    {8001, "Intersection", "Intersection Mesh", Ty::Mesh, true},
    {8002, "Union", "Union Mesh", Ty::Mesh, true},
    {8003, "Difference", "Difference Mesh", Ty::Mesh, true},
    {8004, "Voxel Noise", "Noise Mesh", Ty::Mesh, true},
    {10000, "Voxel Morph", "Interpolated Mesh", Ty::Mesh, true},
    {12000, "Disjoint Mesh", "Disjoint Group", Ty::MeshArray, false},
    {12001, "Join Meshes", "Joined Mesh", Ty::Mesh, true},
    {12002, "Join Group", "Joined Mesh", Ty::Mesh, true},
    {12003, "Weld", "Welded Mesh", Ty::Mesh, false},
    {12004, "Revert Faces", "Reverted Mesh", Ty::Mesh, true},
    {12005, "Synchronize Faces", "Synchronized Mesh", Ty::Mesh, true},
};

TEST(FuncTable, NamesPurityAndResultTypes) {
  FuncTable table = build_func_table();
  // Equal sizes close the gap the loop leaves open. The loop proves that each row has an
  // operation; with distinct identifiers and the same count, the table cannot hold an operation
  // without a row. It is an ASSERT because the rows are of little use once the counts differ.
  ASSERT_EQ(table.size(), std::size(identities));
  for (const Identity& expected : identities) {
    SCOPED_TRACE(expected.name);
    const interpreter::Func& f = func(table, expected.ident);
    EXPECT_EQ(f.info().name, expected.name);
    EXPECT_EQ(f.info().return_value_name, expected.return_value_name);
    EXPECT_EQ(f.return_ty(), expected.return_ty);
    EXPECT_EQ(f.pure(), expected.pure);
    // Static data: the same objects at every call, no parameter optional.
    EXPECT_EQ(&f.info(), &f.info());
    // param_info returns a span by value, so the spans' data pointers are compared, not the spans.
    // Equal pointers show that the list is not rebuilt on each call, which lets callers keep
    // references into it.
    EXPECT_EQ(f.param_info().data(), f.param_info().data());
    for (const ParamInfo& param : f.param_info())
      EXPECT_FALSE(param.optional) << param.name;
  }
}

// The expected parameter names of one operation, first argument first. It owns its strings in a
// vector, so unlike Identity the rows are built at run time.
struct ParamList {
  uint64_t ident;
  std::vector<std::string> names;
};

// The list is built on the first call and then reused; the returned reference stays valid until
// the program ends. The position of a name is the position of its argument: for 4000, "Scale" is
// the fourth name and so is read from args[3].
const std::vector<ParamList>& param_lists() {
  static const std::vector<ParamList> lists = {
      {0, {"Center", "Rotate (deg)", "Scale", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {1, {"Center", "Rotate (deg)", "Scale", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {2,
       {"Center", "Rotate (deg)", "Scale", "Parallels", "Meridians", "Smooth normals",
        "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {2000, {"Path", "Move to origin", "Snap to ground", "Analyze resulting group"}},
      {2001, {"Group", "Index", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {2002, {"Group", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {2003,
       {"Path", "Move to origin", "Snap to ground", "Bounding Box Analysis",
        "Detailed Mesh Analysis"}},
      {4000,
       {"Mesh", "Move", "Rotate (deg)", "Scale", "Transform around object center",
        "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {4001, {"Mesh to align", "Align to mesh", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {4002,
       {"Mesh", "Move to origin", "Snap to ground", "Bounding Box Analysis",
        "Detailed Mesh Analysis"}},
      {6000,
       {"Mesh", "Iterations", "Smooth normals", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {6001,
       {"Mesh", "Iterations", "Smooth normals", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {8000,
       {"Mesh", "Voxel Size", "Grow", "Fill Closed Volumes", "Marching Cubes",
        "Prevent Unsafe Settings", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {8001,
       {"Mesh 1", "Mesh 2", "Voxel Size", "Grow", "Fill Closed Volumes", "Marching Cubes",
        "Prevent Unsafe Settings", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {8002,
       {"Mesh 1", "Mesh 2", "Voxel Size", "Grow", "Fill Closed Volumes", "Marching Cubes",
        "Prevent Unsafe Settings", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {8003,
       {"Mesh 1", "Mesh 2", "Voxel Size", "Grow", "Fill Closed Volumes", "Marching Cubes",
        "Prevent Unsafe Settings", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {8004,
       {"Block Start", "Block End", "Voxel Size", "Noise Scale", "Time offset", "Volume range",
        "Marching Cubes", "Prevent Unsafe Settings", "Bounding Box Analysis",
        "Detailed Mesh Analysis"}},
      {10000,
       {"Mesh 1", "Mesh 2", "Voxel Size", "Fill Closed Volumes", "Factor", "Marching Cubes",
        "Prevent Unsafe Settings", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {12000, {"Mesh", "Analyze resulting group"}},
      {12001, {"Mesh 1", "Mesh 2", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {12002, {"Group", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {12003, {"Mesh", "Tolerance", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {12004, {"Mesh", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
      {12005, {"Mesh", "Bounding Box Analysis", "Detailed Mesh Analysis"}},
  };
  return lists;
}

// Whole vectors are compared, so a swapped pair fails even when both parameters have the same
// type. Such a swap would otherwise go unnoticed by the type checks on arguments and simply feed
// values into the wrong slots.
TEST(FuncTable, ParameterListsInArgumentOrder) {
  FuncTable table = build_func_table();
  for (const ParamList& list : param_lists()) {
    SCOPED_TRACE(list.ident);
    EXPECT_EQ(param_names(func(table, list.ident)), list.names);
  }
}

// Ties the end of each parameter list to the result type. Operations returning a group end with
// one report flag; the others end with two, bounding box first and detailed second. It walks the
// table itself and not param_lists, so a new operation is held to the rule without a row of its
// own.
TEST(FuncTable, AnalysisFlagsComeLast) {
  FuncTable table = build_func_table();
  for (const auto& [ident, f] : table) {
    SCOPED_TRACE(f->info().name);
    const std::vector<std::string> names = param_names(*f);
    const std::span<const ParamInfo> params = f->param_info();
    if (f->return_ty() == Ty::MeshArray) {
      // back() on an empty vector is undefined, so the size is asserted first. A failed ASSERT
      // returns from the whole test, which leaves the remaining operations unchecked.
      ASSERT_GE(names.size(), 1u);
      EXPECT_EQ(names.back(), "Analyze resulting group");
      // A group operation must not carry the single-mesh flag anywhere in its list, not just at
      // the end.
      EXPECT_EQ(std::count(names.begin(), names.end(), "Bounding Box Analysis"), 0);
    } else {
      // Guards the index below: size() is unsigned, so with one name size() - 2 would wrap to a
      // huge value instead of going negative.
      ASSERT_GE(names.size(), 2u);
      EXPECT_EQ(names[names.size() - 2], "Bounding Box Analysis");
      EXPECT_EQ(names.back(), "Detailed Mesh Analysis");
      // std::get also checks the kind of parameter, as it throws std::bad_variant_access when the
      // refinement is not a boolean. The quick bounding box report is on by default.
      EXPECT_EQ(std::get<interpreter::RefinementBoolean>(params[params.size() - 2].refinement)
                    .default_value,
                true);
      // The detailed analysis is off by default; the parameter's description gives its possible
      // slowness as the reason.
      EXPECT_EQ(std::get<interpreter::RefinementBoolean>(params.back().refinement).default_value,
                false);
    }
  }
}

// Intersection, Union and Difference must point at the very same parameter array, not at three
// equal ones. An edit to that list therefore changes all three operations at once.
TEST(FuncTable, VoxelBooleansShareOneParameterList) {
  FuncTable table = build_func_table();
  const std::span<const ParamInfo> intersection = func(table, 8001).param_info();
  const std::span<const ParamInfo> uni = func(table, 8002).param_info();
  const std::span<const ParamInfo> difference = func(table, 8003).param_info();
  EXPECT_EQ(intersection.data(), uni.data());
  EXPECT_EQ(intersection.data(), difference.data());
  // Nine is two meshes, five voxel settings (size, grow, fill, marching cubes, prevent unsafe) and
  // two report flags. Equal data pointers say nothing about length, so sizes are checked
  // separately.
  EXPECT_EQ(intersection.size(), 9u);
  EXPECT_EQ(difference.size(), 9u);
  // The other voxel operations keep lists of their own.
  EXPECT_NE(func(table, 8000).param_info().data(), intersection.data());
  // Voxel Morph also takes two meshes and a voxel size, but it has "Factor" where the booleans
  // have "Grow", in another position, so it cannot use their list.
  EXPECT_NE(func(table, 10000).param_info().data(), intersection.data());
}

// Guards against treating the morph's arguments like those of the booleans. Without "Grow", "Fill
// Closed Volumes" moves from index 4 to index 3, and "Factor" takes index 4, the fifth place.
TEST(FuncTable, VoxelMorphHasNoGrowAndFactorFifth) {
  FuncTable table = build_func_table();
  const std::vector<std::string> names = param_names(func(table, 10000));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Grow"), 0);
  // Makes names[4] valid; a shorter list ends the test here instead of reading past the end.
  ASSERT_GE(names.size(), 5u);
  EXPECT_EQ(names[4], "Factor");
}

// Checks the values a new statement starts with: center and rotation at zero, scale 1 on each
// axis, bounding box report on, detailed report off. default_args writes 0 for a missing numeric
// default, so the zeros here do not prove that a default is stored, while the ones in the scale
// do.
TEST(FuncTable, NewCreateBoxArgumentsFromTheDefaults) {
  FuncTable table = build_func_table();
  const std::vector<Value> args = default_args(func(table, 1));
  const std::vector<Value> expected = {Value::make_float3({0, 0, 0}), Value::make_float3({0, 0, 0}),
                                       Value::make_float3({1, 1, 1}), Value::make_boolean(true),
                                       Value::make_boolean(false)};
  EXPECT_EQ(args, expected);
}

TEST(FuncTable, NewVoxelNoiseArgumentsFromTheDefaults) {
  FuncTable table = build_func_table();
  const std::vector<Value> args = default_args(func(table, 8004));
  const std::vector<Value> expected = {Value::make_float3({-1, -1, -1}),
                                       Value::make_float3({1, 1, 1}),
                                       Value::make_float3({0.1f, 0.1f, 0.1f}),
                                       Value::make_float(0.1f),
                                       Value::make_float(1),
                                       Value::make_float2({-0.25f, 0.25f}),
                                       Value::make_boolean(true),
                                       Value::make_boolean(true),
                                       Value::make_boolean(true),
                                       Value::make_boolean(false)};
  EXPECT_EQ(args, expected);
}

// The parameter `name` of operation `ident`.
const ParamInfo& param(FuncTable& table, uint64_t ident, std::string_view name) {
  // An unknown identifier throws from func. An unknown name only records a failure and yields
  // index 0, so the caller goes on with the first parameter, and a std::get on it may then throw
  // for the wrong type. The reference points into the operation's own parameter list; nothing is
  // copied.
  const interpreter::Func& f = func(table, ident);
  return f.param_info()[testing::param_index(f, name)];
}

TEST(FuncTable, DefaultsAndLimits) {
  using interpreter::RefinementFloat;
  using interpreter::RefinementFloat2;
  using interpreter::RefinementFloat3;
  using interpreter::RefinementUint;
  // The table must outlive the references taken below, so it is a local of the test and is not
  // built anew for each lookup.
  FuncTable table = build_func_table();

  // In this test std::get checks the parameter's type along with its values: a mismatch throws and
  // ends the test. Limits are optionals, so an absent limit (nullopt) differs from a limit of 0,
  // and comparing an empty optional with a number fails.
  const auto& plane_scale = std::get<RefinementFloat2>(param(table, 0, "Scale").refinement);
  EXPECT_EQ(plane_scale.min, 0.0f);
  EXPECT_EQ(plane_scale.max, std::nullopt);
  // The box scale has neither limit, while the plane scale above has a lower limit of 0. The two
  // parameters share a name but not a refinement: the plane's has two components, the box's three.
  const auto& box_scale = std::get<RefinementFloat3>(param(table, 1, "Scale").refinement);
  EXPECT_EQ(box_scale.min, std::nullopt);
  EXPECT_EQ(box_scale.max, std::nullopt);

  // Default 8 for both counts, but the lower limits differ: 2 for parallels and 3 for meridians.
  const auto& parallels = std::get<RefinementUint>(param(table, 2, "Parallels").refinement);
  EXPECT_EQ(parallels.default_value, 8u);
  EXPECT_EQ(parallels.min, 2u);
  EXPECT_EQ(parallels.max, std::nullopt);
  const auto& meridians = std::get<RefinementUint>(param(table, 2, "Meridians").refinement);
  EXPECT_EQ(meridians.default_value, 8u);
  EXPECT_EQ(meridians.min, 3u);

  // Relax may be set up to 255 iterations and accepts 0 as its lower limit.
  const auto& relax = std::get<RefinementUint>(param(table, 6000, "Iterations").refinement);
  EXPECT_EQ(relax.default_value, 1u);
  EXPECT_EQ(relax.min, 0u);
  EXPECT_EQ(relax.max, 255u);
  // The upper limit of 3 agrees with the help text of Smoothen, which gives the reason: each
  // iteration multiplies the faces by 4, so three give 4 * 4 * 4 = 64 times as many. Change the
  // limit and that text together.
  const auto& smoothen = std::get<RefinementUint>(param(table, 6001, "Iterations").refinement);
  EXPECT_EQ(smoothen.max, 3u);

  // A refinement has one min for all its components, so 0.005 bounds the voxel size on each axis.
  // The defaults are stored per axis; only x is checked here.
  const auto& voxel_size = std::get<RefinementFloat3>(param(table, 8000, "Voxel Size").refinement);
  EXPECT_EQ(voxel_size.min, 0.005f);
  EXPECT_EQ(voxel_size.default_x, 1.0f);
  // No lower limit is stored for Grow, although its type is unsigned. This differs from "Index" of
  // 2001 below, which stores an explicit 0.
  const auto& grow = std::get<RefinementUint>(param(table, 8000, "Grow").refinement);
  EXPECT_EQ(grow.default_value, 0u);
  EXPECT_EQ(grow.min, std::nullopt);

  // numeric_limits<float>::min() is the smallest positive normal float, not the most negative one,
  // so 0 and negative scales lie below the limit. The next line pins the same number as a literal,
  // which would catch a mix-up with lowest().
  const auto& noise_scale = std::get<RefinementFloat>(param(table, 8004, "Noise Scale").refinement);
  EXPECT_EQ(noise_scale.min, std::numeric_limits<float>::min());
  EXPECT_EQ(noise_scale.min, 1.17549435e-38f);
  // Both ends of the range share the limits -1 and 1. The refinement holds no rule here about the
  // first end being below the second.
  const auto& range = std::get<RefinementFloat2>(param(table, 8004, "Volume range").refinement);
  EXPECT_EQ(range.min, -1.0f);
  EXPECT_EQ(range.max, 1.0f);

  // The limits 0 and 1 span the way from the first mesh to the second, and the default of 0.5 is
  // the middle.
  const auto& factor = std::get<RefinementFloat>(param(table, 10000, "Factor").refinement);
  EXPECT_EQ(factor.default_value, 0.5f);
  EXPECT_EQ(factor.min, 0.0f);
  EXPECT_EQ(factor.max, 1.0f);

  // A tolerance of exactly 0 equals the lower limit, and no upper limit is checked here.
  const auto& tolerance = std::get<RefinementFloat>(param(table, 12003, "Tolerance").refinement);
  EXPECT_EQ(tolerance.default_value, 0.001f);
  EXPECT_EQ(tolerance.min, 0.0f);

  // Only the lower limit can be fixed in the table: the highest usable index depends on the size
  // of the group passed in the call.
  const auto& index = std::get<interpreter::RefinementUint>(param(table, 2001, "Index").refinement);
  EXPECT_EQ(index.default_value, 0u);
  EXPECT_EQ(index.min, 0u);
}

// Both imports, as a group (2000) and as one mesh (2003), must describe their path parameter
// alike, down to the file dialog filter.
TEST(FuncTable, PathIsAnObjFileParameter) {
  FuncTable table = build_func_table();
  for (uint64_t ident : {uint64_t{2000}, uint64_t{2003}}) {
    SCOPED_TRACE(ident);
    const ParamInfo& path = param(table, ident, "Path");
    EXPECT_EQ(path.description, "Path to the OBJ file.");
    const auto& refinement = std::get<interpreter::RefinementString>(path.refinement);
    EXPECT_EQ(refinement.default_value, "");
    EXPECT_TRUE(refinement.file_path);
    // The patterns are copied into a vector of views for the matcher, and their order counts. Both
    // spellings are listed, so the filter does not depend on matching that ignores case.
    EXPECT_THAT(std::vector<std::string_view>(refinement.file_filter_patterns.begin(),
                                              refinement.file_filter_patterns.end()),
                ::testing::ElementsAre("*.obj", "*.OBJ"));
    EXPECT_EQ(refinement.file_filter_description, "Wavefront (.obj)");
  }
}

// Keyed by operation name, not by identifier, so renaming an operation needs a change here as well
// as in identities.
struct HelpText {
  std::string_view name;
  std::string_view text;
};

// Full texts for a selection of operations, compared character by character. Adjacent literals are
// joined without a separator, so a piece that breaks in mid-sentence must end with its own space.
// Whitespace counts too: Relax has a space before one line break, and Union has a line of twelve
// spaces. An editor that trims or reflows text can break the match.
const HelpText help_texts[] = {
    {"Create Plane",
     "CREATE MESH PLANE\n"
     "\n"
     "Creates a new mesh plane made of two welded triangles and four vertices. The default size of "
     "the plane is 1x1 model units.\n"
     "\n"
     "The resulting mesh geometry will be named 'Plane'."},
    {"Create Box",
     "CREATE MESH BOX\n"
     "\n"
     "Creates a new mesh box made of 12 welded triangles and 8 vertices. The default size of the "
     "box is 1x1x1 model units.\n"
     "\n"
     "The resulting mesh geometry will be named 'Box'."},
    {"Snap To Ground",
     "SNAP MESH GEOMETRY TO GROUND AND/OR WORLD ORIGIN\n"
     "\n"
     "Move to origin moves the mesh geometry so that its local center matches the world origin.\n"
     "Snap to ground moves the mesh geometry so that its bottommost vertexes vertical coordinate "
     "is zero (sits on the ground).\n"
     "\n"
     "The two options can be combined.\n"
     "\n"
     "The input mesh will be marked used and thus invisible in the viewport. It can still be used "
     "in subsequent operations.\n"
     "\n"
     "The resulting mesh geometry will be named 'Snapped Mesh'."},
    {"Relax",
     "RELAX MESH WITH LAPLACIAN SMOOTHING\n"
     "\n"
     "Creates a new relaxed mesh geometry using laplacian smoothing algorithm. Laplacian smoothing "
     "is an algorithm to smoothen a polygonal mesh. For each vertex in a mesh, a new position is "
     "chosen based on local information (such as the position of neighbors) and the vertex is "
     "moved there. The vertex and face count will remain unchanged. \n"
     "\n"
     "Laplacian smoothing removes small details, grain and kinks of the original model. Too many "
     "iterations may reduce the mesh volume. The output mesh will be recomputed with smooth "
     "normals.\n"
     "\n"
     "The input mesh will be marked used and thus invisible in the viewport. It can still be used "
     "in subsequent operations.\n"
     "\n"
     "The resulting mesh geometry will be named 'Relaxed Mesh'."},
    {"Union",
     "BOOLEAN UNION OF VOXEL CLOUDS FROM TWO MESH GEOMETRIES\n"
     "\n"
     "Converts the input mesh geometries into voxel clouds, then performs boolean union of the "
     "first and second voxel clouds and eventually materializes the resulting voxel cloud into a "
     "welded mesh. Boolean union joins the volumes of the input mesh geometries (does not remove "
     "any volume). It is equivalent to logical OR operation.\n"
     "\n"
     "Voxels are three-dimensional pixels. They exist in a regular three-dimensional grid of "
     "arbitrary dimensions (voxel size). The voxel can be turned on (be a volume) or off (be a "
     "void). The voxels can be materialized as rectangular blocks. Voxelized meshes can be "
     "effectively smoothened by Laplacian relaxation.\n"
     "            \n"
     "The input meshes will be marked used and thus invisible in the viewport. They can still be "
     "used in subsequent operations.\n"
     "\n"
     "The resulting mesh geometry will be named 'Union Mesh'."},
    {"Smoothen",
     "SMOOTHEN MESH WITH LOOP SUBDIVISION\n"
     "\n"
     "Creates a new smoothened mesh geometry using Loop subdivision algorithm. Loop subdivision is "
     "an approximating subdivision scheme for triangular meshes. Loop subdivision surfaces are "
     "defined recursively, dividing each triangle into four smaller ones. The vertex and face "
     "count will increase with each iteration (2 times for vertices, 4 times for faces). Too many "
     "iterations may take long time and produce an unnecessarily heavy mesh. Therefore the number "
     "of iterations is limited to 3. The output mesh will be recomputed with smooth normals.\n"
     "\n"
     "The Loop subdivision algorithm requires the input mesh to be triangulated, watertight and "
     "manifold. Smoothing operations are usually placed at the end of mesh manipulation pipeline "
     "because the subdivided dense meshes are not suitable for geometry manipulation.\n"
     "\n"
     "The input mesh will be marked used and thus invisible in the viewport. It can still be used "
     "in subsequent operations.\n"
     "\n"
     "The resulting mesh geometry will be named 'Smooth Mesh'."},
    {"Synchronize Faces",
     "SYNCHRONIZE MESH FACES\n"
     "\n"
     "Change winding (vertex order) of all mesh faces so that they match winding of the first face "
     "of the mesh.This is a maintenance operation that helps to fix meshes with faces randomly "
     "facing inwards and outwards. The resulting mesh may face entirely inwards. In such case it "
     "is necessary to Revert mesh faces so that they face outwards. The operation is useful for "
     "synchronizing properties of multiple meshes before hybridization. Some hybridization "
     "algorithms require the faces of input meshes to face the same direction (inwards or "
     "outwards).\n"
     "\n"
     "This operation does not affect normals and mesh rendering.\n"
     "\n"
     "The input mesh will be marked used and thus invisible in the viewport. It can still be used "
     "in subsequent operations.\n"
     "\n"
     "The resulting mesh geometry will be named 'Synchronized Mesh'."}};

// Searches by name through the whole table. There is no early exit, so if two operations had the
// same name, both would be compared with the text.
TEST(FuncTable, HelpTexts) {
  FuncTable table = build_func_table();
  for (const HelpText& expected : help_texts) {
    SCOPED_TRACE(expected.name);
    // Without this flag a misspelt or renamed entry would match no operation, run no comparison
    // and pass unnoticed.
    bool found = false;
    for (const auto& [ident, f] : table) {
      if (f->info().name == expected.name) {
        EXPECT_EQ(f->info().description, expected.text);
        found = true;
      }
    }
    EXPECT_TRUE(found);
  }
}

// Five voxel operations carry the same paragraph on voxels, followed by a line that looks blank
// but holds twelve spaces. The test keeps that line from being tidied in one text and not in the
// others.
TEST(FuncTable, VoxelHelpTextsHoldTwelveSpacesBeforeTheUsedParagraph) {
  FuncTable table = build_func_table();
  for (uint64_t ident : {8000, 8001, 8002, 8003, 10000}) {
    const std::string_view text = func(table, ident).info().description;
    SCOPED_TRACE(func(table, ident).info().name);
    // The searched piece stops at "mesh", so it fits both "The input mesh will" and "The input
    // meshes will", whichever an operation uses for its number of inputs.
    EXPECT_NE(text.find("Laplacian relaxation.\n            \nThe input mesh"),
              std::string_view::npos);
  }
  EXPECT_EQ(func(table, 8004).info().description, "");
}

// Checks the common shape of the texts, including operations with no entry in help_texts: a title
// without lower-case letters, an empty line, and a last sentence naming the result. Operations
// without a description are skipped.
TEST(FuncTable, HelpTextsOpenWithATitleAndABlankLine) {
  FuncTable table = build_func_table();
  for (const auto& [ident, f] : table) {
    const std::string_view text = f->info().description;
    if (text.empty())
      continue;
    SCOPED_TRACE(f->info().name);
    const size_t title_end = text.find("\n\n");
    // Must come before substr: with npos as the length, the title would be the whole text, and the
    // loop below would report each lower-case letter in it.
    ASSERT_NE(title_end, std::string_view::npos);
    const std::string_view title = text.substr(0, title_end);
    // Only a to z are rejected, so spaces, digits and signs may appear, as in "GROUND AND/OR WORLD
    // ORIGIN".
    for (char c : title)
      EXPECT_FALSE(c >= 'a' && c <= 'z') << title;
    // Ties the text to return_value_name: "Snapped Mesh" requires the ending "will be named
    // 'Snapped Mesh'." Renaming a result therefore means editing its help text. The views are
    // turned into strings because the pieces are joined with +.
    EXPECT_TRUE(text.ends_with(std::string("will be named '") +
                               std::string(f->info().return_value_name) + "'."));
  }
}

// Expected start, or full text, of one parameter's description. The pair of identifier and
// parameter name selects it, since names such as "Scale" occur in several operations with
// different wording.
struct Sentence {
  uint64_t ident;
  std::string_view param;
  std::string_view first_sentence;
  bool whole;  // the description is the sentence and nothing more
};

// A sample, not a full list: parameters without a row are not checked. Rows for the same name in
// different operations record wording that differs on purpose of the comparison, such as "mesh
// geometry" for 2003 and "mesh group" for 2000. A row may hold more than one sentence where the
// difference comes late: "Detailed Mesh Analysis" of 1 and 12003 begin alike and part only in the
// second.
constexpr Sentence sentences[] = {
    {0, "Center", "Center of the plane in absolute model units.", false},
    {1, "Center", "Center of the box in absolute model units.", false},
    {2, "Center", "Center of the sphere in absolute model units.", false},
    {0, "Rotate (deg)", "Rotation of the plane in degrees.", false},
    {1, "Rotate (deg)", "Rotation of the box in degrees.", false},
    {2, "Rotate (deg)", "Rotation of the sphere in degrees.", false},
    {4000, "Rotate (deg)", "Rotation around the X, Y and Z axis in degrees.", false},
    {0, "Scale", "Scale of the plane as a relative factor.", false},
    {1, "Scale", "Scale of the box as a relative factor.", false},
    {2, "Scale", "Scale of the sphere as a relative factor.", false},
    {4000, "Scale", "Relative scaling factors for the world X, Y and Z axis.", false},
    {2, "Parallels", "The number of parallels must be greater than 2.", false},
    {2, "Meridians", "The number of meridians must be greater than 3.", false},
    {2, "Smooth normals",
     "Sets the per-vertex mesh normals to be interpolated from connected face normals.", false},
    {1, "Bounding Box Analysis",
     "Reports basic and quick analytic information on the created mesh.", false},
    {1, "Detailed Mesh Analysis",
     "Reports detailed analytic information on the created mesh. The analysis may be slow, "
     "therefore it is by default off.",
     false},
    {12003, "Detailed Mesh Analysis",
     "Reports detailed analytic information on the created mesh. The analysis may be slow but it "
     "is crucial to check the validity of welding.",
     false},
    {2000, "Analyze resulting group",
     "Reports detailed analytic information on the imported mesh group.", false},
    {12000, "Analyze resulting group", "Reports detailed analytic information on the mesh group.",
     false},
    {2003, "Move to origin",
     "Moves the imported mesh geometry so that its local center matches the world origin.", false},
    {2000, "Move to origin",
     "Moves the imported mesh group so that its local center matches the world origin.", false},
    {4002, "Move to origin",
     "Moves the mesh geometry so that its local center matches the world origin.", false},
    {2003, "Snap to ground",
     "Moves the imported mesh geometry so that its bottommost vertexes vertical coordinate is "
     "zero (sits on the ground).",
     false},
    {2000, "Snap to ground",
     "Moves the imported mesh group so that its bottommost vertexes vertical coordinate is zero "
     "(sits on the ground).",
     false},
    {4002, "Snap to ground",
     "Moves the mesh geometry so that its bottommost vertexes vertical coordinate is zero (sits "
     "on the ground).",
     false},
    {2001, "Group", "Input mesh group.", true},
    {2001, "Index", "Index of mesh to be extracted from the mesh group.", false},
    {4000, "Mesh", "Input mesh.", true},
    {6001, "Mesh", "Input mesh.\nThe mesh must be triangulated, watertight and manifold.", true},
    {12005, "Mesh", "Input mesh.\nThe input mesh must be manifold.", true},
    {12001, "Mesh 1", "First input mesh.", true},
    {12001, "Mesh 2", "Second input mesh.", true},
    {4000, "Move", "Translation (movement) in X, Y and Z direction.", false},
    {4000, "Transform around object center",
     "Transforms the mesh geometry around the object's center instead of global world origin.",
     false},
    {4001, "Mesh to align", "Mesh to be transformed to align to another mesh.", false},
    {4001, "Align to mesh", "The target mesh, towards which the source mesh should be aligned.",
     false},
    {6000, "Iterations", "Number of iterations (repetitions) of the laplacian smoothing algorithm.",
     false},
    {6001, "Iterations", "Number of iterations (repetitions) of the Loop subdivision algorithm.",
     false},
    {8000, "Voxel Size", "Size of a single cell in the regular three-dimensional voxel grid.",
     false},
    {8004, "Voxel Size", "Size of a single cell in the regular three-dimensional voxel grid.",
     false},
    {8001, "Grow",
     "The voxelization algorithm puts voxels on the surface of the input mesh geometries.", false},
    {10000, "Fill Closed Volumes", "Treats the insides of watertight mesh geometries as volumes.",
     false},
    {8000, "Marching Cubes", "Smoother result.", false},
    {8002, "Prevent Unsafe Settings",
     "Stop computation and throw error if the calculation may be too slow.", false},
    {10000, "Factor", "Proportional interpolation factor between the first and the second mesh.",
     false},
    {12003, "Tolerance", "Limit distance of two vertices to be welded into one.", false},
    {8004, "Block Start", "", true},
    {8004, "Block End", "", true},
    {8004, "Noise Scale", "", true},
    {8004, "Time offset", "", true},
    {8004, "Volume range", "", true},
};

// Rows marked whole need an exact match, so text added to such a description fails. The others
// check only the beginning and leave the rest of the description free to change.
TEST(FuncTable, ParameterDescriptions) {
  FuncTable table = build_func_table();
  for (const Sentence& s : sentences) {
    // Joins identifier and parameter name, as neither alone tells which row failed.
    SCOPED_TRACE(std::to_string(s.ident) + " " + std::string(s.param));
    const std::string_view description = param(table, s.ident, s.param).description;
    if (s.whole) {
      EXPECT_EQ(description, s.first_sentence);
    } else {
      EXPECT_TRUE(description.starts_with(s.first_sentence)) << description;
    }
  }
}

}  // namespace
}  // namespace morvex::interpreter_funcs
