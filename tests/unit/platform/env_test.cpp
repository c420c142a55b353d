#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace morvex {
namespace {

TEST(Env, OnlyValidUtf8Counts) {
    ::setenv("MORVEX_TEST_VAR", "caf\xC3\xA9", 1);
    EXPECT_EQ(env_var("MORVEX_TEST_VAR"), "caf\xC3\xA9");
    ::setenv("MORVEX_TEST_VAR", "caf\xE9", 1);
    EXPECT_FALSE(env_var("MORVEX_TEST_VAR"));
    EXPECT_FALSE(env_is_set("MORVEX_TEST_VAR"));
    ::setenv("MORVEX_TEST_VAR", "", 1);
    EXPECT_TRUE(env_is_set("MORVEX_TEST_VAR"));  // a switch is on even when empty
    ::unsetenv("MORVEX_TEST_VAR");
    EXPECT_FALSE(env_is_set("MORVEX_TEST_VAR"));
    EXPECT_TRUE(set_env("MORVEX_TEST_VAR", "1"));
    EXPECT_EQ(env_var("MORVEX_TEST_VAR"), "1");
}

TEST(FileIo, ReadsWholeFilesAndReportsTheSystemError) {
    EXPECT_EQ(read_file_bytes("/definitely/not/here").error(), "No such file or directory");
    EXPECT_EQ(read_file_bytes("/").error(), "not a regular file");
    EXPECT_EQ(read_file_bytes("/dev/zero").error(), "not a regular file");
}

}  // namespace
}  // namespace morvex
