#version 450
// Vertex colour times the command's texture.

layout(set = 1, binding = 0) uniform texture2D t_texture;
layout(set = 1, binding = 1) uniform sampler s_texture;

layout(location = 0) in vec2 v_tex_coord;
layout(location = 1) in vec4 v_color;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = v_color * texture(sampler2D(t_texture, s_texture), v_tex_coord);
}
