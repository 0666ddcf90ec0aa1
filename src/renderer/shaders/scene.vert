#version 450
// Scene vertices: clip position through the camera, the matcap coordinate from the
// view-space normal, the edge weights from the corner id and the position in the light's
// clip space for the shadow lookup.

layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_normal;
layout(location = 2) in uint a_corner_id;

// The projection is already corrected to clip depth 0 … 1 with y = -1 at the top row.
layout(set = 0, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
} u_camera;

// The light's view-projection, with clip depth -1 … 1 and y up.
layout(set = 5, binding = 0) uniform Light {
  mat4 view_projection;
} u_light;

layout(location = 0) out vec2 v_matcap_coord;
layout(location = 1) out vec3 v_edge_weights;
layout(location = 2) out vec4 v_shadow_coord;

void main() {
  gl_Position = u_camera.projection * u_camera.view * a_position;
  const vec4 view_normal = u_camera.view * normalize(a_normal);
  v_matcap_coord = (view_normal.xy + 1.0) * 0.5;
  // (1, 0, 0), (0, 2, 0) or (0, 0, 4): the smallest interpolated component is 0 on the edge
  // opposite each corner.
  v_edge_weights =
      vec3(float(a_corner_id & 1u), float(a_corner_id & 2u), float(a_corner_id & 4u));
  const vec4 shadow = u_light.view_projection * a_position;
  v_shadow_coord = vec4(shadow.x, -shadow.y, shadow.z, shadow.w);
}
