#include "tessellate/boundary_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "kernel/geom/surface_search.hpp"
#include "tessellate/surface_seams.hpp"

namespace morvex::tessellate {
namespace {

// Every kernel search of the projection gets this many trials.
constexpr int kTrials = 30;
constexpr int kPatternPasses = 8;
// How far off the surface, in face tolerances, a boundary point between two
// placed neighbours may lie and still be placed at its foot.
constexpr double kStrayTolerance = 4.0;

double squared_distance(Vec3 a, Vec3 b) { return length_squared(a - b); }

bool accepted(const geom::Surface& surface, const SurfaceSeams& seams, Vec2 uv, Vec3 point, double face_tol) {
    return length(geom::surface_point(surface, into_range(seams, uv)) - point) <= face_tol;
}

// The parameter search, then the nearest-parameter search, from one hint.
std::optional<Vec2> search(const geom::Surface& surface, Vec3 point, std::optional<Vec2> hint,
                           const SurfaceSeams& seams = {}) {
    if (hint) hint = into_range(seams, *hint);
    if (auto found = geom::search_parameter(surface, point, hint, kTrials)) return found;
    return geom::search_nearest_parameter(surface, point, hint, kTrials);
}

// Refines around the nearest sample by halving steps, when every search
// failed; stays within the grid's bounds.
Vec2 pattern_search(const geom::Surface& surface, const SampleGrid& grid, const SampleGrid::Sample& nearest,
                    Vec3 point) {
    const double umin = std::min(grid.u_start, grid.u_end);
    const double umax = std::max(grid.u_start, grid.u_end);
    const double vmin = std::min(grid.v_start, grid.v_end);
    const double vmax = std::max(grid.v_start, grid.v_end);
    const double intervals = kSampleGridSide - 1;
    double hu = std::abs(grid.u_end - grid.u_start) / intervals;
    double hv = std::abs(grid.v_end - grid.v_start) / intervals * 0.5;
    Vec2 best = nearest.uv;
    double best_distance = squared_distance(nearest.point, point);
    constexpr double kOffsets[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
    for (int pass = 0; pass < kPatternPasses; ++pass) {
        hu *= 0.5;
        const Vec2 centre = best;
        double vs[5];
        double us[5];
        for (int k = 0; k < 5; ++k) {
            vs[k] = std::clamp(centre.v + kOffsets[k] * hv, vmin, vmax);
            us[k] = std::clamp(centre.u + kOffsets[k] * hu, umin, umax);
        }
        hv *= 0.5;
        for (double u : us) {
            for (double v : vs) {
                const double d = squared_distance(geom::surface_point(surface, {u, v}), point);
                if (d < best_distance) {
                    best_distance = d;
                    best = {u, v};
                }
            }
        }
    }
    return best;
}

// x moved by whole periods to lie within half a period of `previous`.
double unwrap(double x, double previous, double period) {
    return x + std::round((previous - x) / period) * period;
}

Vec2 unwrapped(Vec2 uv, Vec2 previous, const geom::Periods& periods) {
    if (periods.u && *periods.u > 0.0) uv.u = unwrap(uv.u, previous.u, *periods.u);
    if (periods.v && *periods.v > 0.0) uv.v = unwrap(uv.v, previous.v, *periods.v);
    return uv;
}

// The periods of the directions that close without the surface's own period.
geom::Periods seam_only(const SurfaceSeams& seams) {
    geom::Periods p;
    if (seams.u_wrap_from) p.u = seams.periods.u;
    if (seams.v_wrap_from) p.v = seams.periods.v;
    return p;
}

double squared_uv_distance(Vec2 a, Vec2 b) {
    const double du = a.u - b.u;
    const double dv = a.v - b.v;
    return du * du + dv * dv;
}

// Removes samples that repeat their predecessor in parameter space, and
// closing samples that repeat the first; none when fewer than three remain.
std::optional<ProjectedLoop> cleaned(ProjectedLoop samples) {
    if (samples.size() < 2) return std::nullopt;
    double umin = samples[0].uv.u, umax = umin, vmin = samples[0].uv.v, vmax = vmin;
    for (const BoundarySample& s : samples) {
        umin = std::min(umin, s.uv.u);
        umax = std::max(umax, s.uv.u);
        vmin = std::min(vmin, s.uv.v);
        vmax = std::max(vmax, s.uv.v);
    }
    const double extent = std::max({umax - umin, vmax - vmin, 1e-12});
    const double threshold = (extent * 1e-6) * (extent * 1e-6);
    ProjectedLoop kept;
    kept.reserve(samples.size());
    for (const BoundarySample& s : samples) {
        if (!kept.empty() && squared_uv_distance(kept.back().uv, s.uv) < threshold) continue;
        kept.push_back(s);
    }
    while (kept.size() >= 2 && squared_uv_distance(kept.back().uv, kept.front().uv) < threshold) kept.pop_back();
    if (kept.size() < 3) return std::nullopt;
    return kept;
}

// Which parameter a point leaves free: at a pole or apex the surface does
// not move along u (|∂S/∂u| vanishes against |∂S/∂v|), on a collapsed edge
// of the other kind along v.
enum class FreeParameter { None, U, V };

FreeParameter free_parameter(const geom::Surface& surface, Vec2 uv) {
    constexpr double kVanishing = 1e-9;
    const geom::SurfaceDerivatives d = geom::surface_derivatives(surface, uv, 1);
    const double su = length(d.du);
    const double sv = length(d.dv);
    if (su <= kVanishing * sv) return FreeParameter::U;
    if (sv <= kVanishing * su) return FreeParameter::V;
    return FreeParameter::None;
}

// A pole's value of its free parameter says nothing (the search keeps
// whatever hint it had), so the sample is spread into two along the pole:
// one with its predecessor's value, one with its successor's. The loop then
// runs along the pole's line in parameter space, as the surface does,
// instead of cutting across the face from an arbitrary value.
ProjectedLoop spread_poles(const geom::Surface& surface, const SurfaceSeams& seams, const ProjectedLoop& samples) {
    const std::size_t n = samples.size();
    if (n < 3) return samples;
    ProjectedLoop out;
    out.reserve(n + 2);
    for (std::size_t k = 0; k < n; ++k) {
        const BoundarySample& s = samples[k];
        const FreeParameter free = free_parameter(surface, into_range(seams, s.uv));
        if (free == FreeParameter::None) {
            out.push_back(s);
            continue;
        }
        const Vec2 before = samples[(k + n - 1) % n].uv;
        const Vec2 after = samples[(k + 1) % n].uv;
        if (free == FreeParameter::U) {
            out.push_back({{before.u, s.uv.v}, s.point});
            out.push_back({{after.u, s.uv.v}, s.point});
        } else {
            out.push_back({{s.uv.u, before.v}, s.point});
            out.push_back({{s.uv.u, after.v}, s.point});
        }
    }
    return out;
}

}  // namespace

std::optional<SampleGrid> make_sample_grid(const geom::Surface& surface) {
    const geom::ParamRange range = geom::surface_range(surface);
    if (!range.u.is_bounded() || !range.v.is_bounded()) return std::nullopt;
    SampleGrid grid{range.u.lo.value, range.u.hi.value, range.v.lo.value, range.v.hi.value, {}};
    const double intervals = kSampleGridSide - 1;
    std::vector<double> us(kSampleGridSide);
    std::vector<double> vs(kSampleGridSide);
    for (int i = 0; i < kSampleGridSide; ++i) {
        us[i] = grid.u_start + i * (grid.u_end - grid.u_start) / intervals;
        vs[i] = grid.v_start + i * (grid.v_end - grid.v_start) / intervals;
    }
    const std::vector<geom::SurfacePoint> points = geom::surface_point_normal_grid(surface, us, vs);
    grid.samples.reserve(points.size());
    for (int i = 0; i < kSampleGridSide; ++i) {
        for (int j = 0; j < kSampleGridSide; ++j) {
            grid.samples.push_back({{us[i], vs[j]}, points[static_cast<std::size_t>(i) * kSampleGridSide + j].point});
        }
    }
    return grid;
}

std::optional<Vec2> nearest_param(const geom::Surface& surface, const SampleGrid* grid, Vec3 point) {
    if (grid == nullptr || grid->samples.empty()) return search(surface, point, std::nullopt);
    const SampleGrid::Sample* nearest = &grid->samples.front();
    double nearest_distance = squared_distance(nearest->point, point);
    for (const SampleGrid::Sample& s : grid->samples) {
        const double d = squared_distance(s.point, point);
        if (d < nearest_distance) {
            nearest_distance = d;
            nearest = &s;
        }
    }
    if (auto found = search(surface, point, nearest->uv)) return found;
    if (auto found = search(surface, point, std::nullopt)) return found;
    return pattern_search(surface, *grid, *nearest, point);
}

std::optional<ProjectedLoop> boundary_to_params(const geom::Surface& surface, const SurfaceSeams& seams,
                                                double face_tol, const SampleGrid* grid, std::span<const Vec3> loop) {
    const std::size_t n = loop.size();
    if (n < 3) return std::nullopt;

    // The anchor: the first point that projects within the tolerance.
    std::size_t anchor = n;
    Vec2 anchor_uv;
    for (std::size_t i = 0; i < n && anchor == n; ++i) {
        const auto uv = nearest_param(surface, grid, loop[i]);
        if (uv && accepted(surface, seams, *uv, loop[i], face_tol)) {
            anchor = i;
            anchor_uv = *uv;
        }
    }
    if (anchor == n) return std::nullopt;
    const auto point_at = [&](std::size_t j) { return loop[(anchor + j) % n]; };

    // The walk: each point searched from the pair before it, unwrapped so
    // that a loop crossing a seam stays continuous.
    const geom::Periods& periods = seams.periods;
    std::vector<std::optional<Vec2>> table(n);
    table[0] = anchor_uv;
    Vec2 previous = anchor_uv;
    for (std::size_t j = 1; j < n; ++j) {
        const Vec3 p = point_at(j);
        std::optional<Vec2> uv = search(surface, p, previous, seams);
        if (!uv || !accepted(surface, seams, *uv, p, face_tol)) uv = nearest_param(surface, grid, p);
        if (!uv) continue;
        const Vec2 candidate = unwrapped(*uv, previous, periods);
        if (accepted(surface, seams, candidate, p, face_tol)) {
            table[j] = candidate;
            previous = candidate;
        }
    }

    std::vector<std::size_t> known;
    for (std::size_t j = 0; j < n; ++j) {
        if (table[j]) known.push_back(j);
    }
    if (known.size() < 3) return std::nullopt;

    // Gaps between known positions (the one closing back to position 0
    // included) are tried at the linear guess between their ends.
    if (known.size() < n) {
        const std::vector<std::optional<Vec2>> known_pairs = table;
        for (std::size_t k = 0; k < known.size(); ++k) {
            const std::size_t c = known[k];
            const std::size_t p = known[k == 0 ? known.size() - 1 : k - 1];
            const std::size_t gap = (c + n - p) % n;
            if (gap < 2) continue;
            const Vec2 from = *known_pairs[p];
            const Vec2 to = *known_pairs[c];
            for (std::size_t s = 1; s < gap; ++s) {
                const std::size_t w = (p + s) % n;
                const double t = static_cast<double>(s) / static_cast<double>(gap);
                const Vec2 guess{from.u + t * (to.u - from.u), from.v + t * (to.v - from.v)};
                const Vec3 point = point_at(w);
                const auto found = search(surface, point, guess, seams);
                if (found && accepted(surface, seams, *found, point, face_tol)) {
                    // Back beside the guess across a seam the surface has no period for.
                    table[w] = seams.wraps() ? unwrapped(*found, guess, seam_only(seams)) : *found;
                } else if (accepted(surface, seams, guess, point, face_tol)) {
                    table[w] = guess;
                } else if (found && accepted(surface, seams, *found, point, kStrayTolerance * face_tol)) {
                    // An edge its file fits a little more loosely than the
                    // face's tolerance: between placed neighbours its point
                    // takes its foot, so that the mesh still reaches it.
                    table[w] = seams.wraps() ? unwrapped(*found, guess, seam_only(seams)) : *found;
                }
            }
        }
    }

    ProjectedLoop samples;
    samples.reserve(n);
    for (std::size_t j = 0; j < n; ++j) {
        if (table[j]) samples.push_back({*table[j], point_at(j)});
    }
    return cleaned(spread_poles(surface, seams, samples));
}

}  // namespace morvex::tessellate
