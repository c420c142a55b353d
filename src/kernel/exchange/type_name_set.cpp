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

// Reads the name's first and last eight bytes at most, never past it.
std::uint64_t mix(const char* s, std::size_t n) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    if (n >= 8) {
        a = load8(s);
        b = load8(s + n - 8);
    } else if (n >= 4) {
        a = load4(s);
        b = load4(s + n - 4);
    } else {
        for (std::size_t i = 0; i < n; ++i) a = a << 8 | static_cast<unsigned char>(s[i]);
    }
    return (a ^ std::rotl(b, 23) ^ (n * 0x9E3779B97F4A7C15ull)) * 0xD6E8FEB86659FD93ull;
}

}  // namespace

TypeNameSet::TypeNameSet(std::span<const std::string_view> names)
    : names_(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kMostNames))) {
    names = names_;
    // Four buckets per name at least, so that a probe rarely goes past one.
    std::size_t size = 16;
    while (size < names.size() * 4) size *= 2;
    buckets_.assign(size, 0);
    shift_ = 64 - static_cast<std::size_t>(std::countr_zero(size));
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::size_t b = static_cast<std::size_t>(mix(names[i].data(), names[i].size()) >> shift_);
        while (buckets_[b] != 0) b = (b + 1) & (size - 1);
        buckets_[b] = static_cast<std::uint16_t>(i + 1);
    }
}

std::uint32_t TypeNameSet::find(const char* name, std::size_t length) const {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t b = static_cast<std::size_t>(mix(name, length) >> shift_);
    for (;;) {
        const std::uint32_t at = buckets_[b];
        if (at == 0) return 0;
        const std::string_view known = names_[at - 1];
        if (known.size() == length && std::memcmp(known.data(), name, length) == 0) return at;
        b = (b + 1) & mask;
    }
}

}  // namespace morvex::exchange
