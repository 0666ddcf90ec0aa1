#pragma once
// The three analysis reports. Each writes its lines into the statement's LogSink: defects at
// Warning, everything else at Info. They never fail.

#include "base/log_message.h"
#include "mesh/mesh.h"

#include <span>

namespace morvex::mesh {

// "Bounding box properties:", centre, dimensions, diagonal length (two decimals).
void report_bounding_box_analysis(const Mesh& mesh, const LogSink& sink);

// Counts, orphans, watertight / manifold / orientable, genus or border loops, non-manifold
// edges.
void report_detailed_mesh_analysis(const Mesh& mesh, const LogSink& sink);

// Member count and the union bounding box of a group. Stops with "No input bounding boxes"
// for an empty group.
void report_group_analysis(std::span<const SharedMesh> meshes, const LogSink& sink);

}  // namespace morvex::mesh
