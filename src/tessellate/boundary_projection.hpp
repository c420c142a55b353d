#pragma once

#include <optional>
#include <span>
#include <vector>

#include "kernel/geom/surface.hpp"
#include "model/geometry.hpp"
#include "tessellate/surface_seams.hpp"

namespace morvex::tessellate {

// 48 × 48 samples of a surface over its bounded parameter range, the
// starting points of the boundary projection: u_i = u_start + i (u_end −
// u_start) / 47 and likewise v_j, i outer and j inner.
struct SampleGrid {
    struct Sample {
        Vec2 uv;
        Vec3 point;
    };
    double u_start = 0.0;
    double u_end = 0.0;
    double v_start = 0.0;
    double v_end = 0.0;
    std::vector<Sample> samples;
};
inline constexpr int kSampleGridSide = 48;

// The grid over the surface's parameter range, none when any of its four
// bounds is unbounded (an excluded bound counts as bounded).
std::optional<SampleGrid> make_sample_grid(const geom::Surface& surface);

// One boundary point taken to parameters: its (u, v) and the 3D point it
// came from.
struct BoundarySample {
    Vec2 uv;
    Vec3 point;
};
// A projected loop: at least three samples, closed implicitly.
using ProjectedLoop = std::vector<BoundarySample>;

// The parameters of a point found from scratch: hinted by the nearest
// sample of the grid when there is one, then the kernel's searches, and a
// pattern search around that sample when every search fails. Always a
// pair with a non-empty grid; not checked against any tolerance.
std::optional<Vec2> nearest_param(const geom::Surface& surface, const SampleGrid* grid, Vec3 point);

// Takes a loop of 3D points to parameters whose surface points lie within
// `face_tol` of them, walking the loop so that consecutive pairs stay close
// and periodic parameters unwrap across the seam. Points that cannot be
// placed are left out. A point at a pole (where the surface leaves one
// parameter free) becomes two samples along the pole, from its
// neighbours' values of that parameter to each other. None when the loop has fewer than three points,
// cannot be anchored, or keeps fewer than three distinct samples.
// `seams` are the surface's (`surface_seams`), worked out once per face.
std::optional<ProjectedLoop> boundary_to_params(const geom::Surface& surface, const SurfaceSeams& seams,
                                                double face_tol, const SampleGrid* grid, std::span<const Vec3> loop);
inline std::optional<ProjectedLoop> boundary_to_params(const geom::Surface& surface, double face_tol,
                                                       const SampleGrid* grid, std::span<const Vec3> loop) {
    return boundary_to_params(surface, surface_seams(surface), face_tol, grid, loop);
}

}  // namespace morvex::tessellate
