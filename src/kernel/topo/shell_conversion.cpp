#include "kernel/topo/shell_conversion.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "kernel/topo/geometry_conversion.hpp"

namespace morvex::topo {
namespace {

using entities::EntityKind;
using entities::Ref;
namespace rec = entities;

class Converter {
public:
    Converter(const rec::EntityTable& table, const Units& units) : table_(table), reader_{table, units} {}

    std::expected<Shell, std::string> run(Ref shell_ref) {
        if (shell_ref.kind != EntityKind::Shell || !table_.taken(shell_ref)) {
            return std::unexpected(std::string("not a shell"));
        }
        const rec::Shell& shell = table_.get<rec::Shell>(shell_ref);
        if (shell.faces.empty()) return std::unexpected(std::string("the shell has no face"));
        out_.faces.reserve(shell.faces.size());
        for (Ref f : shell.faces) {
            if (auto added = add_face(f); !added) return std::unexpected(added.error());
        }
        return std::move(out_);
    }

private:
    std::expected<void, std::string> add_face(Ref ref) {
        bool oriented = true;
        const std::uint64_t written_id = table_.id(ref);
        if (ref.kind == EntityKind::OrientedFace && table_.taken(ref)) {
            const auto& of = table_.get<rec::OrientedFace>(ref);
            oriented = of.orientation;
            ref = of.face;
        }
        if (ref.kind != EntityKind::Face || !table_.taken(ref)) {
            return std::unexpected(fmt::format("face #{} cannot be read", written_id));
        }
        const rec::Face& face = table_.get<rec::Face>(ref);
        auto surface = reader_.surface(face.surface);
        if (!surface) return std::unexpected(fmt::format("face #{}: {}", table_.id(ref), surface.error()));
        Face out{std::move(*surface), {}, face.same_sense == oriented, table_.id(ref)};
        for (Ref b : face.bounds) {
            if (b.kind != EntityKind::FaceBound || !table_.taken(b)) continue;
            const auto& bound = table_.get<rec::FaceBound>(b);
            auto loop = make_loop(bound.loop);
            if (!loop) return std::unexpected(fmt::format("face #{}: {}", table_.id(ref), loop.error()));
            // An oriented face turned over is the face with its normal and
            // its loops reversed: the loops keep running counter-clockwise
            // about the face's normal.
            if (bound.orientation != oriented) {
                std::reverse(loop->edges.begin(), loop->edges.end());
                for (EdgeUse& use : loop->edges) use.forward = !use.forward;
            }
            loop->outer = bound.outer;
            out.loops.push_back(std::move(*loop));
        }
        out_.faces.push_back(std::move(out));
        return {};
    }

    std::expected<Loop, std::string> make_loop(Ref ref) {
        Loop loop;
        if (ref.kind == EntityKind::VertexLoop && table_.taken(ref)) return loop;
        if (ref.kind == EntityKind::PolyLoop && table_.taken(ref)) {
            const auto& poly = table_.get<rec::PolyLoop>(ref);
            std::vector<std::uint32_t> corners;
            for (Ref p : poly.points) {
                auto xyz = reader_.point(p);
                if (!xyz) return std::unexpected(xyz.error());
                corners.push_back(static_cast<std::uint32_t>(out_.vertices.size()));
                out_.vertices.push_back(*xyz);
            }
            for (std::size_t i = 0; i < corners.size(); ++i) {
                Edge e;
                e.start_vertex = corners[i];
                e.end_vertex = corners[(i + 1) % corners.size()];
                loop.edges.push_back({static_cast<std::uint32_t>(out_.edges.size()), true});
                out_.edges.push_back(std::move(e));
            }
            return loop;
        }
        if (ref.kind != EntityKind::EdgeLoop || !table_.taken(ref)) {
            return std::unexpected(fmt::format("loop #{} cannot be read", table_.id(ref)));
        }
        for (Ref oe : table_.get<rec::EdgeLoop>(ref).edges) {
            if (oe.kind != EntityKind::OrientedEdge || !table_.taken(oe)) {
                return std::unexpected(fmt::format("edge #{} cannot be read", table_.id(oe)));
            }
            const auto& oriented = table_.get<rec::OrientedEdge>(oe);
            auto index = edge_index(oriented.edge);
            if (!index) return std::unexpected(index.error());
            loop.edges.push_back({*index, oriented.orientation});
        }
        return loop;
    }

    std::expected<std::uint32_t, std::string> vertex_index(Ref ref) {
        if (ref.kind != EntityKind::VertexPoint || !table_.taken(ref)) {
            return std::unexpected(fmt::format("vertex #{} cannot be read", table_.id(ref)));
        }
        const auto [it, fresh] = vertices_.try_emplace(ref.slot, static_cast<std::uint32_t>(out_.vertices.size()));
        if (fresh) {
            auto p = reader_.point(table_.get<rec::VertexPoint>(ref).point);
            if (!p) {
                vertices_.erase(it);
                return std::unexpected(fmt::format("vertex #{}: {}", table_.id(ref), p.error()));
            }
            out_.vertices.push_back(*p);
        }
        return it->second;
    }

    std::expected<std::uint32_t, std::string> edge_index(Ref ref) {
        if (ref.kind != EntityKind::EdgeCurve || !table_.taken(ref)) {
            return std::unexpected(fmt::format("edge #{} cannot be read", table_.id(ref)));
        }
        if (const auto it = edges_.find(ref.slot); it != edges_.end()) return it->second;
        const auto& ec = table_.get<rec::EdgeCurve>(ref);
        auto start = vertex_index(ec.start);
        if (!start) return std::unexpected(start.error());
        auto end = vertex_index(ec.end);
        if (!end) return std::unexpected(end.error());
        Edge e;
        e.start_vertex = *start;
        e.end_vertex = *end;
        trim_edge_curve(ec, e);
        const auto index = static_cast<std::uint32_t>(out_.edges.size());
        out_.edges.push_back(std::move(e));
        edges_.emplace(ref.slot, index);
        return index;
    }

    // Whether a bounded curve ends where it starts.
    static bool closes_on_itself(const geom::Curve& c) {
        if (!std::isfinite(c.start) || !std::isfinite(c.end) || !(c.end > c.start)) return false;
        const double gap = length(geom::curve_point(c, c.end) - geom::curve_point(c, c.start));
        return gap <= 1e-7 * std::max(geom::curve_size(c), 1e-300);
    }

    // The edge's curve cut to run from its start vertex to its end vertex;
    // a closed edge on a periodic curve takes the whole period.
    void trim_edge_curve(const rec::EdgeCurve& ec, Edge& e) const {
        auto basis = reader_.curve(ec.curve);
        if (!basis) return;
        const Vec3 a = out_.vertices[e.start_vertex];
        const Vec3 b = out_.vertices[e.end_vertex];
        const auto ta = geom::nearest_curve_parameter(*basis, a);
        const auto tb = geom::nearest_curve_parameter(*basis, b);
        if (!ta || !tb) return;
        double t1 = *ta;
        double t2 = *tb;
        if (e.start_vertex == e.end_vertex && !geom::geometry_period(basis->geometry) && closes_on_itself(*basis)) {
            // A closed edge on a curve that closes without a period (a
            // B-spline circle) runs the whole curve, not from the vertex
            // to itself.
            auto c = geom::make_trimmed_curve(*basis, basis->start, basis->end, true);
            if (!c) return;
            e.curve = ec.same_sense ? std::move(*c) : geom::reversed_curve(*c);
            return;
        }
        if (!geom::geometry_period(basis->geometry)) {
            // A non-periodic curve runs one way between its two points.
            if ((t1 < t2) != ec.same_sense && t1 != t2) {
                // The file's sense disagrees with the points: trust the points.
                auto c = geom::make_trimmed_curve(*basis, std::min(t1, t2), std::max(t1, t2), true);
                if (!c) return;
                if (t1 > t2) {
                    e.curve = geom::reversed_curve(*c);
                } else {
                    e.curve = std::move(*c);
                }
                return;
            }
        }
        auto c = geom::make_trimmed_curve(*basis, t1, t2, ec.same_sense);
        if (!c) return;
        e.curve = std::move(*c);
    }

    const rec::EntityTable& table_;
    RecordReader reader_;
    Shell out_;
    std::unordered_map<std::uint32_t, std::uint32_t> vertices_;  // vertex point slot to index
    std::unordered_map<std::uint32_t, std::uint32_t> edges_;     // edge curve slot to index
};

}  // namespace

std::expected<Shell, std::string> convert_shell(const rec::EntityTable& table, Ref shell, const Units& units) {
    return Converter(table, units).run(shell);
}

}  // namespace morvex::topo
