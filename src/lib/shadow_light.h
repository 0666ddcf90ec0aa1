#pragma once
// The directional light that casts the ground plane's shadows, derived from the camera every
// frame.

#include "lib/camera.h"
#include "mesh/bounding_box.h"
#include "renderer/scene_renderer.h"

namespace morvex {

// A light from above the part of the scene the camera looks at: B is the intersection of the
// ground plane box, the scene box and the cube of half side 5 x the camera's framed size
// around its target (the cube alone when the three do not overlap); the light sits A / 2 above
// B's centre with A = 1.2 x B's diagonal, looks down tilted slightly towards +Y, and sees a
// square of side A from 0.1 to A.
//
// When B is a single point (all drawn geometry collapsed to one point on the ground plane),
// the cube stands in for it, so the light always has a positive width and depth.
renderer::DirectionalLight compute_shadow_light(const mesh::BoundingBoxF& ground_plane_box,
                                                const mesh::BoundingBoxF& scene_box,
                                                const Camera& camera);

}  // namespace morvex
