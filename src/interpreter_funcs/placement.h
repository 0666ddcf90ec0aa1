#pragma once
// Moving a mesh (or a group) to the world origin and onto the ground, shared by "Snap To
// Ground" and the OBJ imports. Z is up.

#include "mesh/bounding_box.h"

#include <glm/vec3.hpp>

#include <optional>

namespace morvex::interpreter_funcs {

// The translation for a model-space box and the flags "Move to origin" and "Snap to ground",
// in single precision with s = min + max and d = max - min:
//   origin only: (-0.5 s.x, -0.5 s.y, -0.5 s.z)            the centre goes to the origin
//   ground only: (0, 0, 0.5 d.z - 0.5 s.z)                  the lowest point goes to z = 0
//   both:        (-0.5 s.x, -0.5 s.y, 0.5 d.z - 0.5 s.z)
//   neither:     none; callers skip the step.
// The vertical term equals -min.z up to rounding and is computed in this form.
std::optional<glm::vec3> origin_snap_translation(const mesh::BoundingBoxF& box, bool move_to_origin,
                                                 bool snap_to_ground);

}  // namespace morvex::interpreter_funcs
