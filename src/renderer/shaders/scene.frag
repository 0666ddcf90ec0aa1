#version 450
// Scene fragments: a material's base colour, matcap, shadow and edge terms, chosen by its
// flags.

layout(set = 1, binding = 0) uniform sampler s_linear;
layout(set = 1, binding = 1) uniform sampler s_compare;  // compare function greater
layout(set = 2, binding = 0) uniform texture2D t_matcap;
layout(set = 3, binding = 0) uniform texture2D t_shadow_map;

layout(set = 4, binding = 0) uniform Material {
  vec4 color;
  vec3 edge_color;
  float blend;
  uint flags;
} u_material;

const uint BASE_COLOR = 1u;
const uint MATCAP = 2u;
const uint EDGES = 4u;
const uint SHADOWS = 8u;

layout(location = 0) in vec2 v_matcap_coord;
layout(location = 1) in vec3 v_edge_weights;
layout(location = 2) in vec4 v_shadow_coord;

layout(location = 0) out vec4 out_color;

void main() {
  // Derivatives and implicit-LOD samples first, while every invocation still runs.
  const float m = min(min(v_edge_weights.x, v_edge_weights.y), v_edge_weights.z);
  const float edge = 1.0 - smoothstep(0.75, 1.0, m / fwidth(m));
  const vec4 matcap = texture(sampler2D(t_matcap, s_linear), v_matcap_coord);

  const vec3 s = (v_shadow_coord.xyz / v_shadow_coord.w) * 0.5 + vec3(0.5);
  const vec2 texel = 1.0 / vec2(textureSize(sampler2DShadow(t_shadow_map, s_compare), 0));

  // 4 × 4 comparison taps; a tap outside the map counts as lit, and so does a point beyond
  // the light's far plane. No branch here tests the material's flags alone: lavapipe compiles
  // a fresh copy of a shader, with the uniform values folded in, each time a bind group
  // changes a condition that depends on uniforms only, and never frees the old copies.
  const bool takes_shadows = (u_material.flags & SHADOWS) != 0u;
  float shadow = 0.0;
  if (all(bvec2(takes_shadows, s.z <= 1.0))) {
    for (float x = -1.5; x <= 1.5; x += 1.0) {
      for (float y = -1.5; y <= 1.5; y += 1.0) {
        const vec2 p = s.xy + vec2(x, y) * texel;
        if (p.x >= 0.0 && p.x <= 1.0 && p.y >= 0.0 && p.y <= 1.0) {
          shadow += textureLod(sampler2DShadow(t_shadow_map, s_compare), vec3(p, s.z), 0.0);
        }
      }
    }
  }

  // The terms are switched by factors of 0 or 1 rather than by branches, for the same reason.
  const float base_color_on = float((u_material.flags & BASE_COLOR) != 0u);
  const float matcap_on = float((u_material.flags & MATCAP) != 0u);
  const float edges_on = float((u_material.flags & EDGES) != 0u);
  vec4 color = u_material.color * base_color_on;
  color = mix(color, vec4(matcap.rgb, 1.0), u_material.blend * matcap_on);
  // At most 16 × 0.01875 = 0.3 of the way to black.
  color = mix(color, vec4(0.0, 0.0, 0.0, 1.0), shadow * 0.01875);
  color = mix(color, vec4(u_material.edge_color, 1.0), edge * edges_on);
  out_color = color;
}
