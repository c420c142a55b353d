#version 450

// One triangle that covers the whole viewport: the points (0, 0), (2, 0) and
// (0, 2) in texture terms, so the visible part runs from 0 to 1 with y
// downwards, as Vulkan's clip space does.
layout(location = 0) out vec2 uv;

void main() {
    const float x = float((gl_VertexIndex << 1) & 2);
    const float y = float(gl_VertexIndex & 2);
    uv = vec2(x, y);
    gl_Position = vec4(x * 2.0 - 1.0, y * 2.0 - 1.0, 0.0, 1.0);
}
