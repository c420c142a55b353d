#include "kernel/topo/geometry_conversion.hpp"

#include <fmt/format.h>

namespace morvex::topo {
namespace {

using entities::EntityKind;
using entities::Ref;
namespace rec = entities;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The curve or surface `make` builds on a placement, once the placement reads.
template <class Make>
auto on_frame(const std::expected<geom::Frame, std::string>& frame, const Make& make) -> decltype(make(*frame)) {
    if (!frame) return fail(frame.error());
    return make(*frame);
}

std::string kind_error(const rec::EntityTable& table, Ref ref, std::string_view what) {
    if (!ref) return fmt::format("a {} is missing", what);
    return fmt::format("#{} is not a usable {}", table.id(ref), what);
}

}  // namespace

std::expected<Vec3, std::string> RecordReader::point(Ref ref) const {
    if (ref.kind != EntityKind::CartesianPoint || !table.taken(ref)) return fail(kind_error(table, ref, "point"));
    return table.get<rec::CartesianPoint>(ref).xyz * units.length_to_mm;
}

std::expected<Vec3, std::string> RecordReader::direction(Ref ref) const {
    if (ref.kind != EntityKind::Direction || !table.taken(ref)) return fail(kind_error(table, ref, "direction"));
    return table.get<rec::Direction>(ref).xyz;
}

std::expected<Vec3, std::string> RecordReader::vector(Ref ref, std::string_view no_direction) const {
    if (ref.kind != EntityKind::Vector || !table.taken(ref)) return fail(kind_error(table, ref, "vector"));
    const auto& v = table.get<rec::Vector>(ref);
    auto d = direction(v.direction);
    if (!d) return fail(d.error());
    const double n = length(*d);
    if (!(n > 0.0)) return fail(std::string(no_direction));
    return *d * (v.magnitude * units.length_to_mm / n);
}

std::expected<geom::Frame, std::string> RecordReader::frame(Ref ref) const {
    if (ref.kind != EntityKind::Axis2Placement3d || !table.taken(ref)) return fail(kind_error(table, ref, "placement"));
    const auto& a = table.get<rec::Axis2Placement3d>(ref);
    auto origin = point(a.location);
    if (!origin) return fail(origin.error());
    Vec3 axis{0, 0, 1};
    if (a.axis) {
        auto d = direction(a.axis);
        if (!d) return fail(d.error());
        axis = *d;
    }
    std::optional<Vec3> x;
    if (a.ref_direction) {
        auto d = direction(a.ref_direction);
        if (!d) return fail(d.error());
        x = *d;
    }
    return geom::make_frame(*origin, axis, x);
}

std::expected<geom::Curve, std::string> RecordReader::curve(Ref ref) const {
    if (!ref || !table.taken(ref)) return fail(kind_error(table, ref, "curve"));
    const double L = units.length_to_mm;
    switch (ref.kind) {
        case EntityKind::Line: {
            const auto& l = table.get<rec::Line>(ref);
            auto p = point(l.point);
            if (!p) return fail(p.error());
            auto v = vector(l.vector, "a line has no direction");
            if (!v) return fail(v.error());
            return geom::make_line(*p, *v);
        }
        case EntityKind::Circle: {
            const auto& c = table.get<rec::Circle>(ref);
            return on_frame(frame(c.position),
                            [&](const geom::Frame& f) { return geom::make_circle(f, c.radius * L); });
        }
        case EntityKind::Ellipse: {
            const auto& e = table.get<rec::Ellipse>(ref);
            return on_frame(frame(e.position), [&](const geom::Frame& f) {
                return geom::make_ellipse(f, e.semi_axis_1 * L, e.semi_axis_2 * L);
            });
        }
        case EntityKind::Hyperbola: {
            const auto& h = table.get<rec::Hyperbola>(ref);
            return on_frame(frame(h.position), [&](const geom::Frame& f) {
                return geom::make_hyperbola(f, h.semi_axis * L, h.semi_imag_axis * L);
            });
        }
        case EntityKind::Parabola: {
            const auto& p = table.get<rec::Parabola>(ref);
            return on_frame(frame(p.position),
                            [&](const geom::Frame& f) { return geom::make_parabola(f, p.focal_dist * L); });
        }
        case EntityKind::BSplineCurve: {
            const auto& b = table.get<rec::BSplineCurve>(ref);
            geom::BSplineCurveData data;
            data.degree = b.degree;
            data.poles.reserve(b.control_points.size());
            for (Ref cp : b.control_points) {
                auto p = point(cp);
                if (!p) return fail(p.error());
                data.poles.push_back(*p);
            }
            data.weights.assign(b.weights.begin(), b.weights.end());
            data.knots.assign(b.knots.begin(), b.knots.end());
            data.multiplicities.assign(b.multiplicities.begin(), b.multiplicities.end());
            return geom::make_bspline_curve(data);
        }
        case EntityKind::Polyline: {
            const auto& pl = table.get<rec::Polyline>(ref);
            std::vector<Vec3> points;
            points.reserve(pl.points.size());
            for (Ref r : pl.points) {
                auto p = point(r);
                if (!p) return fail(p.error());
                points.push_back(*p);
            }
            return geom::make_polyline(std::move(points));
        }
        case EntityKind::TrimmedCurve: {
            const auto& t = table.get<rec::TrimmedCurve>(ref);
            auto basis = curve(t.basis);
            if (!basis) return basis;
            const bool angular = std::holds_alternative<geom::Circle>(basis->geometry) ||
                                 std::holds_alternative<geom::Ellipse>(basis->geometry);
            const auto trim_parameter = [&](const rec::Trim& trim) -> std::optional<double> {
                if (trim.point) {
                    if (auto p = point(trim.point)) return geom::nearest_curve_parameter(*basis, *p);
                }
                if (trim.has_parameter) return trim.parameter * (angular ? units.angle_to_radians : 1.0);
                return std::nullopt;
            };
            const auto t1 = trim_parameter(t.trim_1);
            const auto t2 = trim_parameter(t.trim_2);
            if (!t1 || !t2) return fail(fmt::format("#{} has no usable trimming", table.id(ref)));
            return geom::make_trimmed_curve(*basis, *t1, *t2, t.sense_agreement);
        }
        case EntityKind::SurfaceCurve:
            return curve(table.get<rec::SurfaceCurve>(ref).curve_3d);
        default:
            return fail(kind_error(table, ref, "3D curve"));
    }
}

std::expected<geom::Surface, std::string> RecordReader::surface(Ref ref) const {
    if (!ref || !table.taken(ref)) return fail(kind_error(table, ref, "surface"));
    const double L = units.length_to_mm;
    switch (ref.kind) {
        case EntityKind::Plane: {
            return on_frame(frame(table.get<rec::Plane>(ref).position),
                            [&](const geom::Frame& f) { return geom::make_plane(f); });
        }
        case EntityKind::CylindricalSurface: {
            const auto& s = table.get<rec::CylindricalSurface>(ref);
            return on_frame(frame(s.position),
                            [&](const geom::Frame& f) { return geom::make_cylinder(f, s.radius * L); });
        }
        case EntityKind::ConicalSurface: {
            const auto& s = table.get<rec::ConicalSurface>(ref);
            return on_frame(frame(s.position), [&](const geom::Frame& f) {
                return geom::make_cone(f, s.radius * L, s.semi_angle * units.angle_to_radians);
            });
        }
        case EntityKind::SphericalSurface: {
            const auto& s = table.get<rec::SphericalSurface>(ref);
            return on_frame(frame(s.position),
                            [&](const geom::Frame& f) { return geom::make_sphere(f, s.radius * L); });
        }
        case EntityKind::ToroidalSurface: {
            const auto& s = table.get<rec::ToroidalSurface>(ref);
            return on_frame(frame(s.position), [&](const geom::Frame& f) {
                return geom::make_torus(f, s.major_radius * L, s.minor_radius * L);
            });
        }
        case EntityKind::SurfaceOfLinearExtrusion: {
            const auto& s = table.get<rec::SurfaceOfLinearExtrusion>(ref);
            auto c = curve(s.swept_curve);
            if (!c) return fail(c.error());
            auto v = vector(s.extrusion, "an extrusion has no direction");
            if (!v) return fail(v.error());
            return geom::make_extrusion(std::move(*c), *v);
        }
        case EntityKind::SurfaceOfRevolution: {
            const auto& s = table.get<rec::SurfaceOfRevolution>(ref);
            auto c = curve(s.swept_curve);
            if (!c) return fail(c.error());
            if (s.axis.kind != EntityKind::Axis1Placement || !table.taken(s.axis)) {
                return fail(kind_error(table, s.axis, "axis"));
            }
            const auto& a = table.get<rec::Axis1Placement>(s.axis);
            auto o = point(a.location);
            if (!o) return fail(o.error());
            Vec3 z{0, 0, 1};
            if (a.axis) {
                auto d = direction(a.axis);
                if (!d) return fail(d.error());
                z = *d;
            }
            return geom::make_revolution(std::move(*c), *o, z);
        }
        case EntityKind::BSplineSurface: {
            const auto& b = table.get<rec::BSplineSurface>(ref);
            geom::BSplineSurfaceData data;
            data.u_degree = b.u_degree;
            data.v_degree = b.v_degree;
            data.u_count = static_cast<int>(b.rows);
            data.v_count = static_cast<int>(b.columns);
            data.poles.reserve(b.control_points.size());
            for (Ref cp : b.control_points) {
                auto p = point(cp);
                if (!p) return fail(p.error());
                data.poles.push_back(*p);
            }
            data.weights.assign(b.weights.begin(), b.weights.end());
            data.u_knots.assign(b.u_knots.begin(), b.u_knots.end());
            data.v_knots.assign(b.v_knots.begin(), b.v_knots.end());
            data.u_multiplicities.assign(b.u_multiplicities.begin(), b.u_multiplicities.end());
            data.v_multiplicities.assign(b.v_multiplicities.begin(), b.v_multiplicities.end());
            return geom::make_bspline_surface(data);
        }
        default:
            return fail(kind_error(table, ref, "surface"));
    }
}

}  // namespace morvex::topo
