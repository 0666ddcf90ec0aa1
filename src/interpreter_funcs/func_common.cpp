/*
 * Carries the steps that operations share at their start and end: arguments are read through arg,
 * successes leave through mesh_result or group_result, and failures through fail_with_message. The
 * overloads that take a newly built mesh or group make it shared and forward to the shared
 * overload, so the reports are chosen in one place.
 */
#include "interpreter_funcs/func_common.h"

#include "interpreter/ast.h"
#include "mesh/analytics.h"

#include <memory>
#include <utility>

namespace morvex::interpreter_funcs {

using interpreter::FuncError;
using interpreter::MeshArray;
using interpreter::SharedMeshArray;
using interpreter::Value;

const Value& arg(std::span<const Value> args, size_t index) {
  if (index >= args.size())
    interpreter::stop_index_out_of_bounds(args.size(), index);
  return args[index];
}

MeshAnalysis read_mesh_analysis(std::span<const Value> args, size_t index) {
  return MeshAnalysis{.bounding_box = arg(args, index).get_boolean(),
                      .detailed = arg(args, index + 1).get_boolean()};
}

Value mesh_result(mesh::SharedMesh mesh, MeshAnalysis analysis, const LogSink& log) {
  if (analysis.bounding_box)
    mesh::report_bounding_box_analysis(*mesh, log);
  if (analysis.detailed)
    mesh::report_detailed_mesh_analysis(*mesh, log);
  // Must come last, since the reports above still dereference mesh.
  return Value::make_mesh(std::move(mesh));
}

Value mesh_result(mesh::Mesh mesh, MeshAnalysis analysis, const LogSink& log) {
  return mesh_result(mesh::share(std::move(mesh)), analysis, log);
}

Value group_result(SharedMeshArray group, bool analyze, const LogSink& log) {
  if (analyze)
    mesh::report_group_analysis(*group, log);
  return Value::make_mesh_array(std::move(group));
}

Value group_result(MeshArray group, bool analyze, const LogSink& log) {
  return group_result(std::make_shared<const MeshArray>(std::move(group)), analyze, log);
}

Err<FuncError> fail_with_message(std::string message, const LogSink& log) {
  // The text is copied into the log line before the next statement moves it into the error. The
  // returned error has no "Error: " prefix.
  log(LogMessage{.message = "Error: " + message, .level = LogMessageLevel::Error});
  return Err{FuncError(std::move(message))};
}

}  // namespace morvex::interpreter_funcs
