#include "app/pick.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_reduce.h>

#include <cmath>
#include <limits>

namespace morvex {
namespace {

// Above this many triangles one mesh is searched by several threads; the
// result is the same as a single pass (nearest, then earliest).
constexpr std::size_t kParallelTriangles = 1u << 16;

struct Hit {
    double t = std::numeric_limits<double>::infinity();
    std::size_t triangle = std::numeric_limits<std::size_t>::max();
    bool found = false;
};

Hit nearer(const Hit& a, const Hit& b) {
    if (!b.found) return a;
    if (!a.found) return b;
    if (b.t < a.t || (b.t == a.t && b.triangle < a.triangle)) return b;
    return a;
}

Hit nearest_in(const PickRay& ray, const std::vector<PickTriangle>& triangles, std::size_t begin,
               std::size_t end, Hit best) {
    for (std::size_t i = begin; i < end; ++i) {
        const auto t = ray_triangle_hit(ray, triangles[i]);
        if (t && (!best.found || *t < best.t)) best = {*t, i, true};
    }
    return best;
}

Hit nearest_triangle(const PickRay& ray, const std::vector<PickTriangle>& triangles) {
    if (triangles.size() < kParallelTriangles) return nearest_in(ray, triangles, 0, triangles.size(), {});
    return tbb::parallel_reduce(
        tbb::blocked_range<std::size_t>(0, triangles.size(), 4096), Hit{},
        [&](const tbb::blocked_range<std::size_t>& r, Hit best) {
            return nearest_in(ray, triangles, r.begin(), r.end(), best);
        },
        nearer);
}

double component(Vec3 v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

}  // namespace

void pick_faces(PickMesh& pick, const MeshData& mesh) {
    const std::size_t n = mesh.positions.size();
    auto add = [&](const MeshVertex& a, const MeshVertex& b, const MeshVertex& c) {
        if (a.position >= n || b.position >= n || c.position >= n) return;
        const PickTriangle tri{mesh.positions[a.position], mesh.positions[b.position], mesh.positions[c.position]};
        pick.triangles.push_back(tri);
        // extend() keeps the box's own value when a coordinate is NaN.
        for (const Vec3& p : tri) pick.bounds.extend(p);
    };
    auto add_fan = [&](std::span<const MeshVertex> corners) {
        for (std::size_t i = 2; i < corners.size(); ++i) add(corners[0], corners[i - 1], corners[i]);
    };
    pick.triangles.reserve(pick.triangles.size() + mesh.triangle_count());
    for (const auto& t : mesh.triangles) add_fan(t);
    for (const auto& q : mesh.quads) add_fan(q);
    for (const auto& p : mesh.polygons) add_fan(p);
}

std::vector<PickMesh> build_pick_meshes(std::span<const ModelSolid> solids, std::span<const ModelPart> parts) {
    std::vector<PickMesh> meshes;
    meshes.reserve(solids.size());
    for (const ModelSolid& solid : solids) {
        PickMesh pick;
        pick.node = solid.node;
        for (std::size_t index : solid.parts) {
            if (index < parts.size()) pick_faces(pick, parts[index].mesh);
        }
        meshes.push_back(std::move(pick));
    }
    return meshes;
}

PickRay pick_ray(const Mat4& camera, const PickProjection& projection, double aspect, double x, double y) {
    const Vec3 right = camera.column3(0);
    const Vec3 up = camera.column3(1);
    const Vec3 back = camera.column3(2);
    const Vec3 eye = camera.column3(3);
    if (projection.kind == ProjectionKind::Orthographic) {
        const double h = projection.extent * 0.5;
        return {eye + right * (x * aspect * h) + up * (y * h), -back};
    }
    const double t = std::tan(projection.fovy * 0.5);
    return {eye, right * (x * aspect * t) + up * (y * t) - back};
}

bool ray_meets_box(const PickRay& ray, const BoundingBox& box) {
    double t_near = -std::numeric_limits<double>::infinity();
    double t_far = std::numeric_limits<double>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const double o = component(ray.origin, axis);
        const double d = component(ray.direction, axis);
        const double lo = component(box.min, axis);
        const double hi = component(box.max, axis);
        if (std::abs(d) < 1e-15) {
            // Parallel to this slab: only the origin's position counts.
            if (o < lo || o > hi) return false;
            continue;
        }
        const double t1 = (lo - o) / d;
        const double t2 = (hi - o) / d;
        // fmin and fmax ignore a NaN operand.
        t_near = std::fmax(t_near, std::fmin(t1, t2));
        t_far = std::fmin(t_far, std::fmax(t1, t2));
        if (t_near > t_far) return false;
    }
    return t_far >= 0.0;
}

std::optional<double> ray_triangle_hit(const PickRay& ray, const PickTriangle& triangle) {
    const Vec3 e1 = triangle[1] - triangle[0];
    const Vec3 e2 = triangle[2] - triangle[0];
    const Vec3 p = cross(ray.direction, e2);
    const double det = dot(e1, p);
    // Both signs of det are accepted, so a triangle is hit from either side.
    if (std::abs(det) < 1e-12) return std::nullopt;
    const Vec3 s = ray.origin - triangle[0];
    const double u = dot(s, p) / det;
    if (!(u >= 0.0 && u <= 1.0)) return std::nullopt;
    const Vec3 q = cross(s, e1);
    const double v = dot(ray.direction, q) / det;
    if (v < 0.0 || u + v > 1.0) return std::nullopt;
    const double t = dot(e2, q) / det;
    if (!(t > 1e-12)) return std::nullopt;
    return t;
}

std::optional<std::size_t> pick_parts(const PickRay& ray, std::span<const PickMesh> meshes,
                                      const PickVisibility& visible) {
    std::optional<std::size_t> best_mesh;
    double best_t = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const PickMesh& mesh = meshes[i];
        if (mesh.triangles.empty()) continue;
        if (visible && !visible(i)) continue;
        if (!ray_meets_box(ray, mesh.bounds)) continue;
        const Hit hit = nearest_triangle(ray, mesh.triangles);
        // Strictly nearer only, so the earlier mesh keeps a tie.
        if (hit.found && (!best_mesh || hit.t < best_t)) {
            best_mesh = i;
            best_t = hit.t;
        }
    }
    return best_mesh;
}

}  // namespace morvex
