#include <gtest/gtest.h>

#include "platform/logging.hpp"

namespace morvex {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, LongestPrefixWins) {
    const auto d = parse_log_filter("morvex=info,warn");
    EXPECT_EQ(level_for_target(d, "morvex"), level_enum::info);
    EXPECT_EQ(level_for_target(d, "morvex::occt"), level_enum::info);
    EXPECT_EQ(level_for_target(d, "other"), level_enum::warn);

    const auto e = parse_log_filter("morvex=info, morvex::occt=debug ,error");
    EXPECT_EQ(level_for_target(e, "morvex::occt"), level_enum::debug);
    EXPECT_EQ(level_for_target(e, "morvex::app"), level_enum::info);
    EXPECT_EQ(level_for_target(e, "tbb"), level_enum::err);
}

TEST(LogFilter, BareTargetsUnknownLevelsAndNoMatch) {
    const auto d = parse_log_filter("morvex::loader,morvex=bogus,,TRACE");
    EXPECT_EQ(level_for_target(d, "morvex::loader"), level_enum::trace);
    EXPECT_EQ(level_for_target(d, "morvex"), level_enum::trace);  // from the bare TRACE
    EXPECT_EQ(level_for_target(parse_log_filter("morvex=off"), "morvex::ui"), level_enum::off);
    // Without a bare level, a target no directive names logs nothing.
    EXPECT_EQ(level_for_target(parse_log_filter("morvex=debug"), "zip"), level_enum::off);
}

TEST(LogFor, GivesOneLoggerPerTarget) {
    EXPECT_EQ(&log_for("morvex::test"), &log_for("morvex::test"));
    EXPECT_EQ(log_for("morvex::test").name(), "morvex::test");
}

}  // namespace
}  // namespace morvex
