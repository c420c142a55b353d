#pragma once

// Small scenes shared by the renderer tests.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "model/mesh_data.hpp"
#include "render/matrix.hpp"
#include "render/renderer.hpp"

namespace morvex::test {

// A unit cube centred at the origin, six quads turning counter-clockwise seen
// from outside; `flipped_face` (0..5) lists that face's corners the other way.
inline MeshData unit_cube(int flipped_face = -1) {
    static const std::array<std::array<Vec3, 4>, 6> faces = {{
        {{{-0.5, -0.5, -0.5}, {-0.5, 0.5, -0.5}, {0.5, 0.5, -0.5}, {0.5, -0.5, -0.5}}},
        {{{-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, {-0.5, 0.5, 0.5}}},
        {{{-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, -0.5, 0.5}, {-0.5, -0.5, 0.5}}},
        {{{0.5, 0.5, -0.5}, {-0.5, 0.5, -0.5}, {-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}}},
        {{{-0.5, -0.5, -0.5}, {-0.5, -0.5, 0.5}, {-0.5, 0.5, 0.5}, {-0.5, 0.5, -0.5}}},
        {{{0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}}},
    }};
    MeshData mesh;
    for (int f = 0; f < 6; ++f) {
        MeshQuad quad;
        for (int c = 0; c < 4; ++c) {
            const int corner = f == flipped_face ? 3 - c : c;
            quad[c].position = static_cast<std::uint32_t>(mesh.positions.size() + corner);
        }
        for (const auto& p : faces[f]) mesh.positions.push_back(p);
        mesh.quads.push_back(quad);
    }
    return mesh;
}

// A square of side `side` in the plane z = 0, facing +z.
inline MeshData square(double side) {
    const double h = side / 2;
    MeshData mesh;
    mesh.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    mesh.quads.push_back({MeshVertex{0}, MeshVertex{1}, MeshVertex{2}, MeshVertex{3}});
    return mesh;
}

// A camera at `eye` looking at the origin.
inline Camera camera_at(Vec3 eye, Vec3 up, ProjectionKind kind, double extent = 2.0) {
    Camera camera;
    camera.matrix = *inverse(look_at(eye, {0, 0, 0}, up));
    camera.kind = kind;
    const double d = length(eye);
    camera.projection = kind == ProjectionKind::Perspective
                            ? perspective(std::numbers::pi / 4, d / 10, d * 10)
                            : orthographic(extent, d / 10, d * 10);
    return camera;
}

// Share of pixels that differ from the given background bytes by more than 12
// (sum over red, green and blue).
inline double coverage(std::span<const std::uint8_t> px, std::array<int, 3> bg) {
    std::size_t covered = 0;
    const std::size_t n = px.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        const int d = std::abs(px[4 * i] - bg[0]) + std::abs(px[4 * i + 1] - bg[1]) +
                      std::abs(px[4 * i + 2] - bg[2]);
        covered += d > 12 ? 1 : 0;
    }
    return n == 0 ? 0.0 : static_cast<double>(covered) / static_cast<double>(n);
}

}  // namespace morvex::test
