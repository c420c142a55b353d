#include "kernel/exchange/type_name_set.hpp"

#include <algorithm>

namespace morvex::exchange {

TypeNameSet::TypeNameSet(std::span<const std::string_view> names)
    : names_(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), kMostNames))) {
    names = names_;
    // Four buckets per name at least, so that a probe rarely goes past one.
    std::size_t size = 16;
    while (size < names.size() * 4) size *= 2;
    buckets_.assign(size, Bucket{});
    shift_ = 64 - static_cast<std::size_t>(std::countr_zero(size));
    for (std::size_t i = 0; i < names.size(); ++i) {
        shortest_ = i == 0 ? names[i].size() : std::min(shortest_, names[i].size());
        const Ends e = name_ends(names[i].data(), names[i].size());
        std::size_t b = static_cast<std::size_t>(name_hash(e, names[i].size()) >> shift_);
        while (buckets_[b].at != 0) b = (b + 1) & (size - 1);
        buckets_[b] = {e.head, e.tail, static_cast<std::uint32_t>(names[i].size()), static_cast<std::uint32_t>(i + 1)};
    }
}

}  // namespace morvex::exchange
