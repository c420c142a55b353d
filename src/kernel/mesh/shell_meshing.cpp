#include "kernel/mesh/shell_meshing.hpp"

#include <algorithm>

#include <tbb/parallel_for.h>

#include "kernel/geom/curve_discretise.hpp"
#include "kernel/mesh/iso_face.hpp"
#include "kernel/mesh/planar_face.hpp"

namespace morvex::kernel {
namespace {

std::vector<Vec3> edge_polyline(const topo::Shell& shell, const topo::Edge& e, double tolerance) {
    const Vec3 a = shell.vertices[e.start_vertex];
    const Vec3 b = shell.vertices[e.end_vertex];
    if (e.curve) {
        if (auto poly = geom::discretise_curve(*e.curve, e.curve->start, e.curve->end, tolerance); poly && poly->points.size() >= 2) {
            // The vertices themselves at the ends, so that loops close exactly.
            poly->points.front() = a;
            poly->points.back() = b;
            return std::move(poly->points);
        }
    }
    return {a, b};
}

std::optional<MeshData> mesh_face(const topo::Face& face, std::span<const std::vector<Vec3>> edges, double tolerance) {
    const bool plane = std::holds_alternative<geom::Plane>(face.surface.geometry);
    const bool revolved = std::holds_alternative<geom::Cylinder>(face.surface.geometry) ||
                          std::holds_alternative<geom::Cone>(face.surface.geometry) ||
                          std::holds_alternative<geom::Sphere>(face.surface.geometry) ||
                          std::holds_alternative<geom::Torus>(face.surface.geometry);
    if (!plane && !revolved) return std::nullopt;
    const std::vector<std::vector<Vec3>> loops = face_loops(face, edges);
    if (loops.empty()) return std::nullopt;
    if (plane) return mesh_planar_face(std::get<geom::Plane>(face.surface.geometry), loops);
    return mesh_iso_face(face.surface, loops, tolerance, face.same_sense);
}

}  // namespace

std::vector<std::vector<Vec3>> face_loops(const topo::Face& face, std::span<const std::vector<Vec3>> edge_polylines) {
    std::vector<std::vector<Vec3>> loops;
    for (const topo::Loop& loop : face.loops) {
        std::vector<Vec3> points;
        for (const topo::EdgeUse& use : loop.edges) {
            if (use.edge >= edge_polylines.size()) continue;
            const auto& poly = edge_polylines[use.edge];
            if (poly.empty()) continue;
            if (use.forward) {
                points.insert(points.end(), poly.begin(), poly.end() - 1);
            } else {
                points.insert(points.end(), poly.rbegin(), poly.rend() - 1);
            }
        }
        if (!points.empty()) loops.push_back(std::move(points));
    }
    return loops;
}

topo::MeshedShell mesh_shell(const topo::Shell& shell, double tolerance) {
    tolerance = std::max(tolerance, kMinTolerance);
    topo::MeshedShell out;
    out.edge_polylines.resize(shell.edges.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, shell.edges.size(), 16), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            out.edge_polylines[i] = edge_polyline(shell, shell.edges[i], tolerance);
        }
    });
    out.face_meshes.resize(shell.faces.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, shell.faces.size(), 4), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
            out.face_meshes[i] = mesh_face(shell.faces[i], out.edge_polylines, tolerance);
        }
    });
    return out;
}

}  // namespace morvex::kernel
