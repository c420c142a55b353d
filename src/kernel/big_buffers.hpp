#pragma once

// Large lists (millions of triangles) spend much of their filling time in
// page faults, one per 4 KiB page. Reserving them first and asking for
// transparent huge pages on the untouched memory turns 512 faults into one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvex {

// Asks the system to back [data, data + bytes) with huge pages where it can;
// a hint only, ignored where unsupported.
void advise_huge_pages(void* data, std::size_t bytes);

// Reserves room for n elements and gives the hint when the room is large.
template <typename T>
void reserve_big(std::vector<T>& list, std::size_t n) {
    if (n <= list.capacity()) return;
    list.reserve(n);
    if (n * sizeof(T) >= (std::size_t{4} << 20)) advise_huge_pages(list.data(), list.capacity() * sizeof(T));
}

// A list of n copies of value, filled after the hint.
template <typename T>
std::vector<T> make_big(std::size_t n, const T& value = T{}) {
    std::vector<T> list;
    reserve_big(list, n);
    list.resize(n, value);
    return list;
}

}  // namespace morvex
