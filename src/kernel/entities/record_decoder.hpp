#pragma once

// How one instance becomes its record: the readers of a record's parameters,
// each checking the shape the type requires, and the decoder that fills the
// instance's slot of the table. Used while the table is built, nowhere else.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "kernel/entities/entity_table.hpp"
#include "kernel/entities/type_names.hpp"
#include "kernel/exchange/diagnostic.hpp"
#include "kernel/exchange/param_readers.hpp"

namespace morvex::entities {

using exchange::DiagnosticKind;
using exchange::EntityId;
using exchange::Param;
using exchange::ParamKind;
using exchange::ParamList;
using exchange::Record;

// Degrees above this are refused: no modeller writes them, and evaluating
// one would cost time and memory out of all proportion.
constexpr std::int32_t kMaxDegree = 64;

constexpr std::uint64_t bit(EntityKind k) { return std::uint64_t{1} << static_cast<unsigned>(k); }

struct Category {
    std::uint64_t mask;
    const char* what;
};

constexpr std::uint64_t kCurves = bit(EntityKind::Line) | bit(EntityKind::Circle) | bit(EntityKind::Ellipse) |
                                  bit(EntityKind::Hyperbola) | bit(EntityKind::Parabola) |
                                  bit(EntityKind::BSplineCurve) | bit(EntityKind::Polyline) |
                                  bit(EntityKind::TrimmedCurve) | bit(EntityKind::CompositeCurve) |
                                  bit(EntityKind::SurfaceCurve) | bit(EntityKind::Pcurve);
constexpr std::uint64_t kSurfaces = bit(EntityKind::Plane) | bit(EntityKind::CylindricalSurface) |
                                    bit(EntityKind::ConicalSurface) | bit(EntityKind::SphericalSurface) |
                                    bit(EntityKind::ToroidalSurface) | bit(EntityKind::SurfaceOfLinearExtrusion) |
                                    bit(EntityKind::SurfaceOfRevolution) | bit(EntityKind::BSplineSurface);

constexpr Category kPoint{bit(EntityKind::CartesianPoint), "a point"};
constexpr Category kDirection{bit(EntityKind::Direction), "a direction"};
constexpr Category kVector{bit(EntityKind::Vector), "a vector"};
constexpr Category kAxis1{bit(EntityKind::Axis1Placement), "an axis placement"};
constexpr Category kPlacement3d{bit(EntityKind::Axis2Placement3d), "a 3D axis placement"};
constexpr Category kPlacement{bit(EntityKind::Axis2Placement3d) | bit(EntityKind::Axis2Placement2d),
                              "an axis placement"};
constexpr Category kCurve{kCurves, "a curve"};
constexpr Category kSurface{kSurfaces, "a surface"};
constexpr Category kPcurveOrSurface{kSurfaces | bit(EntityKind::Pcurve), "a pcurve or a surface"};
constexpr Category kDefinitional{bit(EntityKind::DefinitionalRepresentation), "a definitional representation"};
constexpr Category kCurveOrPoint{kCurves | bit(EntityKind::CartesianPoint), "a curve or a point"};
constexpr Category kSegment{bit(EntityKind::CompositeCurveSegment), "a composite curve segment"};
constexpr Category kVertex{bit(EntityKind::VertexPoint), "a vertex"};
constexpr Category kEdge{bit(EntityKind::EdgeCurve), "an edge curve"};
constexpr Category kOrientedEdge{bit(EntityKind::OrientedEdge), "an oriented edge"};
constexpr Category kLoop{bit(EntityKind::EdgeLoop) | bit(EntityKind::VertexLoop) | bit(EntityKind::PolyLoop),
                         "a loop"};
constexpr Category kBound{bit(EntityKind::FaceBound), "a face bound"};
constexpr Category kFace{bit(EntityKind::Face), "a face"};
constexpr Category kShellFace{bit(EntityKind::Face) | bit(EntityKind::OrientedFace), "a face"};
constexpr Category kShell{bit(EntityKind::Shell), "a shell"};

// The type of an instance as the lines about it name it: "PLANE", or the
// partial records of a complex instance "(A B C)".
std::string type_text(const exchange::Instance& inst);

// The partial record of that type, or null.
const Record* partial(const exchange::Instance& inst, std::string_view type);

// What a reference resolves to, by id for the ids of the section's flat
// index, so that a reference costs one random look-up instead of one in the
// index and more in the arrays by instance: the kind of the instance, its
// place in the piece it was numbered in and that piece
// (EntityTable::slot_of_instance), in 32 bits. A section of more pieces than
// that holds resolves every id through the index instead.
constexpr unsigned kKindBits = 6;
constexpr unsigned kPlaceBits = 11;
constexpr std::size_t kMostTargetPieces = std::size_t{1} << (32 - kKindBits - kPlaceBits);
static_assert(kEntityKindCount <= (1u << kKindBits) && EntityTable::kPiece <= (1u << kPlaceBits));

inline std::uint32_t pack_target(EntityKind kind, std::size_t piece, std::uint32_t place) {
    return static_cast<std::uint32_t>(kind) | place << kKindBits |
           static_cast<std::uint32_t>(piece) << (kKindBits + kPlaceBits);
}

struct TableBuilder {
    EntityTable& table;
    const exchange::DataSection& section;
    const TypeCode* codes;  // by instance
    const std::uint32_t* target_of_id;  // by id below `ids`, the ids of the section's flat index
    std::size_t ids;
    bool enumerations_looked_up;  // the section's enumerations carry `entity_enumeration_names()`

    class Decoder {
    public:
        Decoder(TableBuilder& b, EntityTable::Storage& storage) : b_(b), storage_(storage) {}

        // Decodes instance i into its slot (of its kind); false with the
        // fault set when it cannot be taken.
        bool decode(std::uint32_t i, std::uint32_t slot);
        DiagnosticKind fault_kind = DiagnosticKind::DeserializeFailed;
        std::string fault;

    private:
        // The record of the instance being decoded, constructed in its slot
        // with its defaults: each decoding calls this once, before it fills
        // anything in.
        template <class R>
        R& fresh_record() {
            R* column = std::get<RecordColumn<R>>(b_.table.columns_).data;
            return *::new (static_cast<void*>(column + slot_)) R{};
        }

        bool shape(std::string message) {
            fault_kind = DiagnosticKind::DeserializeFailed;
            fault = std::move(message);
            return false;
        }
        bool wrong(std::uint32_t position, const char* wanted) {
            return shape("parameter " + std::to_string(position + 1) + " is not " + wanted);
        }
        // The record's top-level parameters, which must number `expected`.
        bool load(const Record& r, std::uint32_t expected) {
            if (r.param_count != expected) {
                return shape(std::string(r.type) + " takes " + std::to_string(expected) + " parameters, not " +
                             std::to_string(r.param_count));
            }
            const std::uint32_t count = std::min<std::uint32_t>(expected, static_cast<std::uint32_t>(p_.size()));
            if (r.slot_count == r.param_count) {
                // Nothing nested: the parameters lie side by side.
                for (std::uint32_t k = 0; k < count; ++k) p_[k] = r.first_param + k;
            } else {
                const Param* p = r.first_param;
                for (std::uint32_t k = 0; k < count; ++k, p = p->next()) p_[k] = p;
            }
            count_ = count;
            base_ = position_;
            position_ += expected;
            return true;
        }
        const Param& at(std::uint32_t i) const { return *p_[i]; }

        bool number(std::uint32_t i, double& out) {
            const auto v = exchange::param_number(at(i));
            if (!v || !std::isfinite(*v)) return wrong(base_ + i, "a finite number");
            out = *v;
            return true;
        }
        bool integer(std::uint32_t i, std::int32_t& out, std::int32_t low, std::int32_t high) {
            const Param& q = exchange::untyped(at(i));
            if (q.kind() != ParamKind::Integer || q.integer() < low || q.integer() > high) {
                return wrong(base_ + i, ("an integer from " + std::to_string(low) + " to " + std::to_string(high)).c_str());
            }
            out = static_cast<std::int32_t>(q.integer());
            return true;
        }
        // .T. or .F.; with `logical`, .U. reads as false.
        bool boolean(std::uint32_t i, bool& out, bool logical = false) {
            const Param& q = exchange::untyped(at(i));
            if (q.kind() == ParamKind::Enumeration && q.text().size() == 1) {
                const char t = q.enumeration_initial();
                if (t == 'T') return out = true, true;
                if (t == 'F' || (logical && t == 'U')) return out = false, true;
            }
            return wrong(base_ + i, logical ? "a logical (.T., .F. or .U.)" : "a boolean (.T. or .F.)");
        }
        bool enumeration(std::uint32_t i, std::string_view& out) {
            const Param& q = exchange::untyped(at(i));
            if (q.kind() != ParamKind::Enumeration) return wrong(base_ + i, "an enumeration");
            out = q.text();
            return true;
        }
        // An enumeration, as the names the table tells apart: looked up by
        // the parse when it could, so that its text, long out of the cache,
        // is not read again.
        bool enumeration(std::uint32_t i, EnumerationName& out) {
            const Param& q = exchange::untyped(at(i));
            if (q.kind() != ParamKind::Enumeration) return wrong(base_ + i, "an enumeration");
            out = b_.enumerations_looked_up ? static_cast<EnumerationName>(q.known_enumeration())
                                            : enumeration_name_of(q.text());
            return true;
        }

        bool resolve(EntityId id, Category category, std::uint32_t position, Ref& out) {
            if (id < b_.ids) {
                const std::uint32_t target = b_.target_of_id[id];
                const auto kind = static_cast<EntityKind>(target & ((1u << kKindBits) - 1));
                if ((category.mask & bit(kind)) == 0) return refuse(id, category, position);
                const std::size_t piece = target >> (kKindBits + kPlaceBits);
                const std::uint32_t place = (target >> kKindBits) & ((1u << kPlaceBits) - 1);
                const std::size_t first = piece * kEntityKindCount + static_cast<std::size_t>(kind);
                out = Ref{kind, b_.table.first_slot_[first] + place};
                return true;
            }
            const std::uint32_t target = b_.section.index.find(id);
            if (target == exchange::InstanceIndex::kNone ||
                (category.mask & bit(b_.table.kind_of_instance_[target])) == 0) {
                return refuse(id, category, position);
            }
            out = Ref{b_.table.kind_of_instance_[target], b_.table.slot_of_instance(target)};
            return true;
        }
        // Why a reference cannot be taken: the fault of a reference that
        // resolve() did not take.
        bool refuse(EntityId id, Category category, std::uint32_t position);
        bool ref(std::uint32_t i, Category category, Ref& out) {
            const auto id = exchange::entity_ref(at(i));
            if (!id) return wrong(base_ + i, ("a reference to " + std::string(category.what)).c_str());
            return resolve(*id, category, base_ + i, out);
        }
        // A reference, or $ for an attribute left out.
        bool optional_ref(std::uint32_t i, Category category, Ref& out) {
            if (exchange::untyped(at(i)).kind() == ParamKind::NotProvided) {
                out = Ref{};
                return true;
            }
            return ref(i, category, out);
        }
        bool refs(const Param& list_param, std::uint32_t position, Category category, std::size_t min_count,
                  std::span<const Ref>& out) {
            const Param& list = exchange::untyped(list_param);
            if (list.kind() != ParamKind::List || list.element_count() < min_count) {
                return wrong(position, ("a list of at least " + std::to_string(min_count) + " references to " +
                                        category.what).c_str());
            }
            const std::size_t n = list.element_count();
            Ref* dst = storage_.refs.take(n);
            std::size_t k = 0;
            for (const Param& element : ParamList::elements_of(list)) {
                const auto id = exchange::entity_ref(element);
                if (!id) return wrong(position, ("a list of references to " + std::string(category.what)).c_str());
                if (!resolve(*id, category, position, dst[k++])) return false;
            }
            out = {dst, n};
            return true;
        }
        bool reals(const Param& list_param, std::uint32_t position, std::size_t count, std::span<const double>& out) {
            const Param& list = exchange::untyped(list_param);
            if (list.kind() != ParamKind::List || list.element_count() != count) {
                return wrong(position, ("a list of " + std::to_string(count) + " numbers").c_str());
            }
            double* dst = storage_.reals.take(count);
            std::size_t k = 0;
            for (const Param& element : ParamList::elements_of(list)) {
                const auto v = exchange::param_number(element);
                if (!v || !std::isfinite(*v)) return wrong(position, "a list of finite numbers");
                dst[k++] = *v;
            }
            out = {dst, count};
            return true;
        }
        bool integers(const Param& list_param, std::uint32_t position, std::span<const std::int32_t>& out) {
            const Param& list = exchange::untyped(list_param);
            if (list.kind() != ParamKind::List || list.element_count() == 0) {
                return wrong(position, "a list of integers");
            }
            const std::size_t n = list.element_count();
            std::int32_t* dst = storage_.integers.take(n);
            std::size_t k = 0;
            for (const Param& element : ParamList::elements_of(list)) {
                const Param& q = exchange::untyped(element);
                if (q.kind() != ParamKind::Integer || q.integer() < 1 || q.integer() > kMaxDegree + 1) {
                    return wrong(position, "a list of knot multiplicities");
                }
                dst[k++] = static_cast<std::int32_t>(q.integer());
            }
            out = {dst, n};
            return true;
        }
        bool coordinates(std::uint32_t i, std::size_t min, Vec3& out, std::uint8_t& dimension) {
            const Param& list = at(i);
            const std::size_t n = list.kind() == ParamKind::List ? list.element_count() : 0;
            if (n < min || n > 3) return wrong(base_ + i, "a list of 1 to 3 coordinates");
            double c[3] = {0.0, 0.0, 0.0};
            std::size_t k = 0;
            for (const Param& element : ParamList::elements_of(list)) {
                const auto v = exchange::param_number(element);
                if (!v || !std::isfinite(*v)) return wrong(base_ + i, "a list of finite coordinates");
                c[k++] = *v;
            }
            out = {c[0], c[1], c[2]};
            dimension = static_cast<std::uint8_t>(n);
            return true;
        }
        bool trim(std::uint32_t i, Trim& out) {
            const Param& list = exchange::untyped(at(i));
            if (list.kind() != ParamKind::List || list.element_count() == 0 || list.element_count() > 2) {
                return wrong(base_ + i, "a list of one or two trimming values");
            }
            for (const Param& element : ParamList::elements_of(list)) {
                if (auto id = exchange::entity_ref(element)) {
                    if (!resolve(*id, kPoint, base_ + i, out.point)) return false;
                } else if (auto v = exchange::param_number(element); v && std::isfinite(*v)) {
                    out.has_parameter = true;
                    out.parameter = *v;
                } else {
                    return wrong(base_ + i, "a trimming point or parameter value");
                }
            }
            return true;
        }

        // The part of a B-spline curve or surface shared by all its forms.
        struct SplineHead {
            std::int32_t degree[2] = {1, 1};
            std::span<const Ref> points;
            std::uint32_t rows = 0, columns = 0;
            bool closed[2] = {false, false};
        };
        bool curve_head(std::uint32_t first, SplineHead& h);
        bool surface_head(std::uint32_t first, SplineHead& h);
        bool point_grid(std::uint32_t i, SplineHead& h);
        bool weight_grid(std::uint32_t i, const SplineHead& h, std::span<const double>& out);
        bool weights(std::uint32_t i, std::size_t count, std::span<const double>& out);
        // Knots with their multiplicities, checked against the points.
        bool knots(std::uint32_t mult_index, std::uint32_t knot_index, std::int32_t degree, std::size_t points,
                   std::span<const std::int32_t>& mults, std::span<const double>& values);
        // The knots a Bézier, uniform or quasi-uniform form implies.
        bool implied_knots(TypeCode form, std::int32_t degree, std::size_t points,
                           std::span<const std::int32_t>& mults, std::span<const double>& values);

        bool b_spline_curve(std::uint32_t i, TypeCode code);
        bool b_spline_surface(std::uint32_t i, TypeCode code);
        bool surface_curve(std::uint32_t i, TypeCode code);

        TableBuilder& b_;
        EntityTable::Storage& storage_;
        std::array<const Param*, 16> p_{};
        std::uint32_t slot_ = 0;  // of the instance being decoded
        std::uint32_t count_ = 0;
        std::uint32_t base_ = 0;      // position of p_[0] among the instance's parameters
        std::uint32_t position_ = 0;  // parameters of earlier partial records
    };
};

}  // namespace morvex::entities
