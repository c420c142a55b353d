#include "mesh/silhouette_mesh.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "mesh/big_buffers.hpp"
#include "mesh/chunks.hpp"
#include "mesh/weld.hpp"

namespace morvex {
namespace {

using TriangleCorners = std::array<Vec3, 3>;
using FaceCorners = std::array<std::uint32_t, 3>;

Vec3 normalised(Vec3 v) { return v / length(v); }

// The box of `n` items, each added to a chunk's box by `add(i, box)`, worked
// out in chunks on several threads. Minimum and maximum are exact, so
// chunks merged in order give one pass's box; NaN coordinates leave it as
// they find it.
template <class Add>
BoundingBox chunked_box(std::size_t n, const Add& add) {
    const std::size_t chunks = chunk_count_for(n, 16384, 1024);
    std::vector<BoundingBox> boxes(chunks);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        BoundingBox b;
        const std::size_t end = chunk_begin(n, chunks, ch + 1);
        for (std::size_t i = chunk_begin(n, chunks, ch); i < end; ++i) add(i, b);
        boxes[ch] = b;
    });
    BoundingBox box;
    for (const BoundingBox& b : boxes) {
        box.min = {std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)};
        box.max = {std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)};
    }
    return box;
}

// The box of every point.
BoundingBox box_of(std::span<const TriangleCorners> triangles) {
    return chunked_box(triangles.size(), [&](std::size_t t, BoundingBox& b) {
        for (const Vec3& p : triangles[t]) b.extend(p);
    });
}

// One use of an edge by a face, filed under the edge's lower vertex.
struct EdgeUse {
    std::uint32_t other;  // the higher vertex
    std::uint32_t use;    // 3 × face + the edge's place in the face
    friend bool operator<(const EdgeUse& a, const EdgeUse& b) {
        return a.other != b.other ? a.other < b.other : a.use < b.use;
    }
};

// Fills the faces of the mesh from the welded corners: the triangles that
// keep three distinct vertices and a usable geometric normal, numbered in
// triangle order by a prefix count. `vertex_of(t)` gives triangle t's three
// vertices, `normal_sum(t)` its normal sum (the zero vector when it has
// none). Gives each face's vertices.
template <class VertexOf, class NormalSum>
std::vector<FaceCorners> make_faces(SilhouetteMesh& mesh, const VertexOf& vertex_of, const NormalSum& normal_sum,
                                    std::size_t triangle_count) {
    const std::vector<Vec3>& vertices = mesh.vertices;
    // The geometric normal of triangle t's welded corners, or none when the
    // triangle collapses.
    auto geometric = [&](std::size_t t, FaceCorners& c, Vec3& g, double& g2) {
        c = vertex_of(t);
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0]) return false;
        const Vec3 pu = vertices[c[0]];
        g = cross(vertices[c[1]] - pu, vertices[c[2]] - pu);
        g2 = length_squared(g);
        return std::isfinite(g2) && g2 >= 1e-30;
    };
    const std::size_t chunks = chunk_count_for(triangle_count, 16384, 1024);
    const auto first_face = chunk_starts(triangle_count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        FaceCorners c;
        Vec3 g;
        double g2 = 0.0;
        for (std::size_t t = begin; t < end; ++t) n += geometric(t, c, g, g2);
        return n;
    });
    const std::size_t face_count = first_face[chunks];
    std::vector<FaceCorners> faces = make_big<FaceCorners>(face_count);
    reserve_big(mesh.face_points, face_count);
    mesh.face_points.resize(face_count);
    reserve_big(mesh.face_normals, face_count);
    mesh.face_normals.resize(face_count);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::size_t f = first_face[ch];
        const std::size_t end = chunk_begin(triangle_count, chunks, ch + 1);
        FaceCorners c;
        Vec3 g;
        double g2 = 0.0;
        for (std::size_t t = chunk_begin(triangle_count, chunks, ch); t < end; ++t) {
            if (!geometric(t, c, g, g2)) continue;
            Vec3 normal;
            const Vec3 sum = normal_sum(t);
            if (length_squared(sum) > 1e-20) {
                normal = normalised(sum);
                if (dot(normal, g) < 0.0) normal = -normal;
            } else {
                normal = g / std::sqrt(g2);
            }
            faces[f] = c;
            mesh.face_points[f] = vertices[c[0]];
            mesh.face_normals[f] = normal;
            ++f;
        }
    });
    return faces;
}

// Links the faces' edges. Every use of an edge is filed under the edge's
// lower vertex and each vertex's uses are sorted, so the uses of one vertex
// pair lie together in use order: the first makes the record, the last is
// its second face. Records are numbered by their first use with a prefix
// count, which is the order one pass over the faces would make them in.
void link_edges(SilhouetteMesh& mesh, std::span<const FaceCorners> faces) {
    const std::size_t use_count = 3 * faces.size();
    const std::size_t vertex_count = mesh.vertices.size();
    auto from_of = [&](std::size_t use) { return faces[use / 3][use % 3]; };
    auto to_of = [&](std::size_t use) { return faces[use / 3][(use % 3 + 1) % 3]; };

    // Uses grouped by their lower vertex. The places are taken with atomic
    // additions, so each vertex's run comes out in any order and is sorted
    // below.
    std::vector<std::size_t> start = make_big<std::size_t>(vertex_count + 1, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, use_count, 16384), [&](const auto& r) {
        for (std::size_t u = r.begin(); u != r.end(); ++u) {
            const std::uint32_t lower = std::min(from_of(u), to_of(u));
            std::atomic_ref<std::size_t>(start[lower + 1]).fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    Scratch<EdgeUse> uses(use_count);
    {
        Scratch<std::size_t> fill(vertex_count);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertex_count, 65536), [&](const auto& r) {
            std::copy(start.begin() + static_cast<std::ptrdiff_t>(r.begin()),
                      start.begin() + static_cast<std::ptrdiff_t>(r.end()), fill.data() + r.begin());
        });
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, use_count, 16384), [&](const auto& r) {
            for (std::size_t u = r.begin(); u != r.end(); ++u) {
                const std::uint32_t from = from_of(u);
                const std::uint32_t to = to_of(u);
                const std::size_t at = std::atomic_ref<std::size_t>(fill[std::min(from, to)])
                                           .fetch_add(1, std::memory_order_relaxed);
                uses[at] = {std::max(from, to), static_cast<std::uint32_t>(u)};
            }
        });
    }

    // Which uses are an edge's first.
    Scratch<std::uint8_t> first_use(use_count);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertex_count, 4096), [&](const auto& r) {
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
            EdgeUse* const begin = uses.data() + start[v];
            EdgeUse* const end = uses.data() + start[v + 1];
            if (end - begin > 1) std::sort(begin, end);
            for (EdgeUse* e = begin; e != end; ++e) first_use[e->use] = e == begin || e->other != (e - 1)->other;
        }
    });

    // Record numbers in first-use order.
    const std::size_t chunks = chunk_count_for(use_count, 65536, 1024);
    const auto first_edge = chunk_starts(use_count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t u = begin; u < end; ++u) n += first_use[u];
        return n;
    });
    Scratch<std::uint32_t> edge_of_use(use_count);  // meaningful at first uses only
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        auto e = static_cast<std::uint32_t>(first_edge[ch]);
        const std::size_t end = chunk_begin(use_count, chunks, ch + 1);
        for (std::size_t u = chunk_begin(use_count, chunks, ch); u < end; ++u) {
            if (first_use[u]) edge_of_use[u] = e++;
        }
    });

    reserve_big(mesh.edges, first_edge[chunks]);
    mesh.edges.resize(first_edge[chunks]);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertex_count, 4096), [&](const auto& r) {
        for (std::size_t v = r.begin(); v != r.end(); ++v) {
            const EdgeUse* const end = uses.data() + start[v + 1];
            for (const EdgeUse* run = uses.data() + start[v]; run != end;) {
                const EdgeUse* run_end = run + 1;
                while (run_end != end && run_end->other == run->other) ++run_end;
                SilhouetteEdge edge;
                edge.a = from_of(run->use);
                edge.b = to_of(run->use);
                edge.first_face = run->use / 3;
                if (run_end - run > 1) edge.second_face = (run_end - 1)->use / 3;
                for (const EdgeUse* later = run + 1; later != run_end; ++later) {
                    // Used the same way round as the first face: inconsistent winding.
                    if (from_of(later->use) == edge.a) edge.flipped = true;
                }
                mesh.edges[edge_of_use[run->use]] = edge;
                run = run_end;
            }
        }
    });
}

// Blocks of one list of one part's faces, so the fans of a solid are
// gathered in parallel and in order.
struct FaceBlock {
    const MeshData* mesh;
    int list;  // 0 triangles, 1 quads, 2 polygons
    std::size_t begin;
    std::size_t end;
};

// Calls emit(a, b, c) for every fan triangle of the block's faces whose
// corners all name positions, in order.
template <class Emit>
void for_each_fan(const FaceBlock& block, Emit&& emit) {
    const MeshData& mesh = *block.mesh;
    const std::size_t np = mesh.positions.size();
    auto fan = [&](const auto& corners) {
        for (std::size_t i = 2; i < corners.size(); ++i) {
            const MeshVertex& a = corners[0];
            const MeshVertex& b = corners[i - 1];
            const MeshVertex& c = corners[i];
            if (a.position < np && b.position < np && c.position < np) emit(a, b, c);
        }
    };
    for (std::size_t f = block.begin; f < block.end; ++f) {
        if (block.list == 0) {
            fan(mesh.triangles[f]);
        } else if (block.list == 1) {
            fan(mesh.quads[f]);
        } else {
            fan(mesh.polygons[f]);
        }
    }
}

}  // namespace

SilhouetteMesh silhouette_edges(std::span<const std::array<Vec3, 3>> triangles,
                                std::span<const Vec3> normal_sums) {
    SilhouetteMesh mesh;
    if (triangles.empty()) return mesh;
    const auto k = weld_scale(box_of(triangles).diagonal());
    if (!k) return mesh;
    // Every corner is welded, also those of triangles dropped below.
    Weld weld = weld_triangles({&triangles, 1}, *k);
    mesh.vertices = std::move(weld.first_point);
    const std::vector<FaceCorners> faces = make_faces(
        mesh,
        [&](std::size_t t) {
            return FaceCorners{weld.vertex_of[3 * t], weld.vertex_of[3 * t + 1], weld.vertex_of[3 * t + 2]};
        },
        [&](std::size_t t) { return t < normal_sums.size() ? normal_sums[t] : Vec3{}; }, triangles.size());
    weld = {};
    link_edges(mesh, faces);
    mesh.facing.assign(mesh.face_normals.size(), 0.0);
    return mesh;
}

// The same mesh as silhouette_edges gives for the solid's fan triangles,
// without writing those triangles out: a solid's corners mostly share its
// parts' positions, so the positions are welded (a few times fewer points
// than corners) and each corner takes its position's class. Vertices are then
// numbered by their first corner, with that corner's point, as welding the
// corners in order would.
SilhouetteMesh build_silhouette_mesh(std::span<const std::size_t> part_indices, std::span<const ModelPart> parts) {
    SilhouetteMesh mesh;
    std::vector<FaceBlock> blocks;
    std::vector<std::size_t> position_base;  // per block: its part's first place in `points`
    std::size_t point_count = 0;
    for (std::size_t index : part_indices) {
        if (index >= parts.size()) continue;
        const MeshData& part = parts[index].mesh;
        const std::size_t sizes[3] = {part.triangles.size(), part.quads.size(), part.polygons.size()};
        for (int list = 0; list < 3; ++list) {
            const std::size_t n = sizes[list];
            if (n == 0) continue;
            const std::size_t chunks = chunk_count_for(n, 16384, 1024);
            for (std::size_t ch = 0; ch < chunks; ++ch) {
                blocks.push_back({&part, list, chunk_begin(n, chunks, ch), chunk_begin(n, chunks, ch + 1)});
                position_base.push_back(point_count);
            }
        }
        point_count += part.positions.size();
    }
    std::vector<std::size_t> first(blocks.size() + 1, 0);
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
        std::size_t n = 0;
        for_each_fan(blocks[b], [&](const MeshVertex&, const MeshVertex&, const MeshVertex&) { ++n; });
        first[b + 1] = n;
    });
    for (std::size_t b = 0; b < blocks.size(); ++b) first[b + 1] += first[b];
    const std::size_t triangle_count = first[blocks.size()];
    if (triangle_count == 0) return mesh;

    // Every part's positions in one list, the fans' corners as places in it,
    // the fans' normal sums, and which points a fan uses.
    Scratch<Vec3> points(point_count);
    {
        std::size_t at = 0;
        for (std::size_t index : part_indices) {
            if (index >= parts.size()) continue;
            const std::vector<Vec3>& positions = parts[index].mesh.positions;
            std::copy(positions.begin(), positions.end(), points.data() + at);
            at += positions.size();
        }
    }
    Scratch<FaceCorners> corner_point(triangle_count);
    Scratch<Vec3> normal_sums(triangle_count);
    std::vector<std::uint8_t> used = make_big<std::uint8_t>(point_count, 0);
    tbb::parallel_for(std::size_t{0}, blocks.size(), [&](std::size_t b) {
        const MeshData& part = *blocks[b].mesh;
        const std::size_t nn = part.normals.size();
        const auto base = static_cast<std::uint32_t>(position_base[b]);
        std::size_t at = first[b];
        for_each_fan(blocks[b], [&](const MeshVertex& a, const MeshVertex& b2, const MeshVertex& c) {
            corner_point[at] = {base + a.position, base + b2.position, base + c.position};
            Vec3 sum;
            for (const MeshVertex* corner : {&a, &b2, &c}) {
                if (corner->normal && *corner->normal < nn) sum = sum + part.normals[*corner->normal];
                std::atomic_ref<std::uint8_t>(used[base + corner->position]).store(1, std::memory_order_relaxed);
            }
            normal_sums[at] = sum;
            ++at;
        });
    });

    // The box of the points the fans use.
    const BoundingBox box = chunked_box(point_count, [&](std::size_t p, BoundingBox& b) {
        if (used[p]) b.extend(points[p]);
    });
    const auto k = weld_scale(box.diagonal());
    if (!k) return mesh;

    // Classes of points by weld key, then each class's first corner.
    Weld classes = weld_points({points.data(), point_count}, *k);
    const std::size_t class_count = classes.first_point.size();
    std::vector<Vec3>().swap(classes.first_point);
    const std::size_t corner_count = 3 * triangle_count;
    auto class_of_corner = [&](std::size_t c) { return classes.vertex_of[corner_point[c / 3][c % 3]]; };
    std::vector<std::uint32_t> first_corner = make_big<std::uint32_t>(class_count, 0xFFFFFFFFu);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corner_count, 65536), [&](const auto& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            std::atomic_ref<std::uint32_t> slot(first_corner[class_of_corner(c)]);
            std::uint32_t seen = slot.load(std::memory_order_relaxed);
            const auto corner = static_cast<std::uint32_t>(c);
            while (corner < seen && !slot.compare_exchange_weak(seen, corner, std::memory_order_relaxed)) {
            }
        }
    });
    // Vertices in the order of their first corners.
    const std::size_t chunks = chunk_count_for(corner_count, 65536, 1024);
    const auto first_vertex = chunk_starts(corner_count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t c = begin; c < end; ++c) n += first_corner[class_of_corner(c)] == c;
        return n;
    });
    reserve_big(mesh.vertices, first_vertex[chunks]);
    mesh.vertices.resize(first_vertex[chunks]);
    Scratch<std::uint32_t> vertex_of_class(class_count);  // written for the classes corners use
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        auto vertex = static_cast<std::uint32_t>(first_vertex[ch]);
        const std::size_t end = chunk_begin(corner_count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(corner_count, chunks, ch); c < end; ++c) {
            const std::uint32_t cls = class_of_corner(c);
            if (first_corner[cls] != c) continue;
            mesh.vertices[vertex] = points[corner_point[c / 3][c % 3]];
            vertex_of_class[cls] = vertex++;
        }
    });

    const std::vector<FaceCorners> faces = make_faces(
        mesh,
        [&](std::size_t t) {
            const FaceCorners& p = corner_point[t];
            return FaceCorners{vertex_of_class[classes.vertex_of[p[0]]], vertex_of_class[classes.vertex_of[p[1]]],
                               vertex_of_class[classes.vertex_of[p[2]]]};
        },
        [&](std::size_t t) { return normal_sums[t]; }, triangle_count);
    link_edges(mesh, faces);
    mesh.facing.assign(mesh.face_normals.size(), 0.0);
    return mesh;
}

std::vector<SilhouetteMesh> build_silhouette_meshes(std::span<const ModelSolid> solids,
                                                    std::span<const ModelPart> parts) {
    std::vector<SilhouetteMesh> meshes(solids.size());
    // Each solid's mesh is independent of the others'; a big one also shares
    // its own work between threads.
    tbb::parallel_for(std::size_t{0}, solids.size(),
                      [&](std::size_t i) { meshes[i] = build_silhouette_mesh(solids[i].parts, parts); });
    return meshes;
}

}  // namespace morvex
