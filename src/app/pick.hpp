#pragma once

// Picking: which solid lies under the cursor. Each solid keeps a copy of its
// triangles in model coordinates with their bounding box; a click becomes a
// ray through the camera, and the nearest visible solid it meets wins. All
// on the CPU in doubles; nothing is read back from the GPU.

#include <array>
#include <cstddef>
#include <functional>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "model/geometry.hpp"
#include "model/loaded_model.hpp"
#include "model/mesh_data.hpp"
#include "render/matrix.hpp"
#include "render/renderer.hpp"

namespace morvex {

using PickTriangle = std::array<Vec3, 3>;

// One per solid, in the order of the model's solids, so its index is the
// solid's index.
struct PickMesh {
    std::optional<std::size_t> node;
    std::vector<PickTriangle> triangles;
    // Over every point of `triangles`; stays inverted (+inf / -inf) when empty.
    BoundingBox bounds;
};

// The direction is not normalised.
struct PickRay {
    Vec3 origin;
    Vec3 direction;
};

// What pick_ray needs of the projection: its kind and, for that kind, the
// view height in model units (orthographic) or the vertical field of view
// in radians (perspective).
struct PickProjection {
    ProjectionKind kind = ProjectionKind::Perspective;
    double extent = 2.0;
    double fovy = std::numbers::pi / 4.0;
};

// Appends the fan triangles of every face (triangles, then quads, then
// polygons) whose corners all name existing positions, and grows the bounds.
void pick_faces(PickMesh& pick, const MeshData& mesh);

// One pick mesh per solid from the meshes of its parts, in the solid's order;
// part indices beyond the part list are skipped.
std::vector<PickMesh> build_pick_meshes(std::span<const ModelSolid> solids, std::span<const ModelPart> parts);

// The ray through the point (x, y) in normalised device coordinates (-1 to 1,
// y up) of a camera whose matrix holds its right, up and back axes and its
// eye; `aspect` is the viewport's width / height.
PickRay pick_ray(const Mat4& camera, const PickProjection& projection, double aspect, double x, double y);

// Tells whether the pick mesh of this index may be hit.
using PickVisibility = std::function<bool(std::size_t)>;

// The index of the pick mesh whose surface the ray meets first, skipping the
// meshes the predicate rejects; triangles count from both sides. For equal
// distances the earlier mesh (and the earlier triangle) wins.
std::optional<std::size_t> pick_parts(const PickRay& ray, std::span<const PickMesh> meshes,
                                      const PickVisibility& visible);

// The distance along the ray (in units of its direction) at which it meets the
// triangle, from either side; none when it misses.
std::optional<double> ray_triangle_hit(const PickRay& ray, const PickTriangle& triangle);

// Whether the ray meets the box in front of its origin (slab test).
bool ray_meets_box(const PickRay& ray, const BoundingBox& box);

}  // namespace morvex
