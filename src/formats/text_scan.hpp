#pragma once

// Byte-level helpers shared by the text readers (ASCII STL, OBJ, MTL). They
// work on the raw bytes without decoding the whole file: white space is
// recognised both as ASCII and as the multi-byte UTF-8 sequences of the
// Unicode White_Space characters, and since every such sequence starts with a
// lead byte, invalid sequences elsewhere never hide or fake one.

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "model/utf8.hpp"

namespace morvex::text {

// Length of the white-space character starting at p (0 when there is none).
inline std::size_t white_space_length(const char* p, const char* end) {
    const auto b0 = static_cast<unsigned char>(*p);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
    if (b0 < 0xc2) return 0;
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (b0 == 0xc2) {
        if (left >= 2) {
            const auto b1 = static_cast<unsigned char>(p[1]);
            if (b1 == 0x85 || b1 == 0xa0) return 2;  // NEL, NO-BREAK SPACE
        }
        return 0;
    }
    if (left < 3) return 0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    const auto b2 = static_cast<unsigned char>(p[2]);
    switch (b0) {
        case 0xe1:  // OGHAM SPACE MARK
            return (b1 == 0x9a && b2 == 0x80) ? 3 : 0;
        case 0xe2:
            if (b1 == 0x80 && (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf) && b2 >= 0x80) return 3;
            if (b1 == 0x81 && b2 == 0x9f) return 3;  // MEDIUM MATHEMATICAL SPACE
            return 0;
        case 0xe3:  // IDEOGRAPHIC SPACE
            return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;
        default:
            return 0;
    }
}

// Walks the words of one line (a line never contains a line feed).
class Words {
public:
    explicit Words(std::string_view line) : p_(line.data()), end_(line.data() + line.size()) {}

    // The next word, or nullopt at the end of the line.
    std::optional<std::string_view> next() {
        skip_space();
        if (p_ == end_) return std::nullopt;
        const char* first = p_;
        while (p_ != end_) {
            const std::uint8_t kind = byte_kind(*p_);
            if (kind == kWordByte) {
                ++p_;
            } else if (kind == kAsciiSpace || white_space_length(p_, end_) != 0) {
                break;
            } else {
                ++p_;
            }
        }
        return std::string_view(first, static_cast<std::size_t>(p_ - first));
    }

    // The rest of the line, its words joined by single blanks, as UTF-8
    // (invalid sequences become U+FFFD).
    std::string rest_joined() {
        std::string joined;
        while (auto w = next()) {
            if (!joined.empty()) joined += ' ';
            joined += *w;
        }
        if (is_valid_utf8(joined)) return joined;
        return to_utf8_lossy(joined);
    }

private:
    void skip_space() {
        while (p_ != end_) {
            const std::uint8_t kind = byte_kind(*p_);
            if (kind == kAsciiSpace) {
                ++p_;
                continue;
            }
            if (kind == kWordByte) return;
            const std::size_t n = white_space_length(p_, end_);
            if (n == 0) return;
            p_ += n;
        }
    }

    // Bytes that are white space by themselves, bytes that may start a
    // multi-byte white-space sequence, and all the others.
    static constexpr std::uint8_t kWordByte = 0;
    static constexpr std::uint8_t kAsciiSpace = 1;
    static constexpr std::uint8_t kMaybeSpace = 2;
    static std::uint8_t byte_kind(char c) {
        static constexpr auto table = [] {
            std::array<std::uint8_t, 256> t{};
            for (int b : {0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20}) t[b] = kAsciiSpace;
            for (int b : {0xc2, 0xe1, 0xe2, 0xe3}) t[b] = kMaybeSpace;
            return t;
        }();
        return table[static_cast<unsigned char>(c)];
    }

    const char* p_;
    const char* end_;
};

// The value of a well-formed literal that does not fit a double: infinity
// when its magnitude is too large, a signed zero when it is too small.
inline double out_of_range_value(const char* first, const char* last) {
    const bool negative = *first == '-';
    if (*first == '-') ++first;
    std::int64_t magnitude = 0;  // decimal exponent of the first significant digit
    bool seen_point = false;
    bool seen_digit = false;
    std::int64_t leading_zeros = 0;
    std::int64_t integer_digits = 0;
    const char* p = first;
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seen_point = true;
        } else if (!seen_digit && *p == '0') {
            if (seen_point) ++leading_zeros;
        } else {
            if (!seen_point) ++integer_digits;
            seen_digit = true;
        }
    }
    magnitude = integer_digits > 0 ? integer_digits - 1 : -(leading_zeros + 1);
    if (p != last) {
        ++p;
        const bool exp_negative = p != last && *p == '-';
        if (p != last && (*p == '-' || *p == '+')) ++p;
        std::int64_t e = 0;
        for (; p != last && e < 1'000'000'000; ++p) e = e * 10 + (*p - '0');
        magnitude += exp_negative ? -e : e;
    }
    if (magnitude < 0) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

// std::from_chars takes a leading '-' but not a '+': one '+' is stepped over,
// and a second sign right after it makes the word no number (nullptr).
inline const char* after_plus_sign(const char* first, const char* last) {
    if (first == last || *first != '+') return first;
    ++first;
    if (first != last && (*first == '-' || *first == '+')) return nullptr;
    return first;
}

// A decimal floating-point literal taking the whole word: optional sign,
// digits with optional fraction and exponent, or the words for infinity and
// not-a-number (any letter case).
inline std::optional<double> parse_real(std::string_view word) {
    const char* last = word.data() + word.size();
    const char* first = after_plus_sign(word.data(), last);
    if (first == nullptr || first == last) return std::nullopt;
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ptr != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return out_of_range_value(first, last);
    if (ec != std::errc{}) return std::nullopt;
    if (std::isnan(value) && word.find('(') != std::string_view::npos) return std::nullopt;
    return value;
}

// A whole signed 64-bit decimal integer: at most one leading sign, then digits only.
inline std::optional<std::int64_t> parse_integer(std::string_view word) {
    const char* last = word.data() + word.size();
    const char* first = after_plus_sign(word.data(), last);
    if (first == nullptr || first == last) return std::nullopt;
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(first, last, value, 10);
    if (ec != std::errc{} || ptr != last) return std::nullopt;
    return value;
}

// Fast paths for the common shape of numeric lines: plain ASCII numbers
// separated by blanks. They parse each number where it stands instead of
// finding the word first; anything unusual (a sign '+', a byte outside ASCII,
// a word that is not a plain number) makes them give up, and the caller reads
// the line again the general way.
inline bool is_ascii_space(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

inline const char* skip_ascii_space(const char* p, const char* end) {
    while (p != end && is_ascii_space(*p)) ++p;
    return p;
}

// The common number of exported files, an optional '-' then digits with an
// optional fraction and exponent ("-12.5", "3", "1.25e-03"), ending at the end
// or at ASCII white space. When the digits, taken as a whole number m, are at
// most 2^53 and the value is m × 10^s with |s| <= 22, both factors are exact
// doubles and one correctly rounded multiplication or division gives the
// correctly rounded value, the same bits std::from_chars gives. Anything else
// returns nullptr and is left to from_chars.
inline const char* plain_decimal(const char* p, const char* end, double* out) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t m = 0;  // wraps on more than 19 digits, which are refused below
    const char* const digits = p;
    while (p != end && *p >= '0' && *p <= '9') m = m * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == digits) return nullptr;
    std::ptrdiff_t fraction = 0;
    if (p != end && *p == '.') {
        const char* const first = ++p;
        while (p != end && *p >= '0' && *p <= '9') m = m * 10 + static_cast<std::uint64_t>(*p++ - '0');
        fraction = p - first;
        if (fraction == 0) return nullptr;
    }
    const std::ptrdiff_t digit_count = p - digits - (fraction > 0 ? 1 : 0);
    std::ptrdiff_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool exponent_negative = p != end && *p == '-';
        if (p != end && (*p == '-' || *p == '+')) ++p;
        const char* const first = p;
        while (p != end && *p >= '0' && *p <= '9' && p - first < 4) exponent = exponent * 10 + (*p++ - '0');
        if (p == first) return nullptr;
        if (exponent_negative) exponent = -exponent;
    }
    if (digit_count > 19 || m > (std::uint64_t{1} << 53)) return nullptr;
    if (p != end && !is_ascii_space(*p)) return nullptr;
    // m × 10^(exponent - fraction), with one rounding when the power is exact.
    const std::ptrdiff_t scale = exponent - fraction;
    if (scale < -22 || scale > 22) return nullptr;
    const double v = scale < 0 ? static_cast<double>(m) / kPow10[-scale] : static_cast<double>(m) * kPow10[scale];
    *out = negative ? -v : v;
    return p;
}

// Reads up to `max` numbers, and reports in *more whether words follow.
// Returns the count read, or -1 when the general reading is needed.
inline int fast_reals(const char* p, const char* end, double* out, int max, bool* more) {
    int n = 0;
    p = skip_ascii_space(p, end);
    while (p != end && n < max) {
        if (const char* after = plain_decimal(p, end, out + n)) {
            ++n;
            p = skip_ascii_space(after, end);
            continue;
        }
        double v = 0;
        const auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
        if (ec != std::errc{} || (ptr != end && !is_ascii_space(*ptr)) || std::isnan(v)) return -1;
        out[n++] = v;
        p = skip_ascii_space(ptr, end);
    }
    *more = p != end;
    return n;
}

// Calls line(view) for every line of the bytes: lines end at line feeds and a
// carriage return just before a line feed is dropped. Stops early when line
// returns false.
template <typename F>
void for_each_line(std::string_view bytes, F&& line) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char* stop = hit ? static_cast<const char*>(hit) : end;
        const char* last = stop;
        if (hit && last != p && last[-1] == '\r') --last;
        if (!line(std::string_view(p, static_cast<std::size_t>(last - p)))) return;
        if (!hit) return;
        p = stop + 1;
    }
}

}  // namespace morvex::text
