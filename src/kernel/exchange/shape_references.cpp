#include "kernel/exchange/shape_references.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>
#include <string_view>
#include <unordered_set>

#include "kernel/exchange/param_readers.hpp"
#include "kernel/exchange/piece_runner.hpp"

namespace morvex::exchange {
namespace {

// The entity types of the topology and geometry schemas that shape readers
// follow. Supertypes appear because complex instances name them.
const std::unordered_set<std::string_view>& shape_types() {
    static const std::unordered_set<std::string_view> types = {
        // topology
        "VERTEX", "VERTEX_POINT", "EDGE", "EDGE_CURVE", "ORIENTED_EDGE", "SUBEDGE", "PATH",
        "ORIENTED_PATH", "OPEN_PATH", "LOOP", "EDGE_LOOP", "POLY_LOOP", "VERTEX_LOOP", "FACE_BOUND",
        "FACE_OUTER_BOUND", "FACE", "ADVANCED_FACE", "FACE_SURFACE", "ORIENTED_FACE", "SUBFACE",
        "CONNECTED_FACE_SET", "CLOSED_SHELL", "OPEN_SHELL", "ORIENTED_CLOSED_SHELL", "ORIENTED_OPEN_SHELL",
        "CONNECTED_EDGE_SET", "VERTEX_SHELL", "WIRE_SHELL", "MANIFOLD_SOLID_BREP", "BREP_WITH_VOIDS",
        "FACETED_BREP", "SHELL_BASED_SURFACE_MODEL", "SHELL_BASED_WIREFRAME_MODEL", "EDGE_BASED_WIREFRAME_MODEL",
        "GEOMETRIC_SET", "GEOMETRIC_CURVE_SET",
        // points, directions, placements, transformations
        "CARTESIAN_POINT", "POINT_ON_CURVE", "POINT_ON_SURFACE", "POINT_REPLICA", "DEGENERATE_PCURVE",
        "DIRECTION", "VECTOR", "AXIS1_PLACEMENT", "AXIS2_PLACEMENT_2D", "AXIS2_PLACEMENT_3D",
        "CARTESIAN_TRANSFORMATION_OPERATOR", "CARTESIAN_TRANSFORMATION_OPERATOR_2D",
        "CARTESIAN_TRANSFORMATION_OPERATOR_3D",
        // curves
        "CURVE", "BOUNDED_CURVE", "LINE", "CONIC", "CIRCLE", "ELLIPSE", "PARABOLA", "HYPERBOLA", "POLYLINE",
        "B_SPLINE_CURVE", "B_SPLINE_CURVE_WITH_KNOTS", "BEZIER_CURVE", "RATIONAL_B_SPLINE_CURVE", "UNIFORM_CURVE",
        "QUASI_UNIFORM_CURVE", "TRIMMED_CURVE", "COMPOSITE_CURVE", "COMPOSITE_CURVE_SEGMENT",
        "COMPOSITE_CURVE_ON_SURFACE", "BOUNDARY_CURVE", "OUTER_BOUNDARY_CURVE", "OFFSET_CURVE_2D",
        "OFFSET_CURVE_3D", "PCURVE", "BOUNDED_PCURVE", "SURFACE_CURVE", "BOUNDED_SURFACE_CURVE", "SEAM_CURVE",
        "INTERSECTION_CURVE", "CURVE_REPLICA", "DEFINITIONAL_REPRESENTATION",
        // surfaces
        "SURFACE", "BOUNDED_SURFACE", "ELEMENTARY_SURFACE", "PLANE", "CYLINDRICAL_SURFACE", "CONICAL_SURFACE",
        "SPHERICAL_SURFACE", "TOROIDAL_SURFACE", "DEGENERATE_TOROIDAL_SURFACE", "SWEPT_SURFACE",
        "SURFACE_OF_REVOLUTION", "SURFACE_OF_LINEAR_EXTRUSION", "B_SPLINE_SURFACE", "B_SPLINE_SURFACE_WITH_KNOTS",
        "BEZIER_SURFACE", "RATIONAL_B_SPLINE_SURFACE", "UNIFORM_SURFACE", "QUASI_UNIFORM_SURFACE",
        "RECTANGULAR_TRIMMED_SURFACE", "CURVE_BOUNDED_SURFACE", "RECTANGULAR_COMPOSITE_SURFACE", "SURFACE_PATCH",
        "OFFSET_SURFACE", "ORIENTED_SURFACE", "SURFACE_REPLICA",
    };
    return types;
}

bool is_shape_instance(const Instance& instance) {
    for (const Record& record : instance.records()) {
        if (is_shape_entity_type(record.type)) return true;
    }
    return false;
}

std::string_view type_of(const Instance& instance) {
    const auto records = instance.records();
    return records.empty() ? std::string_view() : records.front().type;
}

// The references between shape entities of one section, as lists of
// instance indices (compressed rows: the targets of instance i lie in
// targets[first[i] .. first[i + 1])).
struct ShapeGraph {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> targets;
    std::vector<std::uint8_t> is_shape;
};

// Built in pieces on several threads: first which instances are shape
// entities, then each piece's references in a buffer of its own, joined in
// the instances' order.
ShapeGraph shape_graph(const DataSection& section) {
    const std::size_t n = section.instances.size();
    const std::size_t threads = detail::machine_threads();
    // Several pieces per thread, so that a thread slowed by the machine
    // holds up little.
    constexpr std::size_t kMinPiece = 4096;
    const std::size_t pieces = std::max<std::size_t>(1, std::min(threads * 4, n / kMinPiece));
    const auto piece_begin = [&](std::size_t k) { return n / pieces * k; };
    const auto piece_end = [&](std::size_t k) { return k + 1 == pieces ? n : n / pieces * (k + 1); };

    ShapeGraph graph;
    graph.is_shape.resize(n);
    detail::for_each_piece(threads, pieces, [&](std::size_t k) {
        for (std::size_t i = piece_begin(k); i < piece_end(k); ++i) {
            graph.is_shape[i] = is_shape_instance(section.instances[i]) ? 1 : 0;
        }
    });

    graph.first.resize(n + 1);
    std::vector<std::vector<std::uint32_t>> piece_targets(pieces);
    detail::for_each_piece(threads, pieces, [&](std::size_t k) {
        std::vector<std::uint32_t>& targets = piece_targets[k];
        std::vector<EntityId> refs;
        for (std::size_t i = piece_begin(k); i < piece_end(k); ++i) {
            // Offsets within the piece for now.
            graph.first[i] = static_cast<std::uint32_t>(targets.size());
            if (!graph.is_shape[i]) continue;
            refs.clear();
            for (const Record& record : section.instances[i].records()) collect_refs(record, refs);
            for (EntityId id : refs) {
                const std::uint32_t target = section.index.find(id);
                if (target != InstanceIndex::kNone && graph.is_shape[target]) targets.push_back(target);
            }
        }
    });
    std::vector<std::size_t> piece_start(pieces + 1, 0);
    for (std::size_t k = 0; k < pieces; ++k) piece_start[k + 1] = piece_start[k] + piece_targets[k].size();
    graph.targets.resize(piece_start[pieces]);
    detail::for_each_piece(threads, pieces, [&](std::size_t k) {
        const auto shift = static_cast<std::uint32_t>(piece_start[k]);
        for (std::size_t i = piece_begin(k); i < piece_end(k); ++i) graph.first[i] += shift;
        std::copy(piece_targets[k].begin(), piece_targets[k].end(),
                  graph.targets.begin() + static_cast<std::ptrdiff_t>(piece_start[k]));
        piece_targets[k] = {};
    });
    graph.first[n] = static_cast<std::uint32_t>(graph.targets.size());
    return graph;
}

// Depth-first over the graph with an explicit stack; a reference back to an
// instance still on the stack closes a cycle. Each finished instance knows
// the longest chain that starts there.
std::optional<ReferenceFault> walk_section(const DataSection& section, const ShapeReferenceLimits& limits) {
    const ShapeGraph graph = shape_graph(section);
    const std::size_t n = section.instances.size();
    enum : std::uint8_t { kUnseen, kOnStack, kDone };
    std::vector<std::uint8_t> state(n, kUnseen);
    std::vector<std::uint64_t> chain(n, 0);
    struct Frame {
        std::uint32_t node;
        std::uint32_t next;  // index into graph.targets
    };
    std::vector<Frame> stack;
    for (std::uint32_t root = 0; root < n; ++root) {
        if (!graph.is_shape[root] || state[root] != kUnseen) continue;
        state[root] = kOnStack;
        stack.push_back({root, graph.first[root]});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < graph.first[top.node + 1]) {
                const std::uint32_t target = graph.targets[top.next++];
                if (state[target] == kUnseen) {
                    state[target] = kOnStack;
                    stack.push_back({target, graph.first[target]});
                } else if (state[target] == kOnStack) {
                    ReferenceFault fault{ReferenceFault::Kind::Cycle, 0, {}};
                    auto from = std::find_if(stack.rbegin(), stack.rend(),
                                             [&](const Frame& f) { return f.node == target; });
                    for (auto it = from.base() - 1; it != stack.end(); ++it) {
                        const Instance& instance = section.instances[it->node];
                        fault.cycle.push_back({instance.id, type_of(instance)});
                    }
                    return fault;
                }
                continue;
            }
            // Every reference followed: the longest chain from here is one
            // more than the longest from the instances it names.
            const std::uint32_t node = top.node;
            std::uint64_t longest = 0;
            for (std::uint32_t e = graph.first[node]; e < graph.first[node + 1]; ++e) {
                longest = std::max(longest, chain[graph.targets[e]]);
            }
            chain[node] = longest + 1;
            if (chain[node] > limits.max_chain) {
                return ReferenceFault{ReferenceFault::Kind::Chain, chain[node], {}};
            }
            state[node] = kDone;
            stack.pop_back();
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_shape_entity_type(std::string_view type) { return shape_types().contains(type); }

std::optional<ReferenceFault> find_reference_fault(const ExchangeStructure& structure,
                                                   const ShapeReferenceLimits& limits) {
    if (structure.max_depth > limits.max_nesting) {
        return ReferenceFault{ReferenceFault::Kind::Nesting, structure.max_depth, {}};
    }
    for (const DataSection& section : structure.sections) {
        if (auto fault = walk_section(section, limits)) return fault;
    }
    return std::nullopt;
}

}  // namespace morvex::exchange
