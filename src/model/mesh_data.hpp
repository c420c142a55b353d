#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/geometry.hpp"

namespace morvex {

// One corner of a face: a position index with optional texture and normal indices.
struct MeshVertex {
    std::uint32_t position = 0;
    std::optional<std::uint32_t> tex_coord;
    std::optional<std::uint32_t> normal;
    friend bool operator==(const MeshVertex&, const MeshVertex&) = default;
};

using MeshTriangle = std::array<MeshVertex, 3>;
using MeshQuad = std::array<MeshVertex, 4>;
using MeshPolygon = std::vector<MeshVertex>;

// Invariant: every index of a MeshVertex is below the size of the list it indexes.
struct MeshData {
    std::vector<Vec3> positions;
    std::vector<Vec2> tex_coords;
    std::vector<Vec3> normals;
    std::vector<MeshTriangle> triangles;
    std::vector<MeshQuad> quads;
    std::vector<MeshPolygon> polygons;

    // Triangles + 2 per quad + (n - 2) per polygon of n corners.
    std::uint64_t triangle_count() const {
        std::uint64_t n = triangles.size() + 2 * static_cast<std::uint64_t>(quads.size());
        for (const auto& p : polygons) {
            if (p.size() >= 3) n += p.size() - 2;
        }
        return n;
    }
};

}  // namespace morvex
