#include "tessellate/mesh_face.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kernel/geom/surface_division.hpp"
#include "mesh/faces_follow_normals.hpp"
#include "mesh/unused_attributes.hpp"
#include "platform/logging.hpp"
#include "tessellate/boundary_projection.hpp"
#include "tessellate/face_loops.hpp"
#include "tessellate/inside_marking.hpp"
#include "tessellate/interior_grid.hpp"
#include "tessellate/loop_orientation.hpp"
#include "tessellate/mesh_checks.hpp"
#include "tessellate/param_triangulation.hpp"
#include "tessellate/parameter_metric.hpp"
#include "tessellate/parameter_polygons.hpp"
#include "tessellate/periodic_loops.hpp"
#include "tessellate/surface_seams.hpp"

namespace morvex::tessellate {
namespace {

constexpr std::string_view kLogTarget = "morvex::tessellate";

// A triangle whose doubled area in parameter space is below this is
// degenerate there and never output.
constexpr double kDegenerateDoubledArea = 1e-14;

// The figures of one face, from the box of all its boundary points.
struct FaceScale {
    BoundingBox boundary_box;
    std::size_t points = 0;
    double size = 1.0;
    double face_tol = 0.0;  // how near the surface a projected point must fall
    double margin = 0.0;    // the escape margin and the coverage radius
};

FaceScale face_scale(std::span<const std::vector<Vec3>> loops, double tol) {
    FaceScale scale;
    for (const std::vector<Vec3>& loop : loops) {
        for (const Vec3& p : loop) scale.boundary_box.extend(p);
        scale.points += loop.size();
    }
    if (scale.points > 0) scale.size = std::max(scale.boundary_box.largest_side(), 1e-6);
    scale.face_tol = std::max(tol, 0.001 * scale.size);
    scale.margin = std::max(0.05 * scale.size, 4.0 * tol);
    return scale;
}

// The parameter box of all polygon points.
geom::ParamBox parameter_box(std::span<const ParamPolygon> polygons) {
    geom::ParamBox box{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const ParamPolygon& polygon : polygons) {
        for (const Vec2& p : polygon) {
            box.u0 = std::min(box.u0, p.u);
            box.u1 = std::max(box.u1, p.u);
            box.v0 = std::min(box.v0, p.v);
            box.v1 = std::max(box.v1, p.v);
        }
    }
    return box;
}

bool encloses_area(std::span<const ParamPolygon> polygons, const geom::ParamBox& box) {
    double total = 0.0;
    for (const ParamPolygon& polygon : polygons) total += signed_area(polygon);
    const double box_area = (box.u1 - box.u0) * (box.v1 - box.v0);
    return total > 0.0 && box_area != 0.0 && !(std::abs(box_area) * 1e-6 > total);
}

// The triangulation of the boundary: every loop's points, then its
// segments as constraints. Records the 3D point of every boundary vertex
// and returns how many segments stayed without a constraint.
std::size_t insert_boundary(ParamTriangulation& triangulation, std::span<const ProjectedLoop> loops,
                            std::vector<std::optional<Vec3>>& boundary_points) {
    std::size_t failed = 0;
    std::vector<std::optional<std::uint32_t>> handles;
    for (const ProjectedLoop& loop : loops) {
        handles.clear();
        for (const BoundarySample& s : loop) {
            const auto handle = triangulation.insert(s.uv);
            if (handle) {
                if (*handle >= boundary_points.size()) boundary_points.resize(*handle + 1);
                boundary_points[*handle] = s.point;
            }
            handles.push_back(handle);
        }
        for (std::size_t k = 0; k < handles.size(); ++k) {
            const auto a = handles[k];
            const auto b = handles[(k + 1) % handles.size()];
            if (!a || !b) {
                ++failed;
            } else if (*a != *b) {
                if (triangulation.can_add_constraint(*a, *b)) {
                    triangulation.add_constraint(*a, *b);
                } else {
                    ++failed;
                }
            }
        }
    }
    return failed;
}

// Every vertex of the triangulation in handle order: boundary vertices keep
// their edge's 3D point, the others are evaluated on the surface.
void add_vertices(MeshData& mesh, const ParamTriangulation& triangulation, const geom::Surface& surface,
                  const SurfaceSeams& seams, std::span<const std::optional<Vec3>> boundary_points) {
    const std::uint32_t count = triangulation.vertex_count();
    mesh.positions.reserve(count);
    mesh.tex_coords.reserve(count);
    mesh.normals.reserve(count);
    for (std::uint32_t h = 0; h < count; ++h) {
        const Vec2 uv = triangulation.vertex(h);
        const Vec2 on_surface = into_range(seams, uv);
        if (h < boundary_points.size() && boundary_points[h]) {
            mesh.positions.push_back(*boundary_points[h]);
            mesh.normals.push_back(geom::surface_normal(surface, on_surface));
        } else {
            const geom::SurfacePoint sp = geom::surface_point_normal(surface, on_surface);
            mesh.positions.push_back(sp.point);
            mesh.normals.push_back(sp.normal);
        }
        mesh.tex_coords.push_back(uv);
    }
}

MeshVertex corner(std::uint32_t i) { return MeshVertex{i, i, i}; }

}  // namespace

std::string_view face_mesh_error_text(FaceMeshError error) {
    switch (error) {
        case FaceMeshError::BoundaryNotProjected: return "boundary did not project onto the surface";
        case FaceMeshError::NoArea: return "boundary encloses no area in parameter space";
        case FaceMeshError::NoInteriorTriangles: return "triangulation produced no interior triangles";
        case FaceMeshError::EscapedBoundary: return "mesh escaped the face boundary";
        case FaceMeshError::PartialCoverage: return "mesh covered only part of the face";
    }
    return "boundary did not project onto the surface";
}

FaceMeshResult mesh_face(const topo::Face& face, std::span<const std::vector<Vec3>> loops, double tol,
                         double grid_floor) {
    const geom::Surface& surface = face.surface;
    const FaceScale scale = face_scale(loops, tol);

    const std::optional<SampleGrid> grid = make_sample_grid(surface);
    const SurfaceSeams seams = surface_seams(surface);
    std::vector<ProjectedLoop> projected;
    for (const std::vector<Vec3>& loop : loops) {
        if (auto p = boundary_to_params(surface, seams, scale.face_tol, grid ? &*grid : nullptr, loop)) {
            projected.push_back(std::move(*p));
        }
    }
    if (projected.empty()) return std::unexpected(FaceMeshError::BoundaryNotProjected);

    join_winding_loops(seams, projected);
    choose_pole_sides(surface, seams, face.same_sense, projected);
    align_loops_to_periods(seams, projected);
    orient_loops(projected);
    std::vector<ParamPolygon> polygons;
    polygons.reserve(projected.size());
    for (const ProjectedLoop& loop : projected) polygons.push_back(polygon_of(loop));
    const geom::ParamBox box = parameter_box(polygons);
    if (!encloses_area(polygons, box)) return std::unexpected(FaceMeshError::NoArea);

    // Triangles are chosen and the grid balanced by lengths on the surface,
    // not in raw parameters.
    const double v_aspect = parameter_aspect(surface, box);
    ParamTriangulation triangulation(v_aspect);
    std::vector<std::optional<Vec3>> boundary_points;
    const std::size_t failed = insert_boundary(triangulation, projected, boundary_points);
    insert_interior_grid(triangulation, surface, polygons, box, tol, scale.size, grid_floor, v_aspect);

    MeshData mesh;
    add_vertices(mesh, triangulation, surface, seams, boundary_points);

    // With the whole boundary constrained the faces are told apart by the
    // constraints crossed; otherwise by the polygons' winding numbers.
    const TriangulationFaces faces = triangulation.faces();
    std::vector<bool> inside;
    if (failed == 0) {
        inside = mark_inside(faces);
    } else {
        spdlog::logger& log = log_for(kLogTarget);
        log.debug("{} boundary segments could not be constrained", failed);
        log.debug("{} boundary segments unconstrained; testing against the polygon", failed);
    }
    for (std::uint32_t f = 1; f < faces.size(); ++f) {
        const auto [ia, ib, ic] = faces[f].vertices;
        const Vec2 a = mesh.tex_coords[ia];
        const Vec2 b = mesh.tex_coords[ib];
        const Vec2 c = mesh.tex_coords[ic];
        if (std::abs((b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u)) < kDegenerateDoubledArea) continue;
        const bool taken = failed == 0
                               ? inside[f]
                               : winding_number({(a.u + b.u + c.u) / 3.0, (a.v + b.v + c.v) / 3.0}, polygons) != 0;
        if (taken) mesh.triangles.push_back({corner(ia), corner(ib), corner(ic)});
    }
    if (mesh.triangles.empty()) return std::unexpected(FaceMeshError::NoInteriorTriangles);

    orient_faces_to_normals(mesh);
    drop_unused_attributes(mesh);

    if (box_excess(mesh.positions, scale.boundary_box) > scale.margin) {
        return std::unexpected(FaceMeshError::EscapedBoundary);
    }
    if (scale.points > 0) {
        const std::size_t uncovered = uncovered_points(mesh.positions, loops, scale.margin);
        if (coverage_too_small(uncovered, scale.points)) {
            log_for(kLogTarget).warn("{} of {} boundary points have no mesh nearby", uncovered, scale.points);
            return std::unexpected(FaceMeshError::PartialCoverage);
        }
    }
    return mesh;
}

std::pair<std::uint32_t, FaceMeshResult> mesh_face_job(const FaceJobContext& context, std::uint32_t face_index) {
    // The road only asks for faces of its shell; anything else has no boundary.
    if (face_index >= context.faces.size()) return {face_index, std::unexpected(FaceMeshError::BoundaryNotProjected)};
    const topo::Face& face = context.faces[face_index];
    const std::vector<std::vector<Vec3>> loops = assemble_face_loops(face, context.edge_polylines);
    return {face_index, mesh_face(face, loops, context.tol, context.grid_floor)};
}

}  // namespace morvex::tessellate
