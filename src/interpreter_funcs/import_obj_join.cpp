/*
 * Imports an OBJ file and returns its models as one mesh, placed at the origin or on the ground
 * when asked. call gets the models through the operation's own importer, reduces them to a single
 * mesh, and derives one translation from that mesh's bounding box. Placement has to follow the
 * join, because the box must cover all the models. A failed import leaves through fail before any
 * mesh work.
 */
#include "interpreter_funcs/import_obj_join.h"

#include "importer/obj_importer.h"
#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/obj_import_common.h"
#include "interpreter_funcs/placement.h"
#include "mesh/bounding_box.h"
#include "mesh/join_meshes.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// Defined here because the header only forward-declares ObjImporter, and unique_ptr needs the
// complete type to delete it.
FuncImportObjJoin::~FuncImportObjJoin() = default;

const FuncInfo& FuncImportObjJoin::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncImportObjJoin::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncImportObjJoin::call(std::span<const Value> args, LogSink& log) {
  const std::string& path = arg(args, 0).get_string();
  const bool move_to_origin = arg(args, 1).get_boolean();
  const bool snap_to_ground = arg(args, 2).get_boolean();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);

  Result<std::vector<importer::ImportedModel>, importer::ImportObjError> models =
      import_models(*importer_, path);
  if (!models)
    return fail(models.error(), log);

  // The models' meshes are this call's own copies: a single one needs no join.
  std::optional<mesh::Mesh> joined;
  // A single model gives up its mesh by move and skips join_meshes. With three models, three
  // pointers into models are collected instead; they stay valid because models is not changed
  // until the join has returned.
  if (models->size() == 1) {
    joined = std::move(models->front().mesh);
  } else {
    std::vector<const mesh::Mesh*> meshes;
    meshes.reserve(models->size());
    for (const importer::ImportedModel& model : *models)
      meshes.push_back(&model.mesh);
    joined = mesh::join_meshes(meshes);
  }
  // joined holds its own mesh by now, so the imported ones can be released before the translation
  // step, which may need room for another mesh. Nothing below may read models.
  models->clear();

  const std::optional<glm::vec3> translation =
      origin_snap_translation(mesh::bounding_box(*joined), move_to_origin, snap_to_ground);
  // An empty translation means no move is to be made, so the mesh is passed on as it is.
  if (!translation)
    return mesh_result(std::move(*joined), analysis, log);
  return mesh_result(translated_mesh(*joined, *translation), analysis, log);
}

}  // namespace morvex::interpreter_funcs
