#include "mesh/feature_edges.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "mesh/big_buffers.hpp"

namespace morvex {
namespace {

Vec3 unit_normal(const TrianglePoints& t) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const double len = length(n);
    if (!(len > 1e-20)) return {};
    return n / len;
}

struct EdgeEntry {
    std::uint32_t other;
    std::uint32_t triangle;
    friend bool operator<(const EdgeEntry& a, const EdgeEntry& b) {
        return a.other != b.other ? a.other < b.other : a.triangle < b.triangle;
    }
};

template <class Triangle>
Scratch<Vec3> unit_normals(std::span<const std::span<const Triangle>> runs) {
    std::size_t triangle_count = 0;
    for (const auto& run : runs) triangle_count += run.size();
    Scratch<Vec3> normal(triangle_count);
    std::size_t first = 0;
    for (const auto& run : runs) {
        const Triangle* data = run.data();
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, run.size(), 8192), [&](const auto& r) {
            for (std::size_t t = r.begin(); t != r.end(); ++t) normal[first + t] = unit_normal(widened(data[t]));
        });
        first += run.size();
    }
    return normal;
}

}  // namespace

Scratch<Vec3> triangle_unit_normals(std::span<const std::span<const TrianglePoints>> runs) {
    return unit_normals(runs);
}

Scratch<Vec3> triangle_unit_normals(std::span<const std::span<const FloatTrianglePoints>> runs) {
    return unit_normals(runs);
}

std::uint64_t add_feature_edges(std::span<const std::span<const TrianglePoints>> runs, const Weld& weld,
                                double k, double feature_angle, std::vector<Polyline>& lines) {
    return add_feature_edges(triangle_unit_normals(runs), weld, k, feature_angle, lines);
}

std::uint64_t add_feature_edges(const Scratch<Vec3>& normal, const Weld& weld, double k, double feature_angle,
                                std::vector<Polyline>& lines) {
    const std::size_t triangle_count = normal.size();
    const std::uint32_t* corner_id = weld.vertex_of.data();
    const std::vector<Vec3>& first_point = weld.first_point;

    // Edges grouped by their lower id. The counts and places are taken with
    // atomic additions, so the order within a vertex's run depends on the
    // threads; every run is sorted below, which makes it whole again.
    const std::size_t vertex_count = first_point.size();
    std::vector<std::size_t> start = make_big<std::size_t>(vertex_count + 1, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangle_count, 16384), [&](const auto& r) {
        for (std::size_t t = r.begin(); t != r.end(); ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = corner_id[3 * t + e];
                const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
                std::atomic_ref<std::size_t>(start[std::min(a, b) + 1]).fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    Scratch<EdgeEntry> entries(start[vertex_count]);
    {
        Scratch<std::size_t> fill(vertex_count);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertex_count, 65536), [&](const auto& r) {
            std::copy(start.begin() + static_cast<std::ptrdiff_t>(r.begin()),
                      start.begin() + static_cast<std::ptrdiff_t>(r.end()), fill.data() + r.begin());
        });
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangle_count, 16384), [&](const auto& r) {
            for (std::size_t t = r.begin(); t != r.end(); ++t) {
                for (int e = 0; e < 3; ++e) {
                    const std::uint32_t a = corner_id[3 * t + e];
                    const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
                    const std::size_t at =
                        std::atomic_ref<std::size_t>(fill[std::min(a, b)]).fetch_add(1, std::memory_order_relaxed);
                    entries[at] = {std::max(a, b), static_cast<std::uint32_t>(t)};
                }
            }
        });
    }

    // The acos of the test is only needed near the limit; elsewhere comparing
    // the dot product with the limit's cosine gives the same verdict.
    const double cos_limit = std::cos(feature_angle);
    auto smooth_join = [&](const Vec3& n1, const Vec3& n2) {
        if (length_squared(n1) * length_squared(n2) < 1e-20) return true;
        const double d = std::clamp(dot(n1, n2), -1.0, 1.0);
        if (d > cos_limit + 1e-9) return true;
        if (d < cos_limit - 1e-9) return false;
        return std::acos(d) <= feature_angle;
    };

    // Vertices in fixed chunks, each chunk's segments kept apart and joined in
    // chunk order, so the result does not depend on the scheduling.
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (vertex_count + kChunk - 1) / kChunk;
    std::vector<std::vector<Polyline>> chunk_lines(chunks);
    std::vector<std::uint64_t> chunk_smooth(chunks, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t chunk) {
        const std::size_t end = std::min(vertex_count, (chunk + 1) * kChunk);
        for (std::size_t v = chunk * kChunk; v < end; ++v) {
            EdgeEntry* const first = entries.data() + start[v];
            EdgeEntry* const last = entries.data() + start[v + 1];
            if (last - first > 1) std::sort(first, last);
            for (EdgeEntry* run = first; run != last;) {
                EdgeEntry* run_end = run + 1;
                while (run_end != last && run_end->other == run->other) ++run_end;
                if (run_end - run == 2 && smooth_join(normal[run->triangle], normal[(run + 1)->triangle])) {
                    ++chunk_smooth[chunk];
                } else {
                    std::uint32_t a = static_cast<std::uint32_t>(v);
                    std::uint32_t b = run->other;
                    if (weld_key(first_point[b], k) < weld_key(first_point[a], k)) std::swap(a, b);
                    chunk_lines[chunk].push_back(Polyline{first_point[a], first_point[b]});
                }
                run = run_end;
            }
        }
    });
    std::uint64_t smooth = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        smooth += chunk_smooth[chunk];
        for (Polyline& line : chunk_lines[chunk]) lines.push_back(std::move(line));
    }
    return smooth;
}

}  // namespace morvex
