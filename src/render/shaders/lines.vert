#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

layout(push_constant) uniform Object {
    mat4 model;
    vec4 colour;
} object;

layout(location = 0) in vec3 position;

void main() {
    gl_Position = frame.view_projection * object.model * vec4(position, 1.0);
    // Lines win over the faces they lie on.
    gl_Position.z -= 1.0e-4;
}
