#include "mesh/weld.hpp"

#include <algorithm>
#include <cstddef>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "mesh/chunks.hpp"

namespace morvex {
namespace {

std::uint64_t hash_key(const WeldKey& key) {
    std::uint64_t h = static_cast<std::uint64_t>(key.x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(key.y) * 0xC2B2AE3D27D4EB4Full;
    h ^= static_cast<std::uint64_t>(key.z) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
}

class FlatPoints {
public:
    explicit FlatPoints(std::span<const Vec3> points) : points_(points) {}
    std::size_t size() const { return points_.size(); }
    const Vec3& point(std::size_t i) const { return points_[i]; }
    const void* address(std::size_t i) const { return &points_[i]; }

private:
    std::span<const Vec3> points_;
};

// The corners of runs of triangles as one list, in doubles.
template <class Triangle>
class TriangleCorners {
public:
    explicit TriangleCorners(std::span<const std::span<const Triangle>> runs) {
        first_.push_back(0);
        for (const auto& run : runs) {
            data_.push_back(run.data());
            first_.push_back(first_.back() + run.size());
        }
    }
    std::size_t size() const { return 3 * first_.back(); }
    Vec3 point(std::size_t corner) const { return widened(*corner_at(corner)); }
    const void* address(std::size_t corner) const { return corner_at(corner); }

private:
    const auto* corner_at(std::size_t corner) const {
        const std::size_t t = corner / 3;
        std::size_t r = 0;
        if (data_.size() > 1) {
            r = static_cast<std::size_t>(std::upper_bound(first_.begin() + 1, first_.end(), t) - first_.begin()) - 1;
        }
        return &data_[r][t - first_[r]][corner % 3];
    }

    std::vector<const Triangle*> data_;
    std::vector<std::size_t> first_;  // first triangle of each run, then the total
};

// Done in parallel without changing the numbering: the points are sorted by
// a few bits of their key's hash into buckets small enough to weld in cache,
// each bucket finds the first point of each of its keys (its
// representative), and the representatives are then numbered in point order
// by a prefix count.
template <class Points>
Weld weld(const Points& points, double k) {
    const std::size_t count = points.size();
    Weld weld;
    weld.vertex_of = Scratch<std::uint32_t>(count);
    if (count == 0) return weld;

    int bits = 0;
    while (bits < 16 && (count >> bits) > 2048) ++bits;
    const std::size_t bucket_count = std::size_t{1} << bits;
    auto bucket_of = [bits](std::uint64_t h) {
        return bits == 0 ? std::size_t{0} : static_cast<std::size_t>(h >> (64 - bits));
    };

    const std::size_t chunks = chunk_count_for(count, 65536, 256);
    Scratch<std::uint16_t> bucket(count);
    std::vector<std::uint32_t> offset(chunks * bucket_count, 0);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t* in_bucket = &offset[ch * bucket_count];
        const std::size_t end = chunk_begin(count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(count, chunks, ch); c < end; ++c) {
            const auto b = static_cast<std::uint16_t>(bucket_of(hash_key(weld_key(points.point(c), k))));
            bucket[c] = b;
            ++in_bucket[b];
        }
    });
    // Bucket by bucket, chunk by chunk: each bucket lists its points in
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

    Scratch<std::uint32_t> members(count);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        std::uint32_t* fill = &offset[ch * bucket_count];
        const std::size_t end = chunk_begin(count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(count, chunks, ch); c < end; ++c) {
            const std::uint16_t b = bucket[c];
            members[bucket_start[b] + fill[b]++] = static_cast<std::uint32_t>(c);
        }
    });

    // Representative of every point: the first point with its key.
    Scratch<std::uint32_t> representative(count);
    struct Slot {
        WeldKey key;
        std::uint32_t point;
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
            // The members are spread over the whole list: their points are
            // fetched a few members ahead so that the misses overlap.
            constexpr std::size_t kAhead = 8;
            for (std::size_t m = bucket_start[b]; m < bucket_start[b + 1]; ++m) {
                if (m + kAhead < bucket_start[b + 1]) __builtin_prefetch(points.address(members[m + kAhead]));
                const std::uint32_t c = members[m];
                const WeldKey key = weld_key(points.point(c), k);
                for (std::size_t i = static_cast<std::size_t>(hash_key(key)) & mask;; i = (i + 1) & mask) {
                    Slot& slot = slots[i];
                    if (slot.stamp != stamp) {
                        slot = Slot{key, c, stamp};
                        representative[c] = c;
                        break;
                    }
                    if (slot.key == key) {
                        representative[c] = slot.point;
                        break;
                    }
                }
            }
        }
    });

    // Vertices for the representatives in point order, then for everyone else.
    const auto first_vertex = chunk_starts(count, chunks, [&](std::size_t begin, std::size_t end) {
        std::size_t n = 0;
        for (std::size_t c = begin; c < end; ++c) n += representative[c] == c;
        return n;
    });

    reserve_big(weld.first_point, first_vertex[chunks]);
    weld.first_point.resize(first_vertex[chunks]);
    tbb::parallel_for(std::size_t{0}, chunks, [&](std::size_t ch) {
        auto vertex = static_cast<std::uint32_t>(first_vertex[ch]);
        const std::size_t end = chunk_begin(count, chunks, ch + 1);
        for (std::size_t c = chunk_begin(count, chunks, ch); c < end; ++c) {
            if (representative[c] != c) continue;
            weld.vertex_of[c] = vertex;
            weld.first_point[vertex] = points.point(c);
            ++vertex;
        }
    });

    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 65536), [&](const auto& r) {
        for (std::size_t c = r.begin(); c != r.end(); ++c) {
            const std::uint32_t rep = representative[c];
            if (rep != c) weld.vertex_of[c] = weld.vertex_of[rep];
        }
    });

    return weld;
}

}  // namespace

std::optional<double> weld_scale(double size) {
    if (!std::isfinite(size) || size < 1e-12) return std::nullopt;
    return 1e6 / size;
}

Weld weld_points(std::span<const Vec3> points, double k) { return weld(FlatPoints(points), k); }

Weld weld_triangles(std::span<const std::span<const TrianglePoints>> runs, double k) {
    return weld(TriangleCorners<TrianglePoints>(runs), k);
}

Weld weld_triangles(std::span<const std::span<const FloatTrianglePoints>> runs, double k) {
    return weld(TriangleCorners<FloatTrianglePoints>(runs), k);
}

}  // namespace morvex
