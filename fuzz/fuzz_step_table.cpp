// libFuzzer target for what is built over a parsed STEP file: the entity
// table of every DATA section, the colour table and the placements. Whatever
// the references (dangling, of the wrong kind, in cycles), building ends with
// records or skip lines, and every Ref a taken record holds names a record of
// its kind.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/entities/entity_table.hpp"
#include "kernel/exchange/parse.hpp"
#include "steproad/colour_table.hpp"
#include "steproad/placements.hpp"

namespace {

using namespace morvex;
using namespace morvex::entities;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

void check_ref(const EntityTable& table, Ref ref) {
    if (!ref) return;
    require(ref.slot < table.count(ref.kind));
    (void)table.taken(ref);
    require(table.find(table.id(ref)) == ref || !table.taken(ref));
}

void walk(const EntityTable& table) {
    for (const Shell& shell : table.shells()) {
        for (Ref f : shell.faces) {
            check_ref(table, f);
            if (!table.taken(f)) continue;
            if (f.kind == EntityKind::OrientedFace) {
                f = table.get<OrientedFace>(f).face;
                check_ref(table, f);
                if (!table.taken(f)) continue;
            }
            const Face& face = table.get<Face>(f);
            check_ref(table, face.surface);
            for (Ref b : face.bounds) {
                check_ref(table, b);
                if (!table.taken(b)) continue;
                const Ref loop = table.get<FaceBound>(b).loop;
                check_ref(table, loop);
                if (loop.kind != EntityKind::EdgeLoop || !table.taken(loop)) continue;
                for (Ref e : table.get<EdgeLoop>(loop).edges) {
                    check_ref(table, e);
                    if (!table.taken(e)) continue;
                    const Ref edge = table.get<OrientedEdge>(e).edge;
                    check_ref(table, edge);
                    if (!table.taken(edge)) continue;
                    const EdgeCurve& curve = table.get<EdgeCurve>(edge);
                    check_ref(table, curve.start);
                    check_ref(table, curve.end);
                    check_ref(table, curve.curve);
                }
            }
        }
    }
    for (const BSplineCurve& c : table.all<BSplineCurve>()) {
        for (Ref p : c.control_points) check_ref(table, p);
        std::size_t sum = 0;
        for (std::int32_t m : c.multiplicities) sum += static_cast<std::size_t>(m);
        require(c.control_points.empty() || sum == c.control_points.size() + static_cast<std::size_t>(c.degree) + 1);
        require(c.weights.empty() || c.weights.size() == c.control_points.size());
    }
    for (const BSplineSurface& s : table.all<BSplineSurface>()) {
        require(s.control_points.size() == static_cast<std::size_t>(s.rows) * s.columns);
        require(s.weights.empty() || s.weights.size() == s.control_points.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // As the STEP road parses, with the types looked up by the parse; the
    // table must not differ from one made from the type names.
    exchange::ParseOptions options{1};
    options.type_names = &entity_type_names();
    options.enumeration_names = &entity_enumeration_names();
    auto parsed = exchange::parse_exchange_structure(text, options);
    if (!parsed) return 0;
    auto by_name = exchange::parse_exchange_structure(text, {1});
    require(by_name.has_value() && by_name->sections.size() == parsed->sections.size());
    for (std::size_t s = 0; s < parsed->sections.size(); ++s) {
        const exchange::DataSection& section = parsed->sections[s];
        const EntityTable table = build_entity_table(section, [](std::string_view) {});
        walk(table);
        const EntityTable plain = build_entity_table(by_name->sections[s], [](std::string_view) {});
        require(plain.skipped() == table.skipped());
        for (const exchange::Instance& inst : section.instances) require(plain.find(inst.id) == table.find(inst.id));
    }
    const ColourTable colours = scan_step_colours(*parsed);
    (void)distinct_colour_count(colours);
    for (const auto& [child, parent] : colours.parent) (void)colour_of_entity(colours, child);
    const PlacementMap placements = step_placements(*parsed);
    for (const auto& [child, placement] : placements) (void)compose_placement(placements, child);
    return 0;
}
