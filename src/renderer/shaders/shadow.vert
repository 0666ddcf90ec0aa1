#version 450
// Shadow-map depth: positions through the light's view-projection, converted to clip depth
// 0 … 1 with y = -1 at the top row.

layout(location = 0) in vec4 a_position;

layout(set = 0, binding = 0) uniform Light {
  mat4 view_projection;
} u_light;

void main() {
  const vec4 p = u_light.view_projection * a_position;
  gl_Position = vec4(p.x, -p.y, (p.z + p.w) * 0.5, p.w);
}
