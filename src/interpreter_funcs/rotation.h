#pragma once
// The rotation convention of every "Rotate (deg)" parameter.

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

namespace morvex::interpreter_funcs {

// The rotation R = Rz * Ry * Rx for angles in degrees about the world X, Y and Z axes (a point
// turns about X first, then Y, then Z). Each angle is multiplied in single precision by the
// float nearest to pi / 180; sine and cosine are taken in double precision of that float and
// rounded to single. Non-finite angles give NaN entries, never a stop.
glm::mat3 rotation_from_degrees(glm::vec3 angles_degrees);

}  // namespace morvex::interpreter_funcs
