#include "kernel/exchange/type_name_set.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace morvex::exchange {
namespace {

std::uint64_t load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
std::uint32_t load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

struct Ends {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
};

// The name's first and last eight bytes (four when it is shorter than
// eight, all of it below four), never read past it.
Ends ends_of(const char* s, std::size_t n) {
    Ends e;
    if (n >= 8) {
        e.head = load8(s);
        e.tail = load8(s + n - 8);
    } else if (n >= 4) {
        e.head = load4(s);
        e.tail = load4(s + n - 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) e.head = e.head << 8 | static_cast<unsigned char>(s[i]);
    }
    return e;
}

std::uint64_t mix(const Ends& e, std::size_t n) {
    return (e.head ^ std::rotl(e.tail, 23) ^ (n * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
}

}  // namespace

TypeNameSet::TypeNameSet(std::span<const std::string_view> names)
    : names_(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kMostNames))) {
    names = names_;
    // Four buckets per name at least, so that a probe rarely goes past one.
    std::size_t size = 16;
    while (size < names.size() * 4) size *= 2;
    buckets_.assign(size, Bucket{});
    shift_ = 64 - static_cast<std::size_t>(std::countr_zero(size));
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Ends e = ends_of(names[i].data(), names[i].size());
        std::size_t b = static_cast<std::size_t>(mix(e, names[i].size()) >> shift_);
        while (buckets_[b].at != 0) b = (b + 1) & (size - 1);
        buckets_[b] = {e.head, e.tail, static_cast<std::uint32_t>(names[i].size()), static_cast<std::uint32_t>(i + 1)};
    }
}

std::uint32_t TypeNameSet::find(const char* name, std::size_t length) const {
    const std::size_t mask = buckets_.size() - 1;
    const Ends e = ends_of(name, length);
    std::size_t b = static_cast<std::size_t>(mix(e, length) >> shift_);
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

}  // namespace morvex::exchange
