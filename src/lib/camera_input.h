#pragma once
// One frame's mouse input applied to the camera.

#include "lib/camera.h"
#include "lib/input_manager.h"

namespace morvex {

// Applies the frame's amounts in this order: ground pan, screen pan, rotation, drag zoom,
// wheel zoom. Called once per frame, before the windows are drawn.
void apply_camera_input(Camera& camera, const InputManager& input);

}  // namespace morvex
