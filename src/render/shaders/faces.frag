#version 450
#extension GL_GOOGLE_include_directive : require
#include "frame.glsl"

layout(push_constant) uniform Object {
    mat4 model;
    vec4 albedo;
    vec4 params;  // roughness, reflectance, ambient ratio, background ratio
} object;

layout(location = 0) in vec3 world_position;
layout(location = 1) in vec3 world_normal;

layout(location = 0) out vec4 out_colour;

float g1(float nx, float k) { return nx / (nx * (1.0 - k) + k); }

void main() {
    vec3 albedo = object.albedo.rgb;
    float roughness = object.params.x;
    float reflectance = object.params.y;
    float ambient_ratio = object.params.z;
    float background_ratio = object.params.w;

    vec3 n = normalize(world_normal);
    vec3 p = world_position;
    vec3 v = normalize(frame.eye.xyz - p);
    vec3 diffuse = albedo * (1.0 - reflectance);
    vec3 f0 = albedo * reflectance;
    float a = roughness * roughness;
    float k = a / 2.0;

    vec3 sum = vec3(0.0);
    uint count = min(frame.light_count.x, 255u);
    for (uint i = 0u; i < count; ++i) {
        vec4 light = frame.light_position[i];
        // Type 0 is a point light; the others shine from their position vector as given.
        vec3 l = light.w == 0.0 ? normalize(light.xyz - p) : light.xyz;
        vec3 irradiance = frame.light_colour[i].rgb * clamp(dot(n, l), 0.0, 1.0);
        vec3 h = normalize(v + l);
        float nh = dot(n, h);
        float dd = 1.0 - nh * nh * (1.0 - a * a);
        float d = a * a / (dd * dd);
        float g = g1(dot(n, l), k) * g1(dot(n, v), k);
        // The fifth power by products: pow() is undefined for the slightly
        // negative bases rounding gives when h and v coincide.
        float m = 1.0 - dot(h, v);
        float m5 = m * m * m * m * m;
        vec3 f = f0 + (vec3(1.0) - f0) * m5;
        float denominator = 4.0 * clamp(dot(v, n), 0.0, 1.0) * clamp(dot(l, n), 0.0, 1.0);
        vec3 specular = denominator < 1.0e-6 ? vec3(0.0) : d * g / denominator * f;
        sum += (diffuse + specular) * irradiance;
    }
    vec3 colour = clamp(sum, 0.0, 1.0);
    colour = colour * (1.0 - background_ratio) + frame.background.rgb * background_ratio;
    colour = colour * (1.0 - ambient_ratio) + albedo * ambient_ratio;
    out_colour = vec4(pow(colour, vec3(0.4545)), object.albedo.a);
}
