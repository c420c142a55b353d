#include "tessellate/periodic_loops.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tessellate/surface_seams.hpp"

namespace morvex::tessellate {
namespace {

double& along(Vec2& uv, int axis) { return axis == 0 ? uv.u : uv.v; }
double along(const Vec2& uv, int axis) { return axis == 0 ? uv.u : uv.v; }

std::optional<double> period_of(const geom::Periods& periods, int axis) {
    const std::optional<double>& p = axis == 0 ? periods.u : periods.v;
    if (p && *p > 0.0) return *p;
    return std::nullopt;
}

// How many whole turns the loop makes along the axis: its steps are short,
// so the closing step is the short way back to the first sample.
int turns(const ProjectedLoop& loop, int axis, double period) {
    const double first = along(loop.front().uv, axis);
    const double last = along(loop.back().uv, axis);
    const double travel = last - first + std::remainder(first - last, period);
    return static_cast<int>(std::lround(travel / period));
}

// Whether the surface stands still along the axis there (a pole).
bool at_pole(const geom::Surface& surface, const SurfaceSeams& seams, Vec2 uv, int axis) {
    const geom::SurfaceDerivatives d = geom::surface_derivatives(surface, into_range(seams, uv), 1);
    const double along_axis = length(axis == 0 ? d.du : d.dv);
    const double across = length(axis == 0 ? d.dv : d.du);
    return along_axis <= 1e-9 * across;
}

double signed_area_of(const ProjectedLoop& loop) {
    double area = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const Vec2 a = loop[k].uv;
        const Vec2 b = loop[(k + 1) % loop.size()].uv;
        area += 0.5 * (a.u + b.u) * (b.v - a.v);
    }
    return area;
}

// The second loop, walked from its sample nearest (along the axis, up to
// whole periods) to `at`, moved so that it starts within half a period of
// it, continued past its own closing step and ended on its start again
// one turn further.
ProjectedLoop turn_from(const ProjectedLoop& loop, int axis, double period, int winding, double at) {
    std::size_t start = 0;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const double d = std::abs(std::remainder(along(loop[k].uv, axis) - at, period));
        if (d < best) {
            best = d;
            start = k;
        }
    }
    const double first = along(loop[start].uv, axis);
    const double shift = at + std::remainder(first - at, period) - first;
    ProjectedLoop out;
    out.reserve(loop.size() + 1);
    for (std::size_t j = 0; j <= loop.size(); ++j) {
        const std::size_t k = (start + j) % loop.size();
        BoundarySample s = loop[k];
        // Past the loop's own end the walk has made its turn.
        const bool wrapped = start + j >= loop.size();
        along(s.uv, axis) += shift + (wrapped ? winding * period : 0.0);
        out.push_back(s);
    }
    return out;
}

}  // namespace

void join_winding_loops(const SurfaceSeams& seams, std::vector<ProjectedLoop>& loops) {
    if (loops.size() < 2) return;
    const geom::Periods& periods = seams.periods;
    for (int axis = 0; axis < 2; ++axis) {
        const std::optional<double> period = period_of(periods, axis);
        if (!period) continue;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            const int wi = turns(loops[i], axis, *period);
            if (wi != 1 && wi != -1) continue;
            for (std::size_t j = i + 1; j < loops.size(); ++j) {
                const int wj = turns(loops[j], axis, *period);
                if (wj != 1 && wj != -1) continue;
                ProjectedLoop other = loops[j];
                int w_other = wj;
                if (wj == wi) {
                    // Two boundaries of a band run opposite ways round it.
                    std::reverse(other.begin(), other.end());
                    w_other = -wj;
                }
                ProjectedLoop joined = turn_from(loops[i], axis, *period, wi, along(loops[i].front().uv, axis));
                const ProjectedLoop back =
                    turn_from(other, axis, *period, w_other, along(joined.back().uv, axis));
                joined.insert(joined.end(), back.begin(), back.end());
                loops[i] = std::move(joined);
                loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(j));
                break;
            }
        }
    }
}

void choose_pole_sides(const geom::Surface& surface, const SurfaceSeams& seams, bool same_sense,
                       std::vector<ProjectedLoop>& loops) {
    const geom::Periods& periods = seams.periods;
    for (ProjectedLoop& loop : loops) {
        const std::size_t n = loop.size();
        for (int axis = 0; axis < 2; ++axis) {
            const std::optional<double> period = period_of(periods, axis);
            if (!period) continue;
            // A pole shows as two samples of one point apart along the axis.
            std::vector<std::size_t> poles;
            for (std::size_t k = 0; k < n; ++k) {
                const BoundarySample& a = loop[k];
                const BoundarySample& b = loop[(k + 1) % n];
                if (a.point.x == b.point.x && a.point.y == b.point.y && a.point.z == b.point.z &&
                    along(a.uv, axis) != along(b.uv, axis)) {
                    poles.push_back(k);
                }
            }
            if (poles.size() < 2) {
                // A cap walked up a seam to its pole and down the same seam
                // comes down on the seam's other side: the rest of the loop
                // moves by the turn it would otherwise make on its way back.
                const int turn = turns(loop, axis, *period);
                if (turn != 1 && turn != -1) continue;
                std::optional<std::size_t> last_pole;
                if (!poles.empty()) last_pole = poles[0] + 1;
                for (std::size_t k = 0; k < n && !last_pole; ++k) {
                    if (!at_pole(surface, seams, loop[k].uv, axis)) continue;
                    last_pole = k;
                    while (*last_pole + 1 < n && loop[*last_pole + 1].point == loop[k].point) ++*last_pole;
                }
                if (!last_pole) continue;
                for (std::size_t k = *last_pole + 1; k < n; ++k) along(loop[k].uv, axis) -= turn * *period;
                break;
            }
            if (poles.size() < 2) continue;
            const double area = signed_area_of(loop);
            const bool wanted_positive = same_sense;
            if ((area > 0.0) == wanted_positive && area != 0.0) continue;
            // The part after the first pole up to the second one.
            const std::size_t from = (poles[0] + 1) % n;
            const std::size_t count = (poles[1] + n - poles[0]) % n;
            std::optional<int> chosen;
            double chosen_area = std::numeric_limits<double>::infinity();
            for (int k : {-1, 1}) {
                ProjectedLoop moved = loop;
                for (std::size_t s = 0; s < count; ++s) along(moved[(from + s) % n].uv, axis) += k * *period;
                const double a = signed_area_of(moved);
                if ((a > 0.0) == wanted_positive && a != 0.0 && std::abs(a) < chosen_area) {
                    chosen = k;
                    chosen_area = std::abs(a);
                }
            }
            if (!chosen) continue;
            for (std::size_t s = 0; s < count; ++s) along(loop[(from + s) % n].uv, axis) += *chosen * *period;
            break;
        }
    }
}

}  // namespace morvex::tessellate
