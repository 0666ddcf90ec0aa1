/*
 * Holds ready-made constants that operations place in their own parameter tables. An entry knows
 * nothing of its position: the table that lists it decides which argument index it describes, and
 * the operation's call must read that same index. The analysis flags go last as a pair, bounding
 * box first, and operations pass the index of the first flag to read_mesh_analysis. Changing a
 * default or a text here changes it for each operation that lists the entry. Order matters within
 * the header too, since voxel_size_fine takes its description from voxel_size.
 */
#pragma once
// Parameter entries that several operations share word for word. Defaults and limits are
// documented beside each entry; limits bound the user interface's widgets only.

#include "interpreter/func.h"

#include <optional>
#include <string_view>

namespace morvex::interpreter_funcs::params {

using interpreter::ParamInfo;
using interpreter::RefinementBoolean;
using interpreter::RefinementFloat3;
using interpreter::RefinementMesh;
using interpreter::RefinementMeshArray;
using interpreter::RefinementString;
using interpreter::RefinementUint;

// --- Analysis flags, always the last parameters ---

// Default on.
inline constexpr ParamInfo bounding_box_analysis{
    .name = "Bounding Box Analysis",
    .description =
        "Reports basic and quick analytic information on the created mesh. It lists "
        "the center, the dimensions and the diagonal length of the bounding box.",
    .refinement = RefinementBoolean{.default_value = true}};

// Default off.
inline constexpr ParamInfo detailed_mesh_analysis{
    .name = "Detailed Mesh Analysis",
    .description =
        "Reports detailed analytic information on the created mesh. The analysis may "
        "be slow, therefore it is by default off.",
    .refinement = RefinementBoolean{.default_value = false}};

// --- Inputs ---

inline constexpr ParamInfo input_mesh{
    .name = "Mesh", .description = "Input mesh.", .refinement = RefinementMesh{}};

// The number in the name is for the user and counts from 1, whereas arguments count from 0: listed
// first in a table, "Mesh 1" is argument 0. No default is given, unlike for the flags above.
inline constexpr ParamInfo first_mesh{
    .name = "Mesh 1", .description = "First input mesh.", .refinement = RefinementMesh{}};

// Differs from first_mesh only in its texts, which let the user tell two inputs of the same kind
// apart. Nothing in the entry ties it to second place, so a table has to list it after first_mesh
// for the numbering to match.
inline constexpr ParamInfo second_mesh{
    .name = "Mesh 2", .description = "Second input mesh.", .refinement = RefinementMesh{}};

// A group is one value of type MeshArray, not several mesh arguments, so it takes up a single
// index. It has to be read with get_mesh_array or get_shared_mesh_array; get_mesh stops on a
// group, even on one that holds a single mesh.
inline constexpr ParamInfo input_group{
    .name = "Group", .description = "Input mesh group.", .refinement = RefinementMeshArray{}};

inline constexpr std::string_view obj_file_patterns[] = {"*.obj", "*.OBJ"};

// Default empty; chosen with an open-file dialog for Wavefront files.
inline constexpr ParamInfo obj_path{
    .name = "Path",
    .description = "Path to the OBJ file.",
    .refinement = RefinementString{.default_value = "",
                                   .file_filter_patterns = obj_file_patterns,
                                   .file_filter_description = "Wavefront (.obj)",
                                   .file_path = true}};

// --- Normals ---

// Default on.
inline constexpr ParamInfo smooth_normals{
    .name = "Smooth normals",
    .description =
        "Sets the per-vertex mesh normals to be interpolated from connected face "
        "normals. When off, every face gets a flat normal of its own and the mesh "
        "looks faceted.",
    .refinement = RefinementBoolean{.default_value = true}};

// --- Voxel operations ---

// Default (1, 1, 1), at least 0.005.
inline constexpr ParamInfo voxel_size{
    .name = "Voxel Size",
    .description =
        "Size of a single cell in the regular three-dimensional voxel grid. Smaller "
        "voxels keep finer detail, but the voxel count grows with the cube of the "
        "refinement.",
    .refinement = RefinementFloat3{.min = 0.005f,
                                   .max = std::nullopt,
                                   .default_x = 1.0f,
                                   .default_y = 1.0f,
                                   .default_z = 1.0f}};

// Default (0.1, 0.1, 0.1), at least 0.005.
inline constexpr ParamInfo voxel_size_fine{.name = "Voxel Size",
                                           .description = voxel_size.description,
                                           .refinement = RefinementFloat3{.min = 0.005f,
                                                                          .max = std::nullopt,
                                                                          .default_x = 0.1f,
                                                                          .default_y = 0.1f,
                                                                          .default_z = 0.1f}};

// Default 0 voxels.
inline constexpr ParamInfo grow{
    .name = "Grow",
    .description =
        "The voxelization algorithm puts voxels on the surface of the input mesh "
        "geometries. Grow adds the given number of voxel layers around that surface, "
        "which thickens the result.",
    .refinement = RefinementUint{.default_value = 0, .min = std::nullopt, .max = std::nullopt}};

// Default on.
inline constexpr ParamInfo fill_closed_volumes{
    .name = "Fill Closed Volumes",
    .description =
        "Treats the insides of watertight mesh geometries as volumes. When off, only "
        "a shell around the surface remains.",
    .refinement = RefinementBoolean{.default_value = true}};

// Default on.
inline constexpr ParamInfo marching_cubes{
    .name = "Marching Cubes",
    .description =
        "Smoother result. When on, the voxel cloud is meshed by marching cubes; when "
        "off, the voxels are materialized as rectangular blocks.",
    .refinement = RefinementBoolean{.default_value = true}};

// Default on.
inline constexpr ParamInfo prevent_unsafe_settings{
    .name = "Prevent Unsafe Settings",
    .description =
        "Stop computation and throw error if the calculation may be too slow. The "
        "limit is 100000 voxels, and the error suggests a voxel size within it.",
    .refinement = RefinementBoolean{.default_value = true}};

}  // namespace morvex::interpreter_funcs::params
