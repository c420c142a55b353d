#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "model/geometry.hpp"
#include "model/mesh_data.hpp"

namespace morvex {

// A triangle as three position indices.
using IndexTriangle = std::array<std::uint32_t, 3>;

// A mesh holding the positions and one triangle face per index triple; the
// corners carry only their position index. Every index must be below the
// number of positions.
MeshData mesh_from_triangles(std::vector<Vec3> positions, std::span<const IndexTriangle> triangles);

// Replaces the mesh's normals with smooth ones. At each position the faces
// meeting there are taken in face order (triangles, then quads, then
// polygons); a face joins the first group whose normalised summed normal has
// a dot product with the face's unit normal greater than cos(angle_tolerance),
// otherwise it opens a new group. Each corner gets the normalised summed normal
// of its face's group, so faces that meet at a sharper angle keep a crease.
// A face without a usable normal counts as the zero vector; a group holding
// only such faces gets the zero vector as its normal.
void add_smooth_normals(MeshData& mesh, double angle_tolerance);

}  // namespace morvex
