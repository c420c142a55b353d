/*
 * Decodes one instance at a time into the typed record at its slot, choosing by type code which
 * parameters to read and what each must be. Every case starts a record, loads the parameter list
 * with the count it expects, then reads the parameters in turn and stops at the first that does
 * not fit. A failed decode returns false and leaves its reason in fault and fault_kind, from which
 * the table builder makes the reported line. References are checked against the kinds settled for
 * all instances beforehand, so they may point forwards in the section.
 */
#include "kernel/entities/record_decoder.hpp"

namespace morvex::entities {

// The type as shown in messages: a simple instance gives its bare name, a complex one its names in
// brackets, such as (A B). A simple instance without records falls through to an empty pair of
// brackets.
std::string type_text(const exchange::Instance& inst) {
    const auto records = inst.records();
    if (!inst.complex && !records.empty()) return std::string(records[0].type);
    std::string out = "(";
    for (const Record& r : records) {
        // The opening bracket already counts as one character, so a space goes in only once a name
        // has been added.
        if (out.size() > 1) out += ' ';
        out += r.type;
    }
    return out + ")";
}

// Finds the part of a complex instance with exactly this type name, or null. The pointer leads
// into the instance's own records and lives as long as they do.
const Record* partial(const exchange::Instance& inst, std::string_view type) {
    for (const Record& r : inst.records()) {
        if (r.type == type) return &r;
    }
    return nullptr;
}

// Explains why a reference was not accepted, telling apart an id nobody carries, an instance of a
// type the table does not read, and an instance of a wrong kind. Positions count from 0 and
// messages from 1, so position 2 reads as parameter 3.
bool TableBuilder::Decoder::refuse(EntityId id, Category category, std::uint32_t position) {
    const std::uint32_t target = b_.section.index.find(id);
    const std::string where = "parameter " + std::to_string(position + 1) + " refers to #" + std::to_string(id);
    // Must come first, since kNone is not an instance number and cannot index the arrays used
    // below.
    if (target == exchange::InstanceIndex::kNone) {
        fault_kind = DiagnosticKind::UnknownEntity;
        fault = where + ", which no instance of the DATA section carries";
        return false;
    }
    if (b_.table.kind_of_instance_[target] == EntityKind::None) {
        fault_kind = DiagnosticKind::UnknownEntityName;
        fault = where + ": entity_name " + type_text(b_.section.instances[target]) +
                " is not in the schema of the entity table, where " + category.what + " is wanted";
        return false;
    }
    // The target is of a kind the table reads, just not one wanted here, so this is a fault of
    // shape and not of an unknown name.
    return shape(where + ", a " + type_text(b_.section.instances[target]) + ", where " + category.what +
                 " is wanted");
}

// Reads the same three values from two layouts. A simple instance has its name at 0, then the
// curve, the associated list and the master at 1, 2 and 3. In a complex instance the partial
// record has no name, so they sit at 0, 1 and 2; first holds the difference.
bool TableBuilder::Decoder::surface_curve(std::uint32_t i, TypeCode code) {
    const exchange::Instance& inst = b_.section.instances[i];
    SurfaceCurve& c = fresh_record<SurfaceCurve>();
    std::uint32_t first = 1;
    if (code == TypeCode::ComplexSurfaceCurve) {
        const Record* r = partial(inst, "SURFACE_CURVE");
        c.type = SurfaceCurveType::Surface;
        // Each further name is tried only while none has been found, so the type set belongs to
        // the record that r ends up pointing to.
        if (!r && (r = partial(inst, "SEAM_CURVE"))) c.type = SurfaceCurveType::Seam;
        if (!r && (r = partial(inst, "INTERSECTION_CURVE"))) c.type = SurfaceCurveType::Intersection;
        if (!load(*r, 3)) return false;
        first = 0;
    } else {
        if (!load(inst.records()[0], 4)) return false;
        c.type = code == TypeCode::SeamCurve           ? SurfaceCurveType::Seam
                 : code == TypeCode::IntersectionCurve ? SurfaceCurveType::Intersection
                                                       : SurfaceCurveType::Surface;
    }
    // Read into a local first, because the record stores a CurveMaster and not the enumeration
    // name.
    EnumerationName master = EnumerationName::Other;
    if (!ref(first, kCurve, c.curve_3d) || !refs(at(first + 1), base_ + first + 1, kPcurveOrSurface, 1, c.associated) ||
        !enumeration(first + 2, master)) {
        return false;
    }
    // The call to refs carries only the lower bound of 1, so the upper bound of two is tested once
    // the list has been read.
    if (c.associated.size() > 2) return wrong(base_ + first + 1, "a list of one or two pcurves or surfaces");
    // Any name other than the two pcurve ones selects the 3D curve.
    c.master = master == EnumerationName::PcurveS1   ? CurveMaster::Pcurve1
               : master == EnumerationName::PcurveS2 ? CurveMaster::Pcurve2
                                                     : CurveMaster::Curve3d;
    return true;
}

// Expects the slot worked out for this instance, in the column of the kind its code maps to. On
// false the slot may be partly filled, and the caller puts a default record back.
bool TableBuilder::Decoder::decode(std::uint32_t i, std::uint32_t slot) {
    const exchange::Instance& inst = b_.section.instances[i];
    const TypeCode code = b_.codes[i];
    // One decoder serves a whole piece, so what the previous instance left here is replaced first.
    // The calls to fresh_record pass no slot and depend on this one.
    slot_ = slot;
    position_ = 0;
    // The first record is the whole parameter list of a simple instance. Codes for complex
    // instances are handed on with the instance number instead, so that their partial records can
    // be looked up by name.
    const Record& r = inst.records()[0];
    // In each case the record is started before load can fail, and the && chain keeps later reads
    // from running on a list that did not load. The count given to load includes the name at 0,
    // which is not read, so a Vector loads 3 and reads 1 and 2.
    switch (code) {
        // The builder passes over instances of kind None before it calls decode, so there is
        // nothing to fill in.
        case TypeCode::None:
            return true;
        // The number of coordinates is kept beside them in dimension, so that 2D and 3D points can
        // share one record type.
        case TypeCode::CartesianPoint: {
            CartesianPoint& p = fresh_record<CartesianPoint>();
            return load(r, 2) && coordinates(1, 1, p.xyz, p.dimension);
        }
        case TypeCode::Direction: {
            Direction& d = fresh_record<Direction>();
            return load(r, 2) && coordinates(1, 1, d.xyz, d.dimension);
        }
        case TypeCode::Vector: {
            Vector& v = fresh_record<Vector>();
            return load(r, 3) && ref(1, kDirection, v.direction) && number(2, v.magnitude);
        }
        // The axis is optional in the standard, hence optional_ref: leaving it out is no fault,
        // while a missing location is.
        case TypeCode::Axis1Placement: {
            Axis1Placement& a = fresh_record<Axis1Placement>();
            return load(r, 3) && ref(1, kPoint, a.location) && optional_ref(2, kDirection, a.axis);
        }
        case TypeCode::Axis2Placement2d: {
            Axis2Placement2d& a = fresh_record<Axis2Placement2d>();
            return load(r, 3) && ref(1, kPoint, a.location) && optional_ref(2, kDirection, a.ref_direction);
        }
        case TypeCode::Axis2Placement3d: {
            Axis2Placement3d& a = fresh_record<Axis2Placement3d>();
            return load(r, 4) && ref(1, kPoint, a.location) && optional_ref(2, kDirection, a.axis) &&
                   optional_ref(3, kDirection, a.ref_direction);
        }
        // The last parameter, the context of the representation, is counted but not read.
        case TypeCode::DefinitionalRepresentation: {
            DefinitionalRepresentation& d = fresh_record<DefinitionalRepresentation>();
            return load(r, 3) && refs(at(1), 1, kCurveOrPoint, 1, d.items);
        }
        case TypeCode::Line: {
            Line& l = fresh_record<Line>();
            return load(r, 3) && ref(1, kPoint, l.point) && ref(2, kVector, l.vector);
        }
        // Conics take kPlacement, since they occur both in space and in the parameter plane of a
        // surface; the surfaces further down ask for kPlacement3d.
        case TypeCode::Circle: {
            Circle& c = fresh_record<Circle>();
            return load(r, 3) && ref(1, kPlacement, c.position) && number(2, c.radius);
        }
        case TypeCode::Ellipse: {
            Ellipse& e = fresh_record<Ellipse>();
            return load(r, 4) && ref(1, kPlacement, e.position) && number(2, e.semi_axis_1) &&
                   number(3, e.semi_axis_2);
        }
        case TypeCode::Hyperbola: {
            Hyperbola& h = fresh_record<Hyperbola>();
            return load(r, 4) && ref(1, kPlacement, h.position) && number(2, h.semi_axis) &&
                   number(3, h.semi_imag_axis);
        }
        case TypeCode::Parabola: {
            Parabola& p = fresh_record<Parabola>();
            return load(r, 3) && ref(1, kPlacement, p.position) && number(2, p.focal_dist);
        }
        // The five forms differ in where their degree, points and knots come from, so one method
        // sorts them out by code.
        case TypeCode::BSplineCurveWithKnots:
        case TypeCode::BezierCurve:
        case TypeCode::UniformCurve:
        case TypeCode::QuasiUniformCurve:
        case TypeCode::ComplexBSplineCurve:
            return b_spline_curve(i, code);
        // A polyline needs two points to have a segment, while a poly loop further down needs
        // three.
        case TypeCode::Polyline: {
            Polyline& p = fresh_record<Polyline>();
            return load(r, 2) && refs(at(1), 1, kPoint, 2, p.points);
        }
        // The master preference is only a hint on which trim to favour, so a name that is neither
        // of the two known ones counts as Unspecified and does not fail the curve.
        case TypeCode::TrimmedCurve: {
            TrimmedCurve& t = fresh_record<TrimmedCurve>();
            EnumerationName master = EnumerationName::Other;
            if (!load(r, 6) || !ref(1, kCurve, t.basis) || !trim(2, t.trim_1) || !trim(3, t.trim_2) ||
                !boolean(4, t.sense_agreement) || !enumeration(5, master)) {
                return false;
            }
            t.master = master == EnumerationName::Cartesian   ? PreferredForm::Cartesian
                       : master == EnumerationName::Parameter ? PreferredForm::Parameter
                                                              : PreferredForm::Unspecified;
            return true;
        }
        // The self-intersection flag is checked and then dropped. It is a LOGICAL in the standard,
        // which may also be unknown, and it is the one boolean here read with the extra argument.
        case TypeCode::CompositeCurve: {
            CompositeCurve& c = fresh_record<CompositeCurve>();
            bool self_intersect = false;
            return load(r, 3) && refs(at(1), 1, kSegment, 1, c.segments) && boolean(2, self_intersect, true);
        }
        // A segment has no name, so its parameters start at 0 and not at 1. The transition must be
        // an enumeration, but its value is not kept.
        case TypeCode::CompositeCurveSegment: {
            CompositeCurveSegment& s = fresh_record<CompositeCurveSegment>();
            std::string_view transition;
            return load(r, 3) && enumeration(0, transition) && boolean(1, s.same_sense) && ref(2, kCurve, s.parent);
        }
        case TypeCode::SurfaceCurve:
        case TypeCode::SeamCurve:
        case TypeCode::IntersectionCurve:
        case TypeCode::ComplexSurfaceCurve:
            return surface_curve(i, code);
        case TypeCode::Pcurve: {
            Pcurve& p = fresh_record<Pcurve>();
            return load(r, 3) && ref(1, kSurface, p.basis_surface) && ref(2, kDefinitional, p.reference);
        }
        case TypeCode::Plane: {
            Plane& p = fresh_record<Plane>();
            return load(r, 2) && ref(1, kPlacement3d, p.position);
        }
        case TypeCode::CylindricalSurface: {
            CylindricalSurface& s = fresh_record<CylindricalSurface>();
            return load(r, 3) && ref(1, kPlacement3d, s.position) && number(2, s.radius);
        }
        case TypeCode::ConicalSurface: {
            ConicalSurface& s = fresh_record<ConicalSurface>();
            return load(r, 4) && ref(1, kPlacement3d, s.position) && number(2, s.radius) && number(3, s.semi_angle);
        }
        case TypeCode::SphericalSurface: {
            SphericalSurface& s = fresh_record<SphericalSurface>();
            return load(r, 3) && ref(1, kPlacement3d, s.position) && number(2, s.radius);
        }
        // The degenerate form has one more parameter, select_outer, so the flag is set before
        // load: it decides between 5 and 4 parameters and whether the last one is read.
        case TypeCode::ToroidalSurface:
        case TypeCode::DegenerateToroidalSurface: {
            ToroidalSurface& s = fresh_record<ToroidalSurface>();
            s.degenerate = code == TypeCode::DegenerateToroidalSurface;
            return load(r, s.degenerate ? 5 : 4) && ref(1, kPlacement3d, s.position) && number(2, s.major_radius) &&
                   number(3, s.minor_radius) && (!s.degenerate || boolean(4, s.select_outer));
        }
        case TypeCode::SurfaceOfLinearExtrusion: {
            SurfaceOfLinearExtrusion& s = fresh_record<SurfaceOfLinearExtrusion>();
            return load(r, 3) && ref(1, kCurve, s.swept_curve) && ref(2, kVector, s.extrusion);
        }
        case TypeCode::SurfaceOfRevolution: {
            SurfaceOfRevolution& s = fresh_record<SurfaceOfRevolution>();
            return load(r, 3) && ref(1, kCurve, s.swept_curve) && ref(2, kAxis1, s.axis);
        }
        case TypeCode::BSplineSurfaceWithKnots:
        case TypeCode::BezierSurface:
        case TypeCode::UniformSurface:
        case TypeCode::QuasiUniformSurface:
        case TypeCode::ComplexBSplineSurface:
            return b_spline_surface(i, code);
        case TypeCode::VertexPoint: {
            VertexPoint& v = fresh_record<VertexPoint>();
            return load(r, 2) && ref(1, kPoint, v.point);
        }
        case TypeCode::EdgeCurve: {
            EdgeCurve& e = fresh_record<EdgeCurve>();
            return load(r, 5) && ref(1, kVertex, e.start) && ref(2, kVertex, e.end) && ref(3, kCurve, e.curve) &&
                   boolean(4, e.same_sense);
        }
        // Parameters 1 and 2 are the start and end vertices, which the standard derives from the
        // edge and writes as asterisks. They are counted but not read.
        case TypeCode::OrientedEdge: {
            OrientedEdge& e = fresh_record<OrientedEdge>();
            return load(r, 5) && ref(3, kEdge, e.edge) && boolean(4, e.orientation);
        }
        case TypeCode::EdgeLoop: {
            EdgeLoop& l = fresh_record<EdgeLoop>();
            return load(r, 2) && refs(at(1), 1, kOrientedEdge, 1, l.edges);
        }
        case TypeCode::VertexLoop: {
            VertexLoop& l = fresh_record<VertexLoop>();
            return load(r, 2) && ref(1, kVertex, l.vertex);
        }
        case TypeCode::PolyLoop: {
            PolyLoop& l = fresh_record<PolyLoop>();
            return load(r, 2) && refs(at(1), 1, kPoint, 3, l.points);
        }
        // Both types share one record, and the flag set here is all that tells an outer bound from
        // a plain one afterwards.
        case TypeCode::FaceBound:
        case TypeCode::FaceOuterBound: {
            FaceBound& f = fresh_record<FaceBound>();
            f.outer = code == TypeCode::FaceOuterBound;
            return load(r, 3) && ref(1, kLoop, f.loop) && boolean(2, f.orientation);
        }
        // A minimum of 0 lets a face without bounds through, as a face on a closed surface may
        // have none.
        case TypeCode::AdvancedFace:
        case TypeCode::FaceSurface: {
            Face& f = fresh_record<Face>();
            f.advanced = code == TypeCode::AdvancedFace;
            return load(r, 4) && refs(at(1), 1, kBound, 0, f.bounds) && ref(2, kSurface, f.surface) &&
                   boolean(3, f.same_sense);
        }
        // Parameter 1, the bounds, is derived from the face referred to and is skipped, as with
        // the vertices of an oriented edge.
        case TypeCode::OrientedFace: {
            OrientedFace& f = fresh_record<OrientedFace>();
            return load(r, 4) && ref(2, kFace, f.face) && boolean(3, f.orientation);
        }
        // An empty list of faces is accepted here, so whoever reads a shell must be ready for one
        // without faces.
        case TypeCode::ClosedShell:
        case TypeCode::OpenShell: {
            Shell& s = fresh_record<Shell>();
            s.closed = code == TypeCode::ClosedShell;
            return load(r, 2) && refs(at(1), 1, kShellFace, 0, s.faces);
        }
        // The derived face list at 1 is skipped. The closed flag follows the type of this
        // instance, not that of the shell it refers to.
        case TypeCode::OrientedClosedShell:
        case TypeCode::OrientedOpenShell: {
            OrientedShell& s = fresh_record<OrientedShell>();
            s.closed = code == TypeCode::OrientedClosedShell;
            return load(r, 4) && ref(2, kShell, s.shell) && boolean(3, s.orientation);
        }
    }
    // Every case above returns, so only a code without a case gets here.
    return true;
}

}  // namespace morvex::entities
