#version 450
// One triangle that covers the whole target; no vertex buffer. Clip-space y = -1 is the top
// row, so texture coordinate (0, 0) lands on the top-left corner.

layout(location = 0) out vec2 v_tex_coord;

void main() {
  const vec2 positions[3] = vec2[3](vec2(3.0, -1.0), vec2(-1.0, -1.0), vec2(-1.0, 3.0));
  const vec2 tex_coords[3] = vec2[3](vec2(2.0, 0.0), vec2(0.0, 0.0), vec2(0.0, 2.0));
  const int index = gl_VertexIndex % 3;
  v_tex_coord = tex_coords[index];
  gl_Position = vec4(positions[index], 0.0, 1.0);
}
