#pragma once

// Welding: loose points become shared vertices. Two points weld when their
// weld keys are equal; the key of a point is each coordinate times a scale
// k, rounded half away from zero and converted to a signed 64-bit integer
// with saturation (not-a-number gives 0).
//
// The scale is 1e6 over a size of the model being welded, so points closer
// than about a millionth of that size become one. Which size depends on the
// user of the weld, and the two are not interchangeable since the keys, and
// so the welded vertices, differ:
// - the roads (the closed test of a B-rep solid's mesh, the triangle soups)
//   take the largest side of the box of the points;
// - the silhouettes take the diagonal of that box.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "mesh/big_buffers.hpp"
#include "model/geometry.hpp"

namespace morvex {

// Three corners of a triangle, in order.
using TrianglePoints = std::array<Vec3, 3>;

// A point and a triangle in single precision, as a binary STL stores them:
// half the room of doubles, and every coordinate widens to a double exactly,
// so they weld, and give normals and volumes, exactly as their widened form.
using FloatPoint = std::array<float, 3>;
using FloatTrianglePoints = std::array<FloatPoint, 3>;

inline Vec3 widened(const FloatPoint& p) { return {p[0], p[1], p[2]}; }
inline TrianglePoints widened(const FloatTrianglePoints& t) { return {widened(t[0]), widened(t[1]), widened(t[2])}; }
// Doubles pass through, so that code written for either precision reads
// its points through `widened`.
inline const Vec3& widened(const Vec3& p) { return p; }
inline const TrianglePoints& widened(const TrianglePoints& t) { return t; }

struct WeldKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator==(const WeldKey&, const WeldKey&) = default;
    // Lexicographic: x, then y, then z.
    friend bool operator<(const WeldKey& a, const WeldKey& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

// One coordinate of a weld key: v rounded half away from zero; values at or
// above 2^63 give the largest integer, values below -2^63 the smallest, and
// not-a-number gives 0. Done by hand because it runs for every corner of a
// soup: the truncating conversion is one instruction, std::round a call.
[[gnu::always_inline]] inline std::int64_t weld_coordinate(double v) {
    if (!(std::abs(v) < 9223372036854775808.0)) {
        if (std::isnan(v)) return 0;
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    auto i = static_cast<std::int64_t>(v);  // toward zero; v - i is exact
    const double rest = v - static_cast<double>(i);
    if (rest >= 0.5) {
        if (i != std::numeric_limits<std::int64_t>::max()) ++i;
    } else if (rest <= -0.5) {
        if (i != std::numeric_limits<std::int64_t>::min()) --i;
    }
    return i;
}

[[gnu::always_inline]] inline WeldKey weld_key(const Vec3& p, double k) {
    return {weld_coordinate(p.x * k), weld_coordinate(p.y * k), weld_coordinate(p.z * k)};
}

// The scale for a model of the given size (the largest side or the diagonal,
// see above): 1e6 / size, or none when the size is not finite or below 1e-12,
// where welding has no meaning.
std::optional<double> weld_scale(double size);

// The result of a weld: every point's vertex, the vertices numbered in the
// order their first point comes, and each vertex's first point (its
// coordinates are those of that point, exactly).
struct Weld {
    Scratch<std::uint32_t> vertex_of;
    std::vector<Vec3> first_point;
};

// Welds a list of points. Fewer than 2^32 points.
Weld weld_points(std::span<const Vec3> points, double k);

// Welds the corners of runs of triangles, taken as one list: corner c of the
// whole is corner c % 3 of triangle c / 3, the triangles counted through the
// runs in order. Fewer than 2^32 corners.
Weld weld_triangles(std::span<const std::span<const TrianglePoints>> runs, double k);
Weld weld_triangles(std::span<const std::span<const FloatTrianglePoints>> runs, double k);

}  // namespace morvex
