#version 450
// The benchmarks' baseline: scene vertices through one camera matrix pair, nothing else.

layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_normal;

layout(set = 0, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
} u_camera;

layout(location = 0) out vec3 v_normal;

void main() {
  gl_Position = u_camera.projection * u_camera.view * a_position;
  v_normal = a_normal.xyz;
}
