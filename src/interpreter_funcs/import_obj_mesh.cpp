#include "interpreter_funcs/import_obj_mesh.h"

#include "importer/obj_importer.h"
#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"

#include <array>
#include <memory>
#include <utility>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{
    .name = "Import OBJ as Group",
    .description =
        "IMPORT OBJ FILE AS A MESH GROUP\n"
        "\n"
        "Loads the content of an OBJ file as a mesh group.\n"
        "\n"
        "Mesh group is displayed in the viewport as geometry but is a distinct data type. Only "
        "some operations can use mesh groups and most of them are intended to generate a proper "
        "mesh from the mesh group. To use the content of the group it is necessary to Extract "
        "specific mesh from group, Extract largest mesh from group or Join mesh group into a "
        "single mesh.\n"
        "\n"
        "The resulting mesh group will be named 'Imported Group'.",
    .return_value_name = "Imported Group"};

constexpr std::array param_table{
    params::obj_path,
    ParamInfo{.name = "Move to origin",
              .description = "Moves the imported mesh group so that its local center matches the "
                             "world origin. The center is the middle of the bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    ParamInfo{.name = "Snap to ground",
              .description =
                  "Moves the imported mesh group so that its bottommost vertexes vertical "
                  "coordinate is zero (sits on the ground). Only the vertical position changes.",
              .refinement = RefinementBoolean{.default_value = true}},
    ParamInfo{.name = "Analyze resulting group",
              .description = "Reports detailed analytic information on the imported mesh group. It "
                             "lists the number of meshes and the bounding box of the whole group.",
              .refinement = RefinementBoolean{.default_value = true}}};

}  // namespace

FuncImportObjMesh::FuncImportObjMesh(std::unique_ptr<importer::ObjImporter> importer)
    : importer_(std::move(importer)) {}

FuncImportObjMesh::~FuncImportObjMesh() = default;

const FuncInfo& FuncImportObjMesh::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncImportObjMesh::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncImportObjMesh::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
