#pragma once
// Weld: merges vertices that fall into one cell of a grid of edge `tolerance`.

#include "base/result.h"
#include "mesh/mesh.h"

#include <cstdint>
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
// members' centroid with the mean of the normals their corners used (one normal per vertex,
// normal indices equal to vertex indices), and drops faces that lose a distinct vertex;
// faces keep their order. Every cell becomes a vertex, also one no face uses (its normal is
// NaN). Callers must not rely on the numbering; it is deterministic all the same: cells are
// numbered in the order of their lowest member. Fails when every face degenerates.
[[nodiscard]] Result<Mesh, WeldError> weld(const Mesh& mesh, float tolerance);

// The weld's grid coordinate of one position component: round(value / tolerance), halves away
// from zero, or INT64_MIN for a NaN quotient or one beyond the signed 64-bit range.
int64_t weld_cell_coordinate(float value, float tolerance);

}  // namespace morvex::mesh
