#version 450
// The scene colour texture, sampled with the scene renderer's clamping linear sampler.

layout(set = 0, binding = 0) uniform BlitUniforms {
  uint mode;  // always 0: plain copy
} u_blit;
layout(set = 1, binding = 0) uniform sampler s_linear;
layout(set = 2, binding = 0) uniform texture2D t_color;

layout(location = 0) in vec2 v_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
  out_color = texture(sampler2D(t_color, s_linear), v_tex_coord);
}
