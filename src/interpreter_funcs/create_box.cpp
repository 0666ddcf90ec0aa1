/*
 * Offers mesh::create_mesh_box as an operation that takes no mesh, only a placement and a size.
 * The user's angles are turned into a rotation matrix before the box is built. Center and scale go
 * to the mesh builder as they were entered. The new mesh then goes through mesh_result with the
 * analysis flags and the log.
 */
#include "interpreter_funcs/create_box.h"

#include "interpreter_funcs/common_params.h"
#include "interpreter_funcs/func_common.h"
#include "interpreter_funcs/rotation.h"
#include "mesh/primitive.h"

#include <array>
#include <optional>

namespace morvex::interpreter_funcs {

using namespace interpreter;

namespace {

constexpr FuncInfo func_info{.name = "Create Box",
                             .description =
                                 "CREATE MESH BOX\n"
                                 "\n"
                                 "Creates a new mesh box made of 12 welded triangles and 8 "
                                 "vertices. The default size of the box is 1x1x1 model units.\n"
                                 "\n"
                                 "The resulting mesh geometry will be named 'Box'.",
                             .return_value_name = "Box"};

// The position of an entry is its argument index in `call`: center 0, rotation 1, scale 2, then
// the analysis flags from 3. The entries for center, rotation and scale leave both limits empty,
// so the table bounds none of them. The defaults describe an unrotated unit box at the origin.
constexpr std::array param_table{
    ParamInfo{.name = "Center",
              .description = "Center of the box in absolute model units. Rotation and scale are "
                             "applied around this point.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Rotate (deg)",
              .description = "Rotation of the box in degrees. The box is turned about the world X "
                             "axis first, then about Y, then about Z.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 0.0f,
                                             .default_y = 0.0f,
                                             .default_z = 0.0f}},
    ParamInfo{.name = "Scale",
              .description = "Scale of the box as a relative factor. The default of 1 gives an "
                             "edge of one model unit.",
              .refinement = RefinementFloat3{.min = std::nullopt,
                                             .max = std::nullopt,
                                             .default_x = 1.0f,
                                             .default_y = 1.0f,
                                             .default_z = 1.0f}},
    params::bounding_box_analysis, params::detailed_mesh_analysis};

}  // namespace

// Returns a reference to a constant that lives for the whole run, so callers may keep it.
const FuncInfo& FuncCreateBox::info() const {
  return func_info;
}

std::span<const ParamInfo> FuncCreateBox::param_info() const {
  return param_table;
}

// The accessors stop on an argument of another type, so the arguments must already match the
// table. The 3 is the index of the first analysis flag and has to grow if a parameter is added
// before it.
Result<Value, FuncError> FuncCreateBox::call(std::span<const Value> args, LogSink& log) {
  const glm::vec3 center = arg(args, 0).get_float3();
  const glm::mat3 rotation = rotation_from_degrees(arg(args, 1).get_float3());
  const glm::vec3 scale = arg(args, 2).get_float3();
  const MeshAnalysis analysis = read_mesh_analysis(args, 3);
  return mesh_result(mesh::create_mesh_box(center, rotation, scale), analysis, log);
}

}  // namespace morvex::interpreter_funcs
