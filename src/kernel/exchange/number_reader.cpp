#include "kernel/exchange/number_reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "kernel/exchange/text_scan.hpp"

namespace morvex::exchange::detail {
namespace {

// Exact powers of ten up to the largest one a double holds exactly.
constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kIntegerPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The common forms ("12", "-0.25", "1.", "-2.094395102393") read from one
// sixteen-byte window: the digit runs are found from one mask and valued
// eight at a time, without a loop per digit. Null when the number does not
// lie whole inside the window with a byte after it, or takes an exponent:
// the general reading then takes it. p is past the sign; thirty-two bytes
// must be readable at the sign.
[[gnu::always_inline]] inline const char* read_short_number(const char* p, bool negative, Param& out) {
#if defined(__SSE2__)
    if constexpr (std::endian::native != std::endian::little) return nullptr;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const unsigned digits = in_range(bytes, '0', '9');
    const auto integer_digits = static_cast<unsigned>(std::countr_one(digits));
    if (integer_digits == 0 || integer_digits > 8) return nullptr;
    const char after = p[integer_digits];
    if (after != '.') {
        if (class_of(after) == kLetter) return nullptr;
        out = Param::of_integer(static_cast<std::int64_t>(leading_digits_value(p, integer_digits)) *
                                (negative ? -1 : 1));
        return p + integer_digits;
    }
    const unsigned fraction_digits = static_cast<unsigned>(std::countr_one(digits >> (integer_digits + 1)));
    const unsigned length = integer_digits + 1 + fraction_digits;
    if (length >= 16) return nullptr;
    const char next = p[length];
    if (class_of(next) == kLetter || next == '.') return nullptr;
    // At most 14 digits in all: the mantissa is below 2^53 and the power of
    // ten exact, so one rounding gives the correctly rounded value.
    std::uint64_t mantissa = leading_digits_value(p, integer_digits);
    const char* fraction = p + integer_digits + 1;
    if (fraction_digits > 8) {
        mantissa = mantissa * 100000000 + leading_digits_value(fraction, 8);
        fraction += 8;
        mantissa = mantissa * kIntegerPowers[fraction_digits - 8] + leading_digits_value(fraction, fraction_digits - 8);
    } else if (fraction_digits > 0) {
        mantissa = mantissa * kIntegerPowers[fraction_digits] + leading_digits_value(fraction, fraction_digits);
    }
    const double value = static_cast<double>(mantissa) / kPowers[fraction_digits];
    out = Param::of_real(negative ? -value : value);
    return p + length;
#else
    (void)p;
    (void)negative;
    (void)out;
    return nullptr;
#endif
}

// Any number, of any length: what read_number leaves. Apart, so that the
// common path saves no registers for it.
[[gnu::noinline]] const char* read_long_number(const char* p, const char* end, Param& out, const char*& error) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    p = skip_digits(p, end);
    const char* integer_end = p;
    if (integer_end == digits) {
        error = "expected a digit";
        return nullptr;
    }
    const char* fraction = p;
    const char* fraction_end = p;
    bool real = false;
    if (p < end && *p == '.') {
        real = true;
        fraction = ++p;
        p = skip_digits(p, end);
        fraction_end = p;
    }
    int written_exponent = 0;
    if (p < end && (*p == 'E' || *p == 'e')) {
        real = true;
        ++p;
        bool exponent_negative = false;
        if (p < end && (*p == '+' || *p == '-')) {
            exponent_negative = *p == '-';
            ++p;
        }
        if (p >= end || !is_digit(*p)) {
            error = "expected the digits of an exponent";
            return nullptr;
        }
        while (p < end && is_digit(*p)) {
            if (written_exponent < 100000) written_exponent = written_exponent * 10 + (*p - '0');
            ++p;
        }
        if (exponent_negative) written_exponent = -written_exponent;
    }
    if (p < end && (class_of(*p) == kLetter || *p == '.')) {
        error = "malformed number";
        return nullptr;
    }

    const auto integer_digits = integer_end - digits;
    const auto fraction_digits = fraction_end - fraction;
    if (!real) {
        const char* first = digits;
        while (first + 1 < integer_end && *first == '0') ++first;  // leading zeros
        const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
        const std::uint64_t value = integer_end - first <= 19 ? digits_value(first, integer_end, 0) : UINT64_MAX;
        if (integer_end - first > 19 || value > limit) {
            error = "integer out of range (64 bits)";
            return nullptr;
        }
        out = Param::of_integer(negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value));
        return p;
    }

    double value = 0.0;
    const int exponent = written_exponent - static_cast<int>(std::min<std::ptrdiff_t>(fraction_digits, 100000));
    std::uint64_t mantissa = 0;
    if (integer_digits + fraction_digits <= 19) {
        mantissa = digits_value(fraction, fraction_end, digits_value(digits, integer_end, 0));
    }
    if (integer_digits + fraction_digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 &&
        exponent <= 22) {
        // Both the mantissa and the power of ten are exact, so one rounding
        // gives the correctly rounded value.
        const auto m = static_cast<double>(mantissa);
        value = exponent < 0 ? m / kPowers[-exponent] : m * kPowers[exponent];
    } else {
        const auto [ptr, ec] = std::from_chars(digits, p, value, std::chars_format::general);
        if (ec == std::errc::result_out_of_range) {
            // Beyond the range of a double: infinity or zero, as strtod gives.
            // The first significant digit's place decides which.
            const char* q = digits;
            while (q < integer_end && *q == '0') ++q;
            std::ptrdiff_t place = integer_end - q;
            if (place == 0) {
                const char* f = fraction;
                while (f < fraction_end && *f == '0') ++f;
                place = fraction - f;
            }
            value = place + written_exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        } else if (ec != std::errc() || ptr != p) {
            error = "malformed real number";
            return nullptr;
        }
    }
    out = Param::of_real(negative ? -value : value);
    return p;
}

}  // namespace

const char* read_number(const char* p, const char* end, Param& out, const char*& error) {
    if (end - p >= 32) {
        const bool negative = *p == '-';
        const char* q = p + (*p == '+' || *p == '-');
        if (const char* after = read_short_number(q, negative, out)) return after;
    }
    return read_long_number(p, end, out, error);
}

}  // namespace morvex::exchange::detail
