#pragma once
// Weld: merges vertices that fall into one cell of a grid of edge `tolerance`.

#include "base/result.h"
#include "mesh/mesh.h"

#include <string_view>

namespace morvex::mesh {

enum class WeldError {
  AllFacesDegenerate,  // "All faces remained degenerate after welding"
};

// Display text of the error.
std::string_view to_string(WeldError error);
// Debug name of the error ("AllFacesDegenerate").
std::string_view debug_name(WeldError error);

// Snaps every position to the cell (round(x/t), round(y/t), round(z/t)) (halves away from
// zero; NaN or out-of-range quotients give INT64_MIN), makes one vertex per cell at the
// members' centroid with the mean of the normals their corners used, and drops faces that
// lose a distinct vertex. The vertex numbering is not defined. Fails when every face
// degenerates.
[[nodiscard]] Result<Mesh, WeldError> weld(const Mesh& mesh, float tolerance);

}  // namespace morvex::mesh
