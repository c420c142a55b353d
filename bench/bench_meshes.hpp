#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>

#include "model/mesh_data.hpp"

namespace morvex::bench {

// A UV sphere of radius r at c with about `triangles` triangles and smooth
// normals sharing the position indices.
inline MeshData sphere(Vec3 c, double r, std::size_t triangles) {
    const auto rings = static_cast<std::uint32_t>(std::max(4.0, std::sqrt(triangles / 4.0)));
    const std::uint32_t segments = 2 * rings;
    MeshData mesh;
    for (std::uint32_t i = 0; i <= rings; ++i) {
        const double theta = std::numbers::pi * i / rings;
        for (std::uint32_t j = 0; j <= segments; ++j) {
            const double phi = 2 * std::numbers::pi * j / segments;
            const Vec3 n{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
            mesh.positions.push_back(c + n * r);
            mesh.normals.push_back(n);
        }
    }
    auto at = [&](std::uint32_t i, std::uint32_t j) {
        const std::uint32_t k = i * (segments + 1) + j;
        return MeshVertex{k, std::nullopt, k};
    };
    for (std::uint32_t i = 0; i < rings; ++i) {
        for (std::uint32_t j = 0; j < segments; ++j) {
            mesh.triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            mesh.triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    }
    return mesh;
}

inline MeshData sphere(double r, std::size_t triangles) { return sphere(Vec3{}, r, triangles); }

}  // namespace morvex::bench
