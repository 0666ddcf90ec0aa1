#include "interpreter_funcs/import_obj_join.h"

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
    .name = "Import OBJ",
    .description =
        "IMPORT OBJ FILE AND JOIN ALL ITS CONTAINED GEOMETRIES INTO A SINGLE MESH\n"
        "\n"
        "Loads the content of an OBJ file and joins all ats contained mesh geometries into a "
        "single mesh. The meshes will not be welded.\n"
        "\n"
        "The resulting mesh geometry will be named 'Imported Mesh'.",
    .return_value_name = "Imported Mesh"};

constexpr std::array param_table{
    params::obj_path,
    ParamInfo{.name = "Move to origin",
              .description = "Moves the imported mesh geometry so that its local center matches "
                             "the world origin. The center is the middle of the bounding box.",
              .refinement = RefinementBoolean{.default_value = true}},
    ParamInfo{.name = "Snap to ground",
              .description =
                  "Moves the imported mesh geometry so that its bottommost vertexes vertical "
                  "coordinate is zero (sits on the ground). Only the vertical position changes.",
              .refinement = RefinementBoolean{.default_value = true}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

FuncImportObjJoin::FuncImportObjJoin(std::unique_ptr<importer::ObjImporter> importer)
    : importer_(std::move(importer)) {}

FuncImportObjJoin::~FuncImportObjJoin() = default;

const FuncInfo& FuncImportObjJoin::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncImportObjJoin::param_info() const {
  return param_table;
}

// TODO: placeholder until the operation is built; it fails like any failing call.
Result<Value, FuncError> FuncImportObjJoin::call(std::span<const Value> args, LogSink& log) {
  (void)args;
  return fail_with_message("Not implemented yet", log);
}

}  // namespace morvex::interpreter_funcs
