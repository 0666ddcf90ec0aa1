#version 450
// Writes the comparison sample of a depth texture against reference depth 0.75: white where
// the reference is greater than the stored depth (with compare function Greater).

layout(set = 1, binding = 0) uniform sampler s_compare;
layout(set = 2, binding = 0) uniform texture2D t_depth;

layout(location = 0) in vec2 v_tex_coord;
layout(location = 0) out vec4 out_color;

void main() {
  const float lit = texture(sampler2DShadow(t_depth, s_compare), vec3(v_tex_coord, 0.75));
  out_color = vec4(lit, lit, lit, 1.0);
}
