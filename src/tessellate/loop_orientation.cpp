#include "tessellate/loop_orientation.hpp"

#include <algorithm>
#include <cmath>

#include "tessellate/parameter_polygons.hpp"
#include "tessellate/surface_seams.hpp"

namespace morvex::tessellate {

ParamPolygon polygon_of(const ProjectedLoop& loop) {
    ParamPolygon polygon;
    polygon.reserve(loop.size());
    for (const BoundarySample& s : loop) polygon.push_back(s.uv);
    return polygon;
}

namespace {

struct ParamBounds {
    double u0 = 0.0, u1 = 0.0, v0 = 0.0, v1 = 0.0;
    Vec2 centre() const { return {0.5 * (u0 + u1), 0.5 * (v0 + v1)}; }
};

ParamBounds bounds_of(const ProjectedLoop& loop) {
    ParamBounds b{loop.front().uv.u, loop.front().uv.u, loop.front().uv.v, loop.front().uv.v};
    for (const BoundarySample& s : loop) {
        b.u0 = std::min(b.u0, s.uv.u);
        b.u1 = std::max(b.u1, s.uv.u);
        b.v0 = std::min(b.v0, s.uv.v);
        b.v1 = std::max(b.v1, s.uv.v);
    }
    return b;
}

}  // namespace

void align_loops_to_periods(const SurfaceSeams& seams, std::vector<ProjectedLoop>& loops) {
    if (loops.size() < 2) return;
    const geom::Periods& periods = seams.periods;
    const bool u_periodic = periods.u && *periods.u > 0.0;
    const bool v_periodic = periods.v && *periods.v > 0.0;
    if (!u_periodic && !v_periodic) return;
    std::vector<ParamBounds> bounds;
    for (const ProjectedLoop& loop : loops) bounds.push_back(bounds_of(loop));
    std::size_t widest = 0;
    const auto extent = [](const ParamBounds& b) { return (b.u1 - b.u0) + (b.v1 - b.v0); };
    for (std::size_t i = 1; i < loops.size(); ++i) {
        if (extent(bounds[i]) > extent(bounds[widest])) widest = i;
    }
    const Vec2 reference = bounds[widest].centre();
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (i == widest) continue;
        const Vec2 centre = bounds[i].centre();
        Vec2 shift;
        if (u_periodic) shift.u = std::round((reference.u - centre.u) / *periods.u) * *periods.u;
        if (v_periodic) shift.v = std::round((reference.v - centre.v) / *periods.v) * *periods.v;
        if (shift.u == 0.0 && shift.v == 0.0) continue;
        for (BoundarySample& s : loops[i]) s.uv = {s.uv.u + shift.u, s.uv.v + shift.v};
    }
}

void orient_loops(std::vector<ProjectedLoop>& loops) {
    std::vector<ParamPolygon> polygons;
    polygons.reserve(loops.size());
    for (const ProjectedLoop& loop : loops) polygons.push_back(polygon_of(loop));
    std::vector<int> depths(loops.size(), 0);
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (polygons[i].empty()) continue;
        const Vec2 test_point = polygons[i].front();
        for (std::size_t j = 0; j < loops.size(); ++j) {
            if (j != i && contains_even_odd(test_point, polygons[j])) ++depths[i];
        }
    }
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const double area = signed_area(polygons[i]);
        const bool hole = depths[i] % 2 == 1;
        if ((!hole && !(area > 0.0)) || (hole && area > 0.0)) std::reverse(loops[i].begin(), loops[i].end());
    }
}

}  // namespace morvex::tessellate
