// Feeds arbitrary bytes to the OBJ import path as the two import operations run it: the
// reader, the conversion into meshes, the join, the placement translation and the reports.
// Any stop (InvariantError) escapes and counts as a crash, as do sanitizer reports; the
// checks below abort on results that break what the operations rely on.

#include "base/log_message.h"
#include "importer/models_from_obj.h"
#include "importer/obj_reader.h"
#include "interpreter_funcs/obj_import_common.h"
#include "interpreter_funcs/placement.h"
#include "mesh/analytics.h"
#include "mesh/bounding_box.h"
#include "mesh/join_meshes.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morvex;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  Result<std::vector<importer::ObjModel>, importer::ObjReaderFailure> read =
      importer::read_obj_models(text);
  if (!read)
    return 0;
  for (const importer::ObjModel& model : *read) {
    check(model.positions.size() % 3 == 0, "positions come in threes");
    check(model.normals.empty() || model.normals.size() == model.positions.size(),
          "one normal per position or none");
    check(model.indices.size() % 3 == 0, "indices come in threes");
    for (uint32_t index : model.indices)
      check(index < model.positions.size() / 3, "indices address positions");
  }

  Result<std::vector<importer::ImportedModel>, importer::ObjError> models =
      importer::models_from_obj(*read);
  if (!models || models->empty())
    return 0;

  const LogSink sink = [](LogMessage) {};
  std::vector<const mesh::Mesh*> meshes;
  std::vector<mesh::SharedMesh> group;
  for (const importer::ImportedModel& model : *models) {
    check(!model.mesh.faces().empty(), "a model has faces");
    meshes.push_back(&model.mesh);
    group.push_back(mesh::share(model.mesh));
  }

  // "Import OBJ": joined, placed, both reports.
  const mesh::Mesh joined = mesh::join_meshes(meshes);
  const mesh::BoundingBoxF box = mesh::bounding_box(joined);
  const std::optional<glm::vec3> translation =
      interpreter_funcs::origin_snap_translation(box, true, true);
  check(translation.has_value(), "both flags give a translation");
  const mesh::Mesh placed = interpreter_funcs::translated_mesh(joined, *translation);
  check(placed.faces() == joined.faces(), "placement keeps the faces");
  mesh::report_bounding_box_analysis(placed, sink);
  mesh::report_detailed_mesh_analysis(placed, sink);

  // "Import OBJ as Group": one translation for all members, the group report.
  const std::optional<mesh::BoundingBoxF> union_box = mesh::bounding_box_union(meshes);
  check(union_box.has_value(), "a group has a box");
  mesh::report_group_analysis(group, sink);
  return 0;
}
