#include "app/gizmo_geometry.hpp"

namespace morvex {
namespace {

using Stroke = std::vector<Vec2>;

std::vector<Polyline> strokes_to_polylines(const std::vector<Stroke>& strokes) {
    std::vector<Polyline> out;
    out.reserve(strokes.size());
    for (const Stroke& stroke : strokes) {
        Polyline line;
        line.reserve(stroke.size());
        for (const Vec2& p : stroke) line.push_back({p.u, p.v, 0.0});
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace

std::vector<Polyline> axis_segment(int axis) {
    const Vec3 tip = axis == 0 ? Vec3{1, 0, 0} : axis == 1 ? Vec3{0, 1, 0} : Vec3{0, 0, 1};
    return {{Vec3{0, 0, 0}, tip}};
}

std::vector<Polyline> letter_strokes(int axis) {
    if (axis == 0) return strokes_to_polylines({{{-0.5, -0.5}, {0.5, 0.5}}, {{-0.5, 0.5}, {0.5, -0.5}}});
    if (axis == 1) {
        return strokes_to_polylines({{{-0.5, 0.5}, {0.0, 0.0}}, {{0.5, 0.5}, {0.0, 0.0}}, {{0.0, 0.0}, {0.0, -0.5}}});
    }
    return strokes_to_polylines({{{-0.5, 0.5}, {0.5, 0.5}, {-0.5, -0.5}, {0.5, -0.5}}});
}

}  // namespace morvex
