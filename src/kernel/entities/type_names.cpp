#include "kernel/entities/type_names.hpp"

#include <array>
#include <cstring>

#include "kernel/entities/entity_table.hpp"

namespace morvex::entities {
namespace {

struct Named {
    std::string_view name;
    TypeCode code;
};

constexpr Named kNames[] = {
    {"CARTESIAN_POINT", TypeCode::CartesianPoint},
    {"DIRECTION", TypeCode::Direction},
    {"VECTOR", TypeCode::Vector},
    {"AXIS1_PLACEMENT", TypeCode::Axis1Placement},
    {"AXIS2_PLACEMENT_2D", TypeCode::Axis2Placement2d},
    {"AXIS2_PLACEMENT_3D", TypeCode::Axis2Placement3d},
    {"DEFINITIONAL_REPRESENTATION", TypeCode::DefinitionalRepresentation},
    {"LINE", TypeCode::Line},
    {"CIRCLE", TypeCode::Circle},
    {"ELLIPSE", TypeCode::Ellipse},
    {"HYPERBOLA", TypeCode::Hyperbola},
    {"PARABOLA", TypeCode::Parabola},
    {"B_SPLINE_CURVE_WITH_KNOTS", TypeCode::BSplineCurveWithKnots},
    {"BEZIER_CURVE", TypeCode::BezierCurve},
    {"UNIFORM_CURVE", TypeCode::UniformCurve},
    {"QUASI_UNIFORM_CURVE", TypeCode::QuasiUniformCurve},
    {"POLYLINE", TypeCode::Polyline},
    {"TRIMMED_CURVE", TypeCode::TrimmedCurve},
    {"COMPOSITE_CURVE", TypeCode::CompositeCurve},
    {"COMPOSITE_CURVE_SEGMENT", TypeCode::CompositeCurveSegment},
    {"SURFACE_CURVE", TypeCode::SurfaceCurve},
    {"SEAM_CURVE", TypeCode::SeamCurve},
    {"INTERSECTION_CURVE", TypeCode::IntersectionCurve},
    {"PCURVE", TypeCode::Pcurve},
    {"PLANE", TypeCode::Plane},
    {"CYLINDRICAL_SURFACE", TypeCode::CylindricalSurface},
    {"CONICAL_SURFACE", TypeCode::ConicalSurface},
    {"SPHERICAL_SURFACE", TypeCode::SphericalSurface},
    {"TOROIDAL_SURFACE", TypeCode::ToroidalSurface},
    {"DEGENERATE_TOROIDAL_SURFACE", TypeCode::DegenerateToroidalSurface},
    {"SURFACE_OF_LINEAR_EXTRUSION", TypeCode::SurfaceOfLinearExtrusion},
    {"SURFACE_OF_REVOLUTION", TypeCode::SurfaceOfRevolution},
    {"B_SPLINE_SURFACE_WITH_KNOTS", TypeCode::BSplineSurfaceWithKnots},
    {"BEZIER_SURFACE", TypeCode::BezierSurface},
    {"UNIFORM_SURFACE", TypeCode::UniformSurface},
    {"QUASI_UNIFORM_SURFACE", TypeCode::QuasiUniformSurface},
    {"VERTEX_POINT", TypeCode::VertexPoint},
    {"EDGE_CURVE", TypeCode::EdgeCurve},
    {"ORIENTED_EDGE", TypeCode::OrientedEdge},
    {"EDGE_LOOP", TypeCode::EdgeLoop},
    {"VERTEX_LOOP", TypeCode::VertexLoop},
    {"POLY_LOOP", TypeCode::PolyLoop},
    {"FACE_BOUND", TypeCode::FaceBound},
    {"FACE_OUTER_BOUND", TypeCode::FaceOuterBound},
    {"ADVANCED_FACE", TypeCode::AdvancedFace},
    {"FACE_SURFACE", TypeCode::FaceSurface},
    {"ORIENTED_FACE", TypeCode::OrientedFace},
    {"CLOSED_SHELL", TypeCode::ClosedShell},
    {"OPEN_SHELL", TypeCode::OpenShell},
    {"ORIENTED_CLOSED_SHELL", TypeCode::OrientedClosedShell},
    {"ORIENTED_OPEN_SHELL", TypeCode::OrientedOpenShell},
    // Partial records that make a complex instance one the table takes; a
    // simple instance of these types is not.
    {"B_SPLINE_CURVE", TypeCode::None},
    {"B_SPLINE_SURFACE", TypeCode::None},
};

static_assert(std::size(kNames) == kTypeNameCount);

// The names are told apart by their length and three of their bytes, which
// pick one bucket of a table with no collisions (checked when it is built);
// the one name there is then compared word by word. This runs once per
// instance, on text that is no longer in the cache, so it reads as little
// of the name as it can.
constexpr std::size_t kBuckets = 256;

constexpr std::size_t hash_of(const char* s, std::size_t n) {
    const auto at = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(s[i])); };
    return (n + at(0) * 13 + at(n / 2) * 11 + at(n - 2) * 31) % kBuckets;
}

constexpr std::array<std::int8_t, kBuckets> kTable = [] {
    std::array<std::int8_t, kBuckets> t{};
    t.fill(-1);
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (kNames[i].code == TypeCode::None) continue;  // found as no name is
        const std::size_t h = hash_of(kNames[i].name.data(), kNames[i].name.size());
        if (t[h] >= 0) throw "two type names share a bucket";  // fails the build
        t[h] = static_cast<std::int8_t>(i);
    }
    return t;
}();

constexpr std::size_t kShortest = 4;  // "LINE"

inline std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// a == b for two texts of the same length n >= 4, eight bytes at a time.
inline bool same_text(const char* a, const char* b, std::size_t n) {
    if (n < 8) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
        if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
}

// The complex instances the table takes, by the partial record that says so.
inline bool is_name(std::string_view name, std::string_view known) {
    return name.size() == known.size() && same_text(name.data(), known.data(), known.size());
}

constexpr std::array<std::string_view, std::size(kNames)> kNameTexts = [] {
    std::array<std::string_view, std::size(kNames)> t{};
    for (std::size_t i = 0; i < std::size(kNames); ++i) t[i] = kNames[i].name;
    return t;
}();

}  // namespace

const exchange::TypeNameSet& entity_type_names() {
    static const exchange::TypeNameSet set(kNameTexts);
    return set;
}

// In the order of EnumerationName, after Other.
constexpr std::string_view kEnumerationNames[] = {"PCURVE_S1", "PCURVE_S2", "CARTESIAN", "PARAMETER"};

const exchange::TypeNameSet& entity_enumeration_names() {
    static const exchange::TypeNameSet set(kEnumerationNames);
    return set;
}

exchange::ParseOptions parse_options_for_table(unsigned threads, PrepareBlock prepare_block) {
    exchange::ParseOptions options;
    options.threads = threads;
    options.type_names = &entity_type_names();
    options.enumeration_names = &entity_enumeration_names();
    options.prepare_block = prepare_block;
    return options;
}

EnumerationName enumeration_name_of(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kEnumerationNames); ++i) {
        if (text == kEnumerationNames[i]) return static_cast<EnumerationName>(i + 1);
    }
    return EnumerationName::Other;
}

TypeCode code_of_known_type(std::uint32_t known_type) {
    return known_type == 0 || known_type > std::size(kNames) ? TypeCode::None : kNames[known_type - 1].code;
}

std::optional<TypeCode> code_of_known_complex(std::uint32_t known_type) {
    if (known_type == 0) return TypeCode::None;
    if (known_type > std::size(kNames)) return std::nullopt;
    const std::string_view name = kNames[known_type - 1].name;
    if (name == "B_SPLINE_CURVE") return TypeCode::ComplexBSplineCurve;
    if (name == "B_SPLINE_SURFACE") return TypeCode::ComplexBSplineSurface;
    if (name == "SURFACE_CURVE" || name == "SEAM_CURVE" || name == "INTERSECTION_CURVE") {
        return TypeCode::ComplexSurfaceCurve;
    }
    return std::nullopt;
}

TypeCode code_of_name(std::string_view name) {
    if (name.size() < kShortest) return TypeCode::None;
    const int i = kTable[hash_of(name.data(), name.size())];
    if (i < 0 || kNames[i].name.size() != name.size()) return TypeCode::None;
    return same_text(name.data(), kNames[i].name.data(), name.size()) ? kNames[i].code : TypeCode::None;
}

TypeCode code_of_instance(const exchange::Instance& instance) {
    const auto records = instance.records();
    if (!instance.complex) return records.empty() ? TypeCode::None : code_of_name(records[0].type);
    for (const exchange::Record& r : records) {
        if (r.type.size() < 10 || r.type.size() > 18) continue;  // the names below only
        if (is_name(r.type, "B_SPLINE_CURVE")) return TypeCode::ComplexBSplineCurve;
        if (is_name(r.type, "B_SPLINE_SURFACE")) return TypeCode::ComplexBSplineSurface;
        if (is_name(r.type, "SURFACE_CURVE") || is_name(r.type, "SEAM_CURVE") ||
            is_name(r.type, "INTERSECTION_CURVE")) {
            return TypeCode::ComplexSurfaceCurve;
        }
    }
    return TypeCode::None;
}

EntityKind kind_of(TypeCode code) {
    switch (code) {
        case TypeCode::None: return EntityKind::None;
        case TypeCode::CartesianPoint: return EntityKind::CartesianPoint;
        case TypeCode::Direction: return EntityKind::Direction;
        case TypeCode::Vector: return EntityKind::Vector;
        case TypeCode::Axis1Placement: return EntityKind::Axis1Placement;
        case TypeCode::Axis2Placement2d: return EntityKind::Axis2Placement2d;
        case TypeCode::Axis2Placement3d: return EntityKind::Axis2Placement3d;
        case TypeCode::DefinitionalRepresentation: return EntityKind::DefinitionalRepresentation;
        case TypeCode::Line: return EntityKind::Line;
        case TypeCode::Circle: return EntityKind::Circle;
        case TypeCode::Ellipse: return EntityKind::Ellipse;
        case TypeCode::Hyperbola: return EntityKind::Hyperbola;
        case TypeCode::Parabola: return EntityKind::Parabola;
        case TypeCode::BSplineCurveWithKnots:
        case TypeCode::BezierCurve:
        case TypeCode::UniformCurve:
        case TypeCode::QuasiUniformCurve:
        case TypeCode::ComplexBSplineCurve: return EntityKind::BSplineCurve;
        case TypeCode::Polyline: return EntityKind::Polyline;
        case TypeCode::TrimmedCurve: return EntityKind::TrimmedCurve;
        case TypeCode::CompositeCurve: return EntityKind::CompositeCurve;
        case TypeCode::CompositeCurveSegment: return EntityKind::CompositeCurveSegment;
        case TypeCode::SurfaceCurve:
        case TypeCode::SeamCurve:
        case TypeCode::IntersectionCurve:
        case TypeCode::ComplexSurfaceCurve: return EntityKind::SurfaceCurve;
        case TypeCode::Pcurve: return EntityKind::Pcurve;
        case TypeCode::Plane: return EntityKind::Plane;
        case TypeCode::CylindricalSurface: return EntityKind::CylindricalSurface;
        case TypeCode::ConicalSurface: return EntityKind::ConicalSurface;
        case TypeCode::SphericalSurface: return EntityKind::SphericalSurface;
        case TypeCode::ToroidalSurface:
        case TypeCode::DegenerateToroidalSurface: return EntityKind::ToroidalSurface;
        case TypeCode::SurfaceOfLinearExtrusion: return EntityKind::SurfaceOfLinearExtrusion;
        case TypeCode::SurfaceOfRevolution: return EntityKind::SurfaceOfRevolution;
        case TypeCode::BSplineSurfaceWithKnots:
        case TypeCode::BezierSurface:
        case TypeCode::UniformSurface:
        case TypeCode::QuasiUniformSurface:
        case TypeCode::ComplexBSplineSurface: return EntityKind::BSplineSurface;
        case TypeCode::VertexPoint: return EntityKind::VertexPoint;
        case TypeCode::EdgeCurve: return EntityKind::EdgeCurve;
        case TypeCode::OrientedEdge: return EntityKind::OrientedEdge;
        case TypeCode::EdgeLoop: return EntityKind::EdgeLoop;
        case TypeCode::VertexLoop: return EntityKind::VertexLoop;
        case TypeCode::PolyLoop: return EntityKind::PolyLoop;
        case TypeCode::FaceBound:
        case TypeCode::FaceOuterBound: return EntityKind::FaceBound;
        case TypeCode::AdvancedFace:
        case TypeCode::FaceSurface: return EntityKind::Face;
        case TypeCode::OrientedFace: return EntityKind::OrientedFace;
        case TypeCode::ClosedShell:
        case TypeCode::OpenShell: return EntityKind::Shell;
        case TypeCode::OrientedClosedShell:
        case TypeCode::OrientedOpenShell: return EntityKind::OrientedShell;
    }
    return EntityKind::None;
}

}  // namespace morvex::entities
