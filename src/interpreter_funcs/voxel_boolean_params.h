#pragma once
// The one parameter list of "Intersection", "Union" and "Difference".

#include "interpreter/func.h"
#include "interpreter/value.h"
#include "interpreter_funcs/voxel_common.h"

#include <span>

namespace morvex::interpreter_funcs {

// "Mesh 1", "Mesh 2", "Voxel Size", "Grow", "Fill Closed Volumes", "Marching Cubes", "Prevent
// Unsafe Settings", then the two analysis flags. The three operations return this very list.
std::span<const interpreter::ParamInfo> voxel_boolean_params();

// The voxel settings among the arguments of that list ("Voxel Size" to "Prevent Unsafe
// Settings").
VoxelBooleanSettings read_voxel_boolean_settings(std::span<const interpreter::Value> args);

}  // namespace morvex::interpreter_funcs
