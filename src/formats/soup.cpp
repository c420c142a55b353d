#include "formats/soup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <new>

#include <sys/mman.h>

#include <tbb/blocked_range.h>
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

// A zero-filled array of trivially copyable values in its own mapping, with
// transparent huge pages requested: the weld table is probed at random, and
// with small pages nearly every probe would also miss the TLB.
template <typename T>
class ZeroedArray {
public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t size) : size_(size) {
        bytes_ = (size * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        ::madvise(p, bytes_, MADV_HUGEPAGE);
        data_ = static_cast<T*>(p);
    }
    ZeroedArray(ZeroedArray&& o) noexcept { swap(o); }
    ZeroedArray& operator=(ZeroedArray&& o) noexcept {
        ZeroedArray(std::move(o)).swap(*this);
        return *this;
    }
    ~ZeroedArray() {
        if (data_) ::munmap(data_, bytes_);
    }
    void swap(ZeroedArray& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(bytes_, o.bytes_);
    }
    friend void swap(ZeroedArray& a, ZeroedArray& b) noexcept { a.swap(b); }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    std::size_t size() const { return size_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }

private:
    static constexpr std::size_t kHugePage = 2u << 20;
    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
};

// Open-addressing map from weld key to a dense id given in order of first
// appearance. Slots hold the key itself so that a probe costs one cache line;
// a small direct-mapped table of recent keys in front catches the corners that
// neighbouring triangles share, which is most lookups.
class WeldMap {
public:
    explicit WeldMap(std::size_t expected) {
        std::size_t capacity = 1024;
        while (capacity < expected) capacity *= 2;
        slots_ = ZeroedArray<Slot>(capacity);
        recent_.assign(kRecent, Slot{});
    }

    // Starts loading the slot a later lookup of this hash will probe first.
    void prefetch(std::uint64_t h) const { __builtin_prefetch(&slots_[static_cast<std::size_t>(h) & (slots_.size() - 1)]); }

    // The id of the key, and whether it was new; h is hash_key(key).
    std::pair<std::uint32_t, bool> find_or_insert(const WeldKey& key, std::uint64_t h) {
        Slot& recent = recent_[(h >> 40) & (kRecent - 1)];
        if (recent.id_plus_one != 0 && recent.key == key) return {recent.id_plus_one - 1, false};
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.id_plus_one == 0) {
                const std::uint32_t id = count_++;
                slot = Slot{key, id + 1};
                recent = slot;
                if (static_cast<std::size_t>(count_) * 2 > slots_.size()) grow();
                return {id, true};
            }
            if (slot.key == key) {
                recent = slot;
                return {slot.id_plus_one - 1, false};
            }
        }
    }

    std::uint32_t size() const { return count_; }

private:
    struct Slot {
        WeldKey key;
        std::uint32_t id_plus_one = 0;  // 0: empty
    };
    static constexpr std::size_t kRecent = 8192;

    void grow() {
        ZeroedArray<Slot> old(slots_.size() * 2);
        std::swap(old, slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.id_plus_one == 0) continue;
            std::size_t i = static_cast<std::size_t>(hash_key(s.key)) & mask;
            while (slots_[i].id_plus_one != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    ZeroedArray<Slot> slots_;
    std::vector<Slot> recent_;
    std::uint32_t count_ = 0;
};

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
                            const std::vector<std::uint32_t>& corner_id, const std::vector<Vec3>& first_point,
                            double k, double feature_angle,
                            std::vector<Polyline>& edge_polylines) {
    std::vector<Vec3> normal = make_big<Vec3>(triangle_count);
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

    // Edges grouped by their lower id, counting sort in triangle order.
    const std::size_t vertex_count = first_point.size();
    std::vector<std::size_t> start = make_big<std::size_t>(vertex_count + 1, 0);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = corner_id[3 * t + e];
            const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
            ++start[std::min(a, b) + 1];
        }
    }
    for (std::size_t v = 0; v < vertex_count; ++v) start[v + 1] += start[v];
    std::vector<EdgeEntry> entries = make_big<EdgeEntry>(start[vertex_count]);
    {
        std::vector<std::size_t> fill(start.begin(), start.end() - 1);
        for (std::size_t t = 0; t < triangle_count; ++t) {
            for (int e = 0; e < 3; ++e) {
                const std::uint32_t a = corner_id[3 * t + e];
                const std::uint32_t b = corner_id[3 * t + (e + 1) % 3];
                entries[fill[std::min(a, b)]++] = {std::max(a, b), static_cast<std::uint32_t>(t)};
            }
        }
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
            const auto first = entries.begin() + static_cast<std::ptrdiff_t>(start[v]);
            const auto last = entries.begin() + static_cast<std::ptrdiff_t>(start[v + 1]);
            if (last - first > 1) std::sort(first, last);
            for (auto run = first; run != last;) {
                auto run_end = run + 1;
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
    const double threshold = 0.01 * largest_side * largest_side * largest_side;
    if (volume > threshold) return Winding::Outward;
    if (volume < -threshold) return Winding::Inward;
    return Winding::Unknown;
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
    // skipped, so such a file is refused instead of drawing garbage.
    BoundingBox box;
    bool has_nan = false;
    for (const SoupGroup& group : groups) {
        for (const SoupPart& part : group.parts) {
            for (const SoupTriangle& t : part.triangles) {
                for (const Vec3& p : t) {
                    has_nan = has_nan || std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z);
                    box.extend(p);
                }
            }
        }
    }
    const double side = has_nan ? std::numeric_limits<double>::quiet_NaN() : box.largest_side();
    if (!std::isfinite(side) || side < 1e-12) return std::unexpected("the geometry read from the file has no size");

    const Winding winding = judge_winding(groups, side);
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
        WeldMap weld(triangle_count);
        std::vector<Vec3> first_point;
        reserve_big(first_point, triangle_count);
        std::vector<std::uint32_t> corner_id = make_big<std::uint32_t>(3 * triangle_count);
        {
            // Lookups run a few corners behind the hashing so that the probes
            // of several corners are in flight at once.
            constexpr std::size_t kAhead = 16;
            struct Pending {
                WeldKey key;
                std::uint64_t hash;
                const Vec3* point;
            };
            Pending ring[kAhead];
            std::size_t c = 0;
            std::size_t queued = 0;
            auto settle = [&](const Pending& p) {
                const auto [id, inserted] = weld.find_or_insert(p.key, p.hash);
                if (inserted) first_point.push_back(*p.point);
                corner_id[c++] = id;
            };
            for (const SoupPart& part : group.parts) {
                for (const SoupTriangle& t : part.triangles) {
                    for (const Vec3& p : t) {
                        Pending& slot = ring[queued % kAhead];
                        if (queued >= kAhead) settle(slot);
                        slot.key = weld_key(p, k);
                        slot.hash = hash_key(slot.key);
                        slot.point = &p;
                        weld.prefetch(slot.hash);
                        ++queued;
                    }
                }
            }
            for (std::size_t q = queued > kAhead ? queued - kAhead : 0; q < queued; ++q) settle(ring[q % kAhead]);
        }

        ModelSolid solid;
        if (!model.nodes.empty()) solid.node = g + 1;
        std::vector<std::uint32_t> local = make_big<std::uint32_t>(first_point.size(), kNone);
        std::size_t first_triangle = 0;
        for (const SoupPart& part : group.parts) {
            if (part.triangles.empty()) continue;
            std::vector<Vec3> positions;
            std::vector<std::uint32_t> used_ids;
            std::vector<IndexTriangle> faces;
            reserve_big(faces, part.triangles.size());
            reserve_big(positions, part.triangles.size() / 2 + 3);
            reserve_big(used_ids, part.triangles.size() / 2 + 3);
            for (std::size_t t = 0; t < part.triangles.size(); ++t) {
                const std::uint32_t* ids = &corner_id[3 * (first_triangle + t)];
                IndexTriangle face{};
                for (int c = 0; c < 3; ++c) {
                    const int corner = inward ? 2 - c : c;
                    const std::uint32_t id = ids[corner];
                    if (local[id] == kNone) {
                        local[id] = static_cast<std::uint32_t>(positions.size());
                        positions.push_back(part.triangles[t][corner]);
                        used_ids.push_back(id);
                    }
                    face[c] = local[id];
                }
                if (face[0] != face[1] && face[1] != face[2] && face[0] != face[2]) faces.push_back(face);
            }
            for (std::uint32_t id : used_ids) local[id] = kNone;
            first_triangle += part.triangles.size();

            // A part whose triangles all collapsed draws nothing: it gives no
            // part (an empty mesh would only trouble the renderer), but its
            // triangles still count.
            if (faces.empty()) continue;
            MeshData mesh = mesh_from_triangles(std::move(positions), faces);
            add_smooth_normals(mesh, edge_angle());
            report.vertices += mesh.positions.size();
            solid.parts.push_back(model.parts.size());
            model.parts.push_back(ModelPart{std::move(mesh), part.colour.value_or(kDefaultGrey)});
        }

        solid.edge_start = model.edge_polylines.size();
        report.smooth_edges += feature_edges(group, triangle_count, corner_id, first_point, k, feature_angle,
                                             model.edge_polylines);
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
