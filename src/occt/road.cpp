// The OpenCASCADE road: meshes the solids of a reading, groups triangles by
// colour, keeps the feature edges and decides which solids are closed. Every
// pass over the mesh is linear; the maps are hash maps keyed by integers.

#include "occt/occt_road.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include <fmt/format.h>

#include "mesh/closed_test.hpp"
#include "mesh/normal_samples.hpp"
#include "model/model_name.hpp"
#include "model/stage_clock.hpp"
#include "model/utf8.hpp"
#include "occt/layer.hpp"
#include "occt/step_check.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"
#include "platform/free_memory.hpp"
#include "platform/large_stack.hpp"
#include "platform/mapped_file.hpp"
#include "platform/logging.hpp"

namespace morvex {
namespace {

using Clock = std::chrono::steady_clock;

// The stack of the thread that runs OpenCASCADE's STEP reading: address
// space only, taken as the recursion reaches it.
constexpr std::size_t kReaderStackBytes = std::size_t{512} << 20;

spdlog::logger& log() { return log_for("morvex::occt"); }

// Colour groups of one solid: the parts it adds to the model. Each group's
// lists are sized before they are filled: grown one item at a time, they
// would be copied and their fresh pages touched several times over.
std::vector<ModelPart> colour_parts(const occt::SolidMesh& mesh) {
    struct Group {
        std::uint32_t key = 0;
        std::size_t triangles = 0;
        // Nodes of this group also met in another one; the layer gives every
        // face nodes of its own, so this stays empty.
        std::unordered_map<std::uint32_t, std::uint32_t> shared;
        MeshData data;
    };
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    const std::size_t triangles = mesh.indices.size() / 3;
    std::vector<Group> groups;
    std::unordered_map<std::uint32_t, std::uint32_t> group_of_key;
    // A face's triangles come together: each run of one face takes its
    // group once, and the runs are walked twice, to count, then to fill.
    struct Run {
        std::size_t end = 0;
        std::uint32_t group = 0;
    };
    std::vector<Run> runs;
    for (std::size_t t = 0; t < triangles; ++t) {
        const occt::FaceId face = mesh.triangle_faces[t];
        if (t > 0 && face == mesh.triangle_faces[t - 1]) {
            runs.back().end = t + 1;
        } else {
            const auto found = mesh.face_colours.find(face);
            const Rgb colour = found != mesh.face_colours.end() ? found->second : kDefaultGrey;
            const std::uint32_t key = colour_key(colour);
            auto [it, inserted] = group_of_key.try_emplace(key, static_cast<std::uint32_t>(groups.size()));
            if (inserted) groups.push_back(Group{key, 0, {}, {}});
            runs.push_back(Run{t + 1, it->second});
        }
        ++groups[runs.back().group].triangles;
    }
    for (Group& g : groups) {
        // A group has at most three nodes per triangle, and no more than the
        // solid has.
        const std::size_t nodes = std::min(3 * g.triangles, mesh.positions.size());
        g.data.triangles.reserve(g.triangles);
        g.data.positions.reserve(nodes);
        g.data.normals.reserve(nodes);
    }
    // Each node's group and its index there, for the group that met it first.
    std::vector<std::uint32_t> owner(mesh.positions.size(), kNone);
    std::vector<std::uint32_t> local(mesh.positions.size(), 0);
    std::size_t start = 0;
    for (const Run& run : runs) {
        Group& g = groups[run.group];
        for (std::size_t t = start; t < run.end; ++t) {
            MeshTriangle triangle;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t node = mesh.indices[3 * t + c];
                std::uint32_t index = 0;
                bool fresh = false;
                if (owner[node] == kNone) {
                    owner[node] = run.group;
                    index = local[node] = static_cast<std::uint32_t>(g.data.positions.size());
                    fresh = true;
                } else if (owner[node] == run.group) {
                    index = local[node];
                } else {
                    auto [slot, added] =
                        g.shared.try_emplace(node, static_cast<std::uint32_t>(g.data.positions.size()));
                    index = slot->second;
                    fresh = added;
                }
                if (fresh) {
                    g.data.positions.push_back(mesh.positions[node]);
                    g.data.normals.push_back(mesh.normals[node]);
                }
                triangle[c] = MeshVertex{index, std::nullopt, index};
            }
            g.data.triangles.push_back(triangle);
        }
        start = run.end;
    }
    std::vector<ModelPart> parts;
    for (Group& g : groups) {
        if (g.data.triangles.empty()) continue;
        parts.push_back(ModelPart{std::move(g.data), colour_from_key(g.key)});
    }
    return parts;
}

// For each face with triangles, at most 256 of its nodes, evenly spread over
// its sorted node indices.
std::unordered_map<occt::FaceId, std::vector<NormalSample>> normal_samples(const occt::SolidMesh& mesh) {
    struct Span {
        std::uint32_t lo = std::numeric_limits<std::uint32_t>::max();
        std::uint32_t hi = 0;
        std::vector<std::uint32_t> nodes;
    };
    std::unordered_map<occt::FaceId, Span> spans;
    const std::size_t triangles = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t) {
        Span& s = spans[mesh.triangle_faces[t]];
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t n = mesh.indices[3 * t + c];
            s.lo = std::min(s.lo, n);
            s.hi = std::max(s.hi, n);
            s.nodes.push_back(n);
        }
    }
    // Sorting without a comparison sort: each face's nodes lie in a narrow
    // index range, so marking them in that range keeps the pass linear.
    std::unordered_map<occt::FaceId, std::vector<NormalSample>> out;
    out.reserve(spans.size());
    std::vector<char> seen;
    for (auto& [face, s] : spans) {
        seen.assign(std::size_t(s.hi) - s.lo + 1, 0);
        std::size_t m = 0;
        for (std::uint32_t n : s.nodes) {
            char& flag = seen[n - s.lo];
            if (!flag) {
                flag = 1;
                ++m;
            }
        }
        const std::size_t step = (m + 255) / 256;
        std::vector<NormalSample> samples;
        samples.reserve((m + step - 1) / step);
        std::size_t position = 0;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (!seen[i]) continue;
            if (position % step == 0) {
                const std::size_t node = s.lo + i;
                samples.push_back({mesh.positions[node], mesh.normals[node]});
            }
            ++position;
        }
        out.emplace(face, std::move(samples));
    }
    return out;
}

// What one solid adds to the model. The solids are worked out on several
// threads, each apart from the others, and joined in their order.
struct SolidOutput {
    std::expected<void, std::string> status;
    std::vector<ModelPart> parts;
    std::vector<Polyline> edges;
    std::uint64_t smooth_edges = 0;
    std::vector<occt::FaceId> faces;
    std::vector<occt::FaceId> meshed_faces;
    BoundingBox bounds;
    ClosedTest closed;
    std::size_t triangles = 0;
    std::size_t vertices = 0;
};

// The solid's feature edges: every edge but the smooth joins between two faces.
void add_feature_edges(std::vector<occt::SolidEdge>& edges,
                       const std::unordered_map<occt::FaceId, std::vector<NormalSample>>& samples, double angle,
                       SolidOutput& out) {
    std::vector<char> smooth(edges.size(), 0);
    tbb::parallel_for(std::size_t{0}, edges.size(), [&](std::size_t e) {
        const occt::SolidEdge& edge = edges[e];
        const Polyline& polyline = edge.polyline;
        if (polyline.size() < 2 || edge.face_entries != 2) return;
        const Vec3 p = polyline[polyline.size() / 2];
        const auto first = samples.find(edge.first_face);
        const auto second = samples.find(edge.second_face);
        const auto u = nearest_sample_normal(first != samples.end() ? &first->second : nullptr, p);
        const auto v = nearest_sample_normal(second != samples.end() ? &second->second : nullptr, p);
        if (!u || !v) return;
        const double d = dot(*u, *v);
        smooth[e] = !std::isnan(d) && angle > std::acos(std::min(1.0, std::max(-1.0, d)));
    });
    for (std::size_t e = 0; e < edges.size(); ++e) {
        if (edges[e].polyline.size() < 2) continue;
        if (smooth[e]) ++out.smooth_edges;
        else out.edges.push_back(std::move(edges[e].polyline));
    }
}

// One solid's share of the model, from its triangles and its edges (worked
// out beforehand, beside the meshing).
SolidOutput solid_output(ShapeReading& reading, std::size_t solid_index, std::vector<occt::SolidEdge> edges,
                         double angle) {
    SolidOutput out;
    std::unordered_map<occt::FaceId, std::vector<NormalSample>> samples;
    std::expected<occt::SolidMesh, std::string> mesh = occt::solid_mesh(reading, solid_index);
    if (!mesh) {
        out.status = std::unexpected(std::move(mesh.error()));
        return out;
    }
    tbb::parallel_invoke(
        [&] {
            // A face's triangles come together: one entry per run, then the
            // few runs sorted.
            std::unique_copy(mesh->triangle_faces.begin(), mesh->triangle_faces.end(),
                             std::back_inserter(out.meshed_faces));
            std::sort(out.meshed_faces.begin(), out.meshed_faces.end());
            out.meshed_faces.erase(std::unique(out.meshed_faces.begin(), out.meshed_faces.end()),
                                   out.meshed_faces.end());
            for (const Vec3& p : mesh->positions) out.bounds.extend(p);
            out.parts = colour_parts(*mesh);
        },
        [&] { out.closed = closed_test(mesh->positions, mesh->indices); },
        [&] { samples = normal_samples(*mesh); });
    out.faces = occt::solid_faces(reading, solid_index);
    add_feature_edges(edges, samples, angle, out);
    out.triangles = mesh->indices.size() / 3;
    out.vertices = mesh->positions.size();
    return out;
}

}  // namespace

namespace {

// The reading of a STEP file, handed from the thread that reads to the one
// that meshes.
class ReadingHandOver {
public:
    void deliver(ShapeReadingResult reading) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        reading_ = std::move(reading);
        done_ = true;
        ready_.notify_all();
    }
    void fail(std::exception_ptr failure) {
        std::lock_guard lock(mutex_);
        if (done_) return;
        failure_ = std::move(failure);
        done_ = true;
        ready_.notify_all();
    }
    // Waits for the reading; a failure thrown on the reading thread is
    // thrown again here.
    ShapeReadingResult take() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return done_; });
        if (failure_) std::rethrow_exception(failure_);
        return std::move(reading_);
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    bool done_ = false;
    ShapeReadingResult reading_ = std::unexpected(std::string());
    std::exception_ptr failure_;
};

}  // namespace

LoadResult load_step_occt(const std::filesystem::path& path, const LoadOptions& options) {
    auto file = map_file(path);
    if (!file) return std::unexpected(fmt::format("cannot read file: {}", file.error()));
    const std::string_view bytes = file->bytes();
    const auto refusal = step_refusal(bytes);
    if (file->cut_short()) return std::unexpected(fmt::format("cannot read file: {}", kCutShortText));
    if (refusal) return std::unexpected(fmt::format("cannot parse STEP: {}", *refusal));

    // What passed the check may still nest and chain deep enough to outgrow
    // an ordinary thread's stack inside OpenCASCADE's recursion, so the
    // reading runs on a thread with a large stack. That thread then frees
    // what the reader leaves beside the shapes (its model, translation tables
    // and document) while this one meshes: it allocated them from a heap of
    // its own, whose pages it gives back once they are free. It is waited for
    // before the file's mapping goes.
    ReadingHandOver hand_over;
    const std::jthread reader([&] {
        try {
            const auto ran = run_with_stack(kReaderStackBytes, [&] {
                ShapeReadingResult reading = read_step_bytes(bytes);
                std::shared_ptr<void> leftovers;
                if (reading) leftovers = occt::take_reader_leftovers(*reading);
                hand_over.deliver(std::move(reading));
                leftovers.reset();
                return_free_memory();
            });
            if (!ran) {
                hand_over.deliver(std::unexpected(fmt::format("no thread for the reader: {}", ran.error())));
            }
        } catch (...) {
            hand_over.fail(std::current_exception());
        }
    });
    auto reading = hand_over.take();
    if (file->cut_short()) return std::unexpected(fmt::format("cannot read file: {}", kCutShortText));
    if (!reading) return std::unexpected(fmt::format("cannot parse STEP: {}", reading.error()));
    log().debug("assembly: {} nodes, {} solids placed", reading->tree.size(), reading->solid_nodes.size());
    return mesh_shapes(model_name_from_path(path), to_utf8_lossy(path.native()), std::move(*reading), "STEP",
                       options);
}

LoadResult mesh_shapes(std::string name, std::string path, ShapeReading reading,
                       std::string_view format_name, const LoadOptions& options) {
    const auto total_start = Clock::now();
    StageClock stage;
    LoadedModel model;
    LoadReport& report = model.report;

    const std::size_t solid_count = reading.solid_count();
    if (solid_count == 0) return std::unexpected(std::string("no geometry could be read from the file"));
    stage.push(report.stages, "parse");

    std::vector<BoundingBox> boxes(solid_count);
    tbb::parallel_invoke(
        [&] {
            tbb::parallel_for(std::size_t{0}, solid_count,
                              [&](std::size_t i) { boxes[i] = occt::solid_box(reading, i); });
        },
        [&] { occt::number_faces(reading); });
    BoundingBox extent;
    for (const BoundingBox& box : boxes) extent.extend(box);
    const double diagonal = length(extent.max - extent.min);
    if (!std::isfinite(diagonal) || diagonal < 1e-10) {
        return std::unexpected(std::string("the geometry read from the file has no size"));
    }
    const occt::Deflection deflection{diagonal * options.tolerance, options.angular_deflection, false};

    // The solids' edges and exact volumes only read the shapes: they are
    // worked out while the mesher builds its model, on the threads that
    // step leaves idle.
    std::vector<std::vector<occt::SolidEdge>> edges(solid_count);
    std::vector<double> volumes(options.check_volume ? solid_count : 0);
    const std::function<void()> beside = [&] {
        tbb::parallel_invoke(
            [&] {
                tbb::parallel_for(std::size_t{0}, solid_count,
                                  [&](std::size_t i) { edges[i] = occt::solid_edges(reading, i, deflection); });
            },
            [&] {
                tbb::parallel_for(std::size_t{0}, volumes.size(), [&](std::size_t i) {
                    volumes[i] = occt::solid_volume(reading, i).value_or(0.0);
                });
            });
    };
    auto meshed = occt::mesh_solids(reading, deflection, beside);
    if (!meshed) return std::unexpected(fmt::format("cannot mesh: {}", meshed.error()));
    // The mesher's model is freed beside the reading back of the triangles.
    std::vector<SolidOutput> outputs(solid_count);
    tbb::parallel_invoke([&] { meshed->reset(); },
                         [&] {
                             tbb::parallel_for(std::size_t{0}, solid_count, [&](std::size_t i) {
                                 outputs[i] = solid_output(reading, i, std::move(edges[i]), options.edge_angle);
                             });
                         });

    std::unordered_set<occt::FaceId> meshed_faces;
    std::unordered_set<occt::FaceId> all_faces;
    bool all_closed = true;
    const bool trace = env_is_set("MORVEX_TRACE");
    for (std::size_t i = 0; i < solid_count; ++i) {
        SolidOutput& out = outputs[i];
        if (!out.status) return std::unexpected(fmt::format("cannot mesh: {}", out.status.error()));
        meshed_faces.insert(out.meshed_faces.begin(), out.meshed_faces.end());
        // Both corners, even of an empty box, so that the model's box is the
        // one its points would give one by one.
        model.bounds.extend(out.bounds.min);
        model.bounds.extend(out.bounds.max);

        ModelSolid solid;
        if (i < reading.solid_nodes.size()) solid.node = reading.solid_nodes[i];
        for (ModelPart& part : out.parts) {
            solid.parts.push_back(model.parts.size());
            model.parts.push_back(std::move(part));
        }
        solid.edge_start = model.edge_polylines.size();
        for (Polyline& edge : out.edges) model.edge_polylines.push_back(std::move(edge));
        solid.edge_end = model.edge_polylines.size();
        report.smooth_edges += out.smooth_edges;
        if (out.closed.lacking > 0 && trace) {
            log().info("open shell: {} directed edges, {} vertices welded to {}, {} without a reverse",
                       out.closed.directed_edges, out.vertices, out.closed.welded_vertices, out.closed.lacking);
        }
        solid.closed = out.closed.closed;
        solid.faces = out.faces.size();
        solid.triangles = out.triangles;
        solid.vertices = out.vertices;
        all_faces.insert(out.faces.begin(), out.faces.end());
        out = SolidOutput{};

        report.triangles += solid.triangles;
        report.vertices += solid.vertices;
        report.faces += solid.faces;
        all_closed = all_closed && solid.closed;
        model.solids.push_back(std::move(solid));
    }
    if (model.parts.empty()) {
        return std::unexpected(std::string("the file was read but nothing could be meshed"));
    }
    stage.push(report.stages, "mesh");

    model.nodes.reserve(reading.tree.size());
    for (const ShapeNode& node : reading.tree) {
        std::uint64_t depth = 0;
        std::optional<std::size_t> up = node.parent;
        // Parent links come from the file; a cycle must not hang the count.
        while (up && *up < reading.tree.size() && depth <= reading.tree.size()) {
            ++depth;
            up = reading.tree[*up].parent;
        }
        model.nodes.push_back(AssemblyNode{node.parent, node.name, depth});
    }

    std::uint64_t unmeshed = 0;
    for (occt::FaceId f : all_faces) {
        if (!meshed_faces.contains(f)) ++unmeshed;
    }
    report.unmeshed_faces = unmeshed;
    report.fast_path_faces = report.faces > unmeshed ? report.faces - unmeshed : 0;

    if (options.check_volume) {
        // Summed in the solids' order, whatever order they were computed in.
        double volume = 0.0;
        for (double v : volumes) volume += v;
        report.exact_volume = volume;
    }
    stage.push(report.stages, "volume");

    report.total_time = std::chrono::duration_cast<Duration>(Clock::now() - total_start);
    report.format_name = std::string(format_name);
    report.shells = solid_count;
    report.retrimmed_faces = 0;
    report.unresolved_styles = 0;
    report.colour_count = count_colours(model.parts);
    report.is_assembly = solid_count > 1;
    report.from_cache = false;
    model.name = std::move(name);
    model.path = std::move(path);
    model.all_closed = all_closed;
    // The shapes go now, on several threads (see the reading's destructor).
    { const ShapeReading spent = std::move(reading); }
    return model;
}

}  // namespace morvex
