#include <bit>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/obj.hpp"
#include "formats/text_scan.hpp"

namespace morvex {
namespace {

// What the general reading makes of one word: the bits of the number when
// from_chars takes the whole word as a number that is not a NaN.
std::optional<std::uint64_t> reference_bits(const std::string& word) {
    double v = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), v, std::chars_format::general);
    if (ec != std::errc{} || ptr != word.data() + word.size() || std::isnan(v)) return std::nullopt;
    return std::bit_cast<std::uint64_t>(v);
}

void expect_same_as_from_chars(const std::string& word) {
    const auto expected = reference_bits(word);
    double value = 0;
    bool more = true;
    const int n = text::fast_reals(word.data(), word.data() + word.size(), &value, 1, &more);
    if (expected) {
        ASSERT_EQ(n, 1) << word;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(value), *expected) << word;
        EXPECT_FALSE(more) << word;
    } else {
        EXPECT_EQ(n, -1) << word;
    }
    double quick = 0;
    if (text::plain_decimal(word.data(), word.data() + word.size(), &quick)) {
        ASSERT_TRUE(expected.has_value()) << word;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(quick), *expected) << word;
    }
}

TEST(NumberScan, EdgeCasesReadLikeFromChars) {
    for (const char* word :
         {"0", "-0", "0.0", "-0.0", "1", "-1", "0.1", "0.3", "123.456", "-12.5", "9007199254740992",
          "9007199254740993", "9007199254740993.0", "900719925474099.3", "1e22", "1e23", "1e-22", "1e-23",
          "9007199254740992e22", "4.9e-324", "1.7976931348623157e308", "2.2250738585072014e-308", "1E5",
          "1e+5", "1e-05", "123456789012345678901", "0.0000000000000000000001", "1234567890123456789",
          "12345678901234567890", ".5", "-.5", "1.", "1.e3", "1e", "1e+", "1e-", "+1", "--1", "-", "1.5e3x",
          "1x", "1..2", "1e99999", "1e-99999", "inf", "-inf", "nan", "0x1p3", "1/2", "00000000000000000000001.5"}) {
        expect_same_as_from_chars(word);
    }
}

TEST(NumberScan, RandomWordsReadLikeFromChars) {
    std::mt19937_64 rng(20261217);
    auto digits = [&](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
        return s;
    };
    for (int i = 0; i < 300000; ++i) {
        std::string word;
        if (rng() % 3 == 0) word += '-';
        word += digits(rng() % 2 == 0 ? 1 + rng() % 4 : rng() % 22);
        if (rng() % 4 != 0) word += '.' + digits(rng() % 24);
        if (rng() % 3 == 0) {
            word += rng() % 2 == 0 ? 'e' : 'E';
            const int sign = static_cast<int>(rng() % 3);
            if (sign == 1) word += '-';
            if (sign == 2) word += '+';
            word += rng() % 8 == 0 ? digits(rng() % 6) : std::to_string(rng() % 40);
        }
        if (word.empty()) continue;  // no word at all: nothing to compare
        expect_same_as_from_chars(word);
        if (::testing::Test::HasFailure()) return;
    }
    // The shapes writers print: fixed and scientific, all lengths.
    for (int i = 0; i < 200000; ++i) {
        const double v = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 80) - 100) *
                         (rng() % 2 == 0 ? 1 : -1);
        char buffer[64];
        const int precision = static_cast<int>(rng() % 18);
        std::snprintf(buffer, sizeof buffer, rng() % 2 == 0 ? "%.*f" : "%.*e", precision, v);
        expect_same_as_from_chars(buffer);
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(NumberScan, LongFaceIndicesReadLikeShortOnes) {
    const auto groups = read_obj(
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 000000000000000000001 0000000000000000002/5 3\n"
        "f 1 2 99999999999999999999999\nf -0000000000000000000003 -2 -1\n",
        "/nonexistent/model.obj");
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 1u);
    ASSERT_EQ((*groups)[0].parts.size(), 1u);
    const auto& triangles = (*groups)[0].parts[0].triangles;
    ASSERT_EQ(triangles.size(), 2u);
    for (const auto& t : triangles) {
        EXPECT_EQ(t[0], (Vec3{0, 0, 0}));
        EXPECT_EQ(t[1], (Vec3{1, 0, 0}));
        EXPECT_EQ(t[2], (Vec3{0, 1, 0}));
    }
}

}  // namespace
}  // namespace morvex
