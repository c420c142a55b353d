#include "formats/soup.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <new>
#include <span>
#include <type_traits>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "mesh/big_buffers.hpp"
#include "mesh/chunks.hpp"
#include "mesh/feature_edges.hpp"
#include "mesh/smooth_normals.hpp"
#include "mesh/triangle_mesh.hpp"
#include "mesh/weld.hpp"
#include "platform/logging.hpp"

namespace morvex {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

Winding winding_from_volume(double volume, double largest_side) {
    const double threshold = 0.01 * largest_side * largest_side * largest_side;
    if (volume > threshold) return Winding::Outward;
    if (volume < -threshold) return Winding::Inward;
    return Winding::Unknown;
}

// The position list and triangle faces of one part. Positions are numbered
// in the order the corners are visited (each triangle reversed when the file
// faces inward) and take the coordinates of the first corner visited;
// triangles that weld to fewer than three vertices are left out.
struct PartMesh {
    std::vector<Vec3> positions;
    std::vector<IndexTriangle> faces;
};

// Keeps the faces whose three ids differ, mapped through `local`, in order.
template <typename Corner, typename Local>
std::vector<IndexTriangle> kept_faces(std::size_t triangle_count, const Corner& corner_id, const Local& local) {
    const std::size_t chunks = chunk_count_for(triangle_count, 16384, 1024);
    const auto first = chunk_starts(triangle_count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t t = begin; t < end; ++t) {
            const std::uint32_t a = corner_id(t, 0), b = corner_id(t, 1), c = corner_id(t, 2);
            n += a != b && b != c && a != c;
        }
        return n;
    });
    std::vector<IndexTriangle> faces;
    reserve_big(faces, first[chunks]);
    faces.resize(first[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::size_t at = first[ch];
        const std::size_t end = chunk_begin(triangle_count, chunks, ch + 1);
        for (std::size_t t = chunk_begin(triangle_count, chunks, ch); t < end; ++t) {
            const std::uint32_t a = corner_id(t, 0), b = corner_id(t, 1), c = corner_id(t, 2);
            if (a != b && b != c && a != c) faces[at++] = {local(a), local(b), local(c)};
        }
    });
    return faces;
}

// The list of a part that holds triangles of this kind.
template <class Triangle>
std::vector<Triangle>& list_of(SoupPart& part) {
    if constexpr (std::is_same_v<Triangle, FloatTriangle>) {
        return part.float_triangles;
    } else {
        return part.triangles;
    }
}

// `first_visit` and `local` have one slot per id of the group; first_visit is
// all kNone on entry and is left so.
template <class Triangle>
PartMesh part_mesh(std::span<const Triangle> triangles, const std::uint32_t* corner_id, bool inward,
                   std::vector<std::uint32_t>& first_visit, std::vector<std::uint32_t>& local) {
    const std::size_t triangle_count = triangles.size();
    const std::size_t visit_count = 3 * triangle_count;
    auto id_at = [&](std::size_t v) { return corner_id[v - v % 3 + (inward ? 2 - v % 3 : v % 3)]; };

    // The first visit of every id, then the visits that are first are
    // numbered in visit order by a prefix count.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, visit_count, 65536), [&](const auto& r) {
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
            std::atomic_ref<std::uint32_t> slot(first_visit[id_at(v)]);
            std::uint32_t seen = slot.load(std::memory_order_relaxed);
            const auto visit = static_cast<std::uint32_t>(v);
            while (visit < seen && !slot.compare_exchange_weak(seen, visit, std::memory_order_relaxed)) {
            }
        }
    });
    const std::size_t chunks = chunk_count_for(visit_count, 65536, 1024);
    const auto first_local = chunk_starts(visit_count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t v = begin; v < end; ++v) n += first_visit[id_at(v)] == v;
        return n;
    });
    PartMesh mesh;
    reserve_big(mesh.positions, first_local[chunks]);
    mesh.positions.resize(first_local[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        auto at = static_cast<std::uint32_t>(first_local[ch]);
        const std::size_t end = chunk_begin(visit_count, chunks, ch + 1);
        for (std::size_t v = chunk_begin(visit_count, chunks, ch); v < end; ++v) {
            const std::uint32_t id = id_at(v);
            if (first_visit[id] != v) continue;
            local[id] = at;
            mesh.positions[at] = widened(triangles[v / 3][inward ? 2 - v % 3 : v % 3]);
            ++at;
        }
    });
    mesh.faces = kept_faces(
        triangle_count, [&](std::size_t t, int c) { return id_at(3 * t + static_cast<std::size_t>(c)); },
        [&](std::uint32_t id) { return local[id]; });
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, visit_count, 65536), [&](const auto& r) {
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
            std::atomic_ref<std::uint32_t>(first_visit[id_at(v)]).store(kNone, std::memory_order_relaxed);
        }
    });
    return mesh;
}

// A triangle's share of the signed volume it bounds with the origin.
double signed_volume_term(const SoupTriangle& t) { return dot(t[0], cross(t[1], t[2])) / 6.0; }

// The box, the not-a-number flag and the signed volume terms of one list
// of triangles, merged into the running ones in list order.
template <class Triangle>
void measure(std::span<const Triangle> triangles, BoundingBox& box, bool& has_nan, double& volume,
             std::vector<double>& term) {
    const std::size_t n = triangles.size();
    if (n == 0) return;
    const std::size_t chunks = chunk_count_for(n, 16384, 1024);
    std::vector<BoundingBox> chunk_box(chunks);
    std::vector<char> chunk_nan(chunks, 0);
    if (term.size() < n) term.resize(n);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        BoundingBox b;
        bool nan = false;
        const std::size_t end = chunk_begin(n, chunks, ch + 1);
        for (std::size_t i = chunk_begin(n, chunks, ch); i < end; ++i) {
            const SoupTriangle t = widened(triangles[i]);
            for (const Vec3& p : t) {
                nan = nan || std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
                b.extend(p);
            }
            term[i] = signed_volume_term(t);
        }
        chunk_box[ch] = b;
        chunk_nan[ch] = nan;
    });
    for (std::size_t ch = 0; ch < chunks; ++ch) {
        box.extend(chunk_box[ch].min);
        box.extend(chunk_box[ch].max);
        has_nan = has_nan || chunk_nan[ch] != 0;
    }
    for (std::size_t i = 0; i < n; ++i) volume += term[i];
}

// A group whose parts hold both kinds of list is read in doubles.
void widen_mixed_group(SoupGroup& group) {
    bool doubles = false;
    bool floats = false;
    for (const SoupPart& part : group.parts) {
        doubles = doubles || !part.triangles.empty();
        floats = floats || !part.float_triangles.empty();
    }
    if (!doubles || !floats) return;
    for (SoupPart& part : group.parts) {
        if (part.float_triangles.empty()) continue;
        part.triangles = widened_triangles(part);
        std::vector<FloatTriangle>().swap(part.float_triangles);
    }
}

// The solid of one group and its parts, edges and counts. The group's
// triangles are released as soon as the last step that reads them is done,
// and every big list right after its last use: the peak memory of a big
// file is what limits the files this road can open.
template <class Triangle>
void build_group(SoupGroup& group, double k, bool inward, double feature_angle, LoadedModel& model,
                 ModelSolid& solid) {
    LoadReport& report = model.report;
    std::vector<std::size_t> counts;
    std::vector<std::span<const Triangle>> runs;
    for (SoupPart& part : group.parts) {
        runs.emplace_back(list_of<Triangle>(part));
        counts.push_back(part.triangle_count());
    }

    // One id per weld key over the whole group, in reading order; a part's
    // own vertices are then the ids it uses, so sharing a key within a part
    // is sharing an id, and parts never share positions.
    Weld weld = weld_triangles(runs, k);

    std::size_t filled_parts = 0;
    for (const std::size_t n : counts) filled_parts += n == 0 ? 0 : 1;
    // The part is the group, visited in reading order: its numbering and
    // first points are the group's.
    const bool whole = filled_parts == 1 && !inward;
    // The one part that holds triangles, when the part is the group.
    std::size_t whole_part = 0;
    while (whole && counts[whole_part] == 0) ++whole_part;

    std::vector<PartMesh> meshes(group.parts.size());
    if (!whole) {
        std::vector<std::uint32_t> first_visit = make_big<std::uint32_t>(weld.first_point.size(), kNone);
        std::vector<std::uint32_t> local = make_big<std::uint32_t>(weld.first_point.size(), kNone);
        std::size_t first_triangle = 0;
        for (std::size_t p = 0; p < runs.size(); ++p) {
            if (counts[p] == 0) continue;
            meshes[p] = part_mesh(runs[p], weld.vertex_of.data() + 3 * first_triangle, inward, first_visit, local);
            first_triangle += counts[p];
        }
    }
    Scratch<Vec3> normals = triangle_unit_normals(runs);
    runs.clear();
    for (SoupPart& part : group.parts) std::vector<Triangle>().swap(list_of<Triangle>(part));

    if (whole) {
        const std::uint32_t* ids = weld.vertex_of.data();
        meshes[whole_part].faces = kept_faces(
            counts[whole_part], [&](std::size_t t, int c) { return ids[3 * t + static_cast<std::size_t>(c)]; },
            [](std::uint32_t id) { return id; });
    }

    solid.edge_start = model.edge_polylines.size();
    report.smooth_edges += add_feature_edges(normals, weld, k, feature_angle, model.edge_polylines);
    solid.edge_end = model.edge_polylines.size();
    normals = {};
    if (whole) meshes[whole_part].positions = std::move(weld.first_point);
    weld = {};

    for (std::size_t p = 0; p < meshes.size(); ++p) {
        if (counts[p] == 0) continue;
        PartMesh pm = std::move(meshes[p]);
        // A part whose triangles all collapsed draws nothing: it gives no
        // part (an empty mesh would only trouble the renderer), but its
        // triangles still count.
        if (pm.faces.empty()) continue;
        MeshData mesh = mesh_from_triangles(std::move(pm.positions), pm.faces);
        std::vector<IndexTriangle>().swap(pm.faces);
        add_smooth_normals(mesh, feature_angle);
        report.vertices += mesh.positions.size();
        solid.parts.push_back(model.parts.size());
        model.parts.push_back(ModelPart{std::move(mesh), group.parts[p].colour.value_or(kDefaultGrey)});
    }
}

}  // namespace

std::string_view winding_name(Winding winding) {
    switch (winding) {
        case Winding::Outward:
            return "Outward";
        case Winding::Inward:
            return "Inward";
        case Winding::Unknown:
            break;
    }
    return "Unknown";
}

std::vector<SoupTriangle> widened_triangles(const SoupPart& part) {
    std::vector<SoupTriangle> out;
    reserve_big(out, part.triangle_count());
    out.insert(out.end(), part.triangles.begin(), part.triangles.end());
    for (const FloatTriangle& t : part.float_triangles) out.push_back(widened(t));
    return out;
}

Winding judge_winding(const std::vector<SoupGroup>& groups, double largest_side) {
    double volume = 0.0;
    for (const SoupGroup& group : groups) {
        for (const SoupPart& part : group.parts) {
            for (const SoupTriangle& t : part.triangles) volume += signed_volume_term(t);
            for (const FloatTriangle& f : part.float_triangles) volume += signed_volume_term(widened(f));
        }
    }
    return winding_from_volume(volume, largest_side);
}

LoadResult build_soup_model(std::vector<SoupGroup> groups, std::string name, std::string path,
                            std::string_view format_name, const LoadOptions& options) try {
    // The groups are taken by value, so they are released on every return.
    bool any_triangle = false;
    for (const SoupGroup& group : groups) {
        for (const SoupPart& part : group.parts) any_triangle = any_triangle || part.triangle_count() != 0;
    }
    if (!any_triangle) return std::unexpected("the file was read but it holds no triangles");
    for (SoupGroup& group : groups) widen_mixed_group(group);

    // A not-a-number coordinate makes the extent unknown rather than being
    // skipped, so such a file is refused instead of drawing garbage. The box
    // is taken in chunks merged in order, so a tie between -0 and +0 keeps the
    // one met first, as one pass in order would; the volume terms are summed
    // in order for the same reason.
    BoundingBox box;
    bool has_nan = false;
    double volume = 0.0;
    {
        std::vector<double> term;
        for (const SoupGroup& group : groups) {
            for (const SoupPart& part : group.parts) {
                measure<SoupTriangle>(part.triangles, box, has_nan, volume, term);
                measure<FloatTriangle>(part.float_triangles, box, has_nan, volume, term);
            }
        }
    }
    const double side = has_nan ? std::numeric_limits<double>::quiet_NaN() : box.largest_side();
    // Without a weld scale (a side that is not finite or below 1e-12) the
    // model has no size.
    const std::optional<double> k = weld_scale(side);
    if (!k) return std::unexpected("the geometry read from the file has no size");

    const Winding winding = winding_from_volume(volume, side);
    log_for("morvex::formats::soup").info("{}: winding is {}", format_name, winding_name(winding));
    const bool inward = winding == Winding::Inward;
    const bool decided = winding != Winding::Unknown;

    LoadedModel model;
    model.name = std::move(name);
    model.path = std::move(path);
    model.bounds = box;
    model.all_closed = decided;
    if (groups.size() > 1) {
        model.nodes.push_back(AssemblyNode{std::nullopt, model.name, 0});
        for (const SoupGroup& group : groups) model.nodes.push_back(AssemblyNode{0, group.name, 1});
    }

    const double feature_angle = options.edge_angle;
    LoadReport& report = model.report;

    for (std::size_t g = 0; g < groups.size(); ++g) {
        SoupGroup& group = groups[g];
        std::size_t triangle_count = 0;
        bool floats = false;
        for (const SoupPart& part : group.parts) {
            triangle_count += part.triangle_count();
            floats = floats || !part.float_triangles.empty();
        }
        ModelSolid solid;
        if (!model.nodes.empty()) solid.node = g + 1;
        if (floats) {
            build_group<FloatTriangle>(group, *k, inward, feature_angle, model, solid);
        } else {
            build_group<SoupTriangle>(group, *k, inward, feature_angle, model, solid);
        }
        solid.faces = 0;
        solid.triangles = triangle_count;
        solid.vertices = 3 * static_cast<std::uint64_t>(triangle_count);
        solid.closed = decided;
        report.triangles += triangle_count;
        model.solids.push_back(std::move(solid));
    }

    if (model.parts.empty()) return std::unexpected("the file was read but nothing could be drawn");

    report.format_name = std::string(format_name);
    report.shells = model.solids.size();
    report.faces = 0;
    report.colour_count = count_colours(model.parts);
    report.is_assembly = model.solids.size() > 1;
    report.from_cache = false;
    return model;
} catch (const std::bad_alloc&) {
    return std::unexpected(std::string(kOutOfMemory));
}

}  // namespace morvex
