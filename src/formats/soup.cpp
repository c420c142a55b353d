#include "formats/soup.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <new>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "kernel/big_buffers.hpp"
#include "kernel/mesh_services.hpp"
#include "loading/env_settings.hpp"
#include "platform/logging.hpp"

namespace morvex {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct WeldKey {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t z = 0;
    friend bool operator==(const WeldKey&, const WeldKey&) = default;
    friend bool operator<(const WeldKey& a, const WeldKey& b) {
        if (a.x != b.x) return a.x < b.x;
        if (a.y != b.y) return a.y < b.y;
        return a.z < b.z;
    }
};

// Rounds half away from zero and converts with saturation; not-a-number is 0.
// Done by hand: the truncating conversion is one instruction, std::round a call.
[[gnu::always_inline]] inline std::int64_t weld_coordinate(double v) {
    if (!(std::abs(v) < 9223372036854775808.0)) {
        if (std::isnan(v)) return 0;
        return v > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    auto i = static_cast<std::int64_t>(v);  // toward zero; v - i is exact
    const double rest = v - static_cast<double>(i);
    if (rest >= 0.5) {
        if (i != std::numeric_limits<std::int64_t>::max()) ++i;
    } else if (rest <= -0.5) {
        if (i != std::numeric_limits<std::int64_t>::min()) --i;
    }
    return i;
}

[[gnu::always_inline]] inline WeldKey weld_key(const Vec3& p, double k) {
    return {weld_coordinate(p.x * k), weld_coordinate(p.y * k), weld_coordinate(p.z * k)};
}

std::uint64_t hash_key(const WeldKey& key) {
    std::uint64_t h = static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(key.z) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

Winding winding_from_volume(double volume, double largest_side) {
    const double threshold = 0.01 * largest_side * largest_side * largest_side;
    if (volume > threshold) return Winding::Outward;
    if (volume < -threshold) return Winding::Inward;
    return Winding::Unknown;
}

// The corners of one group as one list: corner c is corner c % 3 of the
// group's triangle c / 3, counted through its parts in order.
class GroupCorners {
public:
    explicit GroupCorners(const SoupGroup& group) {
        first_.push_back(0);
        for (const SoupPart& part : group.parts) {
            data_.push_back(part.triangles.data());
            first_.push_back(first_.back() + part.triangles.size());
        }
    }
    std::size_t triangle_count() const { return first_.back(); }
    const Vec3& point(std::size_t corner) const {
        const std::size_t t = corner / 3;
        std::size_t p = 0;
        if (data_.size() > 1) {
            p = static_cast<std::size_t>(std::upper_bound(first_.begin() + 1, first_.end(), t) - first_.begin()) - 1;
        }
        return data_[p][t - first_[p]][corner % 3];
    }

private:
    std::vector<const SoupTriangle*> data_;
    std::vector<std::size_t> first_;  // first triangle of each part, then the total
};

// The first item of chunk i when n items are cut into `chunks` nearly equal
// runs; chunk i ends where chunk i + 1 begins.
std::size_t chunk_begin(std::size_t n, std::size_t chunks, std::size_t i) {
    return n / chunks * i + std::min(i, n % chunks);
}

std::size_t chunk_count_for(std::size_t n, std::size_t per_chunk, std::size_t most) {
    return std::clamp<std::size_t>((n + per_chunk - 1) / per_chunk, 1, most);
}

// The weld of a group: one id per weld key, numbered in order of first
// appearance in reading order, and each id's first point.
struct GroupWeld {
    Scratch<std::uint32_t> corner_id;
    std::vector<Vec3> first_point;
};

// Done in parallel without changing the numbering: the corners are sorted by
// a few bits of their key's hash into buckets small enough to weld in cache,
// each bucket finds the first corner of each of its keys (its
// representative), and the representatives are then numbered in corner order
// by a prefix count.
GroupWeld weld_group(const GroupCorners& corners, double k) {
    const std::size_t corner_count = 3 * corners.triangle_count();
    GroupWeld weld;
    weld.corner_id = Scratch<std::uint32_t>(corner_count);
    if (corner_count == 0) return weld;

    int bits = 0;
    while (bits < 16 && (corner_count >> bits) > 2048) ++bits;
    const std::size_t bucket_count = std::size_t{1} << bits;
    auto bucket_of = [bits](std::uint64_t h) {
        return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(h >> (64 - bits));
    };

    const std::size_t chunks = chunk_count_for(corner_count, 65536, 256);
    Scratch<std::uint16_t> bucket(corner_count);
    std::vector<std::uint32_t> offset(chunks * bucket_count, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t* count = &offset[ch * bucket_count];
        const std::size_t end = chunk_begin(corner_count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(corner_count, chunks, ch); c < end; ++c) {
            const auto b = static_cast<std::uint16_t>(bucket_of(hash_key(weld_key(corners.point(c), k))));
            bucket[c] = b;
            ++count[b];
        }
    });
    // Bucket by bucket, chunk by chunk: each bucket lists its corners in
    // increasing order.
    std::vector<std::size_t> bucket_start(bucket_count + 1, 0);
    {
        std::size_t at = 0;
        for (std::size_t b = 0; b < bucket_count; ++b) {
            bucket_start[b] = at;
            for (std::size_t ch = 0; ch < chunks; ++ch) {
                const std::uint32_t n = offset[ch * bucket_count + b];
                offset[ch * bucket_count + b] = static_cast<std::uint32_t>(at - bucket_start[b]);
                at += n;
            }
        }
        bucket_start[bucket_count] = at;
    }

    Scratch<std::uint32_t> members(corner_count);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t* fill = &offset[ch * bucket_count];
        const std::size_t end = chunk_begin(corner_count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(corner_count, chunks, ch); c < end; ++c) {
            const std::uint16_t b = bucket[c];
            members[bucket_start[b] + fill[b]++] = static_cast<std::uint32_t>(c);
        }
    });

    // Representative of every corner: the first corner with its key.
    Scratch<std::uint32_t> representative(corner_count);
    struct Slot {
        WeldKey key;
        std::uint32_t corner;
        std::uint32_t stamp;  // bucket + 1 of the slot's owner; other values: empty
    };
    // One table per thread, reused by all its buckets: stamps tell a bucket's
    // own slots from those left by earlier buckets, so it is never cleared.
    tbb::enumerable_thread_specific<std::vector<Slot>> tables;
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, bucket_count, 4), [&](const auto& r) {
        std::vector<Slot>& slots = tables.local();
        for (std::size_t b = r.begin(); b != r.end(); ++b) {
            const std::size_t n = bucket_start[b + 1] - bucket_start[b];
            std::size_t capacity = 16;
            while (capacity < 2 * n) capacity *= 2;
            if (slots.size() < capacity) slots.assign(capacity, Slot{{}, 0, 0});
            const std::size_t mask = capacity - 1;
            const auto stamp = static_cast<std::uint32_t>(b + 1);
            // The members are spread over the whole soup: their points are
            // fetched a few members ahead so that the misses overlap.
            constexpr std::size_t kAhead = 8;
            for (std::size_t m = bucket_start[b]; m < bucket_start[b + 1]; ++m) {
                if (m + kAhead < bucket_start[b + 1]) __builtin_prefetch(&corners.point(members[m + kAhead]));
                const std::uint32_t c = members[m];
                const WeldKey key = weld_key(corners.point(c), k);
                for (std::size_t i = static_cast<std::size_t>(hash_key(key)) & mask;; i = (i + 1) & mask) {
                    Slot& slot = slots[i];
                    if (slot.stamp != stamp) {
                        slot = Slot{key, c, stamp};
                        representative[c] = c;
                        break;
                    }
                    if (slot.key == key) {
                        representative[c] = slot.corner;
                        break;
                    }
                }
            }
        }
    });

    // Ids for the representatives in corner order, then for everyone else.
    std::vector<std::uint32_t> first_id(chunks + 1, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t n = 0;
        const std::size_t end = chunk_begin(corner_count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(corner_count, chunks, ch); c < end; ++c) n += representative[c] == c;
        first_id[ch + 1] = n;
    });
    for (std::size_t ch = 0; ch < chunks; ++ch) first_id[ch + 1] += first_id[ch];

    reserve_big(weld.first_point, first_id[chunks]);
    weld.first_point.resize(first_id[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t id = first_id[ch];
        const std::size_t end = chunk_begin(corner_count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(corner_count, chunks, ch); c < end; ++c) {
            if (representative[c] != c) continue;
            weld.corner_id[c] = id;
            weld.first_point[id] = corners.point(c);
            ++id;
        }
    });

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, corner_count, 65536), [&](const auto& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            const std::uint32_t rep = representative[c];
            if (rep != c) weld.corner_id[c] = weld.corner_id[rep];
        }
    });

    return weld;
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
    std::vector<std::size_t> first(chunks + 1, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::size_t n = 0;
        const std::size_t end = chunk_begin(triangle_count, chunks, ch + 1);
        for (std::size_t t = chunk_begin(triangle_count, chunks, ch); t < end; ++t) {
            const std::uint32_t a = corner_id(t, 0), b = corner_id(t, 1), c = corner_id(t, 2);
            n += a != b && b != c && a != c;
        }
        first[ch + 1] = n;
    });
    for (std::size_t ch = 0; ch < chunks; ++ch) first[ch + 1] += first[ch];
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

// `first_visit` and `local` have one slot per id of the group; first_visit is
// all kNone on entry and is left so.
PartMesh part_mesh(const SoupPart& part, const std::uint32_t* corner_id, bool inward,
                   std::vector<std::uint32_t>& first_visit, std::vector<std::uint32_t>& local) {
    const std::size_t triangle_count = part.triangles.size();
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
    std::vector<std::uint32_t> first_local(chunks + 1, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t n = 0;
        const std::size_t end = chunk_begin(visit_count, chunks, ch + 1);
        for (std::size_t v = chunk_begin(visit_count, chunks, ch); v < end; ++v) n += first_visit[id_at(v)] == v;
        first_local[ch + 1] = n;
    });
    for (std::size_t ch = 0; ch < chunks; ++ch) first_local[ch + 1] += first_local[ch];
    PartMesh mesh;
    reserve_big(mesh.positions, first_local[chunks]);
    mesh.positions.resize(first_local[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t at = first_local[ch];
        const std::size_t end = chunk_begin(visit_count, chunks, ch + 1);
        for (std::size_t v = chunk_begin(visit_count, chunks, ch); v < end; ++v) {
            const std::uint32_t id = id_at(v);
            if (first_visit[id] != v) continue;
            local[id] = at;
            mesh.positions[at] = part.triangles[v / 3][inward ? 2 - v % 3 : v % 3];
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

Vec3 unit_normal(const SoupTriangle& t) {
    const Vec3 n = cross(t[1] - t[0], t[2] - t[0]);
    const double len = length(n);
    if (!(len > 1e-20)) return {};
    return n / len;
}

struct EdgeEntry {
    std::uint32_t other;
    std::uint32_t triangle;
    friend bool operator<(const EdgeEntry& a, const EdgeEntry& b) {
        return a.other != b.other ? a.other < b.other : a.triangle < b.triangle;
    }
};

// Classifies the edges of one group: smooth joins are counted, every other
// edge (border, crease, three or more triangles) becomes a two-point polyline.
std::uint64_t feature_edges(const SoupGroup& group, std::size_t triangle_count,
                            const std::uint32_t* corner_id, const std::vector<Vec3>& first_point,
                            double k, double feature_angle,
                            std::vector<Polyline>& edge_polylines) {
    Scratch<Vec3> normal(triangle_count);
    {
        std::size_t first = 0;
        for (const SoupPart& part : group.parts) {
            const SoupTriangle* data = part.triangles.data();
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, part.triangles.size(), 8192), [&](const auto& r) {
                for (std::size_t t = r.begin(); t != r.end(); ++t) normal[first + t] = unit_normal(data[t]);
            });
            first += part.triangles.size();
        }
    }

    // Edges grouped by their lower id. The counts and places are taken with
    // atomic additions, so the order within a vertex's run depends on the
    // threads; every run is sorted below, which makes it whole again.
    const std::size_t vertex_count = first_point.size();
    std::vector<std::size_t> start = make_big<std::size_t>(vertex_count + 1, 0);
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangle_count, 16384), [&](const auto& r) {
        for (std::size_t t = r.begin(); t != r.end(); ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = corner_id[3 * t + e];
                const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
                std::atomic_ref<std::size_t>(start[std::min(a, b) + 1]).fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    Scratch<EdgeEntry> entries(start[vertex_count]);
    {
        Scratch<std::size_t> fill(vertex_count);
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, vertex_count, 65536), [&](const auto& r) {
            std::copy(start.begin() + static_cast<std::ptrdiff_t>(r.begin()),
                      start.begin() + static_cast<std::ptrdiff_t>(r.end()), fill.data() + r.begin());
        });
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, triangle_count, 16384), [&](const auto& r) {
            for (std::size_t t = r.begin(); t != r.end(); ++t) {
                for (int e = 0; e < 3; ++e) {
                    const std::uint32_t a = corner_id[3 * t + e];
                    const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
                    const std::size_t at =
                        std::atomic_ref<std::size_t>(fill[std::min(a, b)]).fetch_add(1, std::memory_order_relaxed);
                    entries[at] = {std::max(a, b), static_cast<std::uint32_t>(t)};
                }
            }
        });
    }

    // The acos of the test is only needed near the limit; elsewhere comparing
    // the dot product with the limit's cosine gives the same verdict.
    const double cos_limit = std::cos(feature_angle);
    auto smooth_join = [&](const Vec3& n1, const Vec3& n2) {
        if (length_squared(n1) * length_squared(n2) < 1e-20) return true;
        const double d = std::clamp(dot(n1, n2), -1.0, 1.0);
        if (d > cos_limit + 1e-9) return true;
        if (d < cos_limit - 1e-9) return false;
        return std::acos(d) <= feature_angle;
    };

    // Vertices in fixed chunks, each chunk's segments kept apart and joined in
    // chunk order, so the result does not depend on the scheduling.
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (vertex_count + kChunk - 1) / kChunk;
    std::vector<std::vector<Polyline>> chunk_lines(chunks);
    std::vector<std::uint64_t> chunk_smooth(chunks, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t chunk) {
        const std::size_t end = std::min(vertex_count, (chunk + 1) * kChunk);
        for (std::size_t v = chunk * kChunk; v < end; ++v) {
            EdgeEntry* const first = entries.data() + start[v];
            EdgeEntry* const last = entries.data() + start[v + 1];
            if (last - first > 1) std::sort(first, last);
            for (EdgeEntry* run = first; run != last;) {
                EdgeEntry* run_end = run + 1;
                while (run_end != last && run_end->other == run->other) ++run_end;
                if (run_end - run == 2 && smooth_join(normal[run->triangle], normal[(run + 1)->triangle])) {
                    ++chunk_smooth[chunk];
                } else {
                    std::uint32_t a = static_cast<std::uint32_t>(v);
                    std::uint32_t b = run->other;
                    if (weld_key(first_point[b], k) < weld_key(first_point[a], k)) std::swap(a, b);
                    chunk_lines[chunk].push_back(Polyline{first_point[a], first_point[b]});
                }
                run = run_end;
            }
        }
    });
    std::uint64_t smooth = 0;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        smooth += chunk_smooth[chunk];
        for (Polyline& line : chunk_lines[chunk]) edge_polylines.push_back(std::move(line));
    }
    return smooth;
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

Winding judge_winding(const std::vector<SoupGroup>& groups, double largest_side) {
    double volume = 0.0;
    for (const SoupGroup& group : groups) {
        for (const SoupPart& part : group.parts) {
            for (const SoupTriangle& t : part.triangles) volume += dot(t[0], cross(t[1], t[2])) / 6.0;
        }
    }
    return winding_from_volume(volume, largest_side);
}

LoadResult build_soup_model(std::vector<SoupGroup> groups, std::string name, std::string path,
                            std::string_view format_name) try {
    // The groups are taken by value, so they are released on every return.
    bool any_triangle = false;
    for (const SoupGroup& group : groups) {
        for (const SoupPart& part : group.parts) any_triangle = any_triangle || !part.triangles.empty();
    }
    if (!any_triangle) return std::unexpected("the file was read but it holds no triangles");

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
                const std::size_t n = part.triangles.size();
                if (n == 0) continue;
                const std::size_t chunks = chunk_count_for(n, 16384, 1024);
                std::vector<BoundingBox> chunk_box(chunks);
                std::vector<char> chunk_nan(chunks, 0);
                if (term.size() < n) term.resize(n);
                tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
                    BoundingBox b;
                    bool nan = false;
                    const std::size_t end = chunk_begin(n, chunks, ch + 1);
                    for (std::size_t i = chunk_begin(n, chunks, ch); i < end; ++i) {
                        const SoupTriangle& t = part.triangles[i];
                        for (const Vec3& p : t) {
                            nan = nan || std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
                            b.extend(p);
                        }
                        term[i] = dot(t[0], cross(t[1], t[2])) / 6.0;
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
        }
    }
    const double side = has_nan ? std::numeric_limits<double>::quiet_NaN() : box.largest_side();
    if (!std::isfinite(side) || side < 1e-12) return std::unexpected("the geometry read from the file has no size");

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

    const double feature_angle = edge_angle();
    const double k = 1e6 / std::max(side, 1e-12);
    LoadReport& report = model.report;

    for (std::size_t g = 0; g < groups.size(); ++g) {
        const SoupGroup& group = groups[g];
        std::size_t triangle_count = 0;
        for (const SoupPart& part : group.parts) triangle_count += part.triangles.size();

        // One id per weld key over the whole group, in reading order; a part's
        // own vertices are then the ids it uses, so sharing a key within a part
        // is sharing an id, and parts never share positions.
        const GroupCorners corners(group);
        GroupWeld weld = weld_group(corners, k);
        const std::vector<Vec3>& first_point = weld.first_point;

        std::size_t filled_parts = 0;
        for (const SoupPart& part : group.parts) filled_parts += part.triangles.empty() ? 0 : 1;
        std::vector<std::uint32_t> first_visit;
        std::vector<std::uint32_t> local;
        if (filled_parts > 1 || inward) {
            first_visit = make_big<std::uint32_t>(first_point.size(), kNone);
            local = make_big<std::uint32_t>(first_point.size(), kNone);
        }

        ModelSolid solid;
        if (!model.nodes.empty()) solid.node = g + 1;
        std::size_t first_triangle = 0;
        for (const SoupPart& part : group.parts) {
            if (part.triangles.empty()) continue;
            const std::uint32_t* ids = weld.corner_id.data() + 3 * first_triangle;
            first_triangle += part.triangles.size();
            PartMesh pm;
            if (filled_parts == 1 && !inward) {
                // The part is the group, visited in reading order: its
                // numbering and first points are the group's.
                pm.positions = first_point;
                pm.faces = kept_faces(
                    part.triangles.size(),
                    [&](std::size_t t, int c) { return ids[3 * t + static_cast<std::size_t>(c)]; },
                    [](std::uint32_t id) { return id; });
            } else {
                pm = part_mesh(part, ids, inward, first_visit, local);
            }

            // A part whose triangles all collapsed draws nothing: it gives no
            // part (an empty mesh would only trouble the renderer), but its
            // triangles still count.
            if (pm.faces.empty()) continue;
            MeshData mesh = mesh_from_triangles(std::move(pm.positions), pm.faces);
            add_smooth_normals(mesh, edge_angle());
            report.vertices += mesh.positions.size();
            solid.parts.push_back(model.parts.size());
            model.parts.push_back(ModelPart{std::move(mesh), part.colour.value_or(kDefaultGrey)});
        }

        solid.edge_start = model.edge_polylines.size();
        report.smooth_edges += feature_edges(group, triangle_count, weld.corner_id.data(), first_point, k,
                                             feature_angle, model.edge_polylines);
        solid.edge_end = model.edge_polylines.size();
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
