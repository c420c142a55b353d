#include <gtest/gtest.h>

#include "diag/arg_lists.hpp"

namespace morvex {
namespace {

TEST(ArgLists, SplitTrimAndSkip) {
    using U = std::vector<std::uint32_t>;
    EXPECT_EQ(parse_u32_list("1600x1200"), (U{1600, 1200}));
    EXPECT_EQ(parse_u32_list("1600 X 1200"), (U{1600, 1200}));
    EXPECT_EQ(parse_u32_list("1600x"), (U{1600}));
    EXPECT_EQ(parse_u32_list("+5,-5,4294967296,4294967295,1.5"), (U{5, 4294967295u}));
    // A whole value is not trimmed: the environment's numbers take the whole text.
    EXPECT_EQ(parse_u32("+7"), 7u);
    EXPECT_EQ(parse_u32(" 7"), std::nullopt);
    EXPECT_EQ(parse_u32("-0"), std::nullopt);
    EXPECT_EQ(parse_f64_list("1, 2,x,3"), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(parse_f64_list("-1.5e1, ,+2"), (std::vector<double>{-15, 2}));
}

}  // namespace
}  // namespace morvex
