#version 450
// Positions straight into clip space, for depth-only test passes.

layout(location = 0) in vec4 a_position;

void main() { gl_Position = a_position; }
