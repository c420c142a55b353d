// What every draw of a frame shares: the camera, the background and the lights.
layout(std140, set = 0, binding = 0) uniform Frame {
    mat4 view_projection;   // projection x view, already in the GPU's clip conventions
    vec4 eye;               // xyz: camera position
    vec4 background;
    uvec4 light_count;      // x: number of lights used (at most 255)
    vec4 light_position[255];  // xyz: position or direction, w: type
    vec4 light_colour[255];
} frame;
