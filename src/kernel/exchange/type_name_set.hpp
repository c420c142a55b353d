#pragma once

// Type names a caller wants told apart, recognised by the parse while each
// name is still in the cache: an instance then carries the position of its
// type name in the caller's list, and whoever sorts the instances afterwards
// need not read their names from the text again, long out of the cache by
// then.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace morvex::exchange {

class TypeNameSet {
public:
    static constexpr std::size_t kMostNames = 0xfffe;
    // `names` (distinct) must outlive the set; those past the first
    // kMostNames are not recognised.
    explicit TypeNameSet(std::span<const std::string_view> names);

    // The length of the shortest name (0 for an empty set): a shorter name
    // need not be looked up.
    std::size_t shortest() const { return shortest_; }

    // 1 + the position of the name in the list, or 0 when it is not there.
    // Inline: the parse calls it for every simple instance.
    std::uint32_t find(const char* name, std::size_t length) const {
        const std::size_t mask = buckets_.size() - 1;
        const Ends e = name_ends(name, length);
        std::size_t b = static_cast<std::size_t>(name_hash(e, length) >> shift_);
        for (;;) {
            const Bucket& bucket = buckets_[b];
            if (bucket.at == 0) return 0;
            if (bucket.length == length && bucket.head == e.head && bucket.tail == e.tail &&
                (length <= 16 || std::memcmp(names_[bucket.at - 1].data() + 8, name + 8, length - 16) == 0)) {
                return bucket.at;
            }
            b = (b + 1) & mask;
        }
    }

private:
    struct Ends {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
    };
    // The name's first and last eight bytes (four when it is shorter than
    // eight, all of it below four), never read past it.
    static Ends name_ends(const char* s, std::size_t n) {
        Ends e;
        if (n >= 8) {
            std::memcpy(&e.head, s, 8);
            std::memcpy(&e.tail, s + n - 8, 8);
        } else if (n >= 4) {
            std::uint32_t head;
            std::uint32_t tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + n - 4, 4);
            e.head = head;
            e.tail = tail;
        } else {
            for (std::size_t i = 0; i < n; ++i) e.head = e.head << 8 | static_cast<unsigned char>(s[i]);
        }
        return e;
    }
    static std::uint64_t name_hash(const Ends& e, std::size_t n) {
        return (e.head ^ std::rotl(e.tail, 23) ^ (n * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
    }

    // A bucket holds what a lookup compares first: the name's length and its
    // first and last eight bytes (four, or all of them, when it is shorter),
    // which are the whole name up to sixteen bytes, so that most lookups end
    // without going to the name itself.
    struct Bucket {
        std::uint64_t head = 0;
        std::uint64_t tail = 0;
        std::uint32_t length = 0;
        std::uint32_t at = 0;  // 1 + position, 0 for an empty bucket
    };
    std::vector<std::string_view> names_;
    std::vector<Bucket> buckets_;
    std::size_t shift_ = 64;
    std::size_t shortest_ = 0;
};

}  // namespace morvex::exchange
