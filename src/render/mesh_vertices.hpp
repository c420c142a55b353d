#pragma once

// How a MeshData becomes GPU vertices and indices. Kept apart from the GPU
// code so that it can be tested on its own.

#include <cstddef>
#include <cstdint>
#include <span>

#include "model/loaded_model.hpp"
#include "model/mesh_data.hpp"

namespace morvex {

// 32 bytes: position, texture coordinate, normal.
struct GpuVertex {
    float position[3];
    float tex_coord[2];
    float normal[3];
};
static_assert(sizeof(GpuVertex) == 32);

struct MeshLayout {
    std::size_t vertices = 0;
    std::size_t indices = 0;
    // Every corner names the same index for its position, normal and texture
    // coordinate (when it has one): the positions serve as vertices directly.
    bool shared_vertices = false;
};

MeshLayout mesh_layout(const MeshData& mesh);

// Fills exactly layout.vertices vertices and layout.indices indices. Quads are
// split (0, 1, 2), (0, 2, 3), polygons into fans (0, i - 1, i). Corners
// without a normal take their face's flat normal; a face with an index out of
// range becomes degenerate (all its indices 0) rather than reading outside.
void write_mesh_vertices(const MeshData& mesh, const MeshLayout& layout,
                         std::span<GpuVertex> vertices, std::span<std::uint32_t> indices);

struct LineLayout {
    std::size_t points = 0;
    std::size_t indices = 0;  // two per segment
};

LineLayout line_layout(std::span<const Polyline> polylines);
// Points as three floats each; indices as pairs of consecutive points.
void write_line_vertices(std::span<const Polyline> polylines, std::span<float> points,
                         std::span<std::uint32_t> indices);

}  // namespace morvex
