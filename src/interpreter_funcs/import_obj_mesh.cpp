/*
 * Imports an OBJ file and returns its models as a mesh group, one member for each model and in the
 * same order. call gets the models through the operation's own importer, computes at most one
 * translation for the whole group, applies it to each mesh and hands the shared meshes to
 * group_result. A failed import leaves through fail before any mesh is touched.
 */
#include "interpreter_funcs/import_obj_mesh.h"

#include "base/invariant.h"
#include "importer/obj_importer.h"
#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/obj_import_common.h"
#include "interpreter_funcs/placement.h"
#include "mesh/bounding_box.h"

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

// call reads these by position: the path at 0, the two placement flags at 1 and 2, the report flag
// at 3.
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

// The importer's full type is known here but not in the header, and deleting it through unique_ptr
// requires that type.
FuncImportObjMesh::~FuncImportObjMesh() = default;

const FuncInfo& FuncImportObjMesh::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncImportObjMesh::param_info() const {
  return param_table;
}

Result<Value, FuncError> FuncImportObjMesh::call(std::span<const Value> args, LogSink& log) {
  const std::string& path = arg(args, 0).get_string();
  const bool move_to_origin = arg(args, 1).get_boolean();
  const bool snap_to_ground = arg(args, 2).get_boolean();
  const bool analyze = arg(args, 3).get_boolean();

  Result<std::vector<importer::ImportedModel>, importer::ImportObjError> models =
      import_models(*importer_, path);
  if (!models)
    return fail(models.error(), log);

  // One translation for all members, from the box around all of them.
  std::optional<glm::vec3> translation;
  // With both flags off no box is needed, and translation stays empty, which the loop below takes
  // as "do not move".
  if (move_to_origin || snap_to_ground) {
    std::vector<const mesh::Mesh*> meshes;
    meshes.reserve(models->size());
    for (const importer::ImportedModel& model : *models)
      meshes.push_back(&model.mesh);
    // The shared box keeps the members' relative positions. If two members span x 0 to 2 and 4 to
    // 6, the box spans 0 to 6 with its middle at 3, so moving to the origin shifts both by -3, to
    // -3 to -1 and 1 to 3. Centring each by its own box would put both at -1 to 1.
    const std::optional<mesh::BoundingBoxF> box = mesh::bounding_box_union(meshes);
    // The next statement dereferences box, so an empty one must not get past this point.
    MV_ENSURE(box.has_value(), "Imported meshes must have a bounding box");
    translation = origin_snap_translation(*box, move_to_origin, snap_to_ground);
  }

  MeshArray group;
  group.reserve(models->size());
  // The condition asks whether a translation is present, not whether it is nonzero. Without one,
  // the mesh is moved out of its model, so models must not be read after this loop.
  for (importer::ImportedModel& model : *models) {
    group.push_back(mesh::share(translation ? translated_mesh(model.mesh, *translation)
                                            : std::move(model.mesh)));
  }
  return group_result(std::move(group), analyze, log);
}

}  // namespace morvex::interpreter_funcs
