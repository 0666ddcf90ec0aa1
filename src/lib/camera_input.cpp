/*
 * Moves the camera by one frame's input, panning with the azimuth and radius from before its
 * rotation and zooms.
 */
#include "lib/camera_input.h"

namespace morvex {

void apply_camera_input(Camera& camera, const InputManager& input) {
  camera.pan_ground(input.ground_pan.x, input.ground_pan.y);
  camera.pan_screen(input.screen_pan.x, input.screen_pan.y);
  camera.rotate(input.rotate.x, input.rotate.y);
  camera.drag_zoom(input.smooth_zoom);
  camera.wheel_zoom(input.wheel_steps);
}

}  // namespace morvex
