#include "steproad/internal_road.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <unordered_map>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "kernel/entities/entity_table.hpp"
#include "kernel/mesh/shell_meshing.hpp"
#include "kernel/exchange/parse.hpp"
#include "kernel/topo/shell_conversion.hpp"
#include "kernel/topo/units.hpp"
#include "mesh/merge_meshes.hpp"
#include "mesh/normal_samples.hpp"
#include "mesh/reversed_mesh.hpp"
#include "model/model_name.hpp"
#include "model/stage_clock.hpp"
#include "model/utf8.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/logging.hpp"
#include "platform/mapped_file.hpp"
#include "platform/large_pages.hpp"
#include "steproad/colour_table.hpp"
#include "steproad/placements.hpp"
#include "tessellate/mesh_face.hpp"

namespace morvex {
namespace {

spdlog::logger& log() { return log_for("morvex::loader"); }

constexpr Rgb kInspectionTint{0.85, 0.25, 0.25};

// Which faces MORVEX_ONLY keeps.
struct FaceSwitches {
    bool fast = true;
    bool retrimmed = true;
    bool tint = false;
};

FaceSwitches read_switches() {
    FaceSwitches s;
    if (const auto only = env_var("MORVEX_ONLY")) {
        if (*only == "retrimmed") s.fast = false;
        if (*only == "fast") s.retrimmed = false;
    }
    s.tint = env_is_set("MORVEX_TINT_RETRIMMED");
    if (s.tint) log().info("retrimmed faces will be tinted for inspection");
    return s;
}

bool is_identity(const Matrix4& m) { return m == identity_matrix(); }

Vec3 place_point(const Matrix4& m, Vec3 p) {
    const double x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3];
    const double y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3];
    const double z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3];
    const double w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
    return Vec3{x, y, z} / w;
}

Vec3 place_normal(const Matrix4& m, Vec3 n) {
    const Vec3 out{m[0][0] * n.x + m[0][1] * n.y + m[0][2] * n.z, m[1][0] * n.x + m[1][1] * n.y + m[1][2] * n.z,
                   m[2][0] * n.x + m[2][1] * n.y + m[2][2] * n.z};
    const double len2 = length_squared(out);
    return len2 > 1e-20 ? out / std::sqrt(len2) : out;
}

// The file's placements are in its length unit; the geometry is in
// millimetres by now.
Matrix4 in_millimetres(Matrix4 m, double length_to_mm) {
    for (int r = 0; r < 3; ++r) m[r][3] *= length_to_mm;
    return m;
}

// The representation a shell's placement hangs on: up the containment
// from the shell, at most 8 steps.
EntityId placed_container(const ColourTable& colours, EntityId id) {
    for (int step = 0; step < 8; ++step) {
        const auto up = colours.parent.find(id);
        if (up == colours.parent.end() || up->second == id) break;
        id = up->second;
    }
    return id;
}


double shell_size(const topo::Shell& shell) {
    if (shell.vertices.empty()) return 1.0;
    BoundingBox box;
    for (const Vec3& p : shell.vertices) box.extend(p);
    return std::max(box.largest_side(), 1e-6);
}

// The grouping of face meshes by colour, in the order colours first appear.
struct ColourGroups {
    std::unordered_map<std::uint32_t, std::size_t> index;
    std::vector<std::pair<std::uint32_t, MeshData>> groups;
    MeshData& of(std::uint32_t key) {
        const auto [it, fresh] = index.try_emplace(key, groups.size());
        if (fresh) groups.emplace_back(key, MeshData{});
        return groups[it->second].second;
    }
};

struct RoadState {
    const LoadOptions& options;
    const ColourTable& colours;
    const PlacementLists& placements;
    const FaceSwitches& switches;
    double length_to_mm = 1.0;
    LoadReport& report;
    ColourGroups groups;
    std::vector<Polyline> edges;
    BoundingBox bounds;
};

// One converted shell: meshed by the kernel, the faces left handed to the
// tessellator, then its faces coloured, placed once per placement path and
// kept, and its feature edges judged.
void mesh_and_collect(RoadState& st, const topo::Shell& shell, EntityId shell_id, StageClock& timer) {
    // Placement: one matrix per path to the root.
    std::vector<Matrix4> matrices = placement_paths(st.placements, placed_container(st.colours, shell_id));
    for (Matrix4& m : matrices) m = in_millimetres(m, st.length_to_mm);

    double tol = shell_size(shell) * st.options.tolerance;
    if (!(tol >= kernel::kMinTolerance)) tol = kernel::kMinTolerance;
    timer.push(st.report.stages, "shell conversion");

    const topo::MeshedShell meshed = kernel::mesh_shell(shell, tol);
    timer.push(st.report.stages, "triangulation");

    std::vector<std::uint32_t> pending;
    for (std::uint32_t i = 0; i < meshed.face_meshes.size(); ++i) {
        if (!meshed.face_meshes[i]) pending.push_back(i);
    }
    std::vector<std::optional<tessellate::FaceMeshResult>> retrim(shell.faces.size());
    const tessellate::FaceJobContext context{shell.faces, meshed.edge_polylines, tol, st.options.grid_floor};
    tbb::parallel_for(std::size_t{0}, pending.size(), [&](std::size_t k) {
        auto [index, result] = tessellate::mesh_face_job(context, pending[k]);
        retrim[index] = std::move(result);
    });
    timer.push(st.report.stages, "retrim");

    std::unordered_map<std::uint32_t, std::vector<NormalSample>> samples;
    for (std::uint32_t i = 0; i < shell.faces.size(); ++i) {
        const topo::Face& face = shell.faces[i];
        ++st.report.faces;
        Rgb colour = kDefaultGrey;
        if (face.entity_id != 0) colour = colour_of_entity(st.colours, face.entity_id).value_or(kDefaultGrey);
        const MeshData* mesh = nullptr;
        bool keep = false;
        if (meshed.face_meshes[i]) {
            ++st.report.fast_path_faces;
            mesh = &*meshed.face_meshes[i];
            keep = st.switches.fast;
        } else if (retrim[i] && retrim[i]->has_value()) {
            ++st.report.retrimmed_faces;
            if (st.switches.tint) colour = kInspectionTint;
            mesh = &**retrim[i];
            keep = st.switches.retrimmed;
        } else {
            ++st.report.unmeshed_faces;
            if (retrim[i]) {
                log().warn("face #{} (entity #{}, {}) left unmeshed: {}", i, face.entity_id,
                           geom::surface_kind_name(face.surface),
                           tessellate::face_mesh_error_text(retrim[i]->error()));
            }
        }
        if (!keep) continue;
        const MeshData oriented = face.same_sense ? MeshData{} : reversed_mesh(*mesh);
        const MeshData& local = face.same_sense ? *mesh : oriented;
        MeshData& group = st.groups.of(colour_key(colour));
        for (const Matrix4& m : matrices) {
            const std::size_t first_position = group.positions.size();
            const std::size_t first_normal = group.normals.size();
            append_mesh(group, local);
            if (!is_identity(m)) {
                for (std::size_t j = first_position; j < group.positions.size(); ++j) {
                    group.positions[j] = place_point(m, group.positions[j]);
                }
                for (std::size_t j = first_normal; j < group.normals.size(); ++j) {
                    group.normals[j] = place_normal(m, group.normals[j]);
                }
            }
            st.report.vertices += local.positions.size();
            st.report.triangles += local.triangle_count();
            for (std::size_t j = first_position; j < group.positions.size(); ++j) st.bounds.extend(group.positions[j]);
        }
        // Samples in the shell's own coordinates: the placements are rigid,
        // so angles between normals are the same in every copy.
        const std::size_t n = local.positions.size();
        if (local.normals.size() == n && n > 0) {
            const std::size_t k = std::max<std::size_t>(1, n / 256);
            auto& list = samples[i];
            for (std::size_t j = 0; j < n; j += k) list.push_back({local.positions[j], local.normals[j]});
        }
    }

    // Which faces use each edge.
    std::vector<std::vector<std::uint32_t>> edge_faces(shell.edges.size());
    for (std::uint32_t i = 0; i < shell.faces.size(); ++i) {
        for (const topo::Loop& loop : shell.faces[i].loops) {
            for (const topo::EdgeUse& use : loop.edges) {
                if (use.edge >= edge_faces.size()) continue;
                auto& list = edge_faces[use.edge];
                if (std::find(list.begin(), list.end(), i) == list.end()) list.push_back(i);
            }
        }
    }

    const double theta = st.options.edge_angle;
    for (std::size_t e = 0; e < meshed.edge_polylines.size(); ++e) {
        const auto& poly = meshed.edge_polylines[e];
        if (poly.size() < 2) continue;
        bool smooth = false;
        if (theta > 0.0 && e < edge_faces.size() && edge_faces[e].size() == 2) {
            const auto a = samples.find(edge_faces[e][0]);
            const auto b = samples.find(edge_faces[e][1]);
            if (a != samples.end() && b != samples.end()) {
                const Vec3 mid = poly[poly.size() / 2];
                const auto u = nearest_sample_normal(&a->second, mid);
                const auto v = nearest_sample_normal(&b->second, mid);
                if (u && v) smooth = std::atan2(length(cross(*u, *v)), dot(*u, *v)) < theta;
            }
        }
        if (smooth) {
            st.report.smooth_edges += matrices.size();
            continue;
        }
        for (const Matrix4& m : matrices) {
            if (is_identity(m)) {
                st.edges.push_back(poly);
                continue;
            }
            Polyline placed;
            placed.reserve(poly.size());
            for (const Vec3& p : poly) placed.push_back(place_point(m, p));
            st.edges.push_back(std::move(placed));
        }
    }
}

}  // namespace

LoadResult load_step_internal(const std::filesystem::path& path, const LoadOptions& options) {
    const auto road_start = std::chrono::steady_clock::now();
    StageClock timer;
    LoadReport report;
    report.format_name = "STEP";

    auto mapped = map_file(path);
    if (!mapped) return std::unexpected(fmt::format("cannot read file: {}", mapped.error()));
    // Read in place; only text that is not valid UTF-8 is copied, mended.
    std::string mended;
    std::string_view text = mapped->bytes();
    if (!is_valid_utf8(text)) {
        mended = to_utf8_lossy(text);
        text = mended;
    }
    timer.push(report.stages, "read");

    auto parsed = exchange::parse_exchange_structure(text, entities::parse_options_for_table(0, &advise_large_pages));
    if (mapped->cut_short()) return std::unexpected(fmt::format("cannot read file: {}", kCutShortText));
    if (!parsed) return std::unexpected(fmt::format("not a readable STEP file: {}", parsed.error().text()));
    const exchange::ExchangeStructure& file = *parsed;
    timer.push(report.stages, "parse");

    const ColourTable colours = scan_step_colours(file);
    timer.push(report.stages, "colours");
    const PlacementLists placements = step_placement_lists(file);
    timer.push(report.stages, "placements");

    if (file.sections.empty()) return std::unexpected(std::string("the file has no DATA section"));
    if (file.sections.size() > 1) log().warn("file has {} data sections, reading the first", file.sections.size());

    const entities::EntityTable table =
        entities::build_entity_table(file.sections.front(), entities::report_to_stderr, &advise_large_pages);
    timer.push(report.stages, "entity table");
    log().debug("entity table: {} shells, {} faces, {} instances skipped", table.count(entities::EntityKind::Shell),
                table.count(entities::EntityKind::Face), table.skipped());

    report.colour_count = distinct_colour_count(colours);
    report.unresolved_styles = colours.styled_without_colour;
    report.is_assembly = !placements.empty();
    if (colours.item_colours.empty()) log().warn("the file assigns no colour; drawing everything in the default grey");
    if (colours.styled_without_colour > 0) {
        log().warn("{} styled items had no colour to follow", colours.styled_without_colour);
    }

    const FaceSwitches switches = read_switches();
    const topo::Units units = topo::section_units(file.sections.front());
    RoadState st{options, colours, placements, switches, units.length_to_mm, report, {}, {}, {}};

    const auto shells = table.shells();
    for (std::uint32_t slot = 0; slot < shells.size(); ++slot) {
        const entities::Ref ref{entities::EntityKind::Shell, slot};
        if (!table.taken(ref)) continue;
        const EntityId id = table.id(ref);
        auto shell = topo::convert_shell(table, ref, units);
        if (!shell) {
            log().error("shell #{}: cannot convert: {}", id, shell.error());
            continue;
        }
        ++report.shells;
        mesh_and_collect(st, *shell, id, timer);
    }
    timer.push(report.stages, "collect");

    if (st.groups.groups.empty()) return std::unexpected(std::string("no geometry could be read from the file"));
    if (st.bounds.is_empty() || st.bounds.largest_side() < 1e-10) {
        return std::unexpected(std::string("the geometry read from the file has no size"));
    }

    LoadedModel model;
    model.parts.reserve(st.groups.groups.size());
    for (auto& [key, mesh] : st.groups.groups) model.parts.push_back({std::move(mesh), colour_from_key(key)});
    timer.push(report.stages, "merge");

    model.name = model_name_from_path(path);
    model.path = path.string();
    model.edge_polylines = std::move(st.edges);
    ModelSolid solid;
    for (std::size_t i = 0; i < model.parts.size(); ++i) solid.parts.push_back(i);
    solid.edge_end = model.edge_polylines.size();
    solid.faces = report.faces;
    solid.triangles = report.triangles;
    solid.vertices = report.vertices;
    model.solids.push_back(std::move(solid));
    model.bounds = st.bounds;
    report.total_time = std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - road_start);
    model.report = std::move(report);
    return model;
}

}  // namespace morvex
