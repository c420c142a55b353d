#pragma once

// Byte classes and the small scanners of the exchange-structure parser, kept
// inline: they run for every token. Every cursor they take is a local of its
// caller; kept in a member, it would be stored and reloaded around each byte
// read, since a char may alias it.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kernel/exchange/exchange_structure.hpp"

namespace morvex::exchange::detail {

enum CharClass : std::uint8_t {
    kOther = 0,
    kBlank = 1,      // any byte up to space; line breaks are not significant
    kLetter = 2,     // A-Z a-z _
    kDigit = 4,
    kSkip = 8,       // blanks and '/', where a comment may start
};

constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c <= 0x20; ++c) t[c] = kBlank | kSkip;
    t['/'] = kSkip;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = kLetter;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter;
    t['_'] = kLetter;
    for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
    return t;
}();

inline std::uint8_t class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }
inline bool is_digit(char c) { return class_of(c) == kDigit; }
inline bool is_word(char c) { return (class_of(c) & (kLetter | kDigit)) != 0; }
// A byte where blanks or a comment may start: the one test on the common path.
inline bool may_skip(char c) { return (class_of(c) & kSkip) != 0; }

inline const char* skip_comment(const char* p, const char* end) {
    // p is on "/*".
    p += 2;
    for (;;) {
        const void* star = std::memchr(p, '*', static_cast<std::size_t>(end - p));
        if (!star) return nullptr;
        p = static_cast<const char*>(star) + 1;
        if (p < end && *p == '/') return p + 1;
    }
}

// Past white space and comments; null when a comment is not closed. The
// cursor is a local in every hot loop: kept in a member, it would be stored
// and reloaded around each byte read, since a char may alias it.
inline const char* skip_blanks(const char* p, const char* end) {
    for (;;) {
        while (p < end && (class_of(*p) & kBlank)) ++p;
        if (p + 1 >= end || p[0] != '/' || p[1] != '*') return p;
        p = skip_comment(p, end);
        if (!p) return nullptr;
    }
}

#if defined(__SSE2__)
// Bits of the 16 bytes at p that lie in [low, high] (signed bytes, so bytes
// above 0x7f never do).
inline unsigned in_range(__m128i bytes, char low, char high) {
    const __m128i above = _mm_cmpgt_epi8(bytes, _mm_set1_epi8(static_cast<char>(low - 1)));
    const __m128i below = _mm_cmplt_epi8(bytes, _mm_set1_epi8(static_cast<char>(high + 1)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(above, below)));
}
#endif

// Type names are long ("CARTESIAN_POINT", "ORIENTED_EDGE"): they are
// scanned sixteen bytes at a time where the text allows it.
inline const char* skip_word(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Setting bit 5 folds A-Z onto a-z and moves no other byte there.
        const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
        const unsigned word = in_range(bytes, '0', '9') | in_range(folded, 'a', 'z') |
                              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
        if (word != 0xffff) return p + std::countr_one(word);
        p += 16;
    }
#endif
    while (p < end && is_word(*p)) ++p;
    return p;
}

inline const char* skip_digits(const char* p, const char* end) {
#if defined(__SSE2__)
    while (end - p >= 16) {
        const unsigned digits = in_range(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), '0', '9');
        if (digits != 0xffff) return p + std::countr_one(digits);
        p += 16;
    }
#endif
    while (p < end && is_digit(*p)) ++p;
    return p;
}

// The value of eight ASCII digits, the first in the lowest byte, computed
// in three multiplications instead of eight dependent steps.
inline std::uint64_t eight_digits_value(std::uint64_t chunk) {
    constexpr std::uint64_t mask = 0x000000FF000000FFull;
    constexpr std::uint64_t mul1 = 100 + (1000000ull << 32);
    constexpr std::uint64_t mul2 = 1 + (10000ull << 32);
    chunk -= 0x3030303030303030ull;
    chunk = chunk * 10 + (chunk >> 8);
    chunk = (((chunk & mask) * mul1) + (((chunk >> 16) & mask) * mul2)) >> 32;
    return static_cast<std::uint32_t>(chunk);
}

// v followed by the digits in [p, digits_end), modulo 2^64 (callers use the
// value only where it fits): eight at a time while they last (the long
// fractions of coordinates), then one by one.
inline std::uint64_t digits_value(const char* p, const char* digits_end, std::uint64_t v) {
    if constexpr (std::endian::native != std::endian::little) {
        for (; p < digits_end; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        return v;
    }
    while (digits_end - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        v = v * 100000000 + eight_digits_value(chunk);
        p += 8;
    }
    for (; p < digits_end; ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    return v;
}

// The value of the first n digits at p (1 <= n <= 8; eight bytes readable
// at p): they are moved to the top of one word, '0's filling in before them.
inline std::uint64_t leading_digits_value(const char* p, unsigned n) {
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    const unsigned pad = 8 * (8 - n);
    chunk = pad == 0 ? chunk : (chunk << pad) | (0x3030303030303030ull >> (64 - pad));
    return eight_digits_value(chunk);
}

// A run of one to seven digits at p (ids and most integer parts are that
// short), found and valued in one eight-byte word: its length, or 0 when
// fewer than eight bytes are left at p or eight digits or more follow.
[[gnu::always_inline]] inline unsigned short_digits(const char* p, const char* end, std::uint64_t& value) {
    if constexpr (std::endian::native != std::endian::little) return 0;
    if (end - p < 8) return 0;
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    // A byte is a digit when its high nibble is 3 and adding 6 keeps it so.
    // A carry out of a byte only reaches the bytes after it, past the run.
    const std::uint64_t nibbles = (chunk & 0xF0F0F0F0F0F0F0F0ull) |
                                  (((chunk + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4);
    const std::uint64_t other = nibbles ^ 0x3333333333333333ull;  // zero bytes are digits
    if (other == 0) return 0;
    const auto n = static_cast<unsigned>(std::countr_zero(other)) / 8;
    if (n == 0) return 0;
    value = eight_digits_value((chunk << (8 * (8 - n))) | (0x3030303030303030ull >> (8 * n)));
    return n;
}

// The digits of an entity id at p; null on overflow.
[[gnu::always_inline]] inline const char* read_id(const char* p, const char* end, EntityId& out) {
    std::uint64_t value;
    if (const unsigned n = short_digits(p, end, value)) {
        out = value;
        return p + n;
    }
    const char* start = p;
    p = skip_digits(p, end);
    EntityId id = digits_value(start, p, 0);
    if (p - start >= 20) {
        // Twenty digits and more may not fit: read again with checks.
        id = 0;
        for (const char* q = start; q < p; ++q) {
            const auto digit = static_cast<EntityId>(*q - '0');
            if (id > (std::numeric_limits<EntityId>::max() - digit) / 10) return nullptr;
            id = id * 10 + digit;
        }
    }
    out = id;
    return p;
}

}  // namespace morvex::exchange::detail
