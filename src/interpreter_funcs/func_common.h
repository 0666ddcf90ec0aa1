#pragma once
// The call conventions every operation follows: reading arguments, the analysis reports after
// a success, the one "Error: " line of a failure, results as shared values.
//
//   const glm::vec3 center = arg(args, 0).get_float3();
//   const MeshAnalysis analysis = read_mesh_analysis(args, 3);
//   if (bad) return fail(MyError{...}, log);
//   return mesh_result(std::move(mesh), analysis, log);

#include "base/log_message.h"
#include "base/result.h"
#include "interpreter/func.h"
#include "interpreter/value.h"
#include "mesh/mesh.h"

#include <cstddef>
#include <span>
#include <string>

namespace morvex::interpreter_funcs {

// The argument at `index`. Fewer arguments than parameters never arrive from the interpreter;
// a short list stops with the index-out-of-bounds report.
const interpreter::Value& arg(std::span<const interpreter::Value> args, size_t index);

// The flags "Bounding Box Analysis" and "Detailed Mesh Analysis" of a mesh result.
struct MeshAnalysis {
  bool bounding_box = true;  // report_bounding_box_analysis
  bool detailed = false;     // report_detailed_mesh_analysis, after the box report
};

// Reads the two flags at `index` and `index + 1`.
MeshAnalysis read_mesh_analysis(std::span<const interpreter::Value> args, size_t index);

// Runs the reports the flags ask for on `mesh` (bounding box, then detailed) and returns the
// mesh as a Mesh value. Call it only once the operation has succeeded.
interpreter::Value mesh_result(mesh::SharedMesh mesh, MeshAnalysis analysis, const LogSink& log);
// The same for a newly built mesh, which becomes a new shared mesh.
interpreter::Value mesh_result(mesh::Mesh mesh, MeshAnalysis analysis, const LogSink& log);

// Runs report_group_analysis when `analyze` is true and returns the group as a MeshArray value.
interpreter::Value group_result(interpreter::SharedMeshArray group, bool analyze,
                                const LogSink& log);
interpreter::Value group_result(interpreter::MeshArray group, bool analyze, const LogSink& log);

// Writes the one line "Error: " + `message` at level Error and returns the error for the
// call's result. Nothing else may be logged by a failing call.
[[nodiscard]] Err<interpreter::FuncError> fail_with_message(std::string message,
                                                            const LogSink& log);

// The same for an error type with a display text `to_string(error)`.
template <typename E>
[[nodiscard]] Err<interpreter::FuncError> fail(const E& error, const LogSink& log) {
  return fail_with_message(std::string(to_string(error)), log);
}

}  // namespace morvex::interpreter_funcs
