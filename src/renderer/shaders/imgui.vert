#version 450
// Dear ImGui vertices: position in display pixels, texture coordinate, colour packed as
// R in the lowest byte up to A in the highest.

layout(set = 0, binding = 0) uniform ImguiUniforms {
  vec2 translate;
  vec2 scale;
} u_imgui;

layout(location = 0) in vec2 a_position;
layout(location = 1) in vec2 a_tex_coord;
layout(location = 2) in uint a_color;

layout(location = 0) out vec2 v_tex_coord;
layout(location = 1) out vec4 v_color;

void main() {
  v_tex_coord = a_tex_coord;
  v_color = vec4(float(a_color & 255u), float((a_color >> 8) & 255u),
                 float((a_color >> 16) & 255u), float((a_color >> 24) & 255u)) / 255.0;
  gl_Position = vec4(a_position * u_imgui.scale + u_imgui.translate, 0.0, 1.0);
}
