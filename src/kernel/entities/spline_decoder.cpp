#include <algorithm>
#include <vector>

#include "kernel/entities/record_decoder.hpp"

namespace morvex::entities {

bool TableBuilder::Decoder::curve_head(std::uint32_t first, SplineHead& h) {
    if (!integer(first, h.degree[0], 1, kMaxDegree)) return false;
    if (!refs(at(first + 1), base_ + first + 1, kPoint, 2, h.points)) return false;
    std::string_view form;
    if (!enumeration(first + 2, form) || !boolean(first + 3, h.closed[0], true)) return false;
    bool self_intersect = false;
    if (!boolean(first + 4, self_intersect, true)) return false;
    h.rows = static_cast<std::uint32_t>(h.points.size());
    return true;
}

bool TableBuilder::Decoder::surface_head(std::uint32_t first, SplineHead& h) {
    if (!integer(first, h.degree[0], 1, kMaxDegree) || !integer(first + 1, h.degree[1], 1, kMaxDegree)) {
        return false;
    }
    if (!point_grid(first + 2, h)) return false;
    std::string_view form;
    bool self_intersect = false;
    return enumeration(first + 3, form) && boolean(first + 4, h.closed[0], true) &&
           boolean(first + 5, h.closed[1], true) && boolean(first + 6, self_intersect, true);
}

bool TableBuilder::Decoder::point_grid(std::uint32_t i, SplineHead& h) {
    const Param& outer = exchange::untyped(at(i));
    if (outer.kind() != ParamKind::List || outer.element_count() < 2) {
        return wrong(base_ + i, "a list of rows of control points");
    }
    const ParamList rows = ParamList::elements_of(outer);
    const Param& first_row = exchange::untyped(*rows.begin());
    const std::uint64_t columns = first_row.kind() == ParamKind::List ? first_row.element_count() : 0;
    if (columns < 2 || rows.size() * columns > UINT32_MAX) return wrong(base_ + i, "a grid of control points");
    Ref* dst = storage_.refs.take(rows.size() * columns);
    std::size_t k = 0;
    for (const Param& row_param : rows) {
        const Param& row = exchange::untyped(row_param);
        if (row.kind() != ParamKind::List || row.element_count() != columns) {
            return wrong(base_ + i, "a grid of control points with rows of one length");
        }
        for (const Param& element : ParamList::elements_of(row)) {
            const auto id = exchange::entity_ref(element);
            if (!id) return wrong(base_ + i, "a grid of references to points");
            if (!resolve(*id, kPoint, base_ + i, dst[k++])) return false;
        }
    }
    h.points = {dst, k};
    h.rows = static_cast<std::uint32_t>(rows.size());
    h.columns = static_cast<std::uint32_t>(columns);
    return true;
}

bool TableBuilder::Decoder::weight_grid(std::uint32_t i, const SplineHead& h, std::span<const double>& out) {
    const Param& outer = exchange::untyped(at(i));
    if (outer.kind() != ParamKind::List || outer.element_count() != h.rows) {
        return wrong(base_ + i, "a grid of weights matching the control points");
    }
    double* dst = storage_.reals.take(static_cast<std::size_t>(h.rows) * h.columns);
    std::size_t k = 0;
    for (const Param& row_param : ParamList::elements_of(outer)) {
        const Param& row = exchange::untyped(row_param);
        if (row.kind() != ParamKind::List || row.element_count() != h.columns) {
            return wrong(base_ + i, "a grid of weights matching the control points");
        }
        for (const Param& element : ParamList::elements_of(row)) {
            const auto v = exchange::param_number(element);
            if (!v || !std::isfinite(*v) || *v <= 0.0) return wrong(base_ + i, "a grid of positive weights");
            dst[k++] = *v;
        }
    }
    out = {dst, k};
    return true;
}

bool TableBuilder::Decoder::weights(std::uint32_t i, std::size_t count, std::span<const double>& out) {
    if (!reals(at(i), base_ + i, count, out)) return false;
    for (double w : out) {
        if (w <= 0.0) return wrong(base_ + i, "a list of positive weights");
    }
    return true;
}

bool TableBuilder::Decoder::knots(std::uint32_t mult_index, std::uint32_t knot_index, std::int32_t degree, std::size_t points,
           std::span<const std::int32_t>& mults, std::span<const double>& values) {
    if (!integers(at(mult_index), base_ + mult_index, mults)) return false;
    if (!reals(at(knot_index), base_ + knot_index, mults.size(), values)) return false;
    std::size_t sum = 0;
    for (std::int32_t m : mults) sum += static_cast<std::size_t>(m);
    if (sum != points + static_cast<std::size_t>(degree) + 1) {
        return shape("the knot multiplicities add up to " + std::to_string(sum) + ", not control points + degree + 1 = " +
                     std::to_string(points + static_cast<std::size_t>(degree) + 1));
    }
    for (std::size_t k = 1; k < values.size(); ++k) {
        if (!(values[k - 1] < values[k])) return shape("the knots do not increase");
    }
    return true;
}

bool TableBuilder::Decoder::implied_knots(TypeCode form, std::int32_t degree, std::size_t points,
                   std::span<const std::int32_t>& mults, std::span<const double>& values) {
    const auto p = static_cast<std::size_t>(degree);
    std::vector<std::int32_t> m;
    std::vector<double> v;
    if (form == TypeCode::BezierCurve || form == TypeCode::BezierSurface) {
        if (points < p + 1 || (points - 1) % p != 0) {
            return shape("a Bezier form wants degree × segments + 1 control points");
        }
        const std::size_t segments = (points - 1) / p;
        for (std::size_t k = 0; k <= segments; ++k) {
            v.push_back(static_cast<double>(k));
            m.push_back(static_cast<std::int32_t>(k == 0 || k == segments ? p + 1 : p));
        }
    } else if (form == TypeCode::UniformCurve || form == TypeCode::UniformSurface) {
        for (std::size_t k = 0; k < points + p + 1; ++k) {
            v.push_back(static_cast<double>(k) - static_cast<double>(p));
            m.push_back(1);
        }
    } else {
        if (points < p + 1) return shape("a quasi-uniform form wants more control points than its degree");
        const std::size_t last = points - p;
        for (std::size_t k = 0; k <= last; ++k) {
            v.push_back(static_cast<double>(k));
            m.push_back(static_cast<std::int32_t>(k == 0 || k == last ? p + 1 : 1));
        }
    }
    std::int32_t* dm = storage_.integers.take(m.size());
    double* dv = storage_.reals.take(v.size());
    std::copy(m.begin(), m.end(), dm);
    std::copy(v.begin(), v.end(), dv);
    mults = {dm, m.size()};
    values = {dv, v.size()};
    return true;
}

bool TableBuilder::Decoder::b_spline_curve(std::uint32_t i, TypeCode code) {
    const exchange::Instance& inst = b_.section.instances[i];
    BSplineCurve& c = fresh_record<BSplineCurve>();
    SplineHead h;
    TypeCode form = code;
    if (code == TypeCode::ComplexBSplineCurve) {
        // (B_SPLINE_CURVE(...) B_SPLINE_CURVE_WITH_KNOTS(...) RATIONAL_B_SPLINE_CURVE(...) ...)
        if (!load(*partial(inst, "B_SPLINE_CURVE"), 5) || !curve_head(0, h)) return false;
        const Record* with_knots = partial(inst, "B_SPLINE_CURVE_WITH_KNOTS");
        if (with_knots) {
            form = TypeCode::BSplineCurveWithKnots;
            if (!load(*with_knots, 3) || !knots(0, 1, h.degree[0], h.rows, c.multiplicities, c.knots)) return false;
        } else if (partial(inst, "BEZIER_CURVE")) {
            form = TypeCode::BezierCurve;
        } else if (partial(inst, "UNIFORM_CURVE")) {
            form = TypeCode::UniformCurve;
        } else if (partial(inst, "QUASI_UNIFORM_CURVE")) {
            form = TypeCode::QuasiUniformCurve;
        } else {
            return shape("a B-spline curve without knots or a knot form");
        }
        if (const Record* rational = partial(inst, "RATIONAL_B_SPLINE_CURVE")) {
            if (!load(*rational, 1) || !weights(0, h.rows, c.weights)) return false;
        }
    } else {
        const Record& r = inst.records()[0];
        if (code == TypeCode::BSplineCurveWithKnots) {
            if (!load(r, 9) || !curve_head(1, h) || !knots(6, 7, h.degree[0], h.rows, c.multiplicities, c.knots)) {
                return false;
            }
        } else if (!load(r, 6) || !curve_head(1, h)) {
            return false;
        }
    }
    if (form != TypeCode::BSplineCurveWithKnots &&
        !implied_knots(form, h.degree[0], h.rows, c.multiplicities, c.knots)) {
        return false;
    }
    c.degree = h.degree[0];
    c.control_points = h.points;
    c.closed = h.closed[0];
    return true;
}

bool TableBuilder::Decoder::b_spline_surface(std::uint32_t i, TypeCode code) {
    const exchange::Instance& inst = b_.section.instances[i];
    BSplineSurface& s = fresh_record<BSplineSurface>();
    SplineHead h;
    TypeCode form = code;
    if (code == TypeCode::ComplexBSplineSurface) {
        if (!load(*partial(inst, "B_SPLINE_SURFACE"), 7) || !surface_head(0, h)) return false;
        if (const Record* with_knots = partial(inst, "B_SPLINE_SURFACE_WITH_KNOTS")) {
            form = TypeCode::BSplineSurfaceWithKnots;
            if (!load(*with_knots, 5) || !knots(0, 2, h.degree[0], h.rows, s.u_multiplicities, s.u_knots) ||
                !knots(1, 3, h.degree[1], h.columns, s.v_multiplicities, s.v_knots)) {
                return false;
            }
        } else if (partial(inst, "BEZIER_SURFACE")) {
            form = TypeCode::BezierSurface;
        } else if (partial(inst, "UNIFORM_SURFACE")) {
            form = TypeCode::UniformSurface;
        } else if (partial(inst, "QUASI_UNIFORM_SURFACE")) {
            form = TypeCode::QuasiUniformSurface;
        } else {
            return shape("a B-spline surface without knots or a knot form");
        }
        if (const Record* rational = partial(inst, "RATIONAL_B_SPLINE_SURFACE")) {
            if (!load(*rational, 1) || !weight_grid(0, h, s.weights)) return false;
        }
    } else {
        const Record& r = inst.records()[0];
        if (code == TypeCode::BSplineSurfaceWithKnots) {
            if (!load(r, 13) || !surface_head(1, h) ||
                !knots(8, 10, h.degree[0], h.rows, s.u_multiplicities, s.u_knots) ||
                !knots(9, 11, h.degree[1], h.columns, s.v_multiplicities, s.v_knots)) {
                return false;
            }
        } else if (!load(r, 8) || !surface_head(1, h)) {
            return false;
        }
    }
    if (form != TypeCode::BSplineSurfaceWithKnots) {
        const TypeCode curve_form = form == TypeCode::BezierSurface    ? TypeCode::BezierCurve
                                    : form == TypeCode::UniformSurface ? TypeCode::UniformCurve
                                                                       : TypeCode::QuasiUniformCurve;
        if (!implied_knots(curve_form, h.degree[0], h.rows, s.u_multiplicities, s.u_knots) ||
            !implied_knots(curve_form, h.degree[1], h.columns, s.v_multiplicities, s.v_knots)) {
            return false;
        }
    }
    s.u_degree = h.degree[0];
    s.v_degree = h.degree[1];
    s.rows = h.rows;
    s.columns = h.columns;
    s.control_points = h.points;
    s.u_closed = h.closed[0];
    s.v_closed = h.closed[1];
    return true;
}

}  // namespace morvex::entities
