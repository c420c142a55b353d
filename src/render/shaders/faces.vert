#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

layout(push_constant) uniform Object {
    mat4 model;
    vec4 albedo;
    vec4 params;  // roughness, reflectance, ambient ratio, background ratio
} object;

layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in vec3 normal;

layout(location = 0) out vec3 world_position;
layout(location = 1) out vec3 world_normal;

void main() {
    vec4 world = object.model * vec4(position, 1.0);
    world_position = world.xyz;
    world_normal = normalize((object.model * vec4(normal, 0.0)).xyz);
    gl_Position = frame.view_projection * world;
}
