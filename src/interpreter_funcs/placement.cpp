/*
 * Works out from a bounding box how far to move a mesh so that it is centred, grounded or both.
 */
#include "interpreter_funcs/placement.h"

namespace morvex::interpreter_funcs {

std::optional<glm::vec3> origin_snap_translation(const mesh::BoundingBoxF& box, bool move_to_origin,
                                                 bool snap_to_ground) {
  if (!move_to_origin && !snap_to_ground)
    return std::nullopt;
  const glm::vec3 s = box.min + box.max;
  const glm::vec3 d = box.max - box.min;
  // For z from 2 to 6, s.z is 8 and d.z is 4, so this is 2 - 4 = -2.
  const float ground_z = 0.5f * d.z - 0.5f * s.z;
  if (!move_to_origin)
    return glm::vec3(0.0f, 0.0f, ground_z);
  return glm::vec3(-0.5f * s.x, -0.5f * s.y, snap_to_ground ? ground_z : -0.5f * s.z);
}

}  // namespace morvex::interpreter_funcs
