#pragma once

// The entity types the table decodes, by their exact name in the file, and
// the record kind each becomes.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kernel/entities/records.hpp"
#include "kernel/exchange/exchange_structure.hpp"
#include "kernel/exchange/type_name_set.hpp"

namespace morvex::entities {

enum class TypeCode : std::uint8_t {
    None,
    CartesianPoint, Direction, Vector, Axis1Placement, Axis2Placement2d, Axis2Placement3d,
    DefinitionalRepresentation,
    Line, Circle, Ellipse, Hyperbola, Parabola,
    BSplineCurveWithKnots, BezierCurve, UniformCurve, QuasiUniformCurve, ComplexBSplineCurve,
    Polyline, TrimmedCurve, CompositeCurve, CompositeCurveSegment,
    SurfaceCurve, SeamCurve, IntersectionCurve, ComplexSurfaceCurve, Pcurve,
    Plane, CylindricalSurface, ConicalSurface, SphericalSurface, ToroidalSurface, DegenerateToroidalSurface,
    SurfaceOfLinearExtrusion, SurfaceOfRevolution,
    BSplineSurfaceWithKnots, BezierSurface, UniformSurface, QuasiUniformSurface, ComplexBSplineSurface,
    VertexPoint, EdgeCurve, OrientedEdge, EdgeLoop, VertexLoop, PolyLoop, FaceBound, FaceOuterBound,
    AdvancedFace, FaceSurface, OrientedFace, ClosedShell, OpenShell, OrientedClosedShell, OrientedOpenShell,
};

// The code of a simple instance's type name (exact, case included).
TypeCode code_of_name(std::string_view name);

// The code of an instance: by its type name when simple; a complex instance
// is a B-spline curve or surface, or a surface curve, by its partial records.
TypeCode code_of_instance(const exchange::Instance& instance);

// The code of a simple instance's `known_type`, found by a parse with
// `entity_type_names()` (entity_table.hpp), which holds kTypeNameCount names.
TypeCode code_of_known_type(std::uint32_t known_type);
inline constexpr std::size_t kTypeNameCount = 53;

// The code of a complex instance from its `known_type` (its first partial
// record named in `entity_type_names()`), when that settles it: no such
// record, or one that makes the instance a B-spline or a surface curve.
// Otherwise (a record of a simple type comes first) none, and the instance
// is read by code_of_instance.
std::optional<TypeCode> code_of_known_complex(std::uint32_t known_type);

EntityKind kind_of(TypeCode code);

// The enumeration names the table tells apart, by their position + 1 in
// `entity_enumeration_names()` (entity_table.hpp); 0 for any other name.
enum class EnumerationName : std::uint8_t { Other, PcurveS1, PcurveS2, Cartesian, Parameter };

// The name of an enumeration, by its text (exact, case included).
EnumerationName enumeration_name_of(std::string_view text);

}  // namespace morvex::entities
