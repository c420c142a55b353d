#version 450

layout(push_constant) uniform Object {
    mat4 model;
    vec4 colour;
} object;

layout(location = 0) out vec4 out_colour;

void main() {
    out_colour = vec4(pow(object.colour.rgb, vec3(0.4545)), object.colour.a);
}
