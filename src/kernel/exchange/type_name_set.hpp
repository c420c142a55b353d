#pragma once

// Type names a caller wants told apart, recognised by the parse while each
// name is still in the cache: an instance then carries the position of its
// type name in the caller's list, and whoever sorts the instances afterwards
// need not read their names from the text again, long out of the cache by
// then.

#include <cstddef>
#include <cstdint>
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

    // 1 + the position of the name in the list, or 0 when it is not there.
    std::uint32_t find(const char* name, std::size_t length) const;

private:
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
};

}  // namespace morvex::exchange
